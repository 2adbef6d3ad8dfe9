#include "core/ocr/text_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/font_codecs/unicode_text.h"
#include "core/pdf/pdf_number.h"

namespace corvex::ocr {
namespace {

// The glyph-less font's advance, in ems, of every code unit.
constexpr double ADVANCE = 0.5;
// How far below the baseline the font's characters reach, in ems: the baseline sits this far
// above a box's bottom so the characters cover the box from bottom to top.
constexpr double DESCENT = 0.2;
// The narrowest space between two words whose boxes touch or overlap, in ems.
constexpr double MIN_SPACE_SHARE = 0.05;

std::string number(double value) { return pdf::formatPdfNumber(value); }

std::string hex(std::string_view bytes) { return engine::encodeHexBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); }

bool isHighSurrogate(std::string_view codes, std::size_t at) {
  return at + 4 <= codes.size() && (static_cast<unsigned char>(codes[at]) & 0xFC) == 0xD8;
}

// Shows the codes. A character outside the Basic Multilingual Plane takes two codes, which readers
// map one at a time and cannot join: its pair is shown as marked content whose ActualText gives
// the character whole.
std::string show(std::string_view codes) {
  std::string out;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    if (end > start) out += hex(codes.substr(start, end - start)) + " Tj\n";
  };
  for (std::size_t at = 0; at + 2 <= codes.size(); at += 2) {
    if (!isHighSurrogate(codes, at)) continue;
    flush(at);
    const auto pair = codes.substr(at, 4);
    out += "/Span << /ActualText <FEFF" + hex(pair).substr(1) + " >> BDC " + hex(pair) + " Tj EMC\n";
    at += 2;
    start = at + 2;
  }
  flush(codes.size());
  return out;
}

struct Vector {
  double x = 0, y = 0;
};

double length(Vector v) { return std::hypot(v.x, v.y); }

bool finite(const Bounds& b) { return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]); }

// The page's frame in user space: where fractions land, the unit vectors along the text and up
// the page, and the points one fraction spans along each.
struct Frame {
  const FractionPlacement& p;
  Vector along{}, up{};
  double alongPoints = 0, upPoints = 0;

  explicit Frame(const FractionPlacement& placement) : p(placement) {
    alongPoints = length({p.a, p.b});
    upPoints = length({p.c, p.d});
    if (alongPoints > 0) along = {p.a / alongPoints, p.b / alongPoints};
    if (upPoints > 0) up = {-p.c / upPoints, -p.d / upPoints};
  }

  Vector at(double fx, double fy) const { return {p.a * fx + p.c * fy + p.e, p.b * fx + p.d * fy + p.f}; }
};

// One run of text: its codes (each 2 bytes, one advance) stretched to `span` points, starting at
// `start` (a fraction across the page) on the baseline of the line whose bottom is at `bottom`.
// A right-to-left run starts at its right end and runs leftwards, its characters in reading order.
std::string run(const Frame& frame, const std::string& codes, double start, double bottom, double size, double span, bool rightToLeft) {
  const auto units = static_cast<double>(codes.size() / 2);
  const double scale = 100 * span / (units * ADVANCE * size);
  const auto corner = frame.at(start, bottom);
  const Vector origin{corner.x + frame.up.x * DESCENT * size, corner.y + frame.up.y * DESCENT * size};
  const double sign = rightToLeft ? -1 : 1;
  return number(scale) + " Tz " + number(sign * frame.along.x) + " " + number(sign * frame.along.y) + " " + number(frame.up.x) + " " +
         number(frame.up.y) + " " + number(origin.x) + " " + number(origin.y) + " Tm\n" + show(codes);
}

bool placeable(const RecognisedWord& word) { return !word.text.empty() && finite(word.bounds) && word.bounds[2] > 0 && word.bounds[3] > 0; }

std::string blockOperators(const TextBlock& block, const Frame& frame, std::string_view fontName) {
  if (!finite(block.bounds)) return {};
  const auto& [bx, by, bw, bh] = block.bounds;
  const double size = bh * frame.upPoints;
  if (!(size > 0)) return {};
  const double bottom = by + bh;
  const bool rightToLeft = engine::isPredominantlyRtlText(block.text);
  // Where a box starts in reading order, and how far that is from the next one's start.
  const auto startOf = [&](const Bounds& b) { return rightToLeft ? b[0] + b[2] : b[0]; };
  const auto advance = [&](const Bounds& from, const Bounds& to) {
    return rightToLeft ? startOf(from) - startOf(to) : startOf(to) - startOf(from);
  };
  std::string out;
  if (block.words.empty()) {
    const auto codes = glyphlessCodes(block.text);
    if (!codes.empty() && bw > 0) out += run(frame, codes, startOf(block.bounds), bottom, size, bw * frame.alongPoints, rightToLeft);
  } else {
    std::vector<const RecognisedWord*> words;
    for (const auto& word : block.words)
      if (placeable(word)) words.push_back(&word);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto& bounds = words[i]->bounds;
      out += run(frame, glyphlessCodes(words[i]->text), startOf(bounds), bottom, size, bounds[2] * frame.alongPoints, rightToLeft);
      if (i + 1 == words.size()) continue;
      // The space fills the gap up to the next word, so each word covers exactly its own box and
      // readers still see the break where the image shows it.
      const double gap = std::max(advance(bounds, words[i + 1]->bounds) - bounds[2], 0.0) * frame.alongPoints;
      const double spaceStart = rightToLeft ? bounds[0] : bounds[0] + bounds[2];
      out += run(frame, std::string("\0 ", 2), spaceStart, bottom, size, std::max(gap, MIN_SPACE_SHARE * size), rightToLeft);
    }
  }
  if (out.empty()) return out;
  return std::string(fontName) + " " + number(size) + " Tf\n" + out;
}

}  // namespace

FractionPlacement placementOfShownPage(double left, double bottom, double width, double height, int rotation) {
  switch (rotation) {
    case 90:
      return {.a = 0, .b = height, .c = width, .d = 0, .e = left, .f = bottom};
    case 180:
      return {.a = -width, .b = 0, .c = 0, .d = height, .e = left + width, .f = bottom};
    case 270:
      return {.a = 0, .b = -height, .c = -width, .d = 0, .e = left + width, .f = bottom + height};
    default:
      return {.a = width, .b = 0, .c = 0, .d = -height, .e = left, .f = bottom + height};
  }
}

std::string glyphlessCodes(std::string_view utf8) {
  std::string codes;
  const auto unit = [&](char32_t u) {
    codes += static_cast<char>(u >> 8);
    codes += static_cast<char>(u & 0xFF);
  };
  for (char32_t c : util::decodeUtf8(utf8)) {
    if (c == util::INVALID_CODE_POINT) c = 0xFFFD;
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return codes;
}

std::string textLayerOperators(std::span<const TextBlock> blocks, const FractionPlacement& placement, std::string_view fontName,
                               std::string_view invisibleStateName) {
  const Frame frame(placement);
  std::string body;
  for (const auto& block : blocks) body += blockOperators(block, frame, fontName);
  if (body.empty()) return body;
  return "q\n" + std::string(invisibleStateName) + " gs\nBT\n" + body + "ET\nQ\n";
}

}  // namespace corvex::ocr
