#pragma once

// Where each glyph of a text-showing operation lands on the page, from the font's metrics and the
// geometry state (matrices, font size, spacing, scale, rise), and an estimate of the run's extent
// when the metrics are unknown.

#include <optional>
#include <span>
#include <vector>

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/font_codecs/font_codec.h"
#include "core/engine/redaction/font_metrics.h"
#include "core/engine/redaction/redaction_geometry.h"

namespace corvex::engine::redaction {

struct Glyph {
  size_t operandIndex = 0;  // index of the string token in the operation's operands
  size_t byteStart = 0;     // its bytes within that string's decoded bytes
  size_t byteEnd = 0;
  std::string text{};  // UTF-8, from the codec (one char per byte without one)
  Quad quad{};
  double advanceTj = 0;  // advance in TJ units; NaN when the font size is 0
  bool whitespace = false;
};

// The part of the graphics state that places text; saved and restored by q and Q.
struct GraphicsGeometry {
  Matrix ctm = IDENTITY_MATRIX;
  double fontSize = 0;
  double charSpacing = 0;
  double wordSpacing = 0;
  double horizontalScale = 100;  // percent
  double leading = 0;
  double rise = 0;
  const FontMetrics* fontMetrics = nullptr;  // nullptr when the active font has none
  bool fontKnown = false;                    // a Tf has been met
};

struct GeometryState {
  GraphicsGeometry graphics;
  std::vector<GraphicsGeometry> stack;
  Matrix textMatrix = IDENTITY_MATRIX;
  Matrix lineMatrix = IDENTITY_MATRIX;
};

// T*: the start of the next line, `leading` below the current one.
void moveToNextLine(GeometryState& state);

// The glyphs of a Tj, TJ, ' or " operation, advancing the text matrix past them (' and " first
// move to the next line; " first sets word and character spacing). Nothing, with the matrices
// possibly advanced part-way, when a width is unknown, a string does not split into whole codes,
// the font has no metrics or the operands are not those of a text-showing operation. With
// `keepNear`, an operation none of whose glyphs comes within a unit of those rectangles gives an
// empty list, and only kept glyphs get their text.
std::optional<std::vector<Glyph>> layoutShowOperation(GeometryState& state, const ContentStreamOperation& operation, const FontCodec* codec,
                                                      std::span<const TargetRect> keepNear = {});

// A generous quadrilateral for an operation whose glyphs cannot be laid out: every byte counted as
// one em plus the spacings wide, from 0.3 em below the baseline to 1.1 em above it. Advances the
// text matrix by that width (after the next-line move of ' and ").
Quad estimateShowExtent(GeometryState& state, const ContentStreamOperation& operation);

}  // namespace corvex::engine::redaction
