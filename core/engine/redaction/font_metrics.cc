/*
 * Derives a font's glyph widths, in thousandths of the font size, and its ascent and descent from
 * a PDF font dictionary, for laying out glyphs during redaction. resolveFontMetrics chooses by
 * /Subtype. Type0 fonts qualify only with Identity-H encoding and use the descendant's /W and /DW.
 * Type3 fonts are scaled by /FontMatrix, simple fonts read /Widths, and standard fonts without
 * /Widths map codes through their encoding to built-in metrics. FontMetricsCache resolves each
 * font once and hands out pointers that stay valid as more fonts are added.
 */
#include "core/engine/redaction/font_metrics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine/font_codecs/simple_encodings.h"
#include "core/engine/redaction/standard_font_metrics.h"

namespace corvex::engine::redaction {

namespace {

// Used when a descriptor is missing or gives a value outside the accepted range.
constexpr double DEFAULT_ASCENT = 900;
constexpr double DEFAULT_DESCENT = -250;
// Caps a "first last w" range at 65536 CIDs, so one entry cannot flood the map.
constexpr uint32_t MAX_CID_RANGE = 65535;

// Rejects NaN and infinities, so no non-finite number enters the metrics.
std::optional<double> numberOf(QPDFObjectHandle object) {
  double value = 0;
  if (object.getValueAsNumber(value) && std::isfinite(value)) return value;
  return std::nullopt;
}

std::optional<std::string> nameOf(QPDFObjectHandle object) {
  if (object.isName()) return object.getName();
  return std::nullopt;
}

// Ascent and descent of a font descriptor, each replaced by its default when out of range.
void applyDescriptorVerticalMetrics(QPDFObjectHandle descriptor, FontMetrics& metrics) {
  metrics.ascent = DEFAULT_ASCENT;
  metrics.descent = DEFAULT_DESCENT;
  if (!descriptor.isDictionary()) return;
  // Ascent must lie in 500–1500 and descent in −600–0; for example, /Ascent 2000 keeps 900 and
  // /Descent 100 keeps −250.
  if (auto ascent = numberOf(descriptor.getKey("/Ascent")); ascent && *ascent >= 500 && *ascent <= 1500) metrics.ascent = *ascent;
  if (auto descent = numberOf(descriptor.getKey("/Descent")); descent && *descent >= -600 && *descent <= 0) metrics.descent = *descent;
}

// A W array: "first [w1 w2 …]" or "first last w" entries; nothing when it holds anything else.
std::optional<std::unordered_map<uint32_t, double>> parseCidWidths(QPDFObjectHandle w) {
  std::unordered_map<uint32_t, double> widths;
  // A missing /W gives an empty map, so every width comes from /DW.
  if (w.isNull()) return widths;
  if (!w.isArray()) return std::nullopt;
  std::vector<QPDFObjectHandle> items = w.getArrayAsVector();
  size_t i = 0;
  while (i < items.size()) {
    auto first = numberOf(items[i]);
    // A negative or non-numeric start rejects the whole array, not just the entry.
    if (!first || *first < 0) return std::nullopt;
    if (i + 1 >= items.size()) return std::nullopt;
    if (items[i + 1].isArray()) {
      // Widths go to consecutive CIDs: "10 [500 600]" gives CID 10 width 500 and CID 11 width 600.
      uint32_t cid = static_cast<uint32_t>(*first);
      for (QPDFObjectHandle item : items[i + 1].getArrayAsVector()) {
        auto width = numberOf(item);
        if (!width) return std::nullopt;
        widths[cid++] = *width;
      }
      i += 2;
      continue;
    }
    auto last = numberOf(items[i + 1]);
    if (!last || i + 2 >= items.size()) return std::nullopt;
    auto width = numberOf(items[i + 2]);
    if (!width || *last < *first || *last - *first > MAX_CID_RANGE) return std::nullopt;
    // "20 22 400" sets CIDs 20, 21 and 22 to 400.
    for (auto cid = static_cast<uint32_t>(*first); cid <= static_cast<uint32_t>(*last); ++cid) widths[cid] = *width;
    i += 3;
  }
  return widths;
}

std::optional<FontMetrics> identityHMetrics(QPDFObjectHandle font) {
  // With Identity-H each two-byte code is its CID, so the descendant's widths can be indexed by
  // code. /DW falls back to 1000, the PDF default.
  if (nameOf(font.getKey("/Encoding")) != "/Identity-H") return std::nullopt;
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() < 1) return std::nullopt;
  QPDFObjectHandle descendant = descendants.getArrayItem(0);
  if (!descendant.isDictionary()) return std::nullopt;
  auto widths = parseCidWidths(descendant.getKey("/W"));
  if (!widths) return std::nullopt;
  FontMetrics metrics;
  metrics.bytesPerCode = 2;
  metrics.widths = std::move(*widths);
  metrics.defaultWidth = numberOf(descendant.getKey("/DW")).value_or(1000);
  applyDescriptorVerticalMetrics(descendant.getKey("/FontDescriptor"), metrics);
  return metrics;
}

std::optional<FontMetrics> type3Metrics(QPDFObjectHandle font) {
  QPDFObjectHandle fontMatrix = font.getKey("/FontMatrix");
  if (!fontMatrix.isArray() || fontMatrix.getArrayNItems() != 6) return std::nullopt;
  std::vector<double> matrix;
  for (QPDFObjectHandle item : fontMatrix.getArrayAsVector()) {
    auto value = numberOf(item);
    if (!value) return std::nullopt;
    matrix.push_back(*value);
  }
  // Only a FontMatrix without skew or rotation is accepted, since widths use the horizontal factor
  // alone and heights the vertical one.
  if (std::abs(matrix[1]) > 1e-9 || std::abs(matrix[2]) > 1e-9) return std::nullopt;
  QPDFObjectHandle widthArray = font.getKey("/Widths");
  if (!widthArray.isArray()) return std::nullopt;
  FontMetrics metrics;
  metrics.defaultWidth = 0;
  auto firstChar = static_cast<int64_t>(numberOf(font.getKey("/FirstChar")).value_or(0));
  int64_t index = 0;
  for (QPDFObjectHandle item : widthArray.getArrayAsVector()) {
    int64_t code = firstChar + index++;
    if (code < 0 || code > 255) continue;
    // Converts glyph-space widths to thousandths: width 500 under the usual 0.001 scale stays 500.
    // A non-numeric entry counts as 0, and codes outside 0–255 are skipped.
    metrics.widths[static_cast<uint32_t>(code)] = numberOf(item).value_or(0) * matrix[0] * 1000;
  }
  QPDFObjectHandle bbox = font.getKey("/FontBBox");
  std::optional<double> bottom, top;
  if (bbox.isArray() && bbox.getArrayNItems() == 4) {
    bottom = numberOf(bbox.getArrayItem(1));
    top = numberOf(bbox.getArrayItem(3));
  }
  // Without a readable /FontBBox, ascent and descent stay as FontMetrics initialises them.
  if (bottom && top) {
    double a = *bottom * matrix[3] * 1000;
    double b = *top * matrix[3] * 1000;
    // A negative vertical scale flips the box, which is why max and min pick the top and bottom.
    metrics.ascent = std::max(a, b);
    metrics.descent = std::min(a, b);
    if (metrics.ascent <= 0 || metrics.ascent > 3000) metrics.ascent = DEFAULT_ASCENT;
    if (metrics.descent > 0 || metrics.descent < -3000) metrics.descent = DEFAULT_DESCENT;
  }
  return metrics;
}

std::optional<FontMetrics> simpleFontMetricsFromWidths(QPDFObjectHandle font) {
  FontMetrics metrics;
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  // Codes absent from /Widths fall back to /MissingWidth, or to 0 without it.
  metrics.defaultWidth = descriptor.isDictionary() ? numberOf(descriptor.getKey("/MissingWidth")).value_or(0) : 0;
  auto firstChar = static_cast<int64_t>(numberOf(font.getKey("/FirstChar")).value_or(0));
  int64_t index = 0;
  for (QPDFObjectHandle item : font.getKey("/Widths").getArrayAsVector()) {
    int64_t code = firstChar + index++;
    auto width = numberOf(item);
    // A non-numeric entry leaves its code unset, so that code takes the default width.
    if (code >= 0 && code <= 255 && width) metrics.widths[static_cast<uint32_t>(code)] = *width;
  }
  applyDescriptorVerticalMetrics(descriptor, metrics);
  return metrics;
}

// Glyph names by code for a standard font without Widths.
std::array<std::string, 256> standardFontGlyphNames(const StandardFontMetrics& standard, QPDFObjectHandle encoding) {
  std::optional<std::string> baseEncoding = nameOf(encoding);
  QPDFObjectHandle differences;
  if (encoding.isDictionary()) {
    baseEncoding = nameOf(encoding.getKey("/BaseEncoding"));
    differences = encoding.getKey("/Differences");
  }
  std::array<std::string, 256> names;
  // Symbol and ZapfDingbats keep their built-in encoding unless an encoding name or /BaseEncoding
  // is given.
  bool ownEncoding = standard.name == "Symbol" || standard.name == "ZapfDingbats";
  if (ownEncoding && !baseEncoding) {
    for (const StandardCodeName& entry : standard.builtInEncoding) names[entry.code] = entry.name;
  } else if (baseEncoding == "/WinAnsiEncoding") {
    for (size_t code = 0; code < 256; ++code) names[code] = WIN_ANSI_GLYPH_NAMES[code];
  } else {
    // Otherwise only codes 32–126 are named from WinAnsi. Unless the base is MacRoman, 39 and 96
    // become quoteright and quoteleft, as in the standard encoding.
    for (size_t code = 32; code <= 126; ++code) names[code] = WIN_ANSI_GLYPH_NAMES[code];
    if (baseEncoding != "/MacRomanEncoding") {
      names[39] = "quoteright";
      names[96] = "quoteleft";
    }
  }
  // A number sets the next code, and each following name fills it and advances; for example, [65
  // /a /b] names code 65 "a" and code 66 "b", with the slash stripped.
  if (differences.isArray()) {
    int64_t code = 0;
    for (QPDFObjectHandle item : differences.getArrayAsVector()) {
      if (auto number = numberOf(item)) {
        code = static_cast<int64_t>(*number);
      } else if (item.isName()) {
        if (code >= 0 && code <= 255) names[static_cast<size_t>(code)] = item.getName().substr(1);
        ++code;
      }
    }
  }
  return names;
}

std::optional<FontMetrics> standardFontMetricsFor(QPDFObjectHandle font) {
  std::optional<std::string> baseFont = nameOf(font.getKey("/BaseFont"));
  if (!baseFont) return std::nullopt;
  // Drops the leading slash of the /BaseFont name before the lookup.
  const StandardFontMetrics* standard = findStandardFont(std::string_view(*baseFont).substr(1));
  if (!standard) return std::nullopt;
  FontMetrics metrics;
  std::array<std::string, 256> names = standardFontGlyphNames(*standard, font.getKey("/Encoding"));
  for (size_t code = 0; code < 256; ++code) {
    if (names[code].empty()) continue;
    if (auto width = standardGlyphWidth(*standard, names[code])) metrics.widths[static_cast<uint32_t>(code)] = *width;
  }
  // Clamped to the same ranges applyDescriptorVerticalMetrics accepts.
  metrics.ascent = std::clamp(standard->ascender, 500.0, 1500.0);
  metrics.descent = std::clamp(standard->descender, -600.0, 0.0);
  return metrics;
}

}  // namespace

