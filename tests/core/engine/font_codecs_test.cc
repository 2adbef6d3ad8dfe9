/*
 * Tests the font codecs that turn Unicode text into the bytes a PDF font shows, and back again. It
 * covers parsing and writing ToUnicode CMaps, simple fonts with named encodings, Differences and
 * widths, resolving a font resource into a cached codec, PDF string syntax, the right-to-left
 * helpers, and an Identity-H font that is extended in place to show new characters. The Identity-H
 * fixture opens the same DejaVu Sans file with FreeType to learn glyph ids and advances, so its
 * expectations follow that installed font. Its last check writes a page and has qpdf and pdftotext
 * read it.
 */
#include "core/engine/font_codecs/font_codec.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/font_codecs/to_unicode_cmap.h"
#include "core/engine/font_codecs/unicode_text.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine {
namespace {

// The system font file that the Identity-H fixture embeds. SetUp fails if the file is absent.
const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Wraps CMap sections in the usual CMap prologue and epilogue.
std::string cmapWith(const std::string& body) {
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" + body + "endcmap\nend\nend\n";
}

TEST(ToUnicodeMap, ParsesSectionsAndDecodesGreedily) {
  // The section keyword is matched regardless of case, as BEGINBFCHAR shows, and a range line may
  // end in CR LF.
  auto map =
      parseToUnicodeCMap(cmapWith("2 begincodespacerange\n<00> <7f>\r\n<8000> <FFFF>\nendcodespacerange\n"
                                  "3 BEGINBFCHAR\n<41> <0041>\n<8141> <0058>\n<42> <D83DDE00>\nendbfchar\n"
                                  "2 beginbfrange\n<0061> <0063> <0061>\n<8200> <8203> [<0031> <00660069>]\nendbfrange\n"
                                  "2 beginbfchar\n<43> <0043> <44> <0044>\nendbfchar\n"));
  ASSERT_TRUE(map);
  // Code lengths come from the codespace ranges and are listed longest first, so decoding tries
  // two-byte codes before one-byte codes.
  EXPECT_EQ(map->codeByteLengths, (std::vector<size_t>{2, 1}));
  // 81 41 is the two-byte code 8141, which gives X. Then 41 gives A, and 42 gives the surrogate
  // pair D83D DE00, which is U+1F600 in UTF-8.
  EXPECT_EQ(decodeWithToUnicodeMap(*map, bytesOf("\x81\x41\x41\x42")), "XA\xF0\x9F\x98\x80");
  // 00 62 matches the range entry 0062 (b) before the single byte 00 is tried. 82 01 is the second
  // array item of the 8200 range, which gives fi. 82 02 lies past the end of that array, so like
  // the lone 02 it comes out as each byte's own code point (U+0082, U+0002).
  EXPECT_EQ(decodeWithToUnicodeMap(*map, bytesOf(std::string_view("\x00\x62\x82\x01\x82\x02", 6))),
            "b"
            "fi"
            "\xC2\x82\x02");
  EXPECT_EQ(map->charMap.at("8200"), "1");
  EXPECT_FALSE(map->charMap.contains("43"));  // several entries on one line yield none
  // The reverse map holds only single-character texts, so fi can be decoded but not encoded.
  EXPECT_EQ(map->reverseMap.at("X"), bytesOf("\x81\x41"));
  EXPECT_FALSE(map->reverseMap.contains("fi"));  // two characters: decode only

  // A map with a codespace but no mappings fails, and so does text that is not a CMap.
  EXPECT_FALSE(parseToUnicodeCMap(cmapWith("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n")));
  EXPECT_FALSE(parseToUnicodeCMap("garbage"));
  // A huge range is cut instead of exhausting memory.
  auto huge = parseToUnicodeCMap(cmapWith("1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange\n"));
  ASSERT_TRUE(huge);
  // A single range stops after MAX_BFRANGE_CODES codes.
  EXPECT_EQ(huge->charMap.size(), MAX_BFRANGE_CODES);
  std::string manyRanges = "8 beginbfrange\n";
  // There are eight ranges of 65536 codes each. Together they reach the total cap, so the map
  // holds MAX_TOUNICODE_CODES entries.
  for (int i = 0; i < 8; ++i) manyRanges += "<0" + std::to_string(i) + "000000> <0" + std::to_string(i) + "00FFFF> <0041>\n";
  auto capped = parseToUnicodeCMap(cmapWith(manyRanges + "endbfrange\n"));
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->charMap.size(), MAX_TOUNICODE_CODES);
}

