/*
 * Tests the structural PDF text rewrite: each test builds a small PDF with qpdf, or with
 * Ghostscript for the producer-style document, runs rewritePdfTextStructurallyWithEnvironment with
 * match requests, and checks the result. The rewrite and rewriteError helpers run every call; the
 * first also runs a qpdf check on the output, and the second returns the thrown Error text.
 * Results are read back three ways. pageContents gives the exact decoded operators, findItem gives
 * MuPDF's positioned text items, and pdftotext and mutool give the text other readers see. Where
 * the renderer's grouping matters, a test passes a SuppliedTextItems source, rebuilt before every
 * call, instead of letting the engine read the items itself.
 */
#include "core/engine/text_rewrite/text_rewrite.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "assets/embedded_store.h"
#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/render/render_document.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine {
namespace {

// Helvetica with its advance widths for the characters the tests draw (others 556).
std::string helveticaFont() {
  // Widths are in thousandths of an em, so at 12 pt a run's width is its sum times 0.012. For
  // example, "Total" is 611+556+278+556+222 = 2223, or 26.676.
  const std::map<char, int> widths{{' ', 278}, {'S', 667}, {'T', 611}, {'u', 556}, {'m', 833}, {'o', 556}, {'t', 278},
                                   {'a', 556}, {'l', 222}, {'U', 722}, {'D', 722}, {'W', 944}, {'r', 333}, {'d', 556},
                                   {'E', 667}, {'h', 556}, {'i', 222}, {'e', 556}, {'s', 500}, {'P', 667}, {'n', 556}};
  std::string array;
  // One entry per code from 32 to 126, 95 in all, matching /FirstChar and /LastChar, so each
  // code's width sits at index code - 32.
  for (int c = 32; c <= 126; ++c) {
    auto found = widths.find(static_cast<char>(c));
    array += std::to_string(found == widths.end() ? 556 : found->second) + " ";
  }
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" + array +
         "] >>";
}

// F1 is Helvetica with a full /Widths array. F2 is Times-Roman with no widths, so tests can set a
// measurable font beside one the document cannot measure.
QPDFObjectHandle fontResources() {
  return QPDFObjectHandle::parse("<< /Font << /F1 " + helveticaFont() + " /F2 " +
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >> >>");
}

// Adds one page per content string, each with the same F1/F2 resources, and returns the written
// file.
std::vector<uint8_t> pdfWithPages(const std::vector<std::string>& contents) {
  auto qpdf = testing::newPdf();
  for (const std::string& content : contents) testing::addPage(*qpdf, content, fontResources());
  return testing::writePdf(*qpdf);
}

// The qpdf check is an EXPECT, not an ASSERT, so a damaged output is reported and the test still
// goes on to inspect the result.
TextRewriteResult rewrite(std::span<const uint8_t> pdf, std::vector<TextMatchRequest> requests, render::TextItemSource* items = nullptr) {
  TextRewriteResult result = rewritePdfTextStructurallyWithEnvironment(pdf, requests, {.textItems = items});
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.bytes, &check), 0) << check;
  return result;
}

// Only Error is caught. A call that succeeds yields "(no error)", so an expected-refusal
// comparison fails with a readable value instead of a crash.
std::string rewriteError(std::span<const uint8_t> pdf, std::vector<TextMatchRequest> requests, render::TextItemSource* items = nullptr) {
  try {
    rewritePdfTextStructurallyWithEnvironment(pdf, requests, {.textItems = items});
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// The decoded Contents of a page (1-based), streams joined by a newline.
std::string pageContents(std::span<const uint8_t> pdf, int page) {
  pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
  // The page is 1-based and at() throws if it is out of range. /Contents may be a single stream or
  // an array of them; both shapes are handled below.
  QPDFObjectHandle contents = QPDFPageDocumentHelper(*document.qpdf).getAllPages().at(page - 1).getObjectHandle().getKey("/Contents");
  std::string joined;
  auto add = [&](QPDFObjectHandle stream) {
    auto bytes = pdf::decodePdfStreamBytes(stream);
    // A newline goes only between streams, so a single-stream page comes back exactly as written,
    // which the exact-string comparisons rely on.
    if (!joined.empty()) joined += "\n";
    joined.append(bytes.begin(), bytes.end());
  };
  if (contents.isArray()) {
    for (auto& item : contents.getArrayAsVector()) add(item);
  } else {
    add(contents);
  }
  return joined;
}

// MuPDF's item on page 1 whose text starts with `prefix`.
render::TextItem findItem(std::span<const uint8_t> pdf, const std::string& prefix) {
  // Always page index 0. The first item whose text starts with the prefix wins; when none does, a
  // failure is recorded and an empty item is returned.
  auto document = render::openRenderDocument(pdf);
  for (const auto& item : document->pageTextContent(0).items)
    if (item.str.starts_with(prefix)) return item;
  ADD_FAILURE() << "no item starting with " << prefix;
  return {};
}

render::TextItem suppliedItem(std::string text, double x, double y, double width, double size = 12) {
  // The transform puts the font size on the diagonal and x, y in the translation. The height is
  // the size and the font is always F1 unless the caller changes it.
  return {.str = std::move(text), .transform = {size, 0, 0, size, x, y}, .width = width, .height = size, .fontName = "F1"};
}

// With no occurrence, a request that matches nothing is no error and the bytes are untouched.
// Naming occurrence 1 turns the same miss into a refusal.
TEST(TextRewrite, DocumentWithoutAMatchComesBackByteIdentical) {
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Total due) Tj ET"});
  auto result = rewrite(pdf, {{.text = "missing", .replacement = "x"}});
  EXPECT_EQ(result.bytes, pdf);
  EXPECT_EQ(result.requestedMode, "next");
  EXPECT_EQ(result.engineUsed, "zid-oroz-text-rewrite");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(rewriteError(pdf, {{.text = "missing", .replacement = "x", .occurrence = 1}}),
            "Match \"missing\" occurrence 1 could not be located in text zid-oroz can rewrite; nothing was changed.");
}

TEST(TextRewrite, ReplacementKeepsFontAndMovesTheRestOfTheLineByTheWidthChange) {
  // The following text uses another font, so it is its own text item and its own group.
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Total) Tj /F2 12 Tf 40 0 Td (100 USD) Tj ET"});
  // The match is case-insensitive: "total" finds "Total". Sum is 667+556+833 = 2056 against 2223
  // for Total, a drop of 167 × 0.012 = 2.004 at 12 pt.
  auto result = rewrite(pdf, {{.text = "total", .replacement = "Sum"}});
  // Sum is 2.004 narrower than Total in the font's widths: the next Td takes the difference.
  const std::string contents = pageContents(result.bytes, 1);
  const std::string head = "BT /F1 12 Tf 72 700 Td (Sum) Tj /F2 12 Tf ", tail = " 0 Td (100 USD) Tj ET";
  ASSERT_TRUE(contents.starts_with(head) && contents.ends_with(tail)) << contents;
  // Only the Td x operand is free, so it is parsed out between the fixed head and tail and
  // compared with 40 - 2.004 = 37.996.
  EXPECT_NEAR(std::stod(contents.substr(head.size(), contents.size() - head.size() - tail.size())), 40 - 2.004, 0.05);

  render::TextItem before = findItem(pdf, "100"), after = findItem(result.bytes, "100");
  const double widthChange = findItem(result.bytes, "Sum").width - findItem(pdf, "Total").width;
  // Checked through MuPDF as well: the following item moves by the width difference the renderer
  // measures, while "Sum" stays at x = 72 in the same font.
  EXPECT_NEAR(after.transform[4] - before.transform[4], widthChange, 0.2);
  EXPECT_EQ(findItem(result.bytes, "Sum").transform[4], 72);
  EXPECT_EQ(findItem(result.bytes, "Sum").fontName, findItem(pdf, "Total").fontName);
}

