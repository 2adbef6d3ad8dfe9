/*
 * Tests for redactPdfRectanglesStructurally. Each test builds a small PDF with the qpdf fixtures,
 * redacts boxes given in user space on a chosen page, and checks the output. Some checks use the
 * text oracles: covered words are gone and uncovered ones remain. Others use pdftotext word
 * positions, the raw page content, or the exact sentence of a refusal. The redaction boxes come
 * either from boxOverCharacters, which uses the same glyph widths that helveticaWithWidths writes
 * into /F1, or from pdftotext's own layout of the input. The `refusal` helper turns a thrown Error
 * into its message so each refusal can be compared word for word.
 */
#include "core/engine/redaction/redaction_engine.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <regex>

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"
#include "tests/core/engine/redaction/redaction_oracles.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::redaction {
namespace {

using testing::expectRedacted;

// Helvetica as browsers' print and office suites write it: WinAnsi with a Widths array.
std::string helveticaWithWidths() {
  // Glyph widths in thousandths of the font size, as in a PDF /Widths array; boxOverCharacters
  // repeats this exact table, so the two must change together or the computed boxes drift off the
  // glyphs.
  const std::map<char, int> widths{{' ', 278}, {'A', 667}, {'B', 667}, {'C', 722}, {'E', 667}, {'R', 722}, {'S', 667}, {'T', 611},
                                   {'P', 667}, {'O', 778}, {'a', 556}, {'b', 556}, {'c', 500}, {'e', 556}, {'l', 222}, {'n', 556},
                                   {'o', 556}, {'t', 278}, {'u', 556}, {'i', 222}, {'s', 500}, {'r', 333}, {'1', 556}, {'2', 556}};
  std::string array;
  // Covers character codes 32 through 126, the /FirstChar and /LastChar written below, so the
  // array has 95 entries; a character missing from the map gets width 556.
  for (int c = 32; c <= 126; ++c) {
    const auto found = widths.find(static_cast<char>(c));
    array += std::to_string(found == widths.end() ? 556 : found->second) + " ";
  }
  return "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
         array + "] /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 32 /Ascent 905 /Descent -212 >> >>";
}

// Three fonts with different sources of metrics. /F1 carries its own Widths, /F2 is standard
// Helvetica with no Widths array, and /F3 is a Type1 font with neither Widths nor a standard name.
// The redactor therefore has to find glyph positions in a different way for each one.
QPDFObjectHandle fonts() {
  return QPDFObjectHandle::parse("<< /Font << /F1 " + helveticaWithWidths() +
                                 " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>" +
                                 " /F3 << /Type /Font /Subtype /Type1 /BaseFont /Unmetered /Encoding /WinAnsiEncoding >> >> >>");
}

// Each string becomes the content stream of its own page, in order, so page N of the result draws
// contents[N-1]; every page gets a freshly parsed copy of the font resources.
std::vector<uint8_t> pdfWithPages(const std::vector<std::string>& contents) {
  auto qpdf = testing::newPdf();
  for (const std::string& content : contents) testing::addPage(*qpdf, content, fonts());
  return testing::writePdf(*qpdf);
}

RedactionResult redact(std::span<const uint8_t> pdf, std::vector<PageRedaction> redactions) {
  return redactPdfRectanglesStructurally(pdf, redactions);
}

// Returns the message of the Error the engine throws. If nothing is thrown it returns "(no
// refusal)", so a failed EXPECT_EQ shows that sentinel. Exceptions of other types are not caught
// and fail the test.
std::string refusal(std::span<const uint8_t> pdf, std::vector<PageRedaction> redactions) {
  try {
    redactPdfRectanglesStructurally(pdf, redactions);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no refusal)";
}

struct WordBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Word boxes as pdftotext lays them out, by word (the first of each).
std::map<std::string, WordBox> wordBoxes(std::span<const uint8_t> pdf) {
  testing::TempFile file(pdf);
  const std::string html = testing::runProgram({"pdftotext", "-bbox", file.path(), "-"});
  std::map<std::string, WordBox> boxes;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    boxes.try_emplace((*it)[5], WordBox{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return boxes;
}

// Only the left and top edges are compared, within 0.05 pt. A word that is missing from either
// file stops the current test at the ASSERT, before any position is checked.
void expectWordsStayInPlace(std::span<const uint8_t> before, std::span<const uint8_t> after, const std::vector<std::string>& words) {
  const auto original = wordBoxes(before), redacted = wordBoxes(after);
  for (const std::string& w : words) {
    ASSERT_TRUE(original.contains(w) && redacted.contains(w)) << w;
    EXPECT_NEAR(original.at(w).xMin, redacted.at(w).xMin, 0.05) << w;
    EXPECT_NEAR(original.at(w).yMin, redacted.at(w).yMin, 0.05) << w;
  }
}

// A box over the first `count` characters of text set at (x, y) in 12-point Arial with the test
// widths, from `skip` characters in.
RedactionBox boxOverCharacters(double x, double y, const std::string& text, size_t skip, size_t count) {
  const std::map<char, int> widths{{' ', 278}, {'A', 667}, {'B', 667}, {'C', 722}, {'E', 667}, {'R', 722}, {'S', 667}, {'T', 611},
                                   {'P', 667}, {'O', 778}, {'a', 556}, {'b', 556}, {'c', 500}, {'e', 556}, {'l', 222}, {'n', 556},
                                   {'o', 556}, {'t', 278}, {'u', 556}, {'i', 222}, {'s', 500}, {'r', 333}, {'1', 556}, {'2', 556}};
  double start = x, width = 0;
  // Walks the first skip+count characters. The first `skip` widths move the start and the next
  // `count` widths add up to the box width. For example, ("Account SECRET1234 balance", 8, 6):
  // "Account " sums to 3891/1000 × 12 = 46.692, so start = 118.692. "SECRET" sums to 4056 →
  // 48.672.
  for (size_t i = 0; i < skip + count; ++i) {
    const auto found = widths.find(text[i]);
    const double w = (found == widths.end() ? 556 : found->second) * 12.0 / 1000;
    if (i < skip)
      start += w;
    else
      width += w;
  }
  // The box is inset by 0.5 pt on the left and ends 0.5 pt short on the right, and runs from 2 pt
  // below the baseline to 10 pt above it. In the example above it is {119.192, 698, 47.672, 12},
  // which stays inside the outer glyphs.
  return {start + 0.5, y - 2, width - 1, 12};
}

TEST(RedactionEngine, BoxOverHalfAWordRemovesOnlyTheCoveredGlyphsAndKeepsTheLineInPlace) {
  const std::string line = "Account SECRET1234 balance";
  const auto input = pdfWithPages({"BT /F1 12 Tf 72 700 Td (" + line + ") Tj ET"});
  // "SECRET" only: the digits after it stay.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {boxOverCharacters(72, 700, line, 8, 6)}}});
  expectRedacted(result.bytes, {"SECRET"}, {"Account", "1234", "balance"});
  expectWordsStayInPlace(input, result.bytes, {"Account", "balance"});
  EXPECT_EQ(result.engineUsed, "zid-oroz-rect-redact");
}

// Each case writes the same line with a different way of positioning text, and the box is taken
// from pdftotext's layout of that very input. The check therefore holds no matter how each case
// moves the glyphs.
TEST(RedactionEngine, ProducerHabitsKeepEveryUncoveredWordWhereItWas) {
  struct Case {
    const char* name;
    std::string content;
  };
  // TeX spaces words with TJ offsets and kerns pairs; office suites use Tw and Tc; browsers'
  // print scales with cm and moves with Tm; the standard Helvetica has no Widths array.
  const std::vector<Case> cases{
      {"TJ word spaces and kerning", "BT /F1 12 Tf 72 700 Td [(Le)20(ft)-333(TOP)-15(SECRET)-333(Right)] TJ ET"},
      {"Tw and Tc", "BT /F1 12 Tf 1.5 Tw 0.4 Tc 72 700 Td (Left TOPSECRET Right) Tj ET"},
      {"cm scale and Tm", "q 2 0 0 2 0 0 cm BT /F1 6 Tf 1 0 0 1 36 350 Tm (Left TOPSECRET Right) Tj ET Q"},
      {"standard font without widths", "BT /F2 12 Tf 72 700 Td (Left TOPSECRET Right) Tj ET"},
      {"horizontal scale and rise", "BT /F1 12 Tf 90 Tz 2 Ts 72 700 Td (Left TOPSECRET Right) Tj ET"},
      {"quote operators", "BT /F1 12 Tf 14 TL 72 714 Td (Above) Tj 2 0.5 (Left TOPSECRET Right) \" ET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = pdfWithPages({c.content});
    const auto boxes = wordBoxes(input);
    ASSERT_TRUE(boxes.contains("TOPSECRET")) << c.name;
    const WordBox secret = boxes.at("TOPSECRET");
    // pdftotext measures from the top; the box is in user space.
    const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{secret.xMin + 1, 792 - secret.yMin - 11, 40, 10}}}});
    expectRedacted(result.bytes, {"TOPSECRET"}, {"Left", "Right"});
    expectWordsStayInPlace(input, result.bytes, {"Left", "Right"});
  }
}

