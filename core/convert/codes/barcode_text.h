#pragma once

// The value printed under a barcode: a line of text drawn with FreeType into a grey raster.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace corvex::codes {

// A font program opened at a pixel size.
class TextFace {
 public:
  // Throws corvex::Error when FreeType cannot read the font program.
  TextFace(std::span<const uint8_t> fontProgram, int pixelSize);
  ~TextFace();
  TextFace(const TextFace&) = delete;
  TextFace& operator=(const TextFace&) = delete;

  // The advance of the UTF-8 text in whole pixels.
  int measure(std::string_view utf8);
  // Pixels from the baseline up to the top of the tallest glyph of the face.
  int ascent() const;
  // Draws black text on the grey raster (1 byte a pixel, `width` wide) with its pen starting at
  // (x, baseline); what falls outside the raster is left out.
  void draw(std::string_view utf8, int x, int baseline, std::vector<uint8_t>& grey, int width, int height);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvex::codes