TEST(TextRewrite, FontWithoutWidthsIsMeasuredInTheEditorsFileForItsFamily) {
  // Times-Roman without /Widths: the document cannot say how wide "Sum" is. In the editor's serif
  // file (metric-compatible with Times) it is 0.277 em narrower than "Total"; without font files
  // the run can only scale the old width by the length (3/5 of it).
  auto pdf = pdfWithPages({"BT /F2 20 Tf 72 700 Td (Total) Tj /F1 20 Tf 60 0 Td (100 USD) Tj ET"});
  const double totalWidth = findItem(pdf, "Total").width;
  struct Case {
    const char* name;
    fonts::FontFileReader files;
    double expectedShift;
  };
  // With the embedded font files the shift is -0.277 em × 20 = -5.54. With an empty reader, "Sum"
  // is taken as 3/5 of Total's width, so the rest of the line moves left by 2/5 of it.
  const std::vector<Case> cases{
      {"editor's font files", fonts::fontFilesFromStore(assets::embeddedStore()), -0.277 * 20},
      {"no font files", {}, -totalWidth * 2 / 5},
  };
  for (const auto& c : cases) {
    TextRewriteResult result =
        rewritePdfTextStructurallyWithEnvironment(pdf, {{.text = "Total", .replacement = "Sum"}}, {.fontFiles = c.files});
    EXPECT_EQ(testing::runQpdfCheck(result.bytes), 0) << c.name;
    const double shift = findItem(result.bytes, "100").transform[4] - findItem(pdf, "100").transform[4];
    EXPECT_NEAR(shift, c.expectedShift, 0.3) << c.name;
  }
}

