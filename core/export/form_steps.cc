/*
 * Carries the form state through an export. formPreflight records XFA, the widget count and the
 * field listing, repairing fields from widgets first when there is no XFA. applyFormValues writes
 * imported values through that listing and records which fields changed. pruneFieldsOfDroppedPages
 * removes widgets no remaining page shows. flattenForms or writeAppearancesAtSave then finish the
 * form. A listing failure at preflight or in applyFormValues, or a flatten failure, sets
 * malformed, which later stops appearance regeneration.
 */
#include "core/export/form_steps.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <chrono>
#include <cmath>

#include "core/forms/field_values.h"
#include "core/forms/flatten_fields.h"
#include "core/forms/form_fields.h"
#include "core/util/error.h"
#include "core/util/iso_time.h"

namespace corvex::exporting {

FormState formPreflight(QPDF& pdf, std::vector<std::string>& warnings) {
  FormState state;
  state.hasXfa = forms::hasXfa(pdf);
  state.widgetCount = forms::countWidgets(pdf);
  bool repairRan = false;
  // Repair runs only for a non-XFA document with at least one widget, and its log lines become
  // export warnings. The listing is taken afterwards, so it includes the repaired fields.
  if (!state.hasXfa && state.widgetCount > 0) {
    std::vector<std::string> log;
    forms::repairFieldsFromWidgets(pdf, "generatePDF preflight", log);
    repairRan = true;
    for (auto& line : log) warnings.push_back(std::move(line));
  }
  state.listing = forms::listFormFields(pdf);
  const auto& listing = state.listing;
  if (listing.error) {
    state.malformed = true;
    warnings.push_back(
        "Original PDF form fields could not be enumerated by pdf-lib; export will continue and fallback paths may be used where needed.");
  } else if (repairRan && listing.fields.empty()) {
    warnings.push_back("Widget-based form repair ran, but pdf-lib still found no flattenable AcroForm fields.");
  }
  return state;
}

void applyFormValues(const ExportRequest& request, FormState& state, std::vector<std::string>& warnings) {
  // With no imported values this returns before the listing is consulted.
  if (request.formFields.empty()) return;
  auto& listing = state.listing;
  if (listing.error) {
    warnings.push_back("Skipping pdf-lib form field save because the document form structure could not be inspected.");
    state.malformed = true;
    return;
  }
  for (const auto& [key, record] : request.formFields) {
    // A record without a field name is skipped silently. Lookup uses actualFieldName, never the
    // map key.
    if (record.actualFieldName.empty()) continue;
    try {
      auto* field = forms::findField(listing, record.actualFieldName);
      if (!field) throw Error("no field named " + record.actualFieldName);
      forms::setFieldValue(*field, record.value);
      state.changed.insert(field->object.getObjGen());
    } catch (const std::exception& e) {
      warnings.push_back(std::string("Failed to save form field: ") + e.what());
    }
  }
}

namespace {

// Whether a field node keeps a place in the form: a widget only while some page shows it; a field
// while one of its kids stays (a field that never had kids always stays).
bool keepFieldNode(QPDFObjectHandle node, const std::set<QPDFObjGen>& shown, std::set<QPDFObjGen>& visited) {
  // Anything that is not a dictionary keeps its place untouched.
  if (!node.isDictionary()) return true;
  // A node already visited keeps its place without being walked again. This stops a cycle in /Kids
  // from recursing forever and leaves a shared kid under each of its parents.
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return true;
  auto kids = node.getKey("/Kids");
  // A node with kids survives only if some kid survives. /Kids is rewritten only when some kids
  // were dropped; for example, kids [A, B] with only A shown become [A].
  if (kids.isArray() && kids.getArrayNItems() > 0) {
    auto kept = QPDFObjectHandle::newArray();
    for (auto& kid : kids.aitems())
      if (keepFieldNode(kid, shown, visited)) kept.appendItem(kid);
    if (kept.getArrayNItems() == 0) return false;
    if (kept.getArrayNItems() != kids.getArrayNItems()) node.replaceKey("/Kids", kept);
    return true;
  }
  auto subtype = node.getKey("/Subtype");
  // Only an indirect widget can be matched, because shown holds object ids. A direct widget, or
  // any other leaf, is kept.
  if (subtype.isName() && subtype.getName() == "/Widget" && node.isIndirect()) return shown.contains(node.getObjGen());
  return true;
}

}  // namespace

void pruneFieldsOfDroppedPages(QPDF& pdf) {
  auto form = pdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return;
  auto fields = form.getKey("/Fields");
  if (!fields.isArray()) return;
  std::set<QPDFObjGen> shown;
  // shown collects every indirect annotation of the pages still in the document, widgets and
  // others alike.
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    auto annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray()) continue;
    for (auto& annot : annots.aitems())
      if (annot.isIndirect()) shown.insert(annot.getObjGen());
  }
  std::set<QPDFObjGen> visited;
  auto kept = QPDFObjectHandle::newArray();
  for (auto& field : fields.aitems())
    if (keepFieldNode(field, shown, visited)) kept.appendItem(field);
  // /Fields is replaced only when a top-level field was dropped. Deeper removals were already
  // written into the nodes themselves by keepFieldNode.
  if (kept.getArrayNItems() != fields.getArrayNItems()) form.replaceKey("/Fields", kept);
}