std::optional<double> FontMetrics::widthOf(uint32_t code) const {
  // Codes missing from the map get defaultWidth.
  if (auto found = widths.find(code); found != widths.end()) return found->second;
  return defaultWidth;
}

std::optional<FontMetrics> resolveFontMetrics(QPDFObjectHandle font) {
  if (!font.isDictionary()) return std::nullopt;
  std::optional<std::string> subtype = nameOf(font.getKey("/Subtype"));
  // Other subtypes, and Type1 or TrueType fonts that fail both routes, get no metrics.
  if (subtype == "/Type0") return identityHMetrics(font);
  if (subtype == "/Type3") return type3Metrics(font);
  if (subtype == "/Type1" || subtype == "/MMType1" || subtype == "/TrueType") {
    if (font.getKey("/Widths").isArray()) return simpleFontMetricsFromWidths(font);
    return standardFontMetricsFor(font);
  }
  return std::nullopt;
}

// Failed resolutions are cached too, so a font without metrics is not resolved again. Each result
// sits in its own heap allocation, so earlier pointers survive growth of the map or vector.
// Indirect fonts are keyed by object number; direct ones are found by a linear scan on handle
// identity.
const FontMetrics* FontMetricsCache::metricsOf(QPDFObjectHandle font) {
  std::optional<FontMetrics>* slot = nullptr;
  if (font.isIndirect()) {
    auto& entry = indirect_[font.getObjGen()];
    if (!entry) entry = std::make_unique<std::optional<FontMetrics>>(resolveFontMetrics(font));
    slot = entry.get();
  } else {
    for (auto& [known, metrics] : direct_) {
      if (known.isSameObjectAs(font)) slot = metrics.get();
    }
    if (!slot) {
      direct_.emplace_back(font, std::make_unique<std::optional<FontMetrics>>(resolveFontMetrics(font)));
      slot = direct_.back().second.get();
    }
  }
  return slot->has_value() ? &**slot : nullptr;
}

}  // namespace corvex::engine::redaction