TEST(RedactionEngine, GlyphsBarelyTouchedAndWhitespaceAloneAreLeftUnchanged) {
  const std::string line = "Alpha Beta";
  const std::string content = "BT /F1 12 Tf 72 700 Td (" + line + ") Tj ET";
  const auto input = pdfWithPages({content});
  // The right edge of "Alpha" and most of the space: under 30 % of the "a" and its centre outside.
  const auto edge = boxOverCharacters(72, 700, line, 5, 1);
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{edge.x - 1.4, 698, edge.width, 12}}}});
  expectRedacted(result.bytes, {}, {"Alpha", "Beta"});
  const auto text = testing::pageText(result.bytes, 1);
  // "Alpha Beta" must survive as one unbroken string, so the untouched glyphs must not be split or
  // respaced either.
  EXPECT_NE(text.find("Alpha Beta"), std::string::npos) << text;
}

TEST(RedactionEngine, EveryRedactedPageEndsWithBlackBoxesOverItsOriginalContentInItsOwnSaveRestore) {
  const auto input = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Nothing here) Tj ET"});
  // Two boxes; the output must write their numbers exactly as given, such as 50.5, and in the
  // order given.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{300, 100, 50.5, 20}, {10, 10, 5, 5}}}});
  auto document = pdf::loadPdfDocument(result.bytes);
  auto page = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front();
  auto contents = page.getObjectHandle().getKey("/Contents");
  ASSERT_TRUE(contents.isArray());
  const int last = contents.getArrayNItems() - 1;
  const auto text = [&](int i) {
    const auto bytes = pdf::decodePdfStreamBytes(contents.getArrayItem(i));
    return std::string(bytes.begin(), bytes.end());
  };
  // The original content is bracketed between a leading "q" stream and the closing "Q" at the
  // start of the last stream. Graphics state left open by the page therefore cannot change the
  // colour or position of the black fills that follow.
  EXPECT_EQ(text(0), "q\n");
  EXPECT_EQ(text(last), "\nQ\nq\n0 0 0 rg\n300 100 50.5 20 re\nf\n10 10 5 5 re\nf\nQ\n");
  EXPECT_NE(text(1).find("(Nothing here) Tj"), std::string::npos);
}

