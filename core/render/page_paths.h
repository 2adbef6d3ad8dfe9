#pragma once

// The drawn paths of a page as straight pieces, for finding ruling lines and table grids: every
// filled or stroked path (clipping paths are left out) walked into rectangles and straight
// segments, each with the transform it was drawn under and, when stroked, its line width.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/render/render_document.h"

namespace corvex::render {

enum class PathPieceKind { rectangle, segment };

struct PathPiece {
  PathPieceKind kind = PathPieceKind::segment;
  // In the path's own coordinates, before `transform`. A rectangle: a corner and the opposite
  // corner as drawn (`x y w h re` gives x, y, x + w, y + h, so a negative height stays negative);
  // a segment: its start and its end.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // From the path's coordinates to PDF user space of the unrotated page (y up): a b c d e f.
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
  std::optional<double> lineWidth{};  // stroked paths only, in the path's coordinates
};

// A closed shape of four corners whose sides are horizontal and vertical counts as a rectangle
// (its first and third corners); other lines are segments and a curve becomes the segment from its
// start to its end. Throws corvex::Error with MuPDF's message when the page cannot be run.
std::vector<PathPiece> pagePathPieces(RenderDocument& document, size_t pageIndex);

}  // namespace corvex::render
