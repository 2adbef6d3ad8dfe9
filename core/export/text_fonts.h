#pragma once

// Which embedded font writes which character of a text box or table cell. Each character takes
// the font of its script (the script fonts of the font list: Arabic, Hebrew, Devanagari, Thai,
// Japanese, Chinese, Korean, Greek), every other character the family's file; a character that
// file lacks tries the family's file, then each script font, then /fonts/ARIAL.TTF (Liberation
// Sans) and DejaVu Sans, so mixed text keeps every character that any of them can write.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/element_records.h"
#include "core/export/embedded_fonts.h"

namespace corvex::exporting {

FontVariant fontVariant(FontWeight weight, FontStyle style);

// Whether a character is drawn at all (not a control or format character, nor unassigned or
// private): only these look for a font that has them.
bool needsGlyph(char32_t c);

// The fonts of one text. Files are loaded on first need; each fallback taken is a warning once.
class TextFonts {
 public:
  TextFonts(DocumentFonts& fonts, std::string_view text, std::string_view family, FontWeight weight, FontStyle style);

  // The font getFontForText chooses for the whole text (its first listed script's font, else the
  // family's file).
  EmbeddedFont& primary();
  // The font for one character of the text (see above). Throws corvex::Error "Unable to load any
  // font" when not even /fonts/ARIAL.TTF can be used.
  EmbeddedFont& fontFor(char32_t c);

 private:
  EmbeddedFont& familyFont();
  EmbeddedFont& scriptFont(const ScriptFont& script);
  // The font of a path when it loads; no warning when it does not.
  EmbeddedFont* quietly(const std::string& path);
  EmbeddedFont* fallbackFor(char32_t c);

  DocumentFonts* fonts_;
  std::string family_;
  FontVariant variant_;
  const ScriptFont* firstScript_;
  std::vector<const ScriptFont*> present_;
  EmbeddedFont* familyFont_ = nullptr;
  std::map<const ScriptFont*, EmbeddedFont*> scriptFonts_{};
  std::map<char32_t, EmbeddedFont*> chosen_{};
};

// The font a text is embedded in when one font writes it all: a script font when the text holds a
// character of one of the scripts (first in table order), else the family's file for the variant
// with the fallbacks to the family's regular file, helvetica and /fonts/ARIAL.TTF; each fallback
// taken is a warning. Throws corvex::Error "Unable to load any font" when not even
// /fonts/ARIAL.TTF can be used.
EmbeddedFont& getFontForText(std::string_view text, DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style);

// The family's own file for the variant (the face the editor displays text in, whose metrics
// place the lines), with the same fallbacks as getFontForText but without warnings.
EmbeddedFont& displayFontFor(DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style);

}  // namespace corvex::exporting