// Two pages draw one form; the box on page 1 must not change page 2.
TEST(RedactionEngine, FormSharedByTwoPagesIsClonedForTheRedactedPage) {
  auto qpdf = testing::newPdf();
  // The form's /Matrix places it at (72, 600), and the same stream object is listed under /Fm1 on
  // both pages. Changing it in place would also change what page 2 shows.
  QPDFObjectHandle form = qpdf->newStream("BT /F1 12 Tf 0 0 Td (Shared CONFIDENTIAL words) Tj ET");
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 -10 400 20]"));
  form.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[1 0 0 1 72 600]"));
  form.getDict().replaceKey("/Resources", fonts());
  for (int page = 0; page < 2; ++page) {
    auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Fm1", form);
    testing::addPage(*qpdf, "q /Fm1 Do Q", resources);
  }
  const auto input = testing::writePdf(*qpdf);
  const auto boxes = wordBoxes(input);
  const WordBox secret = boxes.at("CONFIDENTIAL");
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{secret.xMin + 1, 792 - secret.yMin - 11, 60, 10}}}});
  // Page 1 loses only the covered word and page 2 still shows the whole sentence. qpdf --check
  // then confirms that the copied form leaves the file well formed.
  EXPECT_EQ(testing::pageText(result.bytes, 1).find("CONFIDENTIAL"), std::string::npos);
  EXPECT_NE(testing::pageText(result.bytes, 2).find("Shared CONFIDENTIAL words"), std::string::npos);
  EXPECT_NE(testing::pageText(result.bytes, 1).find("Shared"), std::string::npos);
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.bytes, &check), 0) << check;
}

