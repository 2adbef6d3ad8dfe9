/*
 * Opens a font program with FreeType at one pixel size and lays a line of UTF-8 text out with it,
 * first to measure it and then to darken a one-byte-a-pixel grey raster. State keeps the copied
 * font bytes, the library and the face behind a pointer, so the header needs no FreeType types.
 * measure, ascent and draw all rely on the constructor having opened the face. measure and draw
 * sum the glyphs' advances in the same way, so a measured width matches the span that draw covers.
 */
#include "core/convert/codes/barcode_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::codes {

struct TextFace::State {
  std::vector<uint8_t> program;  // FreeType reads the face from these for its lifetime
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  // The face is released before the library that created it.
  ~State() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

TextFace::TextFace(std::span<const uint8_t> fontProgram, int pixelSize) : state_(std::make_unique<State>()) {
  // The bytes are copied before the face opens, so the face does not depend on the caller's span
  // staying valid.
  state_->program.assign(fontProgram.begin(), fontProgram.end());
  if (FT_Init_FreeType(&state_->library) != 0) throw Error("The barcode's text could not be drawn: FreeType did not start.");
  if (FT_New_Memory_Face(state_->library, state_->program.data(), static_cast<FT_Long>(state_->program.size()), 0, &state_->face) != 0)
    throw Error("The barcode's text could not be drawn: its font does not open.");
  // A pixelSize below 1 is raised to 1. The width of 0 tells FreeType to take the width from the
  // height.
  if (FT_Set_Pixel_Sizes(state_->face, 0, static_cast<FT_UInt>(std::max(1, pixelSize))) != 0)
    throw Error("The barcode's text could not be drawn: its font has no size " + std::to_string(pixelSize) + ".");
}

TextFace::~TextFace() = default;

int TextFace::measure(std::string_view utf8) {
  long advance = 0;
  for (char32_t c : util::decodeUtf8(utf8)) {
    // A glyph that fails to load adds no advance. An invalid UTF-8 sequence is measured as U+FFFD.
    if (FT_Load_Char(state_->face, c == util::INVALID_CODE_POINT ? 0xFFFD : c, FT_LOAD_DEFAULT) != 0) continue;
    advance += state_->face->glyph->advance.x;
  }
  // Advances are in 26.6 fixed point (64ths of a pixel), and adding 63 before the shift rounds up:
  // an advance of 650 gives 713 >> 6 = 11 pixels.
  return static_cast<int>((advance + 63) >> 6);
}

int TextFace::ascent() const { return static_cast<int>((state_->face->size->metrics.ascender + 63) >> 6); }

void TextFace::draw(std::string_view utf8, int x, int baseline, std::vector<uint8_t>& grey, int width, int height) {
  // The pen stays in 26.6 units, so fractional advances add up across glyphs without rounding
  // drift.
  long pen = static_cast<long>(x) << 6;
  for (char32_t c : util::decodeUtf8(utf8)) {
    if (FT_Load_Char(state_->face, c == util::INVALID_CODE_POINT ? 0xFFFD : c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = state_->face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    const int left = static_cast<int>(pen >> 6) + glyph->bitmap_left;
    const int top = baseline - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= height) continue;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int px = left + static_cast<int>(column);
        if (px < 0 || px >= width) continue;
        const unsigned coverage = bitmap.buffer[static_cast<long>(row) * bitmap.pitch + column];
        uint8_t& pixel = grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(px)];
        // The pixel is multiplied rather than overwritten, so overlapping glyphs only get darker:
        // coverage 255 gives 0, and coverage 128 on white gives 255 × 127 / 255 = 127.
        pixel = static_cast<uint8_t>(pixel * (255 - coverage) / 255);
      }
    }
    pen += glyph->advance.x;
  }
}

}  // namespace corvex::codes