TEST(TextRewrite, DeletedWordIsGoneForOtherReadersAndEveryOtherWordStays) {
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Please pay the Total now) Tj 0 -20 Td [(The) -250 (Total)] TJ ET",
                           "BT /F1 12 Tf 72 700 Td (Total again) Tj ET"});
  struct Case {
    std::string name;
    std::optional<int> occurrence;
    std::vector<int> totalsLeftPerPage;
  };
  // Removing the second leaves one on each page; removing the third leaves both on page 1 and none
  // on page 2; with no occurrence every one goes.
  const std::vector<Case> cases{{"every", std::nullopt, {0, 0}}, {"second", 2, {1, 1}}, {"third", 3, {2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = rewrite(pdf, {{.text = "Total", .replacement = "", .occurrence = c.occurrence}});
    for (const std::string tool : {"pdftotext", "mutool"}) {
      const std::string text = testing::extractTextWith(tool, result.bytes);
      size_t count = 0;
      // Counts every occurrence in the whole extracted text, overlapping starts included, and
      // compares it with the sum over both pages.
      for (size_t at = text.find("Total"); at != std::string::npos; at = text.find("Total", at + 1)) ++count;
      EXPECT_EQ(count, static_cast<size_t>(c.totalsLeftPerPage[0] + c.totalsLeftPerPage[1])) << tool << ": " << text;
      for (const char* word : {"Please", "pay", "the", "now", "The", "again"})
        EXPECT_NE(text.find(word), std::string::npos) << tool << word;
    }
    // Checks that page 2 lacks "Total" exactly when the case expects none left there, so a removal
    // on the wrong page is caught.
    EXPECT_EQ(testing::pageText(result.bytes, 2).find("Total") == std::string::npos, c.totalsLeftPerPage[1] == 0);
  }
}

TEST(TextRewrite, KernedTjBecomesAPlainTj) {
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td [(W) 120 (orld)] TJ ET"});
  auto result = rewrite(pdf, {{.text = "World", .replacement = "Earth"}});
  // The kerning number between "W" and "orld" has no place in the new text, so the TJ array is
  // written back as one string with Tj.
  EXPECT_EQ(pageContents(result.bytes, 1), "BT /F1 12 Tf 72 700 Td (Earth) Tj ET");
  EXPECT_EQ(testing::pageText(result.bytes, 1), "Earth");
}

TEST(TextRewrite, OccurrenceOverTwoShowOperationsIsDistributedByWidth) {
  // Items as the editor's renderer gives them: one per show operation. "Tot" is 17.34 wide.
  const double totWidth = (611 + 556 + 278) * 0.012;
  struct Case {
    std::string name;
    std::string secondFont;
    double secondWidth;
    std::string expected;
  };
  const std::vector<Case> cases{
      // One font: the cut keeps each piece nearest its old width, "Su" (14.7) for "Tot".
      {"one font", "", (556 + 222 + 278 + 556 + 556 + 556) * 0.012, "BT /F1 12 Tf 72 700 Td (Su) Tj (m due) Tj ET"},
      // Two fonts, the second 10 a character: "S" (8.0) and "um" (20) cost least against 17.3 and 20.
      {"two fonts", "/F2 12 Tf ", 60, "BT /F1 12 Tf 72 700 Td (S) Tj /F2 12 Tf (um due) Tj ET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Tot) Tj " + c.secondFont + "(al due) Tj ET"});
    // The second item starts at 72 + 17.34 and keeps F1 unless the case switches it to F2.
    render::TextItem second = suppliedItem("al due", 72 + totWidth, 700, c.secondWidth);
    if (!c.secondFont.empty()) second.fontName = "F2";
    render::SuppliedTextItems items({{.items = {suppliedItem("Tot", 72, 700, totWidth), second}, .styles = {}}});
    auto result = rewrite(pdf, {{.text = "total", .replacement = "Sum"}}, &items);
    // The second piece follows the first without a positioning operator, so it moves with it.
    EXPECT_EQ(pageContents(result.bytes, 1), c.expected);
    // Whichever cut is chosen, the page text must still read "Sum due", so the split never loses
    // or doubles a character.
    EXPECT_EQ(testing::pageText(result.bytes, 1), "Sum due");
  }
}

TEST(TextRewrite, TargetedRequestChangesTheMatchAtTheGivenItem) {
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Total) Tj 0 -20 Td (Total) Tj ET", "BT /F1 12 Tf 72 700 Td (Total) Tj ET"});
  auto makeItems = [] {
    // The editor's items, with an empty one as its renderer often reports.
    return render::SuppliedTextItems(
        {{.items = {suppliedItem("Total", 72, 700, 26.676), suppliedItem("", 98, 700, 0), suppliedItem("Total", 72, 680, 26.676)},
          .styles = {}},
         {.items = {suppliedItem("Total", 72, 700, 26.676)}, .styles = {}}});
  };
  auto items = makeItems();
  auto result =
      rewrite(pdf, {{.text = "total", .replacement = "", .occurrence = 1, .target = TextMatchTarget{.page = 1, .itemIndex = 2}}}, &items);
  // Only the targeted show operation is emptied. The first line of page 1 and all of page 2 stay
  // as they were, even though every one matches.
  EXPECT_EQ(pageContents(result.bytes, 1), "BT /F1 12 Tf 72 700 Td (Total) Tj 0 -20 Td () Tj ET");
  EXPECT_EQ(pageContents(result.bytes, 2), "BT /F1 12 Tf 72 700 Td (Total) Tj ET");
  // The item source is rebuilt before every rewrite, so each call starts from the same items.
  items = makeItems();
  // A target whose item does not hold the text is a refusal naming occurrence 1, not a fallback
  // search elsewhere.
  EXPECT_EQ(rewriteError(pdf, {{.text = "Sum", .replacement = "", .target = TextMatchTarget{.page = 2, .itemIndex = 0}}}, &items),
            "Match \"Sum\" occurrence 1 could not be located in text zid-oroz can rewrite; nothing was changed.");
}

