/*
 * Runs a whole form fill outside the editor in a fixed order. The document is loaded and XFA
 * flattening is refused before anything changes. Values are then imported, and the fields are
 * either flattened or given appearances for what changed. Only after that are the fonts finished
 * and the document saved at the version they need, with every warning gathered in the result.
 */
#include "core/export/form_document.h"

#include "core/export/embedded_fonts.h"
#include "core/export/export_document.h"
#include "core/export/field_fonts.h"
#include "core/export/form_steps.h"
#include "core/forms/form_fields.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"

namespace corvex::exporting {

FormFillResult fillFormDocument(std::span<const uint8_t> bytes, const nlohmann::ordered_json& values, bool flatten,
                                fonts::FontFileReader fontFiles) {
  auto document = pdf::loadPdfDocument(bytes);
  QPDF& pdf = *document.qpdf;
  FormFillResult result;
  if (flatten && forms::hasXfa(pdf)) throw Error(std::string(XFA_FLATTEN_REFUSED));
  if (!values.is_null()) result.imported = forms::importFormValues(pdf, values);
  DocumentFonts fonts(pdf, std::move(fontFiles), result.warnings);
  const auto appearanceFonts = exportAppearanceFonts(pdf, fonts);
  if (flatten) {
    FormState state;
    auto run = flattenForms(pdf, *appearanceFonts, state, result.warnings);
    result.flattenReport = std::move(run.report);
    // pageCount is read after flattening. outputBytes is added once the bytes exist, and only when
    // a report was made, which happens only when flattening.
    result.flattenReport["pageCount"] = pdf.getAllPages().size();
  } else {
    auto outcome = forms::generateAppearancesWhereNeeded(pdf, *appearanceFonts, result.imported.changed);
    for (auto& warning : outcome.warnings) result.warnings.push_back(std::move(warning));
  }
  // finish runs after the last appearance is written, as exportAppearanceFonts requires, and
  // before the save reads the fonts' minimum PDF version.
  fonts.finish();
  result.pdf = saveExportDocument(pdf, fonts.minimumPdfVersion());
  if (!result.flattenReport.is_null()) result.flattenReport["outputBytes"] = result.pdf.size();
  return result;
}

}  // namespace corvex::exporting