// Only page 1 draws this form, so once a redacted copy replaces it the original stream is no
// longer used. expectRedacted then requires that "FORMSECRET" cannot be read from the file at all.
TEST(RedactionEngine, FormOnlyOnTheRedactedPageLeavesTheFileWhenNothingDrawsIt) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle form = qpdf->newStream("BT /F1 12 Tf 0 0 Td (Private FORMSECRET) Tj ET");
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 -10 400 20]"));
  form.getDict().replaceKey("/Resources", fonts());
  auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Fm1", form);
  testing::addPage(*qpdf, "q 1 0 0 1 72 600 cm /Fm1 Do Q", resources);
  const auto input = testing::writePdf(*qpdf);
  const WordBox secret = wordBoxes(input).at("FORMSECRET");
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{secret.xMin + 1, 792 - secret.yMin - 11, 60, 10}}}});
  expectRedacted(result.bytes, {"FORMSECRET"}, {"Private"});
}

TEST(RedactionEngine, AnnotationsUnderABoxGoWithTheirPopupsRepliesAndFormFields) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "BT /F1 12 Tf 72 700 Td (Form page) Tj ET", fonts());
  auto annotation = [&](const std::string& text) { return qpdf->makeIndirectObject(QPDFObjectHandle::parse(text)); };
  QPDFObjectHandle note = annotation("<< /Type /Annot /Subtype /Text /Rect [100 500 120 520] /Contents (NOTESECRET) >>");
  QPDFObjectHandle popup = annotation("<< /Type /Annot /Subtype /Popup /Rect [300 300 400 400] >>");
  popup.replaceKey("/Parent", note);
  note.replaceKey("/Popup", popup);
  QPDFObjectHandle reply = annotation("<< /Type /Annot /Subtype /Text /Rect [400 600 420 620] /Contents (REPLYSECRET) >>");
  reply.replaceKey("/IRT", note);
  QPDFObjectHandle link =
      annotation("<< /Type /Annot /Subtype /Link /Rect [100 450 200 470] /A << /S /URI /URI (http://LINKSECRET.example) >> >>");
  QPDFObjectHandle field = annotation("<< /FT /Tx /T (ssn) /V (FIELDSECRET) >>");
  QPDFObjectHandle widget = annotation("<< /Type /Annot /Subtype /Widget /Rect [100 400 200 420] >>");
  widget.replaceKey("/Parent", field);
  field.replaceKey("/Kids", QPDFObjectHandle::newArray({widget}));
  QPDFObjectHandle kept = annotation("<< /Type /Annot /Subtype /Text /Rect [500 100 520 120] /Contents (Kept note) >>");
  page.replaceKey("/Annots", QPDFObjectHandle::newArray({note, popup, reply, link, widget, kept}));
  QPDFObjectHandle other = annotation("<< /FT /Tx /T (name) /V (Kept value) >>");
  qpdf->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::newDictionary());
  qpdf->getRoot().getKey("/AcroForm").replaceKey("/Fields", QPDFObjectHandle::newArray({field, other}));
  const auto input = testing::writePdf(*qpdf);

  // The box spans x 90–240 and y 390–530. It covers the note, the link and the widget. The popup
  // and the reply lie outside it, but they must go because of their /Parent and /IRT links to the
  // note. The widget's field goes from /AcroForm /Fields with it. Only "Kept note" at (500, 100)
  // and the "Kept value" field remain.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{90, 390, 150, 140}}}});
  const auto texts = testing::readWithAllOracles(result.bytes);
  for (const std::string secret : {"NOTESECRET", "REPLYSECRET", "LINKSECRET", "FIELDSECRET"})
    EXPECT_EQ(texts.qdf.find(secret), std::string::npos) << secret;
  EXPECT_NE(texts.qdf.find("Kept note"), std::string::npos);
  EXPECT_NE(texts.qdf.find("Kept value"), std::string::npos);
  auto document = pdf::loadPdfDocument(result.bytes);
  auto fields = document.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_TRUE(fields.isArray());
  // One field and one annotation are left, and the two strings above are still present, so the
  // survivors must be exactly "other" and "kept".
  EXPECT_EQ(fields.getArrayNItems(), 1);
  auto annots = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getObjectHandle().getKey("/Annots");
  ASSERT_TRUE(annots.isArray());
  EXPECT_EQ(annots.getArrayNItems(), 1);
}