TEST(TextRewrite, UnverifiedGroupCanBeDeletedWholeButNotPartlyReplaced) {
  // The renderer reports "Z" where the stream shows "#": a forced one-character group.
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td (#) Tj ET"});
  auto makeItems = [] {
    // Because the renderer's "Z" disagrees with the stream's "#", the engine cannot verify that
    // group's characters. The tests below check what it still allows.
    return render::SuppliedTextItems({{.items = {suppliedItem("Hello", 72, 700, 27.3), suppliedItem("Z", 112, 700, 6.7)}, .styles = {}}});
  };
  auto items = makeItems();
  auto deleted = rewrite(pdf, {{.text = "#", .replacement = ""}}, &items);
  // Deleting the whole unverified group is allowed and leaves an empty Tj in place.
  EXPECT_EQ(pageContents(deleted.bytes, 1), "BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td () Tj ET");
  items = makeItems();
  // With no occurrence, a partial replacement inside that group is skipped and the bytes come back
  // unchanged; naming occurrence 1 makes it a refusal.
  EXPECT_EQ(rewrite(pdf, {{.text = "#", .replacement = "x"}}, &items).bytes, pdf);
  items = makeItems();
  EXPECT_EQ(rewriteError(pdf, {{.text = "#", .replacement = "x", .occurrence = 1}}, &items),
            "Match \"#\" occurrence 1 could not be located in text zid-oroz can rewrite; nothing was changed.");
}

TEST(TextRewrite, FormUsedOnTwoPagesIsCopiedForTheRewrittenPage) {
  auto qpdf = testing::newPdf();
  // One form stream referenced as /Fm1 from both pages' resources, so editing it in place would
  // change page 2 as well.
  QPDFObjectHandle form = qpdf->newStream(std::string("BT /F1 12 Tf 0 0 Td (Shared footer) Tj ET"));
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 300 50]"));
  form.getDict().replaceKey("/Resources", fontResources());
  for (int page = 0; page < 2; ++page) {
    QPDFObjectHandle resources = fontResources();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", form}}));
    // The page content places the form at 72, 100 and draws it; both pages use identical content
    // and their own resource dictionaries.
    testing::addPage(*qpdf, "q 1 0 0 1 72 100 cm /Fm1 Do Q", resources);
  }
  auto pdf = testing::writePdf(*qpdf);
  auto result = rewrite(pdf, {{.text = "footer", .replacement = "line", .occurrence = 1}});
  EXPECT_EQ(testing::pageText(result.bytes, 1), "Shared line");
  EXPECT_EQ(testing::pageText(result.bytes, 2), "Shared footer");
  // Page 1 now draws a renamed copy carrying the change, and page 2 still draws the untouched
  // original /Fm1.
  EXPECT_EQ(pageContents(result.bytes, 1), "q 1 0 0 1 72 100 cm /Fm1__zidOroz1 Do Q");
  EXPECT_EQ(pageContents(result.bytes, 2), "q 1 0 0 1 72 100 cm /Fm1 Do Q");
}

// DejaVu Sans as an Identity-H composite font: codes are glyph numbers, its ToUnicode maps the
// characters a test draws, its whole TrueType program is embedded.
class IdentityFont {
 public:
  // A fixed system path. If the font is missing, construction records a test failure instead of
  // throwing.
  static constexpr const char* PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  IdentityFont() {
    // FT_Init_FreeType and FT_New_Face return 0 on success. On failure the handles stay null, and
    // the destructor frees only those that were set.
    if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, PATH, 0, &face_) != 0) ADD_FAILURE() << "cannot open " << PATH;
  }
  ~IdentityFont() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  // Copying is deleted because the object owns the FreeType library and face handles, and a copy
  // would free them twice.
  IdentityFont(const IdentityFont&) = delete;
  IdentityFont& operator=(const IdentityFont&) = delete;

  // The text as a hex string of glyph codes, in the order given.
  std::string hex(std::u32string_view text) const {
    std::string out = "<";
    // With Identity-H each code is two bytes, so every character becomes four hex digits of its
    // glyph index in the face.
    for (char32_t c : text) out += hex4(FT_Get_Char_Index(face_, c));
    return out + ">";
  }

  // Resources naming the font F1, able to show `characters`.
  QPDFObjectHandle resources(QPDF& qpdf, std::u32string_view characters) const {
    // The set removes duplicates and sorts, so the bfchar count matches the entries written, one
    // per distinct character.
    std::set<char32_t> distinct(characters.begin(), characters.end());
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n<0000> <FFFF>\n";
    cmap += "endcodespacerange\n" + std::to_string(distinct.size()) + " beginbfchar\n";
    // Each bfchar maps a glyph code, as hex() writes it, to the character's code point in four hex
    // digits. This lets readers turn codes back into text.
    for (char32_t c : distinct) cmap += hex(std::u32string(1, c)) + " <" + hex4(static_cast<unsigned>(c)) + ">\n";
    cmap += "endbfchar\nendcmap\nend\nend\n";
    // The whole TrueType file is embedded, not a subset, so any glyph the rewrite needs is
    // present.
    std::vector<uint8_t> program = util::readWholeFile(PATH);
    QPDFObjectHandle descriptor = qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 -240 1000 900] /ItalicAngle 0 "
                                "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", qpdf.newStream(std::string(program.begin(), program.end())));
    QPDFObjectHandle descendant = qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
                                "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 600 >>"));
    descendant.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle font =
        qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({descendant}));
    font.replaceKey("/ToUnicode", qpdf.newStream(cmap));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    return resources;
  }

 private:
  static std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
  }
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST(TextRewrite, RightToLeftIdentityTextIsMatchedInLogicalOrderAndWrittenInVisualOrder) {
  const IdentityFont font;
  const std::u32string shalom = U"\u05E9\u05DC\u05D5\u05DD", shalem = U"\u05E9\u05DC\u05DD";
  // Strings hold right-to-left text in visual order: the logical text reversed.
  auto visual = [&](std::u32string logical) { return font.hex(std::u32string(logical.rbegin(), logical.rend())); };
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, "BT /F1 24 Tf 300 700 Td " + visual(shalom) + " Tj ET", font.resources(*qpdf, shalom));
  auto pdf = testing::writePdf(*qpdf);

  // The editor's renderer reports the word in logical order.
  render::SuppliedTextItems items({{.items = {suppliedItem("\u05E9\u05DC\u05D5\u05DD", 300, 700, 57.6, 24)}, .styles = {}}});
  auto result = rewrite(pdf, {{.text = "\u05E9\u05DC\u05D5\u05DD", .replacement = "\u05E9\u05DC\u05DD"}}, &items);
  // The four-character word becomes a three-character one, and the new string is written reversed
  // as well, in visual order.
  EXPECT_EQ(pageContents(result.bytes, 1), "BT /F1 24 Tf 300 700 Td " + visual(shalem) + " Tj ET");
}

