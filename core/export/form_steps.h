#pragma once

// The form steps of an export, in pipeline order: the preflight on the starting document (XFA,
// widget count, widget-based repair, whether the fields can be listed), the imported values, the
// field names after the pages were arranged (for naming placed field boxes), flattening, and the
// appearances written at save.

#include <qpdf/QPDF.hh>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/export/draw_form_fields.h"
#include "core/export/export_request.h"
#include "core/forms/field_appearances.h"
#include "core/forms/form_fields.h"

namespace corvex::exporting {

struct FormState {
  bool hasXfa = false;
  int widgetCount = 0;
  // The fields could not be listed at some point: appearances are then not regenerated at save.
  bool malformed = false;
  // Fields whose value the export set (imported values).
  std::set<QPDFObjGen> changed{};
  // The fields as the preflight listed them (after the repair), for the imported values.
  forms::FieldListing listing{};
};

// Detects XFA, counts widgets, repairs the field list from the widgets (no XFA, widgets present)
// and checks that the fields can be listed.
FormState formPreflight(QPDF& pdf, std::vector<std::string>& warnings);

// Writes the imported values (`formFields`) into the fields the preflight listed; a field that cannot be set is
// skipped with "Failed to save form field: <reason>".
void applyFormValues(const ExportRequest& request, FormState& state, std::vector<std::string>& warnings);

// Takes the widgets of pages left out of the output out of their fields, and the fields left
// without a widget out of the form, so that nothing in the form refers to a dropped page.
void pruneFieldsOfDroppedPages(QPDF& pdf);

// The fully qualified names of the document's fields once the pages are arranged.
FieldWriting fieldWritingAfterReorder(QPDF& pdf, std::vector<std::string>& warnings);

struct FlattenRun {
  nlohmann::json report{};    // outputBytes and pageCount are filled in once the output is saved
  bool rasterNeeded = false;  // an XFA form: the editor renders the saved output and the core assembles it
};

// Flattens the fields (XFA forms are left for the raster flatten). Throws corvex::Error when the
// fields cannot be flattened; the export then fails.
FlattenRun flattenForms(QPDF& pdf, forms::AppearanceFonts& fonts, FormState& state, std::vector<std::string>& warnings);

// Appearances at save: the fields whose values changed, the fields this export wrote, and
// whatever the form asks for (NeedAppearances, widgets without appearance); nothing when the
// form was found malformed.
void writeAppearancesAtSave(QPDF& pdf, forms::AppearanceFonts& fonts, const FormState& state, const FieldWriting& writing,
                            std::vector<std::string>& warnings);

}  // namespace corvex::exporting