FieldWriting fieldWritingAfterReorder(QPDF& pdf, std::vector<std::string>& warnings) {
  FieldWriting writing;
  // The fields are listed again here because this step runs after the pages were arranged.
  const auto listing = forms::listFormFields(pdf);
  if (listing.error) {
    warnings.push_back(
        "Post-reorder form field enumeration failed; generated field names will be treated as if no existing AcroForm fields were "
        "present.");
    return writing;
  }
  // names holds each field's name from this listing; a failed listing leaves it empty.
  for (const auto& field : listing.fields) writing.names.insert(field.name);
  return writing;
}

FlattenRun flattenForms(QPDF& pdf, forms::AppearanceFonts& fonts, FormState& state, std::vector<std::string>& warnings) {
  const auto started = std::chrono::steady_clock::now();
  FlattenRun run;
  // An XFA form is not flattened here. rasterNeeded asks for the raster path, and the report stays
  // null.
  if (state.hasXfa) {
    run.rasterNeeded = true;
    return run;
  }
  forms::FlattenSummary summary;
  try {
    summary = forms::flattenFormFields(pdf, fonts);
  } catch (...) {
    state.malformed = true;
    throw;
  }
  for (const auto& warning : summary.warnings) warnings.push_back(warning);
  // The duration counts from entry, including flattenFormFields, in milliseconds rounded to the
  // nearest integer.
  const auto duration = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  run.report = {{"source", "editor"},
                {"createdAt", util::isoTimeNow()},
                {"operation", "flatten"},
                {"engine", "editor-pdf-lib-flatten"},
                {"flattenedFieldCount", summary.flattenedFieldCount},
                {"widgetCount", summary.widgetCount},
                {"warnings", summary.warnings},
                {"log", summary.log},
                {"durationMs", std::llround(duration)},
                {"status", "ok"}};
  return run;
}

void writeAppearancesAtSave(QPDF& pdf, forms::AppearanceFonts& fonts, const FormState& state, const FieldWriting& writing,
                            std::vector<std::string>& warnings) {
  // malformed from any earlier step skips regeneration entirely, including whatever the form
  // itself asks for.
  if (state.malformed) {
    warnings.push_back("Skipping pdf-lib field appearance regeneration because malformed form structures were detected earlier in export.");
    return;
  }
  // The fields passed are the union of those changed by imported values and those this export
  // wrote.
  std::set<QPDFObjGen> fields = state.changed;
  fields.insert(writing.written.begin(), writing.written.end());
  auto outcome = forms::generateAppearancesWhereNeeded(pdf, fonts, fields);
  for (auto& warning : outcome.warnings) warnings.push_back(std::move(warning));
}

}  // namespace corvex::exporting
