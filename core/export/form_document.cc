#include "core/export/form_document.h"

#include <chrono>
#include <cmath>

#include "core/export/embedded_fonts.h"
#include "core/export/export_document.h"
#include "core/export/field_fonts.h"
#include "core/forms/flatten_fields.h"
#include "core/forms/form_fields.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "core/util/iso_time.h"

namespace corvex::exporting {

FormFillResult fillFormDocument(std::span<const uint8_t> bytes, const nlohmann::ordered_json& values, bool flatten,
                                fonts::FontFileReader fontFiles) {
  const auto started = std::chrono::steady_clock::now();
  auto document = pdf::loadPdfDocument(bytes);
  QPDF& pdf = *document.qpdf;
  FormFillResult result;
  if (flatten && forms::hasXfa(pdf)) throw Error(std::string(XFA_FLATTEN_REFUSED));
  if (!values.is_null()) result.imported = forms::importFormValues(pdf, values);
  DocumentFonts fonts(pdf, std::move(fontFiles), result.warnings);
  const auto appearanceFonts = exportAppearanceFonts(pdf, fonts);
  if (flatten) {
    const int pages = static_cast<int>(pdf.getAllPages().size());
    const auto summary = forms::flattenFormFields(pdf, *appearanceFonts);
    for (const auto& warning : summary.warnings) result.warnings.push_back(warning);
    result.flattenReport = {{"source", "cli"},
                            {"createdAt", util::isoTimeNow()},
                            {"operation", "flatten"},
                            {"engine", "editor-pdf-lib-flatten"},
                            {"flattenedFieldCount", summary.flattenedFieldCount},
                            {"widgetCount", summary.widgetCount},
                            {"warnings", summary.warnings},
                            {"log", summary.log},
                            {"pageCount", pages},
                            {"status", "ok"}};
  } else {
    auto outcome = forms::generateAppearancesWhereNeeded(pdf, *appearanceFonts, result.imported.changed);
    for (auto& warning : outcome.warnings) result.warnings.push_back(std::move(warning));
  }
  fonts.finish();
  result.pdf = saveExportDocument(pdf, fonts.minimumPdfVersion());
  if (!result.flattenReport.is_null()) {
    result.flattenReport["outputBytes"] = result.pdf.size();
    result.flattenReport["durationMs"] =
        std::llround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  return result;
}

}  // namespace corvex::exporting