// A document as producers write it: Ghostscript's pdfwrite over PostScript pages and a PDF page,
// so it has embedded subset fonts of five families, kerned TJ arrays, an Identity-H composite
// font (Type0) with its ToUnicode map, and every page's content split over three streams as
// stamping and assembling tools leave it.
std::vector<uint8_t> producerDocument() {
  // Two PostScript pages: Helvetica, Times-Roman, Courier-Bold and Times-Italic text, plus an
  // xshow line that places each character by its own advance.
  const std::string postscript =
      "%!PS\n"
      "/Helvetica findfont 14 scalefont setfont 72 720 moveto (Invoice number 2041) show\n"
      "/Times-Roman findfont 12 scalefont setfont 72 690 moveto (Total due: 1,250.00 USD) show\n"
      "72 670 moveto (AVAST Wave) [7.2 8 6.5 8 7 3 11 5.2 6 5] xshow\n"
      "/Courier-Bold findfont 11 scalefont setfont 72 640 moveto (Reference: Total-42) show\n"
      "showpage\n"
      "/Times-Italic findfont 12 scalefont setfont 72 720 moveto (Second page Total line) show\n"
      "showpage\n";
  // The composite page's two lines use characters outside ASCII. Both lines are passed to
  // resources() so the ToUnicode map covers all of them.
  const std::u32string firstLine = U"Z\u00FCrich office: Sum of Total 99", secondLine = U"Stra\u00DFe 12 Total";
  const IdentityFont font;
  auto composite = testing::newPdf();
  testing::addPage(*composite, "BT /F1 12 Tf 72 720 Td " + font.hex(firstLine) + " Tj 0 -20 Td " + font.hex(secondLine) + " Tj ET",
                   font.resources(*composite, firstLine + secondLine));
  // Ghostscript reads the PostScript and then the composite PDF, so the output has three pages:
  // two from PostScript, then the composite one.
  testing::TempFile source(std::span(reinterpret_cast<const uint8_t*>(postscript.data()), postscript.size()));
  testing::TempFile compositePage(testing::writePdf(*composite));
  testing::TempFile distilled;
  int status = -1;
  const std::string log = testing::runProgram(
      {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", distilled.path(), source.path(), compositePage.path()},
      &status);
  // A failed run is reported with Ghostscript's log, and the later page-count assertion then stops
  // the test.
  EXPECT_EQ(status, 0) << log;

  // Each page's content cut between lines into three streams of about as many lines each.
  pdf::PdfDocument document = pdf::loadPdfDocument(util::readWholeFile(distilled.path()));
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*document.qpdf).getAllPages()) {
    std::vector<std::string> lines;
    for (QPDFObjectHandle stream : page.getPageContents()) {
      auto bytes = pdf::decodePdfStreamBytes(stream);
      std::string content(bytes.begin(), bytes.end());
      for (size_t at = 0; at < content.size();) {
        // find() returns npos for the last line, and min() clamps it to the end. Empty lines are
        // dropped because end equals at.
        const size_t end = std::min(content.find('\n', at), content.size());
        if (end > at) lines.push_back(content.substr(at, end - at));
        at = end + 1;
      }
    }
    std::vector<QPDFObjectHandle> pieces;
    for (size_t part = 0; part < 3; ++part) {
      std::string piece;
      for (size_t k = lines.size() * part / 3; k < lines.size() * (part + 1) / 3; ++k) piece += lines[k] + "\n";
      pieces.push_back(document.qpdf->newStream(piece));
    }
    page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray(pieces));
  }
  return testing::writePdf(*document.qpdf);
}