TEST(RedactionEngine, InlineImagesAreRemovedWhenWhollyCoveredAndRefusedWhenPartlyCovered) {
  // The cm places the 2×2 inline image on the square from (100, 100) to (140, 140).
  const std::string image = "q 40 0 0 40 100 100 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x20\x30\x40 EI Q ";
  const auto input = pdfWithPages({image + "BT /F1 12 Tf 72 700 Td (Caption) Tj ET"});
  // The box spans 95–145 on both axes, so it encloses the whole image and the BI…EI block can be
  // dropped. The later caption text must still be there.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{95, 95, 50, 50}}}});
  auto document = pdf::loadPdfDocument(result.bytes);
  std::string all;
  for (auto& stream : QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getPageContents()) {
    const auto bytes = pdf::decodePdfStreamBytes(stream);
    all.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(all.find("BI"), std::string::npos) << all;
  EXPECT_NE(all.find("(Caption) Tj"), std::string::npos);
  // Here the box spans 120–170, which covers only part of the image, and the engine refuses
  // instead of blanking part of it.
  EXPECT_EQ(refusal(input, {{.page = 1, .pageHeight = 792, .boxes = {{120, 120, 50, 50}}}}),
            "Page 1 is unsupported: an inline image is only partly covered by a redaction box; zid-oroz cannot blank part of an inline "
            "image yet. Cover the whole image or flatten the page first.");
}

TEST(RedactionEngine, FontWithoutMetricsIsRedactedThroughTheRenderersTextItems) {
  const auto input = pdfWithPages({"BT /F3 12 Tf 72 700 Td (Left HIDDENWORD Right) Tj ET"});
  const WordBox secret = wordBoxes(input).at("HIDDENWORD");
  // The box covers the word as pdftotext lays it out (its top measured from the page's top).
  const RedactionBox box{secret.xMin, 792 - secret.yMax, secret.xMax - secret.xMin, secret.yMax - secret.yMin};
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {box}}});
  expectRedacted(result.bytes, {"HIDDENWORD"}, {"Left", "Right"});
}

TEST(RedactionEngine, PagesRotatedByTheirOwnRotateAreRedactedInUnrotatedUserSpace) {
  for (const int rotate : {90, 270}) {
    SCOPED_TRACE(rotate);
    auto qpdf = testing::newPdf();
    QPDFObjectHandle page = testing::addPage(*qpdf, "BT /F1 12 Tf 72 700 Td (Left ROTSECRET Right) Tj ET", fonts());
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    const auto input = testing::writePdf(*qpdf);
    const std::string line = "Left ROTSECRET Right";
    // The box is computed as if the page were not rotated: x from 72 plus the width of "Left ", y
    // from the baseline at 700. /Rotate must not change how the box coordinates are read.
    const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {boxOverCharacters(72, 700, line, 5, 9)}}});
    expectRedacted(result.bytes, {"ROTSECRET"}, {"Left", "Right"});
  }
}

TEST(RedactionEngine, TextHiddenOutsideTheCropBoxIsLeftAlone) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page =
      testing::addPage(*qpdf, "BT /F1 12 Tf 72 700 Td (Visible CROPSECRET) Tj ET BT /F1 12 Tf 72 100 Td (Offpage remark) Tj ET", fonts());
  // The crop box keeps only y 400–792. The second text object, at y = 100, is outside it and
  // outside any box.
  page.replaceKey("/CropBox", QPDFObjectHandle::parse("[0 400 612 792]"));
  const auto input = testing::writePdf(*qpdf);
  const std::string line = "Visible CROPSECRET";
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {boxOverCharacters(72, 700, line, 8, 10)}}});
  const auto texts = testing::readWithAllOracles(result.bytes);
  EXPECT_TRUE(testing::secretFoundBy(texts, "CROPSECRET").empty());
  // The text outside the crop box must stay in the content as the same literal "(Offpage remark)
  // Tj" string, neither rewritten nor dropped.
  EXPECT_NE(texts.qdf.find("(Offpage remark) Tj"), std::string::npos);
}

