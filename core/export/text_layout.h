#pragma once

// Lines of text laid out in runs: each line is cut into runs of one font, script and direction,
// each run shaped in its own font, and the runs placed one after another in visual order. The
// same layout measures a line (wrapping, underlines, rotation centres) and shows it, so the
// measured width is the drawn width.
//
// Fonts: each character takes the font `fontFor` gives (text_fonts.h); spaces, digits,
// punctuation and marks stay in the run around them while its font has them.
// Order: a simplified bidirectional pass. The line's direction is that of its first strong
// character (left to right when it has none); right-to-left letters are at level 1, left-to-right
// letters at the line's level (0, or 2 in a right-to-left line), numbers at 2 after right-to-left
// text, neutrals between two characters of one direction take it and otherwise the line's;
// sequences of runs at or above each level are reversed, highest first.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/drawing_operators.h"
#include "core/export/embedded_fonts.h"

namespace corvex::exporting {

// The font for one character of the text being laid out.
using FontForCharacter = std::function<EmbeddedFont&(char32_t)>;
// A font's name in the page's resources.
using FontResourceName = std::function<std::string(EmbeddedFont&)>;

struct FontRun {
  EmbeddedFont* font = nullptr;
  TextDirection direction = TextDirection::LeftToRight;
  std::size_t start = 0;  // the run's characters in the line's text
  std::size_t end = 0;
  ShapedRun shaped{};
};

struct LaidOutLine {
  std::u32string text{};        // as written, without carriage returns
  std::vector<FontRun> runs{};  // in visual order, left to right

  // The advance of all runs at `size`, in points.
  double widthAt(double size) const;
};

// Lays one line (no line feeds) out.
LaidOutLine layOutLine(std::string_view line, const FontForCharacter& fontFor);

// Operators that show the line at `size` from the text matrix `matrix`: BT … ET, switching fonts
// between runs, kerning through TJ adjustments and marks through text rise. A left-to-right run
// whose glyphs alone would not extract as written (several glyphs for one cluster, a glyph already
// standing for other text) is wrapped in a marked-content span with the run's text as ActualText.
// Records the glyphs for the subsets. Empty for a line without glyphs.
std::string showLine(const LaidOutLine& line, double size, const Matrix& matrix, const FontResourceName& resourceOf);

struct TextLine {
  std::string text{};
  double width = 0;  // at the size it was wrapped with, in points
};

// Wraps text at line feeds and then between runs of white space and non-white space, so that each
// line is at most `maxWidth` wide (a single run wider than that stays whole on its own line),
// measuring each line as it is laid out. White space is kept as it is.
std::vector<TextLine> splitTextIntoLines(std::string_view text, const FontForCharacter& fontFor, double size, double maxWidth);

}  // namespace corvex::exporting