TEST(ToUnicodeMap, WritesSingleCharacterBlocksThatReadBack) {
  ParsedToUnicodeMap map;
  // With two-byte codes recorded, the codespace is written as <0000><FFFF>.
  map.recordCodeLength(2);
  // 150 CJK characters plus one emoji make 151 entries. Entries are written in blocks of at most
  // 100, so the blocks hold 100 and 51.
  for (uint32_t i = 0; i < 150; ++i) {
    std::string text;
    util::appendUtf8(text, 0x4E00 + i);
    char code[5];
    std::snprintf(code, sizeof code, "%04X", i);
    map.addMapping(code, text);
  }
  map.addMapping("0200", "\xF0\x9F\x98\x80");
  std::string written = writeToUnicodeCMap(map);
  EXPECT_TRUE(written.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_NE(written.find("1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n100 beginbfchar\n<0000> <4E00>\n"), std::string::npos);
  EXPECT_NE(written.find("\n51 beginbfchar\n"), std::string::npos);
  // The emoji is written as its UTF-16 surrogate pair.
  EXPECT_NE(written.find("<0200> <D83DDE00>\nendbfchar\n"), std::string::npos);
  EXPECT_TRUE(written.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
  auto reread = parseToUnicodeCMap(written);
  ASSERT_TRUE(reread);
  // Reading the written CMap back gives the same code-to-text map.
  EXPECT_EQ(reread->charMap, map.charMap);
}

class SimpleFontTest : public ::testing::Test {
 protected:
  std::shared_ptr<QPDF> qpdf = testing::newPdf();

  // Parses a font dictionary from PDF syntax. The codec is empty when the font cannot be handled.
  std::unique_ptr<FontCodec> codecFor(const std::string& font) { return buildSimpleFontEncodingCodec(QPDFObjectHandle::parse(font)); }
};

TEST_F(SimpleFontTest, WinAnsiEuroAndOmega) {
  auto codec = codecFor("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  ASSERT_TRUE(codec);
  // The euro sign is code 0x80 in WinAnsi.
  EXPECT_EQ(codec->encodeText("\xE2\x82\xAC 5"), bytesOf("\x80 5"));
  EXPECT_FALSE(codec->encodeText("\xCE\xA9"));
  // The explanation names the first character that cannot be encoded, and is empty when every
  // character can be.
  EXPECT_EQ(codec->explainEncodingFailure("a\xCE\xA9"),
            "character \"\xCE\xA9\" is not present in the active WinAnsiEncoding font encoding");
  EXPECT_FALSE(codec->explainEncodingFailure("abc"));
  // 0x81 has no WinAnsi character and decodes to U+0081. 0x93 is the left double quote, U+201C.
  EXPECT_EQ(codec->decodeBytes(bytesOf("\x80\x81\x93")), "\xE2\x82\xAC\xC2\x81\xE2\x80\x9C");
  EXPECT_FALSE(codec->encodeText("\xC2\x81"));  // undefined code decodes but is not encodable
  EXPECT_FALSE(codec->rtlLogicalOrder());
}

TEST_F(SimpleFontTest, EncodingsDifferencesAndWidths) {
  // A TrueType font with no /Encoding encodes plain ASCII one to one, but cannot encode é.
  auto standard = codecFor("<< /Subtype /TrueType >>");
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->encodeText("Az~"), bytesOf("Az~"));
  EXPECT_FALSE(standard->encodeText("\xC3\xA9"));
  auto mac = codecFor("<< /Subtype /Type1 /Encoding /MacRomanEncoding >>");
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->decodeBytes(bytesOf("\x8E")), "\xC3\xA9");
  EXPECT_EQ(mac->encodeText("\xC3\xA9"), bytesOf("\x8E"));
  // PDFDocEncoding used as a font encoding gives no codec, and neither does a Type3 font.
  EXPECT_FALSE(codecFor("<< /Subtype /Type1 /Encoding /PDFDocEncoding >>"));
  EXPECT_FALSE(codecFor("<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"));

  // Differences give consecutive codes to the names after each integer: 24 fi, 25 space, 40 A, 41
  // Euro. Widths start at FirstChar 24, so code 24 is 556 wide and code 25 is 278.
  auto differences = codecFor(
      "<< /Subtype /Type1 /Encoding << /Differences [24 /fi /space 40 /A /Euro] >> /FirstChar 24 "
      "/Widths [556 278] /FontDescriptor << /MissingWidth 250 >> >>");
  ASSERT_TRUE(differences);
  // 0x18 decodes to the fi ligature, 0x19 to a space and 0x29 to the euro sign.
  EXPECT_EQ(differences->decodeBytes(bytesOf("\x18\x19\x29")), "\xEF\xAC\x81 \xE2\x82\xAC");
  EXPECT_EQ(differences->encodeText("\xEF\xAC\x81"), bytesOf("\x18"));
  EXPECT_EQ(differences->encodeText(" "), bytesOf(" "));  // already encodable: first code kept
  // There is one segment per byte. Z (0x5A) lies outside Widths and takes MissingWidth 250.
  auto segments = differences->segmentBytes(bytesOf("\x18\x19Z"));
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].advanceWidth, 556);
  EXPECT_EQ(segments[1].text, " ");
  EXPECT_EQ(segments[2].advanceWidth, 250);
}