TEST(RedactionEngine, RefusalsNameTheReason) {
  const auto plain = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Text) Tj ET"});
  auto withParms = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*withParms, "BT /F1 12 Tf 72 700 Td (Text) Tj ET", fonts());
  // /DL is set on the content stream's dictionary. It is an extra key that the engine does not
  // accept, so the refusal names it.
  page.getKey("/Contents").getDict().replaceKey("/DL", QPDFObjectHandle::newInteger(35));
  const auto parms = testing::writePdf(*withParms);
  auto xfa = testing::newPdf();
  testing::addPage(*xfa, "BT /F1 12 Tf 72 700 Td (Text) Tj ET", fonts());
  xfa->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] /XFA [] >>"));
  const auto xfaBytes = testing::writePdf(*xfa);
  // A NaN x coordinate makes the box non-finite, which must be refused before any geometry is
  // computed from it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::span<const uint8_t> pdf;
    std::vector<PageRedaction> redactions;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {"page beyond the document",
       plain,
       {{.page = 2, .pageHeight = 792, .boxes = {{1, 1, 5, 5}}}},
       "Page 2 is out of bounds for zid-oroz rectangle redaction."},
      {"non-finite box",
       plain,
       {{.page = 1, .pageHeight = 792, .boxes = {{nan, 1, 5, 5}}}},
       "Page 1 has an invalid redaction box (non-finite coordinates)."},
      {"XFA form",
       xfaBytes,
       {{.page = 1, .pageHeight = 792, .boxes = {{1, 1, 5, 5}}}},
       "XFA/hybrid forms are not supported by zid-oroz rectangle redaction yet."},
      {"unknown content stream key",
       parms,
       {{.page = 1, .pageHeight = 792, .boxes = {{1, 1, 5, 5}}}},
       "Page 1 is unsupported: Content stream dictionary keys /DL are not supported by zid-oroz rectangle redaction yet."},
  };
  // Each case runs on its own input, and the whole message must match, so any change to a sentence
  // breaks this test.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.pdf, c.redactions), c.sentence) << c.name;
}

}  // namespace
}  // namespace corvex::engine::redaction

namespace corvex::engine::redaction {
namespace {

TEST(RedactionEngine, ImageUnderABoxIsDrawnFromABlankedCopyAndTheOriginalLeavesTheFile) {
  auto qpdf = testing::newPdf();
  std::string red;
  // 16 pixels of three bytes each, that is 4×4 DeviceRGB samples at 8 bits.
  for (int i = 0; i < 16; ++i) red += "\xC8\x10\x10";
  QPDFObjectHandle image = qpdf->newStream(red);
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(4));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(4));
  image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im1", image);
  testing::addPage(*qpdf, "q 40 0 0 40 100 100 cm /Im1 Do Q", resources);
  const auto input = testing::writePdf(*qpdf);

  // The left half of the image.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{90, 90, 30, 60}}}});
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.bytes, &check), 0) << check;
  auto document = pdf::loadPdfDocument(result.bytes);
  auto xObjects = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getObjectHandle().getKey("/Resources").getKey("/XObject");
  const auto names = xObjects.getKeys();
  // The page's resources must name only the blanked copy, whose name begins with "/Im1-"; the
  // original /Im1 is no longer listed.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names.begin()->starts_with("/Im1-")) << *names.begin();
  const auto samples = pdf::decodePdfStreamBytes(xObjects.getKey(*names.begin()));
  ASSERT_EQ(samples.size(), 48u);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      // Only the first sample byte of each pixel is checked. Covered columns (0 and 1) must read
      // 255 and uncovered ones must keep their original byte.
      const uint8_t r = samples[static_cast<size_t>((row * 4 + column) * 3)];
      EXPECT_EQ(r, column < 2 ? 255 : 0xC8) << row << "," << column;
    }
  // Nothing else in the file holds the original samples.
  EXPECT_EQ(testing::readWithAllOracles(result.bytes).qdf.find(red), std::string::npos);
}

}  // namespace
}  // namespace corvex::engine::redaction

