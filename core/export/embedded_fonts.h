#pragma once

// The fonts of one export document: each font file is read, parsed and embedded once per document
// (a Type0 font with Identity-H encoding over a CID font), however many text boxes and cells use
// it. Text is shaped with HarfBuzz (Arabic joining, Devanagari and Thai clusters, right-to-left
// runs); the glyphs every use shows are collected and written as one subset when the document is
// finished, with their widths and a ToUnicode map, so that readers extract the text as written.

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

// One glyph of shaped text in visual order (left to right), in font units.
struct ShapedGlyph {
  uint32_t glyph = 0;
  int32_t advance = 0;  // shaped advance (kerning and marks included)
  int32_t xOffset = 0;
  int32_t yOffset = 0;
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs{};
  int64_t width = 0;  // font units
  // Every glyph stands alone for its own characters in reading order, so the glyphs' ToUnicode
  // entries extract the text exactly; otherwise (ligatures of several characters, reordered marks,
  // right-to-left runs) the shown text carries the text as written (ActualText).
  bool plain = true;
};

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

  // Shapes one line of text (no line feeds) without recording anything.
  ShapedText shape(std::string_view text) const;
  double widthOfTextAtSize(std::string_view text, double size) const;

  // Operators that show one line at `size` with the text matrix `matrix` (a b c d e f): BT … ET,
  // inside an ActualText span when the glyphs alone would not extract as written. Records the
  // glyphs for the subset. `fontResource` is the font's name in the page's resources.
  std::string showText(std::string_view text, double size, const std::array<double, 6>& matrix, std::string_view fontResource);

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

// The font a text is embedded in: a script font when the text holds a character of one of the
// scripts (first in table order), else the family's file for the variant with the fallbacks to
// the family's regular file, helvetica and /fonts/ARIAL.TTF; each fallback taken is a warning.
// Throws corvex::Error "Unable to load any font" when not even /fonts/ARIAL.TTF can be used.
EmbeddedFont& getFontForText(std::string_view text, DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style);

// The family's own file for the variant (the face the editor displays text in, whose metrics
// place the lines), with the same fallbacks as getFontForText but without warnings.
EmbeddedFont& displayFontFor(DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style);

FontVariant fontVariant(FontWeight weight, FontStyle style);

struct TextLine {
  std::string text{};
  double width = 0;  // at the size it was wrapped with, in points
};

// Wraps text at line feeds and then between runs of white space and non-white space, so that each
// line is at most `maxWidth` wide (a single run wider than that stays whole on its own line).
// White space is kept as it is.
std::vector<TextLine> splitTextIntoLines(std::string_view text, const EmbeddedFont& font, double size, double maxWidth);

}  // namespace corvex::exporting