TEST_F(SimpleFontTest, IndirectEncodingThroughResolve) {
  // The encoding and the font are indirect objects, so the codec must resolve references. The
  // Differences map 65 to Aacute over the WinAnsi base.
  QPDFObjectHandle encoding =
      qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /Aacute] >>"));
  QPDFObjectHandle font = qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>"));
  font.replaceKey("/Encoding", encoding);
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
  resources.getKey("/Font").replaceKey("/F1", font);
  FontCodecCache cache;
  FontCodec* codec = resolveFontTextCodec(*qpdf, resources, "F1", cache);
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->decodeBytes(bytesOf("AB")),
            "\xC3\x81"
            "B");
  // The resource name works with or without its slash, and the second lookup returns the same
  // cached codec.
  EXPECT_EQ(resolveFontTextCodec(*qpdf, resources, "/F1", cache), codec);
  // A missing font resolves to null, and that result is cached as well.
  EXPECT_EQ(resolveFontTextCodec(*qpdf, resources, "F9", cache), nullptr);
  EXPECT_EQ(cache.entries.size(), 2u);  // the missing font is remembered too

  auto parsed = parseContentStreamOperations("/F1 9 Tf [(A) -50 (B)] TJ");
  EXPECT_EQ(getFontResourceNameFromTf(parsed.operations[0]), "F1");
  EXPECT_EQ(extractTextShownByOperationWithFontCodec(parsed.operations[1], codec),
            "\xC3\x81"
            "B");
  // Without a codec, the string bytes come back undecoded.
  EXPECT_EQ(extractTextShownByOperationWithFontCodec(parsed.operations[1], nullptr), "AB");
  // Tf shows no text, so there is no result.
  EXPECT_FALSE(extractTextShownByOperationWithFontCodec(parsed.operations[0], codec));
}

