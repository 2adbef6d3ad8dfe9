#pragma once

// Table pages drawn as office suites draw them: every cell its own BT/ET with Tf, Td and Tj (some
// with TJ and pair kerning, some with word spaces as TJ offsets), subset-named Helvetica with its
// widths, ruling lines as thin filled rectangles or stroked segments, content streams through
// ASCII85 over Flate.

#include <cstdint>
#include <string>
#include <vector>

namespace corvex::testing {

enum class Face { regular, bold };
// Where `x` is: the left edge of the text, or its right edge (numbers in office tables).
enum class Anchor { left, right };
// How the text is shown: one Tj string, TJ with pair kerning, or TJ with its spaces as offsets.
enum class Showing { plain, kerned, spacesAsOffsets };

struct TextCell {
  double x = 0;
  double y = 0;  // baseline
  std::string text{};
  Anchor anchor = Anchor::left;
  Face face = Face::regular;
  double size = 10;
  Showing showing = Showing::plain;
};

struct TablePage {
  std::vector<TextCell> cells{};
  std::string drawing{};  // path operators drawn before the text
};

// The advance of `text` in points, kerning included.
double textWidth(const std::string& text, Face face, double size, Showing showing = Showing::plain);

std::vector<uint8_t> buildTablePdf(const std::vector<TablePage>& pages);

// A horizontal ruling line as a thin filled rectangle ("x y w h re f"), centred on y.
std::string filledRule(double x1, double x2, double y, double thickness = 0.75);
// A vertical rule as a thin filled rectangle, centred on x.
std::string filledColumnRule(double x, double y1, double y2, double thickness = 0.75);
// A stroked segment ("w x1 y1 m x2 y2 l S").
std::string strokedRule(double x1, double y1, double x2, double y2, double width = 0.75);

}  // namespace corvex::testing
