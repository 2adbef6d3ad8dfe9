#pragma once

// The engines' rendering library: MuPDF opened on a private copy of the document's bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/render/text_items.h"

namespace corvex::render {

struct RgbaRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // row-major, 4 bytes a pixel, opaque
};

class RenderDocument final : public TextItemSource {
 public:
  ~RenderDocument() override;
  RenderDocument(const RenderDocument&) = delete;
  RenderDocument& operator=(const RenderDocument&) = delete;

  size_t pageCount() const override;
  PageTextContent pageTextContent(size_t pageIndex) override;
  // The page at `scale` (1 = 72 pixels per inch) with its own rotation, on white.
  RgbaRaster renderPage(size_t pageIndex, double scale);
  // The page's width and height at scale 1 in its own rotation, in points.
  std::array<double, 2> pageSize(size_t pageIndex);
  // Text items as a reader meets them, for the conversions (reading_text.cc): one item per run of
  // one font and size, cut where a gap wider than 0.6 × the font size separates words (a column
  // gap), a space put in for a narrower gap of at least 0.1 × the font size that the text does not
  // spell out, and `hasEOL` on the last item of each line. The engines keep `pageTextContent`.
  PageTextContent readingTextContent(size_t pageIndex);

  // MuPDF's state, for the render module's own files (render_state.h); nothing else uses it.
  struct State;
  State& internals() { return *state_; }

 private:
  explicit RenderDocument(std::unique_ptr<State> state);
  friend std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes);
  std::unique_ptr<State> state_;
};

// Opens a private copy of the bytes; everything is released when the document is destroyed,
// also after a failure. Throws corvex::Error with MuPDF's message when the bytes do not open.
std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes);

}  // namespace corvex::render
