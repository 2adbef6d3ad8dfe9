// Forms through the whole export: the document's own fields keep showing their values, placed
// field boxes become real fields that fill in any reader, imported values land in their fields,
// and flattening turns every field into page content. Judged by what readers see (pdftotext,
// qpdf --check) and by the form read back through qpdf's object model.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/engine/optimize/compression_run.h"
#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/export/export_document.h"
#include "core/export/form_document.h"
#include "core/forms/field_values.h"
#include "core/forms/form_fields.h"
#include "core/pdf/pdf_document.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::exporting {
namespace {

using testing::FixtureField;
using testing::FormFixture;
using testing::FormProducer;

// Supplies font files from the embedded asset store to every export in this file, including the
// ones that must draw Chinese and Greek values.
ExportInputs withFonts() { return {.fontFiles = fontFilesFromStore(assets::embeddedStore())}; }

ExportRequest pagesInOrder(std::vector<int> order) { return ExportRequest{.pageOrder = std::move(order)}; }

// Runs the external pdftotext, so it reports what a viewer renders, appearances included.
std::string readersText(std::span<const uint8_t> pdf) { return testing::extractTextWith("pdftotext", pdf); }

// Every stream of the document, decoded, as one text (what a curious reader could dig out).
std::string allStreamText(std::span<const uint8_t> pdf) {
  auto document = pdf::loadPdfDocument(pdf);
  std::string all;
  // Every stream is decoded with qpdf_dl_all. Any stream that throws while decoding is skipped by
  // the empty catch and adds nothing to the text.
  for (auto& object : document.qpdf->getAllObjects()) {
    if (!object.isStream()) continue;
    try {
      const auto data = object.getStreamData(qpdf_dl_all);
      all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
    }
  }
  return all;
}

// Field values read from the form's field objects rather than from what is drawn, so a masked
// value can still be checked.
nlohmann::json valuesOf(std::span<const uint8_t> pdf) {
  auto document = pdf::loadPdfDocument(pdf);
  return forms::formValues(*document.qpdf);
}

// The JSON read below has the keys technology, fieldCount, hasXfa and fields, with each field's
// name, kind and options.
nlohmann::json inspectionOf(std::span<const uint8_t> pdf) {
  auto document = pdf::loadPdfDocument(pdf);
  return forms::inspectFormData(*document.qpdf);
}

// A filled form as an office suite writes it: NeedAppearances and empty appearance streams.
std::vector<uint8_t> officeSuiteForm() {
  // Rects are {x1, y1, x2, y2}; each field is 200 wide and 24 tall. The producer leaves
  // appearances empty with NeedAppearances on, so until the export draws them only a reader can
  // show the values.
  return testing::buildFormPdf(
      FormFixture{.fields = {{.name = "first", .type = "text", .rect = {72, 600, 272, 624}, .value = "Alice"},
                             {.name = "second", .type = "text", .rect = {72, 560, 272, 584}, .value = "Bob"},
                             {.name = "pin", .type = "password", .rect = {72, 520, 272, 544}, .value = "hunter2secret"}},
                  .producer = FormProducer::NeedAppearancesEmpty});
}

TEST(ExportForms, AFilledPasswordFieldIsMaskedAndNeverWrittenIntoWhatReadersShow) {
  // "Alice" must appear in the rendered text. The password must not appear there or in any decoded
  // stream, yet it stays the field's value.
  const auto result = exportDocument(officeSuiteForm(), pagesInOrder({1}), withFonts());
  const auto text = readersText(result.pdf);
  EXPECT_NE(text.find("Alice"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
  EXPECT_EQ(allStreamText(result.pdf).find("hunter2secret"), std::string::npos);
  // The value itself stays the field's value.
  EXPECT_EQ(valuesOf(result.pdf)["pin"], "hunter2secret");
  EXPECT_EQ(testing::runQpdfCheck(result.pdf), 0);
}

TEST(ExportForms, TypedValuesOfANeedAppearancesFormStayVisibleAfterEveryOperationThatWritesIt) {
  const auto input = officeSuiteForm();
  // This asserts that pdftotext shows the input's values, so any value lost below is lost by the
  // operation under test.
  ASSERT_NE(readersText(input).find("Alice"), std::string::npos) << "readers build the missing appearances themselves";
  const auto redaction = [&] {
    auto request = pagesInOrder({1});
    // A black box on page 1 at view x 400–500, y 900–940, so this run exercises the redaction
    // path.
    request.elements.blackBoxes[1] = {RedactionBox{.id = "r", .box = {.x = 400, .y = 900, .width = 100, .height = 40}}};
    return exportDocument(input, request, withFonts()).pdf;
  };
  const auto rewrite = [&] {
    // Runs the structural text rewrite on the input directly, not through exportDocument.
    return engine::rewritePdfTextStructurallyWithEnvironment(input, {{.text = "Page 1 body", .replacement = "Page 1 text"}}).bytes;
  };
  const struct {
    const char* operation;
    std::function<std::vector<uint8_t>()> run;
  } cases[] = {
      {"export", [&] { return exportDocument(input, pagesInOrder({1}), withFonts()).pdf; }},
      {"redaction", redaction},
      {"text rewrite", rewrite},
      {"compression at Maximum", [&] { return engine::optimize::compressPdf(input, "screen", {}).bytes; }},
  };
  // Each output must keep both typed values as whole words and pass qpdf's check. SCOPED_TRACE
  // names the operation in any failure.
  for (const auto& [operation, run] : cases) {
    SCOPED_TRACE(operation);
    const auto output = run();
    const auto words = testing::extractedWords(readersText(output));
    EXPECT_NE(std::ranges::find(words, "Alice"), words.end());
    EXPECT_NE(std::ranges::find(words, "Bob"), words.end());
    EXPECT_EQ(testing::runQpdfCheck(output), 0);
  }
}

// group and label default to empty. The checkbox and radio boxes use them for the group name and
// caption.
FormField box(std::string id, FormFieldType type, DisplayRect rect, std::string group = {}, std::string label = {}) {
  return FormField{.id = std::move(id), .box = rect, .type = type, .label = std::move(label), .group = std::move(group)};
}

// One box of each kind on page 1 of a plain Letter page (816 × 1056 view units).
ExportRequest placedFields() {
  auto request = pagesInOrder({1});
  // Seven boxes, but the three radios share group_r, so the export should yield five fields.
  request.elements.inputBoxes[1] = {
      box("t", FormFieldType::Text, {.x = 100, .y = 100, .width = 200, .height = 30}),
      box("c", FormFieldType::Checkbox, {.x = 100, .y = 200, .width = 160, .height = 28}, "group_c", "Subscribe"),
      box("d", FormFieldType::Dropdown, {.x = 100, .y = 300, .width = 150, .height = 30}),
      box("s", FormFieldType::Signature, {.x = 100, .y = 400, .width = 200, .height = 60}),
      box("r1", FormFieldType::Radio, {.x = 400, .y = 100, .width = 160, .height = 28}, "group_r", "Red"),
      box("r2", FormFieldType::Radio, {.x = 400, .y = 133, .width = 160, .height = 28}, "group_r", "Green"),
      box("r3", FormFieldType::Radio, {.x = 400, .y = 166, .width = 160, .height = 28}, "group_r", "Blue"),
  };
  // Index 2 is the dropdown "d". box() takes no options, so they are set afterwards.
  request.elements.inputBoxes[1][2].options = {"Small", "Medium", "Large"};
  return request;
}

TEST(ExportForms, PlacedFieldBoxesBecomeFieldsThatFillAndFlattenInAnyReader) {
  const auto plain = testing::buildPdf({.pages = {{.text = "Order form"}}});
  const auto exported = exportDocument(plain, placedFields(), withFonts());
  EXPECT_EQ(testing::runQpdfCheck(exported.pdf), 0);
  const auto inspection = inspectionOf(exported.pdf);
  EXPECT_EQ(inspection["technology"], "acroform");
  // The signature box is a plain text field named after its box with "_sig".
  std::map<std::string, std::string> kinds;
  for (const auto& field : inspection["fields"]) {
    const std::string name = field["name"];
    // kinds maps each kind to the field's name. The signature box comes out as a text field, so it
    // is keyed by its "_sig" suffix instead; otherwise it would overwrite the real text field
    // under "text".
    kinds[name.ends_with("_sig") ? "signature" : field["kind"].get<std::string>()] = name;
  }
  // Five keys: text, checkbox, dropdown, radiogroup and signature.
  ASSERT_EQ(kinds.size(), 5u) << inspection.dump(1);
  EXPECT_EQ(inspection["fieldCount"], 5) << "three radio boxes of one group are one field";
  EXPECT_TRUE(kinds["signature"].starts_with("signature_p1_")) << kinds["signature"];
  const auto text = readersText(exported.pdf);
  // Checkbox and radio captions, plus the "Sign here" prompt, must be visible to pdftotext before
  // anything is filled.
  for (const char* caption : {"Subscribe", "Red", "Green", "Blue", "Sign here"})
    EXPECT_NE(text.find(caption), std::string::npos) << caption;

  // Fill every field, as a reader's user would, then flatten.
  std::vector<std::string> options;
  // Radio choices are taken from the exported form, so the value set below is one the field
  // actually offers; options[1] is the second.
  for (const auto& field : inspection["fields"])
    if (field["kind"] == "radiogroup") options = field["options"].get<std::vector<std::string>>();
  ASSERT_EQ(options.size(), 3u);
  const nlohmann::json values = {{kinds["text"], "Ada Lovelace"},
                                 {kinds["checkbox"], true},
                                 {kinds["dropdown"], "Medium"},
                                 {kinds["radiogroup"], options[1]},
                                 {kinds["signature"], "A. Lovelace"}};
  // Fills without flattening. An empty skipped list means every name in values matched a field.
  const auto filled = fillFormDocument(exported.pdf, values, false, fontFilesFromStore(assets::embeddedStore()));
  EXPECT_TRUE(filled.imported.skipped.empty());
  const auto read = valuesOf(filled.pdf);
  EXPECT_EQ(read[kinds["text"]], "Ada Lovelace");
  EXPECT_EQ(read[kinds["checkbox"]], true);
  EXPECT_EQ(read[kinds["dropdown"]], "Medium");
  EXPECT_EQ(read[kinds["radiogroup"]], options[1]);

  // A null value list with flatten set turns the filled fields into page content. Afterwards no
  // field remains, and the filled words read as page text.
  const auto flat = fillFormDocument(filled.pdf, nullptr, true, fontFilesFromStore(assets::embeddedStore()));
  EXPECT_EQ(testing::runQpdfCheck(flat.pdf), 0);
  EXPECT_EQ(inspectionOf(flat.pdf)["fieldCount"], 0);
  const auto flatWords = testing::extractedWords(readersText(flat.pdf));
  // ("Sign here" lies under the filled signature field's opaque background, so it reads mixed in.)
  for (const char* word : {"Ada", "Lovelace", "A.", "Medium", "Subscribe"})
    EXPECT_NE(std::ranges::find(flatWords, word), flatWords.end()) << word;
}

TEST(ExportForms, ImportedValuesAreWrittenOverTypedOnesAndUnknownFieldsAreReported) {
  // Field "a" holds a typed value, and the checkbox starts unchecked.
  const auto input =
      testing::buildFormPdf(FormFixture{.fields = {{.name = "a", .type = "text", .rect = {72, 600, 272, 624}, .value = "typed"},
                                                   {.name = "agree", .type = "checkbox", .rect = {72, 560, 90, 578}}}});
  auto request = pagesInOrder({1});
  // Requests are keyed by field name. "yes" on the checkbox reads back as true. "zzz" matches no
  // field: it yields a "Failed to save form field: " warning while the other two are still
  // written.
  request.formFields["a"] = {.actualFieldName = "a", .value = "imported", .type = "text"};
  request.formFields["agree"] = {.actualFieldName = "agree", .value = "yes", .type = "checkbox"};
  request.formFields["zzz"] = {.actualFieldName = "zzz", .value = "x", .type = "text"};
  const auto result = exportDocument(input, request, withFonts());
  const auto values = valuesOf(result.pdf);
  EXPECT_EQ(values["a"], "imported");
  EXPECT_EQ(values["agree"], true);
  EXPECT_NE(readersText(result.pdf).find("imported"), std::string::npos);
  EXPECT_NE(std::ranges::find_if(result.warnings, [](const std::string& w) { return w.starts_with("Failed to save form field: "); }),
            result.warnings.end());
}

TEST(ExportForms, FlatteningBakesEveryScriptIntoThePageAndReportsTheRun) {
  // Three scripts with empty appearances, so flattening must draw each value with fonts from
  // withFonts.
  const auto input =
      testing::buildFormPdf(FormFixture{.fields = {{.name = "latin", .type = "text", .rect = {72, 600, 300, 624}, .value = "Straße"},
                                                   {.name = "chinese", .type = "text", .rect = {72, 560, 300, 584}, .value = "中文表格"},
                                                   {.name = "greek", .type = "text", .rect = {72, 520, 300, 544}, .value = "Καλημέρα"}},
                                        .producer = FormProducer::NeedAppearancesEmpty});
  auto request = pagesInOrder({1});
  request.flatten = true;
  const auto result = exportDocument(input, request, withFonts());
  EXPECT_EQ(testing::runQpdfCheck(result.pdf), 0);
  // After flattening no form technology is left.
  EXPECT_EQ(inspectionOf(result.pdf)["technology"], "none");
  const auto words = testing::extractedWords(readersText(result.pdf));
  for (const char* value : {"Straße", "中文表格", "Καλημέρα"}) EXPECT_NE(std::ranges::find(words, value), words.end()) << value;
  // The flatten report carries its engine name, the three fields it flattened, and the size of the
  // final output.
  const auto report = std::ranges::find_if(result.reports, [](const nlohmann::json& r) { return r["operation"] == "flatten"; });
  ASSERT_NE(report, result.reports.end());
  EXPECT_EQ((*report)["engine"], "editor-pdf-lib-flatten");
  EXPECT_EQ((*report)["flattenedFieldCount"], 3);
  EXPECT_EQ((*report)["outputBytes"], result.pdf.size());
}

TEST(ExportForms, AnXfaFormKeepsItsXfaAndIsLeftForTheRasterFlatten) {
  const auto input = testing::buildFormPdf(
      FormFixture{.fields = {{.name = "name", .type = "text", .rect = {72, 600, 272, 624}, .value = "Hybrid"}}, .xfa = true});
  // An unflattened export keeps both the XFA and the AcroForm, so the form reads as hybrid.
  auto plain = exportDocument(input, pagesInOrder({1}), withFonts());
  EXPECT_FALSE(plain.xfaRasterFlatten);
  EXPECT_EQ(inspectionOf(plain.pdf)["technology"], "hybrid");

  auto request = pagesInOrder({1});
  request.flatten = true;
  request.compressionLevel = "high";
  // Flattening an XFA form only sets xfaRasterFlatten. The XFA stays, and compression is skipped
  // even though "high" was requested.
  const auto result = exportDocument(input, request, withFonts());
  EXPECT_TRUE(result.xfaRasterFlatten);
  EXPECT_FALSE(result.compression) << "compressed once the pictures are assembled";
  EXPECT_TRUE(inspectionOf(result.pdf)["hasXfa"].get<bool>());
}

TEST(ExportForms, ADamagedFieldListIsRebuiltFromTheWidgetsAndFlattened) {
  // The field list is empty while the widget remains on the page. The export warns with the repair
  // prefix, and flattening still shows "Lisbon".
  const auto input = testing::buildFormPdf(
      FormFixture{.fields = {{.name = "city", .type = "text", .rect = {72, 600, 272, 624}, .value = "Lisbon"}}, .emptyFieldList = true});
  auto request = pagesInOrder({1});
  request.flatten = true;
  const auto result = exportDocument(input, request, withFonts());
  EXPECT_NE(
      std::ranges::find_if(result.warnings, [](const std::string& w) { return w.starts_with("[PDF-FORM-REPAIR] generatePDF preflight"); }),
      result.warnings.end());
  EXPECT_NE(readersText(result.pdf).find("Lisbon"), std::string::npos);
  EXPECT_EQ(inspectionOf(result.pdf)["fieldCount"], 0);
}

TEST(ExportForms, FieldsOfADeletedPageLeaveTheForm) {
  // One field on each of two pages. Exporting only page 1 must leave the form with just that
  // page's field.
  const auto input =
      testing::buildFormPdf(FormFixture{.fields = {{.name = "kept", .type = "text", .page = 0, .rect = {72, 600, 272, 624}},
                                                   {.name = "dropped", .type = "text", .page = 1, .rect = {72, 600, 272, 624}}},
                                        .pageCount = 2});
  const auto result = exportDocument(input, pagesInOrder({1}), withFonts());
  EXPECT_EQ(testing::runQpdfCheck(result.pdf), 0);
  const auto inspection = inspectionOf(result.pdf);
  ASSERT_EQ(inspection["fieldCount"], 1);
  EXPECT_EQ(inspection["fields"][0]["name"], "kept");
}

}  // namespace
}  // namespace corvex::exporting
