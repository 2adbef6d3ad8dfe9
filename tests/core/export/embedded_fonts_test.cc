/*
 * Tests font handling for export: loading every manifest family and script font from the embedded
 * asset store, measuring widths by family, choosing a font for a text, wrapping text into lines,
 * shaping complex scripts, and ordering mixed-direction runs. Each test builds a Fonts fixture, a
 * DocumentFonts over an empty QPDF with a font file reader and a warnings vector. Readers that
 * hide paths or return bad bytes simulate missing or broken files, so the fallback chain and its
 * warnings can be checked.
 */
#include "core/export/embedded_fonts.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "assets/embedded_store.h"
#include "core/export/text_fonts.h"
#include "core/export/text_layout.h"
#include "core/fonts/family_widths.h"
#include "core/fonts/font_manifest.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::exporting {
namespace {

// Reads font files by path from the embedded asset store.
FontFileReader storeFonts() { return fontFilesFromStore(assets::embeddedStore()); }

// A reader over the embedded store that hides some paths.
FontFileReader storeWithout(std::vector<std::string> hidden) {
  // The hidden list is moved into the lambda. Any other path is passed through to a fresh store
  // reader on each call.
  return [hidden = std::move(hidden)](std::string_view path) -> std::optional<std::vector<uint8_t>> {
    for (const auto& h : hidden)
      if (path == h) return std::nullopt;
    return storeFonts()(path);
  };
}

// Calls emptyPDF and returns the same document, so it can be prepared inside the Fonts member
// initialiser.
QPDF& emptyDocument(QPDF& pdf) {
  pdf.emptyPDF();
  return pdf;
}

// Members are built in declaration order, so pdf and warnings exist before fonts receives
// references to them; reordering the members would hand fonts unbuilt objects.
struct Fonts {
  QPDF pdf;
  std::vector<std::string> warnings;
  DocumentFonts fonts;
  explicit Fonts(FontFileReader reader = storeFonts()) : fonts(emptyDocument(pdf), std::move(reader), warnings) {}
};

// Lays text out in one font.
LaidOutLine inOneFont(std::string_view text, EmbeddedFont& font) {
  // Every character is laid out in the given font, so missing glyphs are not replaced by a
  // fallback font.
  return layOutLine(text, [&font](char32_t) -> EmbeddedFont& { return font; });
}

FontForCharacter only(EmbeddedFont& font) {
  return [&font](char32_t) -> EmbeddedFont& { return font; };
}

// Adds up the glyphs of all runs in the line.
std::size_t glyphCount(const LaidOutLine& line) {
  std::size_t count = 0;
  for (const auto& run : line.runs) count += run.shaped.glyphs.size();
  return count;
}

// For each manifest family, a variant must load exactly when the manifest marks it present, and a
// loaded font must give "Abc" a width above 0 at size 12. All four variants of every script font
// must load, and the CJK licence text must be in the store.
TEST(FontFiles, EveryFamilyVariantAndScriptFontIsInTheStoreAndParses) {
  Fonts f;
  for (const auto& family : FONT_MANIFEST) {
    const std::pair<FontVariant, bool> variants[] = {{FontVariant::Regular, family.regular},
                                                     {FontVariant::Bold, family.bold},
                                                     {FontVariant::Italic, family.italic},
                                                     {FontVariant::BoldItalic, family.bolditalic}};
    for (const auto& [variant, present] : variants) {
      const auto path = fontFilePath(family.key, variant, family.format);
      auto* font = f.fonts.load(path);
      EXPECT_EQ(font != nullptr, present) << path;
      if (font) {
        EXPECT_GT(inOneFont("Abc", *font).widthAt(12), 0) << path;
      }
    }
  }
  for (const auto& script : SCRIPT_FONTS) {
    for (const auto variant : {FontVariant::Regular, FontVariant::Bold, FontVariant::Italic, FontVariant::BoldItalic}) {
      const std::string path(scriptFontFile(script, variant));
      ASSERT_NE(f.fonts.load(path), nullptr) << path;
    }
  }
  EXPECT_TRUE(assets::embeddedStore().find("/fonts/LICENSES/fonts-noto-cjk.txt").has_value());
}

struct ChoiceCase {
  const char* name;
  std::string text;
  std::string family;
  FontWeight weight;
  FontStyle style;
  std::string file;
  std::string warning;  // empty: none
};

TEST(FamilyWidths, MeasuresInTheFamilyATextStyleNamesWithoutKerning) {
  const std::vector<std::pair<std::string, std::string>> families{
      {"sans-serif", "helvetica"}, {"serif", "timesnewroman"},        {"monospace", "courier"}, {"TimesNewRomanPSMT", "timesnewroman"},
      {"Lato-Bold", "lato"},       {"DejaVuSans-Bold", "dejavusans"}, {"ArialMT", "arial"},     {"Wingdings", "helvetica"}};
  // Generic names and PostScript-style names map to family keys; an unknown name such as Wingdings
  // measures as helvetica.
  for (const auto& [name, key] : families) EXPECT_EQ(fonts::measuringFamilyFor(name), key) << name;

  fonts::FamilyWidths widths(fontFilesFromStore(assets::embeddedStore()));
  // Liberation Sans has Helvetica's widths: T 611, o 556 thousandths; "To" is not kerned.
  EXPECT_NEAR(widths.measure("Helvetica", 10, "To").value_or(0), (611 + 556) / 100.0, 0.01);
  EXPECT_EQ(widths.measure("Helvetica", 10, ""), 0.0);
  // A character the family's file has no glyph for cannot be measured there.
  EXPECT_FALSE(widths.measure("Helvetica", 10, "日本").has_value());
  // With a reader built from {}, no family file can be read, so nothing can be measured.
  fonts::FamilyWidths withoutFiles({});
  EXPECT_FALSE(withoutFiles.measure("Helvetica", 10, "To").has_value());
}

TEST(GetFontForText, ChoosesScriptFontsFamilyFilesAndFallbacks) {
  // The family name is matched without regard to case, and generic serif and monospace map to
  // families. CJK text picks Japanese when any kana is present and Chinese otherwise. Greek in
  // courier goes to Arial, and Arabic italic and dejavusans bold italic use regular files. An
  // unknown family falls back to helvetica regular with one warning that names the family in lower
  // case.
  const ChoiceCase cases[] = {
      {"latin", "Hello", "timesnewroman", FontWeight::Normal, FontStyle::Normal, "/fonts/timesnewroman/regular.ttf", ""},
      {"upper case family", "Hello", "Courier", FontWeight::Bold, FontStyle::Normal, "/fonts/courier/bold.ttf", ""},
      {"generic serif", "Hello", "serif", FontWeight::Normal, FontStyle::Italic, "/fonts/timesnewroman/italic.ttf", ""},
      {"generic monospace", "Hello", "monospace", FontWeight::Normal, FontStyle::Normal, "/fonts/courier/regular.ttf", ""},
      {"otf family", "Hello", "gillsans", FontWeight::Bold, FontStyle::Italic, "/fonts/gillsans/bolditalic.otf", ""},
      {"ideographs without kana", "Price 价格", "helvetica", FontWeight::Normal, FontStyle::Normal, "/fonts/NotoSansSC-Regular.ttf", ""},
      {"one kana beats the ideographs", "価格 は", "helvetica", FontWeight::Normal, FontStyle::Normal, "/fonts/NotoSansJP-Regular.ttf", ""},
      {"hangul bold italic", "안녕", "helvetica", FontWeight::Bold, FontStyle::Italic, "/fonts/NotoSansKR-Bold.ttf", ""},
      {"arabic italic is regular", "مرحبا", "lato", FontWeight::Normal, FontStyle::Italic, "/fonts/NotoSansArabic-Regular.ttf", ""},
      {"greek in courier is arial", "Καλημέρα", "courier", FontWeight::Normal, FontStyle::Normal, "/fonts/ARIAL.TTF", ""},
      {"greek bold italic", "Ωμέγα", "courier", FontWeight::Bold, FontStyle::Italic, "/fonts/ARIALBI.TTF", ""},
      {"cyrillic stays in the family", "Привет", "georgia", FontWeight::Normal, FontStyle::Normal, "/fonts/georgia/regular.ttf", ""},
      {"dejavusans bold italic is regular, not bold", "Hi", "dejavusans", FontWeight::Bold, FontStyle::Italic,
       "/fonts/dejavusans/regular.ttf", ""},
      {"unknown family", "Hi", "Comic Sans", FontWeight::Bold, FontStyle::Normal, "/fonts/helvetica/regular.ttf",
       "No font found for comic sans bold, falling back to helvetica-regular"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps one case's warnings out of the next.
    Fonts f;
    auto& font = getFontForText(c.text, f.fonts, c.family, c.weight, c.style);
    EXPECT_EQ(font.path(), c.file) << c.name;
    if (c.warning.empty()) {
      EXPECT_TRUE(f.warnings.empty()) << c.name;
    } else {
      ASSERT_EQ(f.warnings.size(), 1U) << c.name;
      EXPECT_EQ(f.warnings[0], c.warning) << c.name;
    }
  }
}

TEST(GetFontForText, FallsBackToArialAndFailsWithoutIt) {
  {
    // When the Chinese script font cannot be read, the choice falls back to Arial with one
    // warning; only the start of the warning is fixed here.
    Fonts f(storeWithout({"/fonts/NotoSansSC-Regular.ttf"}));
    EXPECT_EQ(getFontForText("你好", f.fonts, "helvetica", FontWeight::Normal, FontStyle::Normal).path(), "/fonts/ARIAL.TTF");
    ASSERT_EQ(f.warnings.size(), 1U);
    EXPECT_TRUE(f.warnings[0].starts_with("Failed to load /fonts/NotoSansSC-Regular.ttf, using Noto Sans fallback:")) << f.warnings[0];
  }
  {
    // A file that is there but is no font is not embedded; Arial is.
    Fonts f([](std::string_view path) -> std::optional<std::vector<uint8_t>> {
      // Bytes that are not a font fail to load, so the text falls back to Arial with one warning.
      if (path == "/fonts/lato/regular.ttf") return std::vector<uint8_t>{'n', 'o', 'p', 'e'};
      return storeFonts()(path);
    });
    EXPECT_EQ(getFontForText("Hi", f.fonts, "lato", FontWeight::Normal, FontStyle::Normal).path(), "/fonts/ARIAL.TTF");
    EXPECT_EQ(f.warnings.size(), 1U);
  }
  {
    // When no path can be read, even the fallbacks fail and getFontForText throws.
    Fonts f([](std::string_view) { return std::optional<std::vector<uint8_t>>{}; });
    try {
      getFontForText("Hi", f.fonts, "helvetica", FontWeight::Normal, FontStyle::Normal);
      FAIL() << "expected a failure";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Unable to load any font");
    }
  }
}

// Joins the line texts with no separator, so comparing against the input shows which characters
// the split kept.
std::string joined(const std::vector<TextLine>& lines) {
  std::string all;
  for (const auto& line : lines) all += line.text;
  return all;
}

TEST(SplitTextIntoLines, WrapsBetweenWordsKeepsLongWordsWholeAndPreservesWhiteSpace) {
  Fonts f;
  auto& font = *f.fonts.load("/fonts/helvetica/regular.ttf");
  const double size = 12;
  const double word = inOneFont("alpha", font).widthAt(size);

  // The maximum width is 1.5 × the width of "alpha", so no two words fit on one line. Each line
  // keeps the blanks that follow its word, including both blanks after "beta", and its width
  // counts them.
  const auto lines = splitTextIntoLines("alpha beta  gamma", only(font), size, word * 1.5);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].text, "alpha ");
  EXPECT_EQ(lines[1].text, "beta  ");
  EXPECT_EQ(lines[2].text, "gamma");
  EXPECT_NEAR(lines[0].width, inOneFont("alpha ", font).widthAt(size), 1e-9);
  for (const auto& line : lines) EXPECT_LE(line.width, word * 1.5);

