/*
 * Resolves a BaseFont name to one of the generated standard-font tables and looks up glyph data in
 * it. The name first loses a subset prefix of six capitals, then passes through a small alias
 * table, then must match a table name exactly. Width and encoding lookups binary-search tables
 * that must stay sorted by name and by code.
 */
#include "core/engine/redaction/standard_font_metrics.h"

#include <algorithm>
#include <string>

namespace corvex::engine::redaction {

namespace {

struct FontAlias {
  std::string_view alias;
  std::string_view standardName;
};

// Aliases match only exactly after prefix removal, so a name not listed here, such as
// "Arial-Bold", finds no font.
constexpr std::array<FontAlias, 8> FONT_ALIASES = {{
    {"Arial", "Helvetica"},
    {"ArialMT", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"CourierNew", "Courier"},
    {"CourierNewPSMT", "Courier"},
}};

std::string_view withoutSubsetPrefix(std::string_view baseFont) {
  // Only six uppercase ASCII letters followed by '+' count as a prefix, and something must follow
  // it: "ABCDEF+Arial" becomes "Arial", while "abcdef+Arial" and a bare "ABCDEF+" stay unchanged.
  if (baseFont.size() > 7 && baseFont[6] == '+' &&
      std::all_of(baseFont.begin(), baseFont.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return baseFont.substr(7);
  }
  return baseFont;
}

}  // namespace

const StandardFontMetrics* findStandardFont(std::string_view baseFont) {
  std::string_view name = withoutSubsetPrefix(baseFont);
  for (const FontAlias& alias : FONT_ALIASES) {
    if (alias.alias == name) {
      name = alias.standardName;
      break;
    }
  }
  for (const StandardFontMetrics& font : detail::STANDARD_FONTS) {
    if (font.name == name) return &font;
  }
  return nullptr;
}

std::optional<double> standardGlyphWidth(const StandardFontMetrics& font, std::string_view glyphName) {
  // lower_bound relies on widths being sorted by name; the equality check rejects the neighbour it
  // lands on when the name is absent.
  auto found = std::lower_bound(font.widths.begin(), font.widths.end(), glyphName,
                                [](const StandardGlyphWidth& entry, std::string_view name) { return entry.name < name; });
  if (found == font.widths.end() || found->name != glyphName) return std::nullopt;
  return found->width;
}

std::optional<std::string_view> builtInGlyphName(const StandardFontMetrics& font, uint8_t code) {
  auto found = std::lower_bound(font.builtInEncoding.begin(), font.builtInEncoding.end(), code,
                                [](const StandardCodeName& entry, uint8_t value) { return entry.code < value; });
  if (found == font.builtInEncoding.end() || found->code != code) return std::nullopt;
  return found->name;
}

}  // namespace corvex::engine::redaction