// A reader's text with all whitespace removed: what must stay, in order, whatever the layout.
std::string withoutWhitespace(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

TEST(TextRewrite, ProducerDocumentWithSeveralFontsKerningACompositeFontAndSplitContents) {
  const auto pdf = producerDocument();
  {
    pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
    auto pages = QPDFPageDocumentHelper(*document.qpdf).getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    // Confirms the fixture really has the traits the cases rely on: three pages, three content
    // streams each, a Type0 font on page 3, and TJ arrays on page 1.
    for (auto& page : pages) EXPECT_EQ(page.getObjectHandle().getKey("/Contents").getArrayNItems(), 3);
    bool composite = false;
    for (auto& [name, font] : pages[2].getObjectHandle().getKey("/Resources").getKey("/Font").ditems())
      composite = composite || font.getKey("/Subtype").isNameAndEquals("/Type0");
    EXPECT_TRUE(composite) << "page 3 keeps a Type0 font";
    EXPECT_NE(pageContents(pdf, 1).find("]TJ"), std::string::npos) << "page 1 has kerned TJ arrays";
  }
  struct Case {
    TextMatchRequest request;
    std::string gone;                // a text no reader may show any more ("" for none)
    std::string from, to;            // what changes in the readers' text; every other character stays
    std::vector<std::string> pages;  // texts each page must show (by pdftotext)
  };
  // Occurrences of "Total" in order: page 1 "Total due" and "Total-42", page 2 "Total line", page
  // 3 "Sum of Total" and "12 Total". So occurrence 3 is on page 2 and occurrence 5 is the last
  // line of page 3.
  const std::vector<Case> cases{
      {{.text = "Total", .replacement = "Sum"}, "Total", "Total", "Sum", {"Sum due", "Second page Sum line", "Sum of Sum 99"}},
      {{.text = "Wave", .replacement = ""}, "Wave", "Wave", "", {"Invoice number 2041"}},
      {{.text = "office", .replacement = ""}, "office", "office", "", {"", "", "Sum of Total 99"}},
      {{.text = "Total", .replacement = "Grand total", .occurrence = 3},
       "",
       "Second page Total",
       "Second page Grand total",
       {"Total due", "Second page Grand total line", "Stra\u00DFe 12 Total"}},
      {{.text = "total", .replacement = "Sum", .occurrence = 5}, "", "12 Total", "12 Sum", {"Total-42", "", "Stra\u00DFe 12 Sum"}},
  };
  std::map<std::string, std::string> before;
  // The unchanged document's text from each tool is the baseline that the expected change is
  // applied to.
  for (const std::string tool : {"pdftotext", "mutool"}) before[tool] = testing::extractTextWith(tool, pdf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.text + " -> " + c.request.replacement);
    auto result = rewrite(pdf, {c.request});
    for (const std::string tool : {"pdftotext", "mutool"}) {
      const std::string text = testing::extractTextWith(tool, result.bytes);
      if (!c.gone.empty()) {
        EXPECT_EQ(text.find(c.gone), std::string::npos) << tool << ": " << text;
      }
      // Kerned text comes out with spaces inside words, so texts are compared without whitespace.
      EXPECT_EQ(withoutWhitespace(text), replacedAll(withoutWhitespace(before[tool]), withoutWhitespace(c.from), withoutWhitespace(c.to)))
          << tool;
    }
    for (size_t page = 0; page < c.pages.size(); ++page) {
      // An empty entry means that page is not checked; the pages list may also be shorter than the
      // document.
      if (c.pages[page].empty()) continue;
      EXPECT_NE(withoutWhitespace(testing::pageText(result.bytes, static_cast<int>(page + 1))).find(withoutWhitespace(c.pages[page])),
                std::string::npos)
          << "page " << page + 1 << ": " << testing::pageText(result.bytes, static_cast<int>(page + 1));
    }
  }
}

TEST(TextRewrite, OccurrencesAreNumberedOverThePagesWhoseTextHoldsTheMatch) {
  // The page-text search joins groups with a single space and ignores case, so "grand total"
  // matches pages 1 and 4. It does not match page 3, whose text keeps two spaces.
  auto pdf = pdfWithPages({
      // Two fonts: two groups, and the page text joins them with a space.
      "BT /F1 12 Tf 72 700 Td (Grand) Tj /F2 12 Tf 60 0 Td (Total) Tj ET",
      "BT /F1 12 Tf 72 700 Td (Nothing to see) Tj ET",
      // Whitespace removed this holds the text, but the page text has two spaces: no match.
      "BT /F1 12 Tf 72 700 Td (grand  total) Tj ET",
      "BT /F1 12 Tf 72 700 Td (Grand Total) Tj ET",
  });
  struct Case {
    int occurrence;
    std::vector<std::string> pages;  // what pdftotext reads on each page afterwards
  };
  // Occurrence 1 empties page 1 and occurrence 2 empties page 4. Pages 2 and 3 never change, and
  // page 3 reads "grand total" only after spaces collapse.
  const std::vector<Case> cases{{1, {"", "Nothing to see", "grand total", "Grand Total"}},
                                {2, {"Grand Total", "Nothing to see", "grand total", ""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occurrence);
    auto result = rewrite(pdf, {{.text = "grand total", .replacement = "", .occurrence = c.occurrence}});
    for (size_t page = 0; page < c.pages.size(); ++page) {
      std::string text = testing::pageText(result.bytes, static_cast<int>(page + 1));
      // Every whitespace character becomes a space and runs of spaces collapse to one, so layout
      // differences between groups do not matter.
      std::replace_if(
          text.begin(), text.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }, ' ');
      text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
      EXPECT_EQ(text, c.pages[page]) << "page " << page + 1;
    }
  }
  // Only two pages hold the match, so a third occurrence is refused.
  EXPECT_EQ(rewriteError(pdf, {{.text = "grand total", .replacement = "", .occurrence = 3}}),
            "Match \"grand total\" occurrence 3 could not be located in text zid-oroz can rewrite; nothing was changed.");
}

TEST(TextRewrite, TextOnlyTheRendererCanReadIsRefusedNotLeftInPlace) {
  // Codes 1-5 named by glyph names the codec does not know: it reads control characters where
  // the renderer reads "Total". Deleting "Total" must not silently leave it on the page.
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, "BT /F1 24 Tf 72 700 Td (Nothing to see) Tj ET", fontResources());
  testing::addPage(*qpdf, std::string("BT /F1 24 Tf 72 700 Td (\x01\x02\x03\x04\x05) Tj ET"),
                   QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type "
                                           "/Encoding /Differences [1 /T /o /t /a /l] >> >> >> >>"));
  auto pdf = testing::writePdf(*qpdf);
  // Asserts the renderer really reads "Total" here, so the refusal below is tested against text
  // that is actually visible.
  ASSERT_NE(testing::pageText(pdf, 2).find("Total"), std::string::npos);
  const std::string error = rewriteError(pdf, {{.text = "Total", .replacement = ""}});
  // The refusal names the page, the show operation and the renderer item it could not align. A
  // rewrite that silently skipped the text would leave it visible.
  EXPECT_TRUE(error.starts_with("Page 2 is unsupported: zid-oroz text rewrite could not align text near show op 1 (")) << error;
  EXPECT_TRUE(error.ends_with("and text item 1 (\"Total\").")) << error;
}