  const auto longWord = splitTextIntoLines("a extraordinarily b", only(font), size, word);
  // The long word stands alone; the blank after it does not fit and begins the next line.
  ASSERT_EQ(longWord.size(), 3U);
  EXPECT_EQ(longWord[0].text, "a ");
  EXPECT_EQ(longWord[1].text, "extraordinarily");
  EXPECT_EQ(longWord[2].text, " b");
  EXPECT_GT(longWord[1].width, word);

  // At width 1000, the text breaks only at newlines, which are dropped. A line of blanks keeps its
  // blanks and has a width, and two newlines in a row give an empty line. Four lines result:
  // "one", "   ", "", "two three".
  const auto breaks = splitTextIntoLines("one\n   \n\ntwo three", only(font), size, 1000);
  ASSERT_EQ(breaks.size(), 4U);
  EXPECT_EQ(breaks[1].text, "   ");
  EXPECT_GT(breaks[1].width, 0);
  EXPECT_EQ(breaks[2].text, "");
  EXPECT_EQ(joined(breaks), "one   two three");
}

TEST(EmbeddedFont, ShapesComplexScriptsAndKeepsLatinPlain) {
  Fonts f;
  auto& latin = *f.fonts.load("/fonts/helvetica/regular.ttf");
  const auto hello = inOneFont("Hello", latin);
  ASSERT_EQ(hello.runs.size(), 1U);
  // Plain Latin shapes one glyph per character.
  EXPECT_TRUE(hello.runs[0].shaped.plain);
  EXPECT_EQ(glyphCount(hello), 5U);
  // Lam and alef join into one glyph that stands for both characters.
  auto& arabic = *f.fonts.load("/fonts/NotoSansArabic-Regular.ttf");
  const auto lamAlef = inOneFont("لا", arabic);
  EXPECT_EQ(glyphCount(lamAlef), 1U);
  // The joined glyph still counts as plain, and the run is laid out right to left.
  EXPECT_TRUE(lamAlef.runs[0].shaped.plain);
  EXPECT_EQ(lamAlef.runs[0].direction, TextDirection::RightToLeft);
  // The vowel sign i is drawn before its consonant: one cluster of two glyphs, not readable alone.
  auto& devanagari = *f.fonts.load("/fonts/NotoSansDevanagari-Regular.ttf");
  const auto ki = inOneFont("कि", devanagari);
  EXPECT_EQ(glyphCount(ki), 2U);
  EXPECT_FALSE(ki.runs[0].shaped.plain);
  // Characters the one font lacks have no glyph.
  EXPECT_EQ(glyphCount(inOneFont("a你b", latin)), 2U);
  // The height at a size is ascender × size / unitsPerEm.
  EXPECT_NEAR(latin.heightAtSize(10), latin.ascender() * 10 / latin.unitsPerEm(), 1e-12);
}

