// Text helpers and the same-line test shared by every stage of a run.

#include <algorithm>
#include <cmath>

#include "core/engine/text_rewrite/text_rewrite_internal.h"
#include "core/util/utf8.h"

namespace corvex::engine::text_rewrite {

// ASCII is its own UTF-8: most text takes this path without an intermediate list of code points.
Text toText(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(utf8.begin(), utf8.end());
  std::vector<char32_t> points = util::decodeUtf8(utf8);
  return Text(points.begin(), points.end());
}

std::string toUtf8(const Text& text) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) return std::string(text.begin(), text.end());
  return util::encodeUtf8(std::vector<char32_t>(text.begin(), text.end()));
}

bool isWhitespace(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

Text normalizeText(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (char32_t c : text)
    if (!isWhitespace(c)) out.push_back(c);
  return out;
}

bool isBlank(const Text& text) { return std::all_of(text.begin(), text.end(), isWhitespace); }

// A code a codec left as a control character or the replacement character: the rendering
// library may read something else there.
bool isUndecodedCharacter(char32_t c) { return ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !isWhitespace(c)) || c == 0xFFFD; }

// Lower case for the scripts whose case mapping keeps one code point per character.
char32_t lowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (evenUpper ? (c % 2 == 0) : (c % 2 == 1)) return c + 1;
  }
  return c;
}

Text lowerText(const Text& text) {
  Text out = text;
  for (char32_t& c : out) c = lowerCase(c);
  return out;
}

std::string formatCount(size_t value) { return std::to_string(value); }

bool onSameLine(const LineRun& left, const LineRun& right) {
  const double larger = std::max(left.fontSize, right.fontSize);
  const double baselineTolerance = std::max(1.0, 0.25 * larger);
  const double gapTolerance = std::max(1.0, 0.5 * larger);
  if (left.directionX * right.directionX + left.directionY * right.directionY < 0.98) return false;
  double sx = left.directionX + right.directionX, sy = left.directionY + right.directionY;
  const double length = std::hypot(sx, sy);
  if (length < 1e-6) {
    sx = left.directionX;
    sy = left.directionY;
  } else {
    sx /= length;
    sy /= length;
  }
  const double px = -sy, py = sx;
  const double baseline = std::abs((right.x - left.x) * px + (right.y - left.y) * py);
  const double gap = (right.x * sx + right.y * sy) - (left.endX * sx + left.endY * sy);
  return baseline <= baselineTolerance && gap >= -gapTolerance;
}

// A synthetic space between two runs of text (items or groups).
bool needsSyntheticSpace(const LineRun& previous, const Text& previousText, const LineRun& current, const Text& currentText,
                         bool otherPage) {
  if (previousText.empty() || currentText.empty()) return false;
  if (isWhitespace(previousText.back()) || isWhitespace(currentText.front())) return false;
  if (otherPage || !onSameLine(previous, current)) return true;
  const double gap = (current.x - previous.endX) * previous.directionX + (current.y - previous.endY) * previous.directionY;
  return gap > std::max(1.0, 0.2 * std::max(previous.fontSize, current.fontSize));
}

}  // namespace corvex::engine::text_rewrite
