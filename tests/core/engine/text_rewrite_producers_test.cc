// The text rewrite engine on documents in the habits of real producers: TeX's word spaces as TJ
// numbers, pair kerning inside words, word spacing by Tw and Tc, ASCII85-over-Flate streams and an
// office-suite form. Judged by what readers see: pdftotext's words and MuPDF's glyph positions.

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"
#include "core/render/render_document.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine {
namespace {

// Helvetica with its advance widths, as producers embed them.
QPDFObjectHandle helveticaResources() {
  // Advance widths in thousandths of the font size, one per character code from FirstChar 32
  // through LastChar 126, giving 95 entries.
  static const int widths[] = {278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
                               556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
                               611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
                               667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
                               222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
  std::string array;
  for (int width : widths) array += std::to_string(width) + " ";
  // The Widths array lets readers place glyphs from these advances, which the position checks
  // below depend on.
  return QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" +
      array + "] >> >> >>");
}

// A one-page document whose page 1 shows `content` with the Helvetica resources above.
std::vector<uint8_t> onePage(const std::string& content) {
  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, content, helveticaResources());
  return testing::writePdf(*qpdf);
}

// Runs the rewrite for one request and records a non-fatal failure if runQpdfCheck reports
// problems, so the caller still receives the result for its own checks.
TextRewriteResult rewrite(std::span<const uint8_t> pdf, const TextMatchRequest& request) {
  TextRewriteResult result = rewritePdfTextStructurallyWithEnvironment(pdf, {request});
  std::string check;
  EXPECT_EQ(testing::runQpdfCheck(result.bytes, &check), 0) << check;
  return result;
}

// One character with the origin where MuPDF places it on the page.
struct Glyph {
  char character;
  double x, y;
};

// Every glyph MuPDF reads on page 1, in reading order (the fixtures are ASCII).
std::vector<Glyph> glyphs(std::span<const uint8_t> pdf) {
  std::vector<Glyph> out;
  // x is the item's origin (transform[4]) plus the character's offset within the item; y is the
  // item's baseline (transform[5]). str is indexed by byte, which holds because the fixtures are
  // ASCII.
  for (const render::TextItem& item : render::openRenderDocument(pdf)->pageTextContent(0).items) {
    for (size_t k = 0; k < item.str.size(); ++k)
      out.push_back({item.str[k], item.transform[4] + item.characterOffsets.at(k), item.transform[5]});
  }
  return out;
}

std::string textOf(const std::vector<Glyph>& glyphs) {
  std::string text;
  for (const Glyph& glyph : glyphs) text += glyph.character;
  return text;
}

// The glyphs outside [start, start + length).
std::vector<Glyph> without(const std::vector<Glyph>& glyphs, size_t start, size_t length) {
  // `start + length` must not exceed `glyphs.size()`, or the iterators run past the end.
  std::vector<Glyph> out(glyphs.begin(), glyphs.begin() + static_cast<long>(start));
  out.insert(out.end(), glyphs.begin() + static_cast<long>(start + length), glyphs.end());
  return out;
}

// One fixture: a name for the trace, page 1's content, and the single request to apply.
struct Case {
  std::string name;
  std::string content;  // page 1
  TextMatchRequest request;
};

