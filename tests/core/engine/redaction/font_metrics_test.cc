/*
 * Checks the built-in standard-14 font tables and resolveFontMetrics, which turns a font
 * dictionary into a code size, a per-code width lookup, and an ascent and descent. All widths and
 * heights are in thousandths of the font size. The standard-font tests look up glyph names
 * directly. The FontMetrics tests parse font dictionaries and check which source supplies each
 * width, which dictionaries give no metrics at all, and when the vertical values fall back to 900
 * and -250. The last test checks that FontMetricsCache keeps the first result for each font
 * object.
 */
#include "core/engine/redaction/font_metrics.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "core/engine/font_codecs/simple_encodings.h"
#include "core/engine/redaction/standard_font_metrics.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::engine::redaction {
namespace {

struct StandardWidthCase {
  std::string font;
  std::string glyph;
  double width;
};

// The expected numbers are the published widths of the standard fonts for these glyph names.
TEST(StandardFontMetrics, WidthsMatchTheStandardFontsByGlyphName) {
  const std::vector<StandardWidthCase> cases = {
      {"Helvetica", "A", 667},      {"Helvetica", "W", 944},      {"Helvetica", "quoteright", 222}, {"Helvetica", "eacute", 556},
      {"Helvetica-Bold", "A", 722}, {"Helvetica-Bold", "a", 556}, {"Times-Roman", "a", 444},        {"Times-Roman", "A", 722},
      {"Times-Roman", "W", 944},    {"Symbol", "alpha", 631},     {"Symbol", "Alpha", 722},         {"ZapfDingbats", "a1", 974},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font + " " + c.glyph);
    const StandardFontMetrics* font = findStandardFont(c.font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(standardGlyphWidth(*font, c.glyph), c.width);
  }
}

TEST(StandardFontMetrics, CourierIsSixHundredForEveryWinAnsiGlyphInEveryStyle) {
  for (std::string name : {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}) {
    const StandardFontMetrics* font = findStandardFont(name);
    ASSERT_NE(font, nullptr) << name;
    // WIN_ANSI_GLYPH_NAMES has empty entries for codes without a glyph name, and those are
    // skipped.
    for (std::string_view glyph : WIN_ANSI_GLYPH_NAMES) {
      if (glyph.empty()) continue;
      EXPECT_EQ(standardGlyphWidth(*font, glyph), 600) << name << " " << glyph;
    }
  }
}

TEST(StandardFontMetrics, EveryLatinStandardFontHasAWidthForEveryWinAnsiGlyph) {
  for (std::string name : {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
                           "Times-Italic", "Times-BoldItalic"}) {
    const StandardFontMetrics* font = findStandardFont(name);
    ASSERT_NE(font, nullptr) << name;
    size_t named = 0;
    for (std::string_view glyph : WIN_ANSI_GLYPH_NAMES) {
      if (glyph.empty()) continue;
      ++named;
      EXPECT_TRUE(standardGlyphWidth(*font, glyph).has_value()) << name << " lacks " << glyph;
    }
    // 95 names cover 0x20 to 0x7E, 27 cover the named codes in 0x80 to 0x9F (five of its 32 codes
    // have none), and 96 cover 0xA0 to 0xFF.
    EXPECT_EQ(named, 95u + 27u + 96u);
    // Ascender above the x-height and descender below the baseline, as readers place glyph boxes.
    EXPECT_GT(font->ascender, 600) << name;
    EXPECT_LT(font->ascender, 800) << name;
    EXPECT_LT(font->descender, -150) << name;
    EXPECT_GT(font->descender, -300) << name;
  }
}

struct AliasCase {
  std::string baseFont;
  std::string standardName;  // empty: not a standard font
};

// A subset prefix is stripped only when it is exactly six capital letters followed by '+'. Arial
// and Courier New names, with or without the MT or PSMT suffix and a ",Bold" or "-Bold" style, map
// to their standard equivalents.
TEST(StandardFontMetrics, NamesResolveThroughSubsetPrefixesAndAliases) {
  const std::vector<AliasCase> cases = {
      {"Helvetica", "Helvetica"},
      {"ABCDEF+Helvetica-Bold", "Helvetica-Bold"},
      {"Arial", "Helvetica"},
      {"ArialMT", "Helvetica"},
      {"Arial,Bold", "Helvetica-Bold"},
      {"QWERTY+Arial-BoldMT", "Helvetica-Bold"},
      {"TimesNewRoman", "Times-Roman"},
      {"TimesNewRomanPSMT", "Times-Roman"},
      {"CourierNew", "Courier"},
      {"CourierNewPSMT", "Courier"},
      {"Symbol", "Symbol"},
      {"ZapfDingbats", "ZapfDingbats"},
      {"abcdef+Helvetica", ""},  // a prefix is six capital letters
      {"ABCDE+Helvetica", ""},
      {"Arial-ItalicMT", ""},
      {"DejaVuSans", ""},
  };
  for (const auto& c : cases) {
    const StandardFontMetrics* font = findStandardFont(c.baseFont);
    if (c.standardName.empty()) {
      EXPECT_EQ(font, nullptr) << c.baseFont;
    } else {
      ASSERT_NE(font, nullptr) << c.baseFont;
      EXPECT_EQ(font->name, c.standardName) << c.baseFont;
    }
  }
}

struct WidthCase {
  std::string name;
  std::string font;  // the font dictionary
  int bytesPerCode;
  std::vector<std::pair<uint32_t, std::optional<double>>> widths;
};

// Each case gives the expected width for a code, or nullopt when the code has no glyph name or no
// width.
TEST(FontMetrics, WidthsOfEachFontKind) {
  const std::vector<WidthCase> cases = {
      {"StandardHelveticaWithoutEncodingUsesAsciiNamesWithCurlyQuotes",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       1,
       {{'A', 667}, {'W', 944}, {39, 222}, {96, 222}, {0xE9, std::nullopt}, {10, std::nullopt}}},
      {"StandardHelveticaWithWinAnsiUsesEveryWinAnsiName",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       1,
       {{'A', 667}, {39, 191}, {96, 333}, {0xE9, 556}, {0x80, 556}, {0x81, std::nullopt}}},
      {"StandardHelveticaWithMacRomanKeepsStraightQuotes",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>",
       1,
       {{39, 191}, {96, 333}, {0xE9, std::nullopt}}},
      {"DifferencesOverrideTheBaseNames",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [65 /W /m 200 /notaglyph] >> >>",
       1,
       {{'A', 944}, {'B', 833}, {'C', 722}, {200, std::nullopt}}},
      {"DifferencesNameBeforeAnyNumberAppliesToCodeZero",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [/m /W] >> >>",
       1,
       {{0, 833}, {1, 944}, {'A', 667}}},
      {"AliasedTrueTypeArialUsesHelveticaBold",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold /Encoding /WinAnsiEncoding >>",
       1,
       {{'A', 722}}},
      {"SymbolWithoutBaseEncodingUsesItsOwn", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", 1, {{'a', 631}, {'A', 722}}},
      {"SymbolWithWinAnsiBaseHasNoLatinLetters",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>",
       1,
       {{'a', std::nullopt}, {' ', 250}}},
      {"ZapfDingbatsUsesItsOwnEncoding", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", 1, {{0x21, 974}, {0x22, 961}}},
      {"WidthsArrayFromFirstCharWithMissingWidth",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Custom /FirstChar 65 /Widths [500 612.5] "
       "/FontDescriptor << /MissingWidth 250 >> >>",
       1,
       {{65, 500}, {66, 612.5}, {67, 250}, {10, 250}}},
      {"WidthsArrayWithoutMissingWidthGivesZero",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [300] >>",
       1,
       {{32, 300}, {'A', 0}}},
      {"Type3WidthsScaledByTheFontMatrix",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50 60] >>",
       1,
       {{65, 500}, {66, 600}, {67, 0}, {0, 0}}},
      {"IdentityHUsesWAndDefaultWidth",
       "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
       "/W [1 [500 600] 10 20 700] /DW 300 >>] >>",
       2,
       {{1, 500}, {2, 600}, {3, 300}, {10, 700}, {20, 700}, {21, 300}}},
      {"IdentityHWithoutDWDefaultsToAnEm",
       "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>",
       2,
       {{0x1234, 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto metrics = resolveFontMetrics(QPDFObjectHandle::parse(c.font));
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->bytesPerCode, c.bytesPerCode);
    for (const auto& [code, width] : c.widths) EXPECT_EQ(metrics->widthOf(code), width) << "code " << code;
  }
}

// Each dictionary must resolve to no metrics at all rather than partial widths. The cases include
// vertical or CMap-stream encodings, malformed W arrays, skewed or short Type3 matrices, an
// unsupported subtype and a value that is not a dictionary.
TEST(FontMetrics, FontsWithoutUsableMetricsGiveNone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NonStandardSimpleFontWithoutWidths", "<< /Type /Font /Subtype /Type1 /BaseFont /Garamond >>"},
      {"SimpleFontWithoutBaseFontOrWidths", "<< /Type /Font /Subtype /TrueType >>"},
      {"IdentityVComposite", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /DW 500 >>] >>"},
      {"CompositeWithACMapStream", "<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< >>] >>"},
      {"IdentityHWithoutDescendant", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"},
      {"WArrayHoldingAString", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 (x)] >>] >>"},
      {"WArrayRangeWiderThanTwoBytes", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [0 70000 500] >>] >>"},
      {"WArrayCutShort", "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 2] >>] >>"},
      {"Type3WithSkewedFontMatrix", "<< /Subtype /Type3 /FontMatrix [0.001 0.0005 0 0.001 0 0] /Widths [500] >>"},
      {"Type3WithShortFontMatrix", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001] /Widths [500] >>"},
      {"Type3WithoutWidths", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>"},
      {"OpenTypeFontType", "<< /Type /Font /Subtype /OpenType /BaseFont /Helvetica >>"},
      {"NotAFontDictionary", "[1 2 3]"},
  };
  for (const auto& [name, font] : cases) EXPECT_FALSE(resolveFontMetrics(QPDFObjectHandle::parse(font)).has_value()) << name;
}

struct VerticalCase {
  std::string name;
  std::string font;
  double ascent;
  double descent;
};

// Descriptor values outside the accepted range are replaced by the defaults 900 and -250, not
// clamped. 2000 and -700 fall back, and so do 499 and a positive descent.
TEST(FontMetrics, AscentAndDescentFallBackOutsideTheirRanges) {
  const std::vector<VerticalCase> cases = {
      {"DescriptorValuesInRange", "<< /Subtype /TrueType /Widths [] /FontDescriptor << /Ascent 728 /Descent -210 >> >>", 728, -210},
      {"DescriptorValuesOutOfRange", "<< /Subtype /TrueType /Widths [] /FontDescriptor << /Ascent 2000 /Descent -700 >> >>", 900, -250},
      {"DescriptorPositiveDescent", "<< /Subtype /TrueType /Widths [] /FontDescriptor << /Ascent 499 /Descent 10 >> >>", 900, -250},
      {"NoDescriptor", "<< /Subtype /Type1 /Widths [] >>", 900, -250},
      {"CompositeFromDescendantDescriptor",
       "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /FontDescriptor << /Ascent 1000 /Descent -300 >> >>] >>", 1000, -300},
      {"Type3FromBoundingBoxAndMatrix", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /Widths [] /FontBBox [0 -200 1000 800] >>",
       800, -200},
      {"Type3FlippedMatrixSwapsTheBox", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 -0.001 0 0] /Widths [] /FontBBox [0 -200 1000 800] >>",
       200, -800},
      {"Type3BoxOutOfRange", "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Widths [] /FontBBox [0 -400 1000 800] >>", 900, -250},
      {"Type3WithoutBox", "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /Widths [] >>", 900, -250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto metrics = resolveFontMetrics(QPDFObjectHandle::parse(c.font));
    ASSERT_TRUE(metrics.has_value());
    EXPECT_DOUBLE_EQ(metrics->ascent, c.ascent);
    EXPECT_DOUBLE_EQ(metrics->descent, c.descent);
  }
}

// Standard fonts use their table's ascender and descender clamped to 500..1500 and -600..0, so
// each descent comes out negative.
TEST(FontMetrics, StandardFontsUseTheirAscenderAndDescender) {
  for (std::string name : {"Helvetica", "Times-Bold", "Courier", "Symbol", "ZapfDingbats"}) {
    const StandardFontMetrics* standard = findStandardFont(name);
    ASSERT_NE(standard, nullptr);
    auto metrics = resolveFontMetrics(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /" + name + " >>"));
    ASSERT_TRUE(metrics.has_value()) << name;
    EXPECT_DOUBLE_EQ(metrics->ascent, std::clamp(standard->ascender, 500.0, 1500.0)) << name;
    EXPECT_DOUBLE_EQ(metrics->descent, std::clamp(standard->descender, -600.0, 0.0)) << name;
    EXPECT_LT(metrics->descent, 0) << name;
  }
}

// The cache returns one pointer per font object, whether it is reached through its handle or
// fetched again by object number. A font without metrics is answered with nullptr each time. A
// direct dictionary also gets the same pointer on repeated calls.
TEST(FontMetricsCache, ResolvesEachFontOnceAndRemembersFontsWithoutMetrics) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle helvetica = qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFObjectHandle unknown = qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Unknown >>"));
  QPDFObjectHandle direct = QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Courier >>");
  FontMetricsCache cache;
  const FontMetrics* first = cache.metricsOf(helvetica);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.metricsOf(qpdf->getObject(helvetica.getObjGen())), first);
  EXPECT_EQ(cache.metricsOf(unknown), nullptr);
  EXPECT_EQ(cache.metricsOf(unknown), nullptr);
  const FontMetrics* courier = cache.metricsOf(direct);
  ASSERT_NE(courier, nullptr);
  EXPECT_EQ(cache.metricsOf(direct), courier);
  EXPECT_EQ(courier->widthOf('i'), 600);
  // Changing the font after it was resolved does not change what this walk saw.
  helvetica.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Courier"));
  EXPECT_EQ(cache.metricsOf(helvetica)->widthOf('i'), first->widthOf('i'));
}

}  // namespace
}  // namespace corvex::engine::redaction
