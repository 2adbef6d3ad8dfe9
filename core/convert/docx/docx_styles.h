#pragma once

// What the Word export guesses from font names and colours: the family written for a run, bold
// and italic, and the highlight colour name Word offers for an annotation's colour.

#include <string>
#include <string_view>

namespace corvex::convert::docx {

inline constexpr const char* DEFAULT_FONT = "Calibri";

// The family a run is written in for a font name ("ABCDEF+TimesNewRomanPS-BoldMT" → "Times New
// Roman", "sans-serif" → "sans"); "unknown" or no name gives DEFAULT_FONT.
std::string fontFamilyFor(std::string_view fontName);

// The name without its subset prefix (everything up to and including the last "+").
std::string_view withoutSubsetPrefix(std::string_view fontName);

struct FontWeightStyle {
  bool bold = false;
  bool italic = false;
};

// Guessed from the name (subset prefix dropped, case ignored): bold for "bold", "bd" or "demi",
// italic for "italic", "it" or "oblique".
FontWeightStyle weightAndStyleOf(std::string_view fontName);

// Word's highlight colour name nearest to "rgb(r, g, b)" or a six-digit hexadecimal colour;
// "yellow" for any other form.
std::string highlightNameFor(std::string_view color);

}  // namespace corvex::convert::docx
