#pragma once

// Where a redaction box falls on an image's pixel grid.

#include <optional>

#include "core/engine/redaction/image_redaction.h"

namespace corvex::engine::redaction {

// The sample matrix maps (column ÷ width, row ÷ height), rows counted from the top, to the page.
Matrix imageSampleMatrix(const Matrix& ctm);

// How columns and rows follow the page axes; nothing when the draw turns or skews the image.
std::optional<AxisMapping> imageAxisMapping(const Matrix& ctm);

// The pixels of a `pixelWidth` × `pixelHeight` image drawn with `ctm` (bounds `bounds`) that the
// target reaches, clamped to the image; nothing when it reaches none.
std::optional<PixelSelection> toImagePixelSelection(const Matrix& ctm, const TargetRect& bounds,
                                                    const std::optional<AxisMapping>& axisMapping, int pixelWidth, int pixelHeight,
                                                    const TargetRect& target);

// True when the cell of pixel (column, row), mapped to the page, meets the rectangle (touching
// within 0.001 counts).
bool pixelCellMeetsTarget(const Matrix& sampleMatrix, int pixelWidth, int pixelHeight, int column, int row, const TargetRect& target);

}  // namespace corvex::engine::redaction
