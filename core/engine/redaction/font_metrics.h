#pragma once

// Glyph metrics of the fonts a page shows text with: how many bytes a code takes, each code's
// advance width, and the font's ascent and descent, so each glyph's box on the page is known.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvex::engine::redaction {

struct FontMetrics {
  int bytesPerCode = 1;
  // Glyph-space widths in thousandths of an em, by code; codes missing here use defaultWidth.
  std::unordered_map<uint32_t, double> widths;
  std::optional<double> defaultWidth;
  double ascent = 900;  // thousandths of an em
  double descent = -250;

  std::optional<double> widthOf(uint32_t code) const;
};

// Metrics of a font dictionary, or nothing when they cannot be known (unsupported font type,
// composite font other than Identity-H, a simple font without widths that is not a standard font).
std::optional<FontMetrics> resolveFontMetrics(QPDFObjectHandle font);

// Metrics resolved once per font dictionary during one walk.
class FontMetricsCache {
 public:
  // nullptr when the font has no metrics.
  const FontMetrics* metricsOf(QPDFObjectHandle font);

 private:
  std::map<QPDFObjGen, std::unique_ptr<std::optional<FontMetrics>>> indirect_;
  std::vector<std::pair<QPDFObjectHandle, std::unique_ptr<std::optional<FontMetrics>>>> direct_;
};

}  // namespace corvex::engine::redaction
