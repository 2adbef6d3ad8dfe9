#pragma once

// The fonts of one export document: each font file is read, parsed and embedded once per document
// (a Type0 font with Identity-H encoding over a CID font), however many text boxes and cells use
// it. Runs of text are shaped with HarfBuzz (Arabic joining, Devanagari and Thai clusters,
// right-to-left runs; text_layout.h cuts lines into runs); the glyphs every use shows are
// collected and written as one subset when the document is finished, with their widths and a
// ToUnicode map, so that readers extract the text as written.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/element_records.h"
#include "core/fonts/font_manifest.h"

namespace corvex::exporting {

// The font list lives with the fonts; the export names its parts as its own.
using fonts::CodeRange;
using fonts::FALLBACK_FONT;
using fonts::familyKey;
using fonts::findFontFamily;
using fonts::FONT_MANIFEST;
using fonts::FontFamily;
using fonts::fontFilePath;
using fonts::FontFileReader;
using fonts::fontFilesFromStore;
using fonts::FontVariant;
using fonts::SCRIPT_FONTS;
using fonts::ScriptFont;
using fonts::scriptFontFile;
using fonts::scriptFontFor;
using fonts::variantName;

// One glyph of a shaped run in visual order (left to right), in font units.
struct ShapedGlyph {
  uint32_t glyph = 0;
  int32_t advance = 0;  // shaped advance (kerning and marks included)
  int32_t xOffset = 0;
  int32_t yOffset = 0;
};

enum class TextDirection { LeftToRight, RightToLeft };

// Characters of one font, script and direction shaped by HarfBuzz.
struct ShapedRun {
  std::vector<ShapedGlyph> glyphs{};  // characters the font lacks have none
  int64_t width = 0;                  // font units
  // Each cluster's first glyph and the characters it stands for, in the order readers take the
  // glyphs back (reversed in a right-to-left run, so a ligature's characters are stored reversed).
  std::vector<std::pair<uint32_t, std::u32string>> clusters{};
  // Every glyph stands alone for its own characters, so the glyphs' ToUnicode entries extract the
  // text exactly; otherwise (several glyphs for one cluster, reordered marks) the shown line
  // carries its text as written (ActualText).
  bool plain = true;
};

// The two-byte code a glyph is shown with (Identity-H: the glyph id), as four hex digits.
std::string glyphCode(uint32_t glyph);

class EmbeddedFont {
 public:
  // Parses the font file; throws corvex::Error when it is not a usable font.
  EmbeddedFont(QPDF& pdf, std::string path, std::vector<uint8_t> bytes);
  ~EmbeddedFont();
  EmbeddedFont(const EmbeddedFont&) = delete;
  EmbeddedFont& operator=(const EmbeddedFont&) = delete;

  const std::string& path() const;
  double unitsPerEm() const;
  // The ascent and descent the text layout of the editor places lines with (OS/2 typographic
  // metrics when the font asks for them, else hhea), in font units, both positive.
  double ascender() const;
  double descender() const;
  // The font's height at `size` without its descender: ascent × size ÷ units per em.
  double heightAtSize(double size) const;

  // Whether the font has a glyph for the character.
  bool covers(char32_t c) const;
  // Shapes line[start, end) as one run of `script` (HarfBuzz's script value) and direction, the
  // rest of the line serving as context (Arabic joins across a run's edge); clusters index `line`.
  ShapedRun shapeRun(std::u32string_view line, std::size_t start, std::size_t end, TextDirection direction, uint32_t script) const;
  // The glyph's advance as the font's widths (/W) give it, in font units.
  int32_t naturalAdvance(uint32_t glyph) const;
  // Marks the run's glyphs for the subset and maps each cluster's first glyph to its characters;
  // false when a glyph already stands for other characters (the line then needs ActualText).
  bool record(const ShapedRun& run);

  // The Type0 font dictionary (indirect); its contents are written by writeSubset().
  QPDFObjectHandle object();
  // Writes the subset of the glyphs shown so far, the widths and the ToUnicode map (the whole
  // font, returning false, when the subsetter refuses it). Nothing happens when the font was never
  // shown.
  bool writeSubset();
  // Embedded as OpenType with CFF outlines (FontFile3 /OpenType, a PDF 1.6 feature).
  bool embedsOpenType() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fonts of one export document, by store path.
class DocumentFonts {
 public:
  // `warnings` receives the fallbacks taken (the export's warnings).
  DocumentFonts(QPDF& pdf, FontFileReader reader, std::vector<std::string>& warnings);
  ~DocumentFonts();
  DocumentFonts(const DocumentFonts&) = delete;
  DocumentFonts& operator=(const DocumentFonts&) = delete;

  // The font of a store path, read and parsed on first use; null when the store has no such file.
  // Throws corvex::Error when the file is there but is not a usable font.
  EmbeddedFont* load(const std::string& path);
  void warn(std::string warning);
  // Writes the subsets of every font shown; call once, after the last drawing.
  void finish();
  // The PDF version the embedded fonts need ("1.6" for OpenType font files), or "".
  std::string minimumPdfVersion() const;

 private:
  QPDF* pdf_;
  FontFileReader reader_;
  std::vector<std::string>* warnings_;
  std::map<std::string, std::unique_ptr<EmbeddedFont>> loaded_{};
  std::set<std::string> missing_{};
};

}  // namespace corvex::exporting