TEST(TextRewrite, RequestsOnOneGroupApplyTogetherUnlessTheyOverlap) {
  auto pdf = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Grand Total due) Tj ET"});
  // Both matches fall in one Tj string and do not overlap, so they are applied together in a
  // single rewritten operand.
  auto result = rewrite(pdf, {{.text = "grand", .replacement = "Big"}, {.text = "total", .replacement = "Sum"}});
  EXPECT_EQ(pageContents(result.bytes, 1), "BT /F1 12 Tf 72 700 Td (Big Sum due) Tj ET");
  // "Grand Total" and "total due" share "Total", so the second request is refused as an overlap.
  EXPECT_EQ(rewriteError(pdf, {{.text = "Grand Total", .replacement = ""}, {.text = "total due", .replacement = "x", .occurrence = 1}}),
            "Match \"total due\" occurrence 1 overlaps another rewrite on the same page.");
}

TEST(TextRewrite, PositionShiftWarnings) {
  // Items as the editor's renderer gives them; "Sum" is 2.004 narrower than "Total" in F1.
  auto items = [](double scale, bool nextLine) {
    // Items are given in page space, so under the cm scale of 2 their positions and widths are
    // doubled to match what the renderer would report.
    std::vector<render::TextItem> list{suppliedItem("Total", 72 * scale, 700 * scale, 26.676 * scale, 12 * scale),
                                       suppliedItem("USD", 112 * scale, 700 * scale, 24 * scale, 12 * scale)};
    // The third item is added only for the content that draws "next line"; it is not scaled.
    if (nextLine) list.push_back(suppliedItem("next line", 72, 686, 50));
    return render::SuppliedTextItems({{.items = list, .styles = {}}});
  };
  struct Case {
    std::string name;
    std::string content;
    double scale;
    std::string expected;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"a T* line inherits the shift",
       "BT /F1 12 Tf 14 TL 72 700 Td (Total) Tj 40 0 Td (USD) Tj T* (next line) Tj ET",
       1,
       "BT /F1 12 Tf 14 TL 72 700 Td (Sum) Tj 37.996 0 Td (USD) Tj T* (next line) Tj ET",
       {"Page 1: a T* line after a shifted line inherits the shift; its layout may move slightly."}},
      {"Tm under a scaled transform",
       "q 2 0 0 2 0 0 cm BT /F1 12 Tf 1 0 0 1 72 700 Tm (Total) Tj 1 0 0 1 112 700 Tm (USD) Tj ET Q",
       2,
       "q 2 0 0 2 0 0 cm BT /F1 12 Tf 1 0 0 1 72 700 Tm (Sum) Tj 1 0 0 1 109.996 700 Tm (USD) Tj ET Q",
       {}},
      {"Td under a singular transform",
       "q 1 0 0 0 0 0 cm BT /F1 12 Tf 72 700 Td (Total) Tj 40 0 Td (USD) Tj ET Q",
       1,
       "q 1 0 0 0 0 0 cm BT /F1 12 Tf 72 700 Td (Sum) Tj 40 0 Td (USD) Tj ET Q",
       {"Page 1: skipped a text position shift under a singular transform."}},
      {"Tm under a singular transform",
       "q 0 0 0 0 0 0 cm BT /F1 12 Tf 1 0 0 1 72 700 Tm (Total) Tj 1 0 0 1 112 700 Tm (USD) Tj ET Q",
       1,
       "q 0 0 0 0 0 0 cm BT /F1 12 Tf 1 0 0 1 72 700 Tm (Sum) Tj 1 0 0 1 112 700 Tm (USD) Tj ET Q",
       {"Page 1: skipped a text position shift under a singular transform."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = pdfWithPages({c.content});
    auto supplied = items(c.scale, c.content.find("next line") != std::string::npos);
    auto result = rewrite(pdf, {{.text = "Total", .replacement = "Sum"}}, &supplied);
    EXPECT_EQ(pageContents(result.bytes, 1), c.expected);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

std::string ascii85(std::span<const uint8_t> bytes) {
  std::string out;
  // Each group of up to four bytes is read as a big-endian number, with a short last group padded
  // with zeros, and written as five base-85 digits from '!'.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < n ? bytes[i + k] : 0);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    // A full group writes all five digits, while a last group of n bytes writes n + 1. For
    // example, two trailing bytes give three digits.
    out.append(digits, n + 1);
  }
  // Ends with the standard ASCII85 end marker; no 'z' shortcut is used, and five '!' digits are
  // also valid.
  return out + "~>";
}

TEST(TextRewrite, FilterChainIsWrittenBackAsFlateWithAWarning) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf, "", fontResources());
  std::string content = "BT /F1 12 Tf 72 700 Td (Secret plan) Tj ET";
  QPDFObjectHandle stream = qpdf->newStream();
  // Deflate first, then ASCII85, because readers decode in array order: ASCII85Decode, then
  // FlateDecode.
  const std::string encoded = ascii85(pdf::deflateBytes(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size())));
  stream.replaceStreamData(encoded, QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
  page.replaceKey("/Contents", stream);
  QPDFWriter writer(*qpdf);  // keeps the filter chain as stored
  writer.setOutputMemory();
  // Preserve mode writes the stream bytes and filters as stored, so the input really carries the
  // two-filter chain.
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  const std::vector<uint8_t> pdf(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
  auto result = rewrite(pdf, {{.text = "Secret ", .replacement = ""}});
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0],
            "Page 1 stream 1 uses filter chain ASCII85Decode > FlateDecode; zid-oroz text rewrite will rewrite it as FlateDecode.");
  EXPECT_EQ(pageContents(result.bytes, 1), "BT /F1 12 Tf 72 700 Td (plan) Tj ET");
  pdf::PdfDocument document = pdf::loadPdfDocument(result.bytes);
  QPDFObjectHandle written = QPDFPageDocumentHelper(*document.qpdf).getAllPages().at(0).getObjectHandle().getKey("/Contents");
  // After rewriting, the stream carries /FlateDecode alone, as the warning announced.
  EXPECT_EQ(pdf::extractPdfStreamFilterNames(written), std::vector<std::string>{"/FlateDecode"});
}