namespace corvex::engine::redaction {
namespace {

// A legacy CJK encoding of a collection no reader knows, without ToUnicode or embedded data:
// neither the fonts nor the renderer can say what the text is, so it cannot be removed safely.
TEST(RedactionEngine, TextNoReaderCanDecodeIsRefusedNotLeftUnderTheBox) {
  auto qpdf = testing::newPdf();
  auto resources = QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /Legacy /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType0 /BaseFont /Legacy /CIDSystemInfo << /Registry (Custom) /Ordering (Private) /Supplement 0 >> "
      "/FontDescriptor << /Type /FontDescriptor /FontName /Legacy /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 880 "
      "/Descent -120 /CapHeight 700 /StemV 80 >> >>] >> >> >>");
  // The box {70, 695, 60, 20} lies over this text at (72, 700), while the second box below is far
  // from it. A refusal should therefore come only from text near a box.
  testing::addPage(*qpdf, "BT /F1 12 Tf 72 700 Td <8140824F8260> Tj ET", resources);
  const auto input = testing::writePdf(*qpdf);
  EXPECT_EQ(refusal(input, {{.page = 1, .pageHeight = 792, .boxes = {{70, 695, 60, 20}}}}),
            "Page 1 is unsupported: text near a redaction box uses a font whose text zid-oroz cannot read (for example a legacy CJK "
            "encoding without embedded data), so it cannot be removed safely. Flatten the page to an image first, or cover the text "
            "another way.");
  // Away from the text the page is redacted as usual.
  EXPECT_NO_THROW(redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{300, 100, 60, 20}}}}));
}

}  // namespace
}  // namespace corvex::engine::redaction

namespace corvex::engine::redaction {
namespace {

// A form that draws itself cannot be walked to the end: a box over it is refused, a box elsewhere
// is not.
TEST(RedactionEngine, AFormThatCannotBeWalkedRefusesTheBoxesOverIt) {
  auto qpdf = testing::newPdf();
  // The form's own resources list it as /Fm1, so "/Fm1 Do" inside it draws the same form again
  // without end.
  QPDFObjectHandle form = qpdf->newStream("BT /F1 12 Tf 0 0 Td (Loop) Tj ET /Fm1 Do");
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 -10 100 20]"));
  auto formResources = fonts();
  formResources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  formResources.getKey("/XObject").replaceKey("/Fm1", form);
  form.getDict().replaceKey("/Resources", formResources);
  auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Fm1", form);
  testing::addPage(*qpdf, "q 1 0 0 1 72 600 cm /Fm1 Do Q", resources);
  const auto input = testing::writePdf(*qpdf);
  // The box at (80, 595) overlaps the form, which the page places at (72, 600) with cm.
  EXPECT_EQ(refusal(input, {{.page = 1, .pageHeight = 792, .boxes = {{80, 595, 20, 10}}}}),
            "Page 1 is unsupported: a Form XObject nested more than 8 deep, or drawn inside itself, lies under a redaction box, so what "
            "it draws there cannot be removed safely. Flatten the page first.");
  EXPECT_NO_THROW(redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{300, 100, 20, 10}}}}));
}