// Replacing a word by one of the same letters: pdftotext reads the same words but that one, and
// every glyph outside the word stays where it was.
void expectOnlyTheWordChanges(const Case& c) {
  SCOPED_TRACE(c.name);
  const auto pdf = onePage(c.content);
  const auto result = rewrite(pdf, c.request);
  std::vector<std::string> wordsBefore = testing::extractedWords(testing::pageText(pdf, 1));
  const std::vector<std::string> wordsAfter = testing::extractedWords(testing::pageText(result.bytes, 1));
  // The expected words come from the words before the rewrite: the occurrence-th word containing
  // the text, or the first when no occurrence is given, gets the replacement.
  int seen = 0;
  for (std::string& word : wordsBefore) {
    const size_t at = word.find(c.request.text);
    if (at != std::string::npos && ++seen == c.request.occurrence.value_or(1))
      word.replace(at, c.request.text.size(), c.request.replacement);
  }
  EXPECT_EQ(wordsAfter, wordsBefore);

  const auto before = glyphs(pdf), after = glyphs(result.bytes);
  const std::string textBefore = textOf(before), textAfter = textOf(after);
  size_t at = textBefore.find(c.request.text);
  // The same occurrence is found again in the glyph text by searching from one character past each
  // earlier hit.
  for (int n = 1; n < c.request.occurrence.value_or(1); ++n) at = textBefore.find(c.request.text, at + 1);
  ASSERT_NE(at, std::string::npos) << textBefore;
  ASSERT_EQ(textAfter.substr(at, c.request.replacement.size()), c.request.replacement) << textAfter;
  // The replaced span is cut out of both glyph lists at the same start; the replacement has the
  // same length, so every kept glyph lines up with its partner.
  const auto kept = without(before, at, c.request.text.size()), keptAfter = without(after, at, c.request.replacement.size());
  ASSERT_EQ(textOf(keptAfter), textOf(kept));
  for (size_t k = 0; k < kept.size(); ++k) {
    EXPECT_NEAR(keptAfter[k].x, kept[k].x, 0.01) << "glyph " << k << " '" << kept[k].character << "'";
    // A kept glyph may move no more than 0.01 on either axis.
    EXPECT_NEAR(keptAfter[k].y, kept[k].y, 0.01) << "glyph " << k << " '" << kept[k].character << "'";
  }
}

TEST(TextRewriteProducers, SameLetterReplacementMovesNothingElse) {
  // In TeX's style a -333 in the TJ array moves the next glyph 333/1000 × 10 pt = 3.33 pt to the
  // right, a word space with no space character in the text.
  const std::string tex = "BT /F1 10 Tf 72 700 Td [(things.)-333(They)-333(imagine.)-333(They)-333(heal.)]TJ ET";
  // The quote operator case takes 5 as word spacing and 0.5 as character spacing, then moves down
  // by the 14 set with TL before showing.
  const std::vector<Case> cases{
      {"word spaces as TJ numbers, first of two", tex, {.text = "They", .replacement = "yehT", .occurrence = 1}},
      {"word spaces as TJ numbers, second of two", tex, {.text = "They", .replacement = "Thye", .occurrence = 2}},
      {"word spaces as TJ numbers, first word", tex, {.text = "things", .replacement = "sgniht"}},
      {"word spaces as TJ numbers, last word", tex, {.text = "heal", .replacement = "laeh"}},
      {"PDF/A line in hex strings",
       "BT /F1 9 Tf 1 0 0 1 60 500 Tm [<746869732E>-333<54686579>-333<616E64>]TJ ET",
       {.text = "They", .replacement = "yehT"}},
      {"pair kerning inside the word",
       "BT /F1 12 Tf 72 700 Td [(r)15(edaeH)( and )(V)60(alue)]TJ ET",
       {.text = "redaeH", .replacement = "Header"}},
      {"pair kerning around the word",
       "BT /F1 12 Tf 72 700 Td [(T)70(o)-20(day )(W)80(orld)( )(A)50(V)60(A)]TJ ET",
       {.text = "World", .replacement = "dlroW"}},
      {"word spacing by Tw", "BT /F1 11 Tf 6 Tw 72 700 Td (Things they imagine) Tj ET", {.text = "they", .replacement = "yeht"}},
      {"word and character spacing in a TJ",
       "BT /F1 11 Tf 4 Tw 0.8 Tc 72 700 Td [(Things they)-200(imagine now)]TJ ET",
       {.text = "imagine", .replacement = "enigami"}},
      {"word spacing by the quote operator",
       "BT /F1 11 Tf 14 TL 72 700 Td 5 0.5 (Things they imagine) \" ET",
       {.text = "they", .replacement = "yeht"}},
  };
  for (const Case& c : cases) expectOnlyTheWordChanges(c);
}