TEST(TextRewrite, RefusalsNameTheFirstReason) {
  auto simple = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Total) Tj ET"});
  // /F9 is not in the page resources, so no font codec is available for that text.
  auto withoutFont = pdfWithPages({"BT /F9 12 Tf 72 700 Td (Total) Tj ET"});
  // The text state runs on from one Contents stream to the next, the q/Q stack as well.
  auto splitContents = [](std::vector<std::string> streams) {
    auto qpdf = testing::newPdf();
    QPDFObjectHandle page = testing::addPage(*qpdf, "", fontResources());
    std::vector<QPDFObjectHandle> array;
    for (const std::string& content : streams) array.push_back(qpdf->newStream(content));
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(array));
    return testing::writePdf(*qpdf);
  };
  auto fontInPreviousStream = splitContents({"BT /F1 12 Tf 72 700 Td", "(Total) Tj ET"});
  // After Q the font is F1 again, so the replacement is encoded for F1 rather than for the /F9 set
  // inside q.
  auto restoredInNextStream = splitContents({"/F1 12 Tf q /F9 12 Tf", "Q BT 72 700 Td (Total) Tj ET"});
  // The replacement's character is outside WinAnsiEncoding, so every case with a known F1 fails at
  // encoding; the message quotes the character as given.
  const std::string notInWinAnsi =
      "Page 1 group 1 could not be rewritten: zid-oroz text rewrite could not encode replacement text for Tj: character \"\xCE\xA9\" is "
      "not present in the active WinAnsiEncoding font encoding.";
  struct Case {
    std::string name;
    std::span<const uint8_t> pdf;
    std::string replacement;
    std::string error;
  };
  const std::vector<Case> cases{
      {"codec explanation", simple, "\xCE\xA9", notInWinAnsi},
      {"font set in the previous Contents stream", fontInPreviousStream, "\xCE\xA9", notInWinAnsi},
      {"q in one Contents stream, Q in the next", restoredInNextStream, "\xCE\xA9", notInWinAnsi},
      {"no codec, beyond Latin-1", withoutFont, "\xCE\xA9",
       "Page 1 group 1 could not be rewritten: zid-oroz text rewrite can only encode Latin-1 stream replacements right now; encountered "
       "U+03A9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewriteError(c.pdf, {{.text = "Total", .replacement = c.replacement}}), c.error);
  }

  // The text after the change sits in its own text object with no positioning operator to move.
  auto unmovable = pdfWithPages({"BT /F1 12 Tf 72 700 Td (Total) Tj ET BT /F1 12 Tf (USD) Tj ET"});
  render::SuppliedTextItems items({{.items = {suppliedItem("Total", 72, 700, 26.676), suppliedItem("USD", 100, 700, 24)}, .styles = {}}});
  EXPECT_EQ(rewriteError(unmovable, {{.text = "Total", .replacement = "Sum"}}, &items),
            "Page 1 group 2 needs a carry-over position shift, but zid-oroz could not find an adjustable positioning operator for it.");

  // A form that draws itself is refused whatever the request.
  auto cyclic = testing::newPdf();
  // The form's resources name the form itself as /Fm1, so drawing it would recurse forever.
  QPDFObjectHandle form = cyclic->makeIndirectObject(cyclic->newStream(std::string("BT /F1 12 Tf 0 0 Td (Total) Tj ET /Fm1 Do")));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 300 50]"));
  QPDFObjectHandle formResources = fontResources();
  formResources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", form}}));
  form.getDict().replaceKey("/Resources", formResources);
  testing::addPage(*cyclic, "/Fm1 Do", formResources);
  // The request matches nothing, yet the cycle is still refused: the page is checked before any
  // match is looked for.
  EXPECT_EQ(rewriteError(testing::writePdf(*cyclic), {{.text = "unrelated", .replacement = ""}}),
            "Page 1 is unsupported: zid-oroz text rewrite encountered a cyclic Form XObject reference /Fm1.");

  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, "BT /F1 12 Tf 72 700 Td (Total) Tj ET", fontResources());
  // Any /XFA key in /AcroForm, even an empty array, makes the whole document refused.
  qpdf->getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] /XFA [] >>"));
  auto xfa = testing::writePdf(*qpdf);
  EXPECT_EQ(rewriteError(xfa, {{.text = "Total", .replacement = ""}}), "XFA/hybrid forms are not supported by zid-oroz text rewrite yet.");
}

}  // namespace
}  // namespace corvex::engine