// Decodes UTF-8 and takes the first code point; at() throws on empty text.
char32_t firstCodePoint(std::string_view utf8) { return util::decodeUtf8(utf8).at(0); }

// Each case picks a font for one character, but TextFonts is built from the whole text, so other
// characters can change the choice: kana elsewhere turns 価 Japanese. A character the family lacks
// tries the script fonts, then Arial, then DejaVu Sans; if no font has it, the family's own file
// is kept.
TEST(TextFonts, EachCharacterTakesItsScriptFontOrTheFirstFallbackThatHasIt) {
  const struct {
    const char* name;
    std::string family;
    std::string text;
    std::string character;
    std::string file;
  } cases[] = {
      {"latin stays in the family", "lato", "Hello مرحبا", "H", "/fonts/lato/regular.ttf"},
      {"arabic takes its script font", "lato", "Hello مرحبا", "م", "/fonts/NotoSansArabic-Regular.ttf"},
      {"hebrew", "helvetica", "Hi שלום", "ש", "/fonts/NotoSansHebrew-Regular.ttf"},
      {"devanagari", "helvetica", "नमस्ते Hello", "न", "/fonts/NotoSansDevanagari-Regular.ttf"},
      {"thai", "helvetica", "สวัสดี", "ส", "/fonts/NotoSansThai-Regular.ttf"},
      {"hangul", "helvetica", "안녕 你好", "안", "/fonts/NotoSansKR-Regular.ttf"},
      {"ideographs without kana are chinese", "helvetica", "Price 价格", "价", "/fonts/NotoSansSC-Regular.ttf"},
      {"ideographs with kana are japanese", "helvetica", "価格 です", "価", "/fonts/NotoSansJP-Regular.ttf"},
      {"greek is arial", "courier", "Hi Καλημέρα", "Κ", "/fonts/ARIAL.TTF"},
      {"cyrillic stays in the family", "georgia", "Привет", "П", "/fonts/georgia/regular.ttf"},
      {"a sign the family lacks: the script fonts first", "lato", "ok ✓", "✓", "/fonts/NotoSansJP-Regular.ttf"},
      {"then arial", "lato", "☺", "☺", "/fonts/ARIAL.TTF"},
      {"then dejavu sans", "lato", "♞", "♞", "/fonts/dejavusans/regular.ttf"},
      {"armenian only dejavu sans has", "helvetica", "Բարեւ", "Բ", "/fonts/dejavusans/regular.ttf"},
      {"a character no font has keeps the family's file", "lato", "Ꭰ", "Ꭰ", "/fonts/lato/regular.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fonts f;
    // A new fixture per case keeps warnings separate, and every case must finish without one.
    TextFonts textFonts(f.fonts, c.text, c.family, FontWeight::Normal, FontStyle::Normal);
    EXPECT_EQ(textFonts.fontFor(firstCodePoint(c.character)).path(), c.file);
    EXPECT_TRUE(f.warnings.empty());
  }
  // A missing script font is a warning once per text; its characters fall back to Arial.
  Fonts f(storeWithout({"/fonts/NotoSansHebrew-Regular.ttf"}));
  TextFonts textFonts(f.fonts, "שלום", "helvetica", FontWeight::Normal, FontStyle::Normal);
  EXPECT_EQ(textFonts.fontFor(firstCodePoint("ש")).path(), "/fonts/ARIAL.TTF");
  EXPECT_EQ(textFonts.fontFor(firstCodePoint("ל")).path(), "/fonts/ARIAL.TTF");
  ASSERT_EQ(f.warnings.size(), 1U);
  EXPECT_EQ(f.warnings[0], "Failed to load /fonts/NotoSansHebrew-Regular.ttf, using Noto Sans fallback: the file is missing");
}

// The expected runs are listed in visual order, left to right. Right-to-left runs after Latin
// appear in reverse, so Hebrew, which comes last in the text, sits left of Arabic. A line that
// starts right to left puts its Latin on the left. Digits the Hebrew font lacks form their own
// helvetica run.
TEST(TextLayout, RunsFollowTheFontsAndComeInVisualOrder) {
  using enum TextDirection;
  const std::string helvetica = "/fonts/helvetica/regular.ttf";
  const std::string arabic = "/fonts/NotoSansArabic-Regular.ttf";
  const std::string hebrew = "/fonts/NotoSansHebrew-Regular.ttf";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, TextDirection>> runs;  // left to right
  } cases[] = {
      {"latin only", "Hello, world", {{helvetica, LeftToRight}}},
      {"a right-to-left sequence after latin reads from the right",
       "Hello مرحبا שלום",
       {{helvetica, LeftToRight}, {hebrew, RightToLeft}, {arabic, RightToLeft}}},
      {"a line that starts right to left puts its latin on the left", "مرحبا Hello", {{helvetica, LeftToRight}, {arabic, RightToLeft}}},
      {"digits the script font lacks", "אבג 123", {{helvetica, LeftToRight}, {hebrew, RightToLeft}}},
      {"latin inside devanagari", "नमस्ते Hello", {{"/fonts/NotoSansDevanagari-Regular.ttf", LeftToRight}, {helvetica, LeftToRight}}},
      {"punctuation stays with the ideographs", "Hi 你好!", {{helvetica, LeftToRight}, {"/fonts/NotoSansSC-Regular.ttf", LeftToRight}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fonts f;
    TextFonts textFonts(f.fonts, c.text, "helvetica", FontWeight::Normal, FontStyle::Normal);
    // Each character's font comes from TextFonts, so runs split wherever the chosen font changes.
    const auto line = layOutLine(c.text, [&textFonts](char32_t ch) -> EmbeddedFont& { return textFonts.fontFor(ch); });
    std::vector<std::pair<std::string, TextDirection>> runs;
    for (const auto& run : line.runs) runs.emplace_back(run.font->path(), run.direction);
    EXPECT_EQ(runs, c.runs);
    // Every character is in a cluster with a real glyph (none is .notdef, none is dropped).
    std::size_t characters = 0;
    for (const auto& run : line.runs) {
      for (const auto& [glyph, text] : run.shaped.clusters) {
        EXPECT_NE(glyph, 0U) << run.font->path();
        characters += text.size();
      }
    }
    EXPECT_EQ(characters, line.text.size());
  }
}

}  // namespace
}  // namespace corvex::exporting