// Replacements of a different width, including deletion, must keep readers' word breaks on both
// sides.
TEST(TextRewriteProducers, OtherWidthReplacementKeepsTheWordSpacesAroundIt) {
  // A different width: what comes before stays, what follows on the line moves as one, and
  // the word spaces on both sides survive for readers.
  const struct {
    std::string name, content;
    TextMatchRequest request;
    std::vector<std::string> words;
  } cases[] = {
      {"TJ word spaces",
       "BT /F1 10 Tf 72 700 Td [(things.)-333(They)-333(imagine.)-333(They)-333(heal.)]TJ ET",
       {.text = "They", .replacement = "We", .occurrence = 1},
       {"things.", "We", "imagine.", "They", "heal."}},
      {"pair kerning",
       "BT /F1 12 Tf 72 700 Td [(r)15(edaeH)( and )(V)60(alue)]TJ ET",
       {.text = "redaeH", .replacement = "Top"},
       {"Top", "and", "Value"}},
      {"Tw",
       "BT /F1 11 Tf 6 Tw 72 700 Td (Things they imagine) Tj ET",
       {.text = "they", .replacement = "everybody"},
       {"Things", "everybody", "imagine"}},
      {"deletion",
       "BT /F1 10 Tf 72 700 Td [(things.)-333(They)-333(imagine.)]TJ ET",
       {.text = "They", .replacement = ""},
       {"things.", "imagine."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pdf = onePage(c.content);
    const auto result = rewrite(pdf, c.request);
    EXPECT_EQ(testing::extractedWords(testing::pageText(result.bytes, 1)), c.words);
    const auto before = glyphs(pdf), after = glyphs(result.bytes);
    const size_t at = textOf(before).find(c.request.text);
    const auto kept = without(before, at, c.request.text.size()), keptAfter = without(after, at, c.request.replacement.size());
    ASSERT_EQ(textOf(keptAfter), textOf(kept));
    // Glyphs before the replaced word must stay in place.
    for (size_t k = 0; k < at; ++k) EXPECT_NEAR(keptAfter[k].x, kept[k].x, 0.01) << k;
    // kept[at] is the first glyph after the word; every later glyph must shift by the same amount
    // it does, so the rest of the line moves as one block.
    for (size_t k = at + 1; k < kept.size(); ++k)
      EXPECT_NEAR(keptAfter[k].x - kept[k].x, keptAfter[at].x - kept[at].x, 0.01) << "glyph " << k << " moves with the rest";
  }
}

// The source word carries large kerns of both signs between its pairs, and none of them may carry
// over to the replacement.
TEST(TextRewriteProducers, ReplacementIsSetWithoutTheKerningOfThePairsItReplaced) {
  // Kerning of very different pairs: the new word has none of it at the old places. Its letters
  // are evenly spaced (the old word's width kept), and what follows stays where it was.
  const auto pdf = onePage("BT /F1 20 Tf 72 700 Td [(r)-400(e)300(d)-250(aeH)( and)]TJ ET");
  const auto result = rewrite(pdf, {.text = "redaeH", .replacement = "Header"});
  const auto before = glyphs(pdf), after = glyphs(result.bytes);
  // "redaeH" is the first six characters of the page text, and "Header" takes its place.
  ASSERT_EQ(textOf(after), textOf(before).replace(0, 6, "Header"));
  // Widths of H, e, a, d, e, each scaled by 20/1000 = 0.02 to points; for example H is 722 × 0.02
  // = 14.44 pt.
  const double advances[] = {722, 556, 556, 556, 556};  // Helvetica at 20 pt
  // The extra space between H and e beyond H's own advance; every later gap within the word must
  // match it, so the spacing is even.
  const double firstGap = after[1].x - after[0].x - advances[0] * 0.02;
  for (size_t k = 2; k < 6; ++k) EXPECT_NEAR(after[k].x - after[k - 1].x - advances[k - 1] * 0.02, firstGap, 0.01) << "glyph " << k;
  // Index 6 onward is " and", which must stay exactly where it was.
  for (size_t k = 6; k < before.size(); ++k) EXPECT_NEAR(after[k].x, before[k].x, 0.01) << "glyph " << k;
  EXPECT_EQ(testing::extractedWords(testing::pageText(result.bytes, 1)), (std::vector<std::string>{"Header", "and"}));
}

// ASCII85 encoding: each group of 4 bytes is read as a big-endian number and written as 5 base-85
// digits counted from '!'. A full all-zero group becomes 'z'. A final group of n bytes is padded
// with zeros and written as n+1 digits, so a trailing pair of bytes gives 3 characters. The output
// ends with "~>".
std::string ascii85(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t k = 0; k < bytes.size(); k += 4) {
    uint32_t value = 0;
    const size_t n = std::min<size_t>(4, bytes.size() - k);
    for (size_t j = 0; j < 4; ++j) value = value * 256 + (j < n ? bytes[k + j] : 0);
    if (n == 4 && value == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(group, n + 1);
  }
  return out + "~>";
}

// 500 pages each store their text as ASCII85 over Flate, and only page 250 holds the matched word;
// the warning must name that page's stream alone.
TEST(TextRewriteProducers, FilterChainWarningNamesOnlyTheStreamsRewritten) {
  constexpr int pageCount = 500, matchPage = 250;
  auto qpdf = testing::newPdf();
  for (int page = 1; page <= pageCount; ++page) {
    QPDFObjectHandle pageObject = testing::addPage(*qpdf, "", helveticaResources());
    const std::string word = page == matchPage ? "Secret" : "Public";
    const std::string content = "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(page) + " " + word + " plan) Tj ET";
    QPDFObjectHandle stream = qpdf->newStream();
    stream.replaceStreamData(ascii85(pdf::deflateBytes(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()))),
                             QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
    pageObject.replaceKey("/Contents", stream);
  }
  QPDFWriter writer(*qpdf);  // keeps the filter chains as stored
  writer.setOutputMemory();
  // Preserve mode writes the stream data and filters as stored, instead of letting the writer
  // recompress them.
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  const std::vector<uint8_t> pdf(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());

  const auto result = rewrite(pdf, {.text = "Secret", .replacement = "Open"});
  EXPECT_EQ(result.warnings, std::vector<std::string>{"Page 250 stream 1 uses filter chain ASCII85Decode > FlateDecode; zid-oroz "
                                                      "text rewrite will rewrite it as FlateDecode."});
  // The pages on either side of the match keep their text, and only page 250 changes.
  EXPECT_EQ(testing::pageText(result.bytes, matchPage), "Page 250 Open plan");
  EXPECT_EQ(testing::pageText(result.bytes, matchPage + 1), "Page 251 Public plan");
  pdf::PdfDocument document = pdf::loadPdfDocument(result.bytes);
  auto pages = QPDFPageDocumentHelper(*document.qpdf).getAllPages();
  // Only the rewritten stream is stored as plain Flate; page 1's stream keeps both filters.
  EXPECT_EQ(pdf::extractPdfStreamFilterNames(pages.at(matchPage - 1).getObjectHandle().getKey("/Contents")),
            std::vector<std::string>{"/FlateDecode"});
  EXPECT_EQ(pdf::extractPdfStreamFilterNames(pages.at(0).getObjectHandle().getKey("/Contents")),
            (std::vector<std::string>{"/ASCII85Decode", "/FlateDecode"}));
}

// A form from a producer that leaves its appearance streams empty and asks readers to build them;
// the typed values must stay visible after an unrelated text rewrite.
TEST(TextRewriteProducers, OfficeSuiteFormKeepsItsTypedValuesVisible) {
  const auto pdf = testing::buildFormPdf({.fields = {{.name = "first", .rect = {72, 600, 272, 620}, .value = "Alice"},
                                                     {.name = "second", .rect = {72, 560, 272, 580}, .value = "Bob"}},
                                          .producer = testing::FormProducer::NeedAppearancesEmpty});
  // This guards the fixture itself: its values must be readable before the rewrite for the later
  // checks to mean anything.
  for (const char* value : {"Alice", "Bob"}) ASSERT_NE(testing::pageText(pdf, 1).find(value), std::string::npos) << "the fixture shows it";
  const auto result = rewrite(pdf, {.text = "body", .replacement = "text"});
  const std::string text = testing::pageText(result.bytes, 1);
  // The expected "Page 1 text" shows that the page's own line had "body" in it, which is the only
  // thing the rewrite may change.
  for (const char* value : {"Alice", "Bob", "Page 1 text"}) EXPECT_NE(text.find(value), std::string::npos) << value << " in: " << text;
  EXPECT_EQ(text.find("body"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvex::engine