TEST(PdfStringSyntax, LiteralAndHex) {
  const std::vector<uint8_t> bytes = {'a', '(', ')', '\\', '\n', '\r', '\t', '\b', '\f', 0, 0x7F, 0xE9, '~'};
  // Parentheses, the backslash and the five named control characters get letter escapes. Other
  // control bytes and high bytes become three octal digits: 0 gives \000, 0x7F gives \177 and 0xE9
  // gives \351. '~' stays as it is.
  EXPECT_EQ(encodeLiteralBytes(bytes), "(a\\(\\)\\\\\\n\\r\\t\\b\\f\\000\\177\\351~)");
  EXPECT_EQ(encodeHexBytes(bytes), "<6128295C0A0D09080C007FE97E>");
  auto tokens = tokenizeContentStream("<41> (A)");
  // New bytes are written in the token's own form, hex or literal.
  EXPECT_EQ(encodeTokenBytes(bytesOf("B"), tokens[0]), "<42>");
  EXPECT_EQ(encodeTokenBytes(bytesOf("B"), tokens[1]), "(B)");
  // What the writer produces reads back as the same bytes.
  auto reread = decodePdfContentStringTokenBytes(tokenizeContentStream(encodeLiteralBytes(bytes))[0]);
  EXPECT_EQ(reread, bytes);
}

TEST(RightToLeft, Helpers) {
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  EXPECT_TRUE(isPredominantlyRtlText(hebrew));
  EXPECT_TRUE(
      isPredominantlyRtlText("\xD7\xA9"
                             "a"));  // one of two rounds up to one
  // One right-to-left character in three is not enough.
  EXPECT_FALSE(
      isPredominantlyRtlText("\xD7\xA9"
                             "ab"));
  EXPECT_FALSE(isPredominantlyRtlText(""));
  // Two Hebrew letters and a digit come back fully reversed, with the digit first.
  EXPECT_EQ(normalizeRtlLogicalOrder("\xD7\xA9\xD7\x9C"
                                     "1"),
            "1\xD7\x9C\xD7\xA9");
  EXPECT_EQ(normalizeRtlLogicalOrder("abc"), "abc");
  // A lone '!', a bullet between spaces and '?', and a middle dot count as suspicious. A letter, a
  // digit with punctuation, '!!!', empty or blank text and a Hebrew letter do not.
  for (const char* suspicious : {"!", " ?\xE2\x80\xA2 ", "\xC2\xB7"}) EXPECT_TRUE(isSuspiciousUndecodedShowText(suspicious)) << suspicious;
  for (const char* fine : {"a", "1!", "!!!", "", "  ", "\xD7\xA9"}) EXPECT_FALSE(isSuspiciousUndecodedShowText(fine)) << fine;
}

// An Identity-H font whose embedded program is DejaVu Sans and whose ToUnicode knows one glyph.
class IdentityFontTest : public ::testing::Test {
 protected:
  std::shared_ptr<QPDF> qpdf = testing::newPdf();
  // font is the Type0 font and descendant is its CIDFontType2. cidSet is the CIDSet stream, and
  // library and face are a FreeType view of the same font file.
  QPDFObjectHandle font;
  QPDFObjectHandle descendant;
  QPDFObjectHandle cidSet;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  void SetUp() override {
    // An ASSERT ends SetUp early, but TearDown still runs and frees only the handles that were
    // created.
    ASSERT_TRUE(std::filesystem::exists(DEJAVU_SANS));
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, DEJAVU_SANS, 0, &face), 0);
    std::vector<uint8_t> program = util::readWholeFile(DEJAVU_SANS);
    QPDFObjectHandle fontFile = qpdf->newStream(std::string(program.begin(), program.end()));
    // A single zero byte, so no glyph is marked as present yet.
    cidSet = qpdf->newStream(std::string(1, '\0'));
    QPDFObjectHandle descriptor = qpdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 -240 1000 900] /ItalicAngle 0 "
                                "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", fontFile);
    descriptor.replaceKey("/CIDSet", cidSet);
    // CIDToGIDMap Identity makes each CID equal its glyph id in the embedded program.
    descendant = qpdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
                                "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 1000 >>"));
    descendant.replaceKey("/FontDescriptor", descriptor);
    // Only A has an entry in /W, with width 684. DW 1000 covers every other CID.
    descendant.replaceKey("/W", QPDFObjectHandle::parse("[" + std::to_string(glyph('A')) + " [684]]"));
    font =
        qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({descendant}));
    // The ToUnicode map knows only A's glyph id, mapped to A.
    setToUnicode(
        cmapWith("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n1 beginbfchar\n<" + hex4(glyph('A')) + "> <0041>\nendbfchar\n"));
  }

  void TearDown() override {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Returns the glyph id of a character in DejaVu Sans. FreeType returns 0 when the font has no
  // such glyph.
  uint32_t glyph(char32_t c) { return FT_Get_Char_Index(face, c); }
  static std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
  }
  // The Identity-H code for a character: its glyph id as two big-endian bytes.
  std::vector<uint8_t> code(char32_t c) {
    uint32_t g = glyph(c);
    return {static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g & 0xFF)};
  }
  // Replaces the font's ToUnicode with a new stream, so any codec built afterwards reads the new
  // map.
  void setToUnicode(const std::string& cmap) { font.replaceKey("/ToUnicode", qpdf->newStream(cmap)); }
};

