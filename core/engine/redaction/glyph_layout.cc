/*
 * Places each glyph of a text-showing operation on the page by walking its string operands code by
 * code. Each glyph's rendering matrix is built from font size, horizontal scale, rise, the text
 * matrix and the CTM, and the text matrix advances after it as PDF text showing does.
 * layoutShowOperation runs the ' and " prelude first. When boxes to keep near are given, it
 * measures the whole run with measureLineExtent and returns an empty list if the run is far from
 * every box. Otherwise layoutString builds the glyph list. estimateShowExtent gives a rough box
 * when metrics are missing. Every function changes the shared GeometryState, so operations must be
 * fed in content-stream order.
 */
#include "core/engine/redaction/glyph_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/util/utf8.h"

namespace corvex::engine::redaction {

namespace {

bool isString(const Token& token) { return token.kind == TokenKind::LiteralString || token.kind == TokenKind::HexString; }

Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// Pre-multiplying moves along the text's own x axis: tx is in unscaled text space, so under a text
// matrix scaled by 2 the page position moves by 2·tx.
void advanceTextMatrix(GeometryState& state, double tx) { state.textMatrix = multiply(translation(tx, 0), state.textMatrix); }

// Tz is stored in percent: 100 gives a factor of 1, and 50 halves every width and advance.
double horizontalScaleFactor(const GraphicsGeometry& graphics) { return graphics.horizontalScale / 100; }

// The prelude of ' and ": " sets word and character spacing from its two numbers, then both move
// to the next line. False when the operands are not those of the operator.
bool beginShowOperation(GeometryState& state, const ContentStreamOperation& operation) {
  if (operation.operatorWord == "\"") {
    // " takes word spacing, character spacing and the string; whether the third operand is a
    // string is checked later by the string count.
    if (operation.operands.size() != 3 || operation.operands[0].kind != TokenKind::Number ||
        operation.operands[1].kind != TokenKind::Number) {
      return false;
    }
    state.graphics.wordSpacing = operation.operands[0].number();
    state.graphics.charSpacing = operation.operands[1].number();
  }
  // Both operators move to the next line with the current leading before their string is shown; "
  // sets the spacings before the move.
  if (operation.operatorWord == "'" || operation.operatorWord == "\"") moveToNextLine(state);
  return true;
}

std::string glyphText(std::span<const uint8_t> bytes, const FontCodec* codec) {
  // Without a codec each byte is read as Latin-1, so every byte gives one character, even within a
  // multi-byte code.
  if (codec) return codec->decodeBytes(bytes);
  return util::latin1ToUtf8(asDecodedSource(bytes));
}

bool isAllWhitespace(std::string_view text) {
  // Most glyphs are one ASCII character: no decoding (and no allocation) for them.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return !text.empty() && std::ranges::all_of(text, [](char c) { return util::isWhitespaceCodePoint(static_cast<char32_t>(c)); });
  std::vector<char32_t> points = util::decodeUtf8(text);
  // Text that decodes to no code points counts as not whitespace.
  if (points.empty()) return false;
  for (char32_t c : points) {
    if (!util::isWhitespaceCodePoint(c)) return false;
  }
  return true;
}

// Lays out one string operand's glyphs; false when a code's width is unknown or the bytes do not
// split into whole codes.
bool layoutString(GeometryState& state, const FontMetrics& metrics, std::span<const uint8_t> bytes, size_t operandIndex,
                  const FontCodec* codec, bool withText, std::vector<Glyph>& glyphs) {
  const GraphicsGeometry& graphics = state.graphics;
  // Code length comes from the font, for example 2 for a two-byte composite encoding.
  const auto codeLength = static_cast<size_t>(metrics.bytesPerCode);
  // A trailing partial code rejects the whole string, for example 5 bytes with 2-byte codes.
  if (bytes.size() % codeLength != 0) return false;
  const double th = horizontalScaleFactor(graphics);
  const double fontSize = graphics.fontSize;
  for (size_t start = 0; start < bytes.size(); start += codeLength) {
    uint32_t code = 0;
    // Codes are assembled big-endian: bytes 0x01 0x2C give code 300.
    for (size_t i = 0; i < codeLength; ++i) code = (code << 8) | bytes[start + i];
    std::optional<double> width = metrics.widthOf(code);
    if (!width || !std::isfinite(*width)) return false;
    // Word spacing applies only to the single-byte code 32; a two-byte code 0x0020 gets none,
    // following the PDF text rules.
    double wordSpacing = codeLength == 1 && code == 32 ? graphics.wordSpacing : 0;
    // Rendering matrix = [Tfs·Th 0 0 Tfs 0 Trise] × Tm × CTM, so glyph-space values divided by
    // 1000 map straight to the page.
    Matrix renderingMatrix = multiply(multiply({fontSize * th, 0, 0, fontSize, 0, graphics.rise}, state.textMatrix), graphics.ctm);
    Glyph glyph{.operandIndex = operandIndex, .byteStart = start, .byteEnd = start + codeLength};
    if (withText) {
      glyph.text = glyphText(bytes.subspan(start, codeLength), codec);
      glyph.whitespace = isAllWhitespace(glyph.text);
    }
    // The box runs from 0 to the width and from descent to ascent, all in thousandths; width 500
    // at size 12 with Th 1 gives a box 6 units wide.
    glyph.quad = rectQuad(renderingMatrix, 0, metrics.descent / 1000, *width / 1000, metrics.ascent / 1000);
    // The full advance in TJ units, with the spacings turned back into thousandths: width 500, Tc
    // 1 and size 10 give 500 + 1·1000/10 = 600.
    glyph.advanceTj =
        fontSize == 0 ? std::numeric_limits<double>::quiet_NaN() : *width + (graphics.charSpacing + wordSpacing) * 1000 / fontSize;
    glyphs.push_back(std::move(glyph));
    // tx = (w/1000·Tfs + Tc + Tw)·Th; width 500 at size 12 with no spacing and Th 1 moves the pen
    // 6 units.
    advanceTextMatrix(state, (*width / 1000 * fontSize + graphics.charSpacing + wordSpacing) * th);
  }
  return true;
}

// Overlap test with one unit of slack on each side, so a box up to 1 unit away still counts as
// near.
bool boundsNear(const TargetRect& bounds, std::span<const TargetRect> targets) {
  return std::ranges::any_of(targets, [&](const TargetRect& target) {
    return bounds.left <= target.right + 1 && bounds.right >= target.left - 1 && bounds.bottom <= target.top + 1 &&
           bounds.top >= target.bottom - 1;
  });
}

// How far the operation advances and where along the line its glyphs reach (text space, from
// where it starts), measured without laying glyphs out; nothing when they cannot be laid out.
struct LineExtent {
  double advance = 0, minX = 0, maxX = 0;
};

// Repeats layoutString's advance arithmetic without building matrices, tracking the lowest and
// highest x any glyph reaches relative to the run's start.
std::optional<LineExtent> measureLineExtent(const GraphicsGeometry& graphics, const ContentStreamOperation& operation,
                                            const FontMetrics& metrics, bool array) {
  const auto codeLength = static_cast<size_t>(metrics.bytesPerCode);
  const double th = horizontalScaleFactor(graphics), fontSize = graphics.fontSize;
  LineExtent extent;
  size_t strings = 0;
  for (const Token& token : operation.operands) {
    if (isString(token)) {
      const auto bytes = decodePdfContentStringTokenBytes(token);
      if (!bytes || bytes->size() % codeLength != 0) return std::nullopt;
      for (size_t start = 0; start < bytes->size(); start += codeLength) {
        uint32_t code = 0;
        for (size_t i = 0; i < codeLength; ++i) code = (code << 8) | (*bytes)[start + i];
        const std::optional<double> width = metrics.widthOf(code);
        if (!width || !std::isfinite(*width)) return std::nullopt;
        const double glyphWidth = fontSize * th * *width / 1000;
        // A negative width puts the glyph left of the pen, so each glyph contributes whichever of
        // its two ends is lower or higher.
        extent.minX = std::min(extent.minX, extent.advance + std::min(0.0, glyphWidth));
        extent.maxX = std::max(extent.maxX, extent.advance + std::max(0.0, glyphWidth));
        const double wordSpacing = codeLength == 1 && code == 32 ? graphics.wordSpacing : 0;
        extent.advance += (*width / 1000 * fontSize + graphics.charSpacing + wordSpacing) * th;
      }
      ++strings;
    } else if (array && token.kind == TokenKind::Number) {
      // A TJ number moves the pen back: 1000 at size 10 with Th 1 shifts it 10 units left, which
      // can place later glyphs left of 0.
      extent.advance -= token.number() / 1000 * fontSize * th;
    }
  }
  // Tj, ' and " need exactly one string; when this fails, the full layout runs and rejects the
  // operation in the same way.
  if (!array && strings != 1) return std::nullopt;
  return extent;
}

}  // namespace

void moveToNextLine(GeometryState& state) {
  // Moves (0, −leading) in line space, then restarts the text matrix at the new line's start.
  state.lineMatrix = multiply(translation(0, -state.graphics.leading), state.lineMatrix);
  state.textMatrix = state.lineMatrix;
}

std::optional<std::vector<Glyph>> layoutShowOperation(GeometryState& state, const ContentStreamOperation& operation, const FontCodec* codec,
                                                      std::span<const TargetRect> keepNear) {
  if (!isTextShowingOperator(operation.operatorWord)) return std::nullopt;
  if (!beginShowOperation(state, operation)) return std::nullopt;
  const FontMetrics* metrics = state.graphics.fontMetrics;
  // fontKnown is false before any Tf; a null metrics pointer means the chosen font has no metrics.
  if (!state.graphics.fontKnown || !metrics) return std::nullopt;
  const bool array = operation.operatorWord == "TJ";
  if (!keepNear.empty()) {
    // Most operations lie far from every box: their line extent says so without a glyph list.
    if (const auto extent = measureLineExtent(state.graphics, operation, *metrics, array)) {
      const GraphicsGeometry& g = state.graphics;
      // The ascent and descent are scaled by font size; min and max keep the box ordered when the
      // size is negative.
      const double low = g.fontSize * metrics->descent / 1000, high = g.fontSize * metrics->ascent / 1000;
      // The horizontal scale is already part of minX and maxX. The vertical extent is left
      // unscaled, as it is in the rendering matrix.
      const Quad quad = rectQuad(multiply(state.textMatrix, g.ctm), extent->minX, std::min(low, high) + g.rise, extent->maxX,
                                 std::max(low, high) + g.rise);
      if (!boundsNear(quadBounds(quad), keepNear)) {
        // The run is far from every box, so glyph work is skipped, but the pen advances exactly as
        // layout would so later operations stay in place.
        advanceTextMatrix(state, extent->advance);
        return std::vector<Glyph>{};
      }
    }
  }
  std::vector<Glyph> glyphs;
  size_t rawStringBytes = 0;
  for (const Token& token : operation.operands)
    if (isString(token)) rawStringBytes += token.raw.size();
  // The reserve is estimated from the raw token length divided by the code length, with the
  // divisor kept at 1 or more.
  glyphs.reserve(rawStringBytes / static_cast<size_t>(std::max(1, metrics->bytesPerCode)));
  size_t strings = 0;
  for (size_t index = 0; index < operation.operands.size(); ++index) {
    const Token& token = operation.operands[index];
    if (isString(token)) {
      std::optional<std::vector<uint8_t>> bytes = decodePdfContentStringTokenBytes(token);
      // Glyph texts are decoded during layout only when no keep-near boxes were given.
      if (!bytes || !layoutString(state, *metrics, *bytes, index, codec, keepNear.empty(), glyphs)) return std::nullopt;
      ++strings;
    } else if (array && token.kind == TokenKind::Number) {
      advanceTextMatrix(state, -(token.number() / 1000) * state.graphics.fontSize * horizontalScaleFactor(state.graphics));
    }
  }
  if (!array && strings != 1) return std::nullopt;
  if (keepNear.empty()) return glyphs;
  // Each glyph is checked on its own: the run's whole extent can be near a box while no single
  // glyph is.
  if (std::ranges::none_of(glyphs, [&](const Glyph& glyph) { return boundsNear(quadBounds(glyph.quad), keepNear); }))
    return std::vector<Glyph>{};
  // Near a box: the glyphs' texts are worth decoding.
  for (Glyph& glyph : glyphs) {
    // Each glyph's operand is decoded again; byteStart and byteEnd index into that decoded string.
    const auto bytes = decodePdfContentStringTokenBytes(operation.operands[glyph.operandIndex]);
    glyph.text = glyphText(std::span<const uint8_t>(*bytes).subspan(glyph.byteStart, glyph.byteEnd - glyph.byteStart), codec);
    glyph.whitespace = isAllWhitespace(glyph.text);
  }
  return glyphs;
}

Quad estimateShowExtent(GeometryState& state, const ContentStreamOperation& operation) {
  // The result is ignored: the next-line move and spacings apply only when the operands allow
  // them.
  beginShowOperation(state, operation);
  const GraphicsGeometry& graphics = state.graphics;
  // A zero size falls back to 12, so the estimate is never empty; a negative size uses its
  // magnitude.
  const double fontSize = graphics.fontSize == 0 ? 12 : std::abs(graphics.fontSize);
  size_t byteCount = 0;
  for (const Token& token : operation.operands) {
    if (!isString(token)) continue;
    if (auto bytes = decodePdfContentStringTokenBytes(token)) byteCount += bytes->size();
  }
  // Each byte counts fontSize + |Tc| + |Tw|: 4 bytes at size 10 with Tc 0.5 and Tw 0 give 42 units
  // before Th.
  const double advance = static_cast<double>(byteCount) * (fontSize + std::abs(graphics.charSpacing) + std::abs(graphics.wordSpacing)) *
                         horizontalScaleFactor(graphics);
  Quad quad =
      rectQuad(multiply(state.textMatrix, graphics.ctm), 0, graphics.rise - 0.3 * fontSize, advance, graphics.rise + 1.1 * fontSize);
  advanceTextMatrix(state, advance);
  return quad;
}

}  // namespace corvex::engine::redaction
