/*
 * Builds form PDFs from fixtures, flattens their fields with the export's appearance fonts, and
 * inspects the written bytes. Field values must become page text, and the AcroForm field list and
 * the widget annotations must disappear while other annotations stay. A damaged field list must be
 * rebuilt from the widgets first, and forms that cannot or need not be flattened must be reported.
 * The flatten helper runs the whole pipeline and requires the qpdf check to exit with 0 on every
 * result. The other helpers reopen the bytes to look at annotations and the field list.
 */
#include "core/forms/flatten_fields.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <functional>
#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/field_fonts.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::forms {
namespace {

using corvex::testing::buildFormPdf;
using corvex::testing::FixtureField;
using corvex::testing::FormFixture;
using corvex::testing::FormProducer;
using corvex::testing::pageText;
using corvex::testing::runQpdfCheck;

// Pairs the written bytes with the summary flattenFormFields returned, so a test can unpack both
// with a structured binding.
struct Flattened {
  std::vector<uint8_t> pdf;
  FlattenSummary summary;
};

// Flattens the fixture (after `change` edited it) with the export's fonts and writes the result.
Flattened flatten(const FormFixture& fixture, const std::function<void(QPDF&)>& change = {}) {
  auto document = pdf::loadPdfDocument(buildFormPdf(fixture));
  auto& qpdf = *document.qpdf;
  // The change runs on the loaded document before any fonts are gathered, so an added annotation
  // or a replaced /Annots is part of what gets flattened.
  if (change) change(qpdf);
  std::vector<std::string> warnings;
  exporting::DocumentFonts documentFonts(qpdf, exporting::fontFilesFromStore(assets::embeddedStore()), warnings);
  const auto fonts = exporting::exportAppearanceFonts(qpdf, documentFonts);
  auto summary = flattenFormFields(qpdf, *fonts);
  // finish is called after flattenFormFields, the last step that uses the fonts, and before the
  // document is written.
  documentFonts.finish();
  auto bytes = testing::writePdf(qpdf);
  std::string check;
  // A failed check is recorded together with qpdf's output, but the bytes are still returned so
  // the caller's own expectations also run.
  EXPECT_EQ(runQpdfCheck(bytes, &check), 0) << check;
  return {std::move(bytes), std::move(summary)};
}

// Subtypes of the annotations left on every page.
std::vector<std::string> annotationSubtypes(std::span<const uint8_t> pdf) {
  auto document = pdf::loadPdfDocument(pdf);
  std::vector<std::string> subtypes;
  // Pages are walked in order, so subtypes are listed page by page; the result is empty when no
  // annotation is left.
  for (auto& page : QPDFPageDocumentHelper(*document.qpdf).getAllPages())
    for (auto& annotation : page.getAnnotations()) subtypes.push_back(annotation.getSubtype());
  return subtypes;
}

bool hasFormFields(std::span<const uint8_t> pdf) {
  auto document = pdf::loadPdfDocument(pdf);
  auto acroForm = document.qpdf->getRoot().getKey("/AcroForm");
  // True only when /AcroForm is a dictionary whose /Fields is a non-empty array, so a missing form
  // and an emptied list both count as no fields.
  return acroForm.isDictionary() && acroForm.getKey("/Fields").isArray() && acroForm.getKey("/Fields").getArrayNItems() > 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Appends a /Text annotation to the existing /Annots array of page 1, so it needs a fixture whose
// first page already carries widgets.
void addComment(QPDF& qpdf) {
  auto comment = qpdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (Reviewed) /Open false >>"));
  auto page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
  page.getKey("/Annots").appendItem(comment);
}

// Nine fields, one per kind plus a dotted name. The radio group has two buttons, so the fixture
// holds ten widgets.
const std::vector<FixtureField> EVERY_KIND{
    {.name = "name", .rect = {72, 650, 300, 670}, .value = "Lovelace"},
    {.name = "address.city", .rect = {72, 620, 300, 640}, .value = "London"},
    {.name = "zip", .type = "comb", .rect = {72, 590, 300, 610}, .value = "12345", .maxLen = 5},
    {.name = "notes", .type = "multiline", .rect = {72, 500, 300, 580}, .value = "Analytical\nEngine"},
    {.name = "pin", .type = "password", .rect = {72, 470, 300, 490}, .value = "Tr0ub4dor"},
    {.name = "agree", .type = "checkbox", .rect = {72, 440, 90, 458}, .value = "Yes"},
    {.name = "size",
     .type = "radio",
     .rect = {72, 410, 90, 428},
     .value = "M",
     .options = {"S", "M"},
     .buttonRects = {{72, 410, 90, 428}, {100, 410, 118, 428}}},
    {.name = "colour", .type = "combo", .rect = {72, 380, 200, 400}, .value = "Green", .options = {"Red", "Green"}},
    {.name = "fruit", .type = "list", .rect = {72, 300, 200, 370}, .value = "Pear", .options = {"Apple", "Pear"}},
};

TEST(FlattenFields, ValuesBecomePageTextAndFieldsAndWidgetsGo) {
  // Both producer styles must give the same result, whether or not the fixture wrote appearance
  // streams.
  for (const auto producer : {FormProducer::WithAppearances, FormProducer::NeedAppearancesEmpty}) {
    SCOPED_TRACE(producer == FormProducer::WithAppearances ? "with appearances" : "NeedAppearances");
    const auto [pdf, summary] = flatten({.fields = EVERY_KIND, .producer = producer}, addComment);
    // Nine fields but ten widgets, because each radio button is a widget of its own. The added
    // /Text comment must be the only annotation left.
    EXPECT_EQ(summary.flattenedFieldCount, 9);
    EXPECT_EQ(summary.widgetCount, 10);
    EXPECT_FALSE(hasFormFields(pdf));
    EXPECT_EQ(annotationSubtypes(pdf), std::vector<std::string>{"/Text"});
    const auto text = pageText(pdf, 1);
    // Apple appears although Pear is the value, because a list box draws its options. The nine
    // asterisks match the nine characters of Tr0ub4dor.
    for (const auto* value : {"Lovelace", "London", "Analytical", "Engine", "Green", "Apple", "Pear", "*********"})
      EXPECT_TRUE(contains(text, value)) << value << " in " << text;
    // The password leaves no trace: not in the text, not in the file.
    EXPECT_FALSE(contains(text, "Tr0ub4dor"));
    EXPECT_FALSE(contains(std::string(pdf.begin(), pdf.end()), "Tr0ub4dor"));
  }
}

TEST(FlattenFields, ValuesOfEveryScriptStayReadable) {
  const std::vector<std::string> values{"Καλημέρα", "中文", "مرحبا"};
  FormFixture fixture;
  // Fields stack 40 points apart, so their rectangles span y 600–620, 560–580 and 520–540.
  for (std::size_t i = 0; i < values.size(); ++i)
    fixture.fields.push_back({.name = "f" + std::to_string(i),
                              .rect = {72, 600 - 40.0 * static_cast<double>(i), 300, 620 - 40.0 * static_cast<double>(i)},
                              .value = values[i]});
  const auto [pdf, summary] = flatten(fixture);
  // No warnings means the fonts covered Greek, Chinese and Arabic.
  EXPECT_TRUE(summary.warnings.empty());
  const auto text = pageText(pdf, 1);
  for (const auto& value : values) EXPECT_TRUE(contains(text, value)) << value << " in " << text;
}

TEST(FlattenFields, DamagedFieldListIsRepairedFromTheWidgets) {
  // false gives an empty /Fields and true gives junk entries; in both cases the two fields must be
  // recovered from their widgets before flattening.
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "junk in /Fields" : "empty /Fields");
    const auto [pdf, summary] = flatten({.fields = {EVERY_KIND[0], EVERY_KIND[1]}, .emptyFieldList = !broken, .brokenFieldList = broken});
    ASSERT_FALSE(summary.warnings.empty());
    EXPECT_EQ(summary.warnings.front(), "Recovered 2 top-level AcroForm field entries from widget annotations before flattening.");
    EXPECT_FALSE(summary.log.empty());
    EXPECT_FALSE(hasFormFields(pdf));
    EXPECT_TRUE(annotationSubtypes(pdf).empty());
    const auto text = pageText(pdf, 1);
    EXPECT_TRUE(contains(text, "Lovelace") && contains(text, "London")) << text;
  }
}

TEST(FlattenFields, WidgetsWithoutUsableFieldsAndEmptyFormsAreReported) {
  // Replaces page 1's annotations with a widget that has no /Parent, /T or /FT, so it belongs to
  // no field.
  const auto orphanWidget = [](QPDF& qpdf) {
    auto page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
    auto widget = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /Rect [72 600 200 620] >>"));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{widget}));
  };
  try {
    // With an empty field list and only that widget, flattening must throw; ADD_FAILURE records a
    // call that returns instead.
    flatten({.emptyFieldList = true}, orphanWidget);
    ADD_FAILURE() << "flattening widgets without fields succeeded";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), NO_USABLE_FIELDS_MESSAGE);
  }
  // A form with neither fields nor widgets is not an error. It yields exactly one warning, and the
  // page keeps only its body text.
  const auto [pdf, summary] = flatten({.emptyFieldList = true});
  EXPECT_EQ(summary.warnings, std::vector<std::string>{std::string(NOTHING_TO_FLATTEN_WARNING)});
  EXPECT_EQ(pageText(pdf, 1), "Page 1 body");
}

}  // namespace
}  // namespace corvex::forms