// An incremental update that removed a line keeps it in the file's earlier revision; the output is
// written whole, so the earlier revision does not come along.
TEST(RedactionEngine, EarlierRevisionsOfTheFileDoNotReachTheOutput) {
  auto draft = testing::newPdf();
  testing::addPage(*draft, "BT /F1 12 Tf 72 700 Td (Draft OLDSECRET) Tj ET", fonts());
  // The draft is written uncompressed, so "OLDSECRET" appears as plain bytes. The ASSERT below can
  // then find it in the first revision.
  QPDFWriter writer(*draft);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.write();
  const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
  const std::vector<uint8_t> original(written->getBuffer(), written->getBuffer() + written->getSize());
  std::string updated(original.begin(), original.end());
  auto document = pdf::loadPdfDocument(original);
  auto page = QPDFPageDocumentHelper(*document.qpdf).getAllPages().front().getObjectHandle();
  const int pageObject = page.getObjectID();
  const size_t xref = updated.rfind("startxref");
  // The offset of the previous cross-reference table is read from the line after the last
  // "startxref". The +10 skips the nine letters and one line-end byte, so this needs a single-byte
  // line end.
  const std::string previous = updated.substr(xref + 10, updated.find_first_of("\r\n", xref + 10) - xref - 10);
  // The new content stream gets the first object number past those already in use. The page keeps
  // its own number, so the update replaces it.
  const size_t size = static_cast<size_t>(document.qpdf->getObjectCount()) + 1;
  const std::string content = "BT /F1 12 Tf 72 700 Td (Final text) Tj ET";
  const size_t streamOffset = updated.size();
  updated +=
      std::to_string(size) + " 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
  const size_t pageOffset = updated.size();
  updated += std::to_string(pageObject) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(page.getKey("/Parent").getObjectID()) +
             " 0 R /MediaBox [0 0 612 792] /Resources " + page.getKey("/Resources").unparse() + " /Contents " + std::to_string(size) +
             " 0 R >>\nendobj\n";
  const size_t xrefOffset = updated.size();
  char line[32];
  updated += "xref\n" + std::to_string(pageObject) + " 1\n";
  // Each entry is 20 bytes: a 10-digit offset, a 5-digit generation, "n" and the line end. The two
  // subsections each hold one object, the page and then the new stream.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", pageOffset);
  updated += line;
  updated += std::to_string(size) + " 1\n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", streamOffset);
  updated += line;
  // /Size counts the new object, and /Prev links back to the earlier table. A reader therefore
  // sees the new page, while the old stream still stays in the bytes.
  updated += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " + std::to_string(document.qpdf->getRoot().getObjectID()) +
             " 0 R /Prev " + previous + " >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
  const std::vector<uint8_t> input(updated.begin(), updated.end());
  ASSERT_NE(updated.find("OLDSECRET"), std::string::npos);
  ASSERT_NE(testing::pageText(input, 1).find("Final text"), std::string::npos);
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {{72, 695, 20, 14}}}});
  expectRedacted(result.bytes, {"OLDSECRET"}, {"text"});
  // The whole output is searched directly, as well as through the oracles, so that nothing from
  // the earlier revision is carried into the rewritten file.
  EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()).find("OLDSECRET"), std::string::npos);
}

}  // namespace
}  // namespace corvex::engine::redaction

namespace corvex::engine::redaction {
namespace {

// Office suites wrap words in marked content whose /ActualText repeats them (hyphenation,
// ligatures); tagged files give figures /Alt. Cut out, their words must not stay behind there.
TEST(RedactionEngine, ReplacementTextOfMarkedContentAroundRemovedTextGoesWithIt) {
  const auto input = pdfWithPages(
      {"BT /F1 12 Tf 72 700 Td (Public ) Tj /Span << /MCID 3 /ActualText (HYPHENSECRET) /Lang (en) >> BDC (HYPHENSECRET) Tj EMC "
       "/Span << /ActualText (Trailing) >> BDC ( words) Tj EMC ET"});
  // Readers show the /ActualText in place of the glyphs, so the box is measured from the widths.
  const auto result = redact(input, {{.page = 1, .pageHeight = 792, .boxes = {boxOverCharacters(72, 700, "Public HYPHENSECRET", 7, 12)}}});
  expectRedacted(result.bytes, {"HYPHENSECRET"}, {"Public"});
  const auto qdf = testing::readWithAllOracles(result.bytes).qdf;
  // The marked content sequence around the removed glyphs keeps its other properties, /MCID and
  // /Lang, and loses only its /ActualText. The /ActualText of the next span, which is not covered,
  // stays as it was.
  EXPECT_NE(qdf.find("/MCID 3"), std::string::npos);
  EXPECT_NE(qdf.find("/Lang (en)"), std::string::npos);
  EXPECT_NE(qdf.find("/ActualText (Trailing)"), std::string::npos);
}

}  // namespace
}  // namespace corvex::engine::redaction
