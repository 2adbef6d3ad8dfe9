#pragma once

// What recognition finds on one page image, and what the invisible text layer is written from.

#include <array>
#include <string>
#include <vector>

namespace corvex::ocr {

// [x, y, width, height] as fractions 0..1 of the image (or of the page as shown), origin top left.
using Bounds = std::array<double, 4>;

struct RecognisedWord {
  std::string text{};
  Bounds bounds{};
  double engineConfidence = 0;  // the engine's own confidence, 0..1
};

// One recognised line. `words` may be empty (a layer sent without them is written line by line).
struct TextBlock {
  std::string text{};
  Bounds bounds{};
  double engineConfidence = 0;
  std::vector<RecognisedWord> words{};
};

}  // namespace corvex::ocr