TEST_F(IdentityFontTest, ExtendsTheFontOnceForANewCharacter) {
  auto codec = buildToUnicodeFontCodec(*qpdf, font);
  ASSERT_TRUE(codec);
  // rtlLogicalOrder is true for this codec, unlike the WinAnsi one.
  EXPECT_TRUE(codec->rtlLogicalOrder());
  QPDFObjectHandle originalToUnicode = font.getKey("/ToUnicode");
  // A character that is already mapped is encoded without touching the font.
  EXPECT_EQ(codec->encodeText("A"), code('A'));  // known character: no change
  EXPECT_TRUE(font.getKey("/ToUnicode").isSameObjectAs(originalToUnicode));
  // The explanation is empty for characters the codec can add, and asking does not extend the
  // font.
  EXPECT_FALSE(codec->explainEncodingFailure("Hi"));
  EXPECT_TRUE(font.getKey("/ToUnicode").isSameObjectAs(originalToUnicode));

  std::vector<uint8_t> expected = code('A');
  for (char32_t c : {U'H', U'i', U'H'}) {
    auto bytes = code(c);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  // Encoding H and i adds them to the font. The second H reuses the entry the first H created.
  EXPECT_EQ(codec->encodeText("AHiH"), expected);
  // Bytes 4 and 5 are the code for i, and bytes 2 and 3 the code for H.
  EXPECT_EQ(codec->encodeText("iH"), std::vector<uint8_t>({expected[4], expected[5], expected[2], expected[3]}));
  EXPECT_EQ(codec->decodeBytes(expected), "AHiH");

  auto toUnicodeBytes = pdf::decodePdfStreamBytes(font.getKey("/ToUnicode"));
  auto reread = parseToUnicodeCMap(asDecodedSource(toUnicodeBytes));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->charMap.size(), 3u);  // A, H, i: each added once
  EXPECT_EQ(reread->charMap.at(hex4(glyph('H'))), "H");

  // Returns a glyph's advance in PDF text units: FreeType's unscaled advance times 1000, divided
  // by units per em and rounded.
  auto widthOf = [&](char32_t c) {
    FT_Load_Glyph(face, glyph(c), FT_LOAD_NO_SCALE);
    return std::round(face->glyph->metrics.horiAdvance * 1000.0 / face->units_per_EM);
  };
  QPDFObjectHandle w = descendant.getKey("/W");
  std::map<uint32_t, double> widths;
  // /W alternates a first CID with an array of consecutive widths, and each run here must use the
  // array form.
  for (int i = 0; i + 1 < w.getArrayNItems(); i += 2) {
    QPDFObjectHandle run = w.getArrayItem(i + 1);
    ASSERT_TRUE(run.isArray()) << w.unparse();
    for (int k = 0; k < run.getArrayNItems(); ++k)
      widths[static_cast<uint32_t>(w.getArrayItem(i).getIntValue() + k)] = run.getArrayItem(k).getNumericValue();
  }
  // A keeps the width given in /W, while H and i get the font program's own advances.
  EXPECT_EQ(widths.at(glyph('A')), 684);
  EXPECT_EQ(widths.at(glyph('H')), widthOf('H'));
  EXPECT_EQ(widths.at(glyph('i')), widthOf('i'));

  // CIDSet marks glyph g at byte g / 8 with bit 0x80 >> (g % 8). The one-byte stream must have
  // grown to cover each new glyph.
  auto bits = pdf::decodePdfStreamBytes(cidSet);
  for (char32_t c : {U'H', U'i'}) {
    uint32_t g = glyph(c);
    ASSERT_GT(bits.size(), g / 8);
    EXPECT_TRUE(bits[g / 8] & (0x80 >> (g % 8))) << static_cast<char>(c);
  }
  // Segmenting i's code reports its text and its newly written width.
  auto segments = codec->segmentBytes(code('i'));
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].text, "i");
  EXPECT_EQ(segments[0].advanceWidth, widthOf('i'));

  // The extended font shows the text to other readers.
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
  resources.getKey("/Font").replaceKey("/F1", font);
  std::string hexText = encodeHexBytes(expected);
  testing::addPage(*qpdf, "BT /F1 24 Tf 72 700 Td " + hexText + " Tj ET", resources);
  auto pdfBytes = testing::writePdf(*qpdf);
  std::string check;
  // qpdf's check must pass, and pdftotext must find AHiH on the page.
  EXPECT_EQ(testing::runQpdfCheck(pdfBytes, &check), 0) << check;
  std::string text = testing::extractTextWith("pdftotext", pdfBytes);
  EXPECT_NE(text.find("AHiH"), std::string::npos) << text;
}

