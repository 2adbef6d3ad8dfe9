#pragma once

// Metrics of the 14 standard fonts, which a PDF may name without giving widths: advance widths
// by glyph name, each font's built-in encoding, its ascender and descender. The tables are
// generated at build time from AFM files of metric-compatible fonts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvex::engine::redaction {

struct StandardGlyphWidth {
  std::string_view name;
  double width = 0;  // thousandths of an em
};

struct StandardCodeName {
  uint8_t code = 0;
  std::string_view name;
};

struct StandardFontMetrics {
  std::string_view name;  // "Helvetica", "Times-Bold", "Symbol", …
  double ascender = 0;    // thousandths of an em
  double descender = 0;
  std::span<const StandardGlyphWidth> widths;         // sorted by name
  std::span<const StandardCodeName> builtInEncoding;  // sorted by code
};

// The standard font a BaseFont names, directly or through a common alias (Arial, ArialMT,
// TimesNewRoman, CourierNew, …), after removing a subset prefix ("ABCDEF+"); nullptr otherwise.
const StandardFontMetrics* findStandardFont(std::string_view baseFont);

std::optional<double> standardGlyphWidth(const StandardFontMetrics& font, std::string_view glyphName);
std::optional<std::string_view> builtInGlyphName(const StandardFontMetrics& font, uint8_t code);

namespace detail {
// Generated: Helvetica, Times and Courier families, Symbol and ZapfDingbats.
extern const std::array<StandardFontMetrics, 14> STANDARD_FONTS;
}  // namespace detail

}  // namespace corvex::engine::redaction