TEST_F(IdentityFontTest, FailureExplanations) {
  auto codec = buildToUnicodeFontCodec(*qpdf, font);
  ASSERT_TRUE(codec);
  // DejaVu Sans has no glyph for this CJK character.
  EXPECT_EQ(codec->explainEncodingFailure("\xE4\xB8\xAD"), "glyph for \"\xE4\xB8\xAD\" is not present in the embedded font program");
  // 0xFF cannot start a UTF-8 sequence.
  EXPECT_EQ(codec->explainEncodingFailure("a\xFF"), "the replacement text contains an invalid code point");

  // The map now ties H's glyph to Q, so H is refused rather than remapped. Each later step builds
  // on the changes before it.
  setToUnicode(cmapWith("1 beginbfchar\n<" + hex4(glyph('H')) + "> <0051>\nendbfchar\n"));
  auto taken = buildToUnicodeFontCodec(*qpdf, font);
  EXPECT_EQ(taken->explainEncodingFailure("H"),
            "CID " + std::to_string(glyph('H')) + " is already mapped to \"Q\" in the current ToUnicode map");
  EXPECT_FALSE(taken->encodeText("H"));

  // A CIDToGIDMap stream replaces Identity, and Z, which is not in the map, can no longer be
  // added.
  descendant.replaceKey("/CIDToGIDMap", qpdf->newStream(std::string("\0\0", 2)));
  auto notIdentity = buildToUnicodeFontCodec(*qpdf, font);
  EXPECT_EQ(notIdentity->explainEncodingFailure("Z"), "character \"Z\" is not present in the current font map");

  // When FreeType cannot read the font program, the explanation carries the inspection error in
  // parentheses.
  descendant.getKey("/FontDescriptor").replaceKey("/FontFile2", qpdf->newStream(std::string("not a font")));
  auto broken = buildToUnicodeFontCodec(*qpdf, font);
  auto reason = broken->explainEncodingFailure("Z");
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("the embedded font program could not be inspected (")) << *reason;
}

}  // namespace
}  // namespace corvex::engine
