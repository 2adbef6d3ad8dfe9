#pragma once

// The engines' rendering library: MuPDF opened on a private copy of the document's bytes.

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

 private:
  struct State;
  explicit RenderDocument(std::unique_ptr<State> state);
  friend std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes);
  std::unique_ptr<State> state_;
};

// Opens a private copy of the bytes; everything is released when the document is destroyed,
// also after a failure. Throws corvex::Error with MuPDF's message when the bytes do not open.
std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes);

}  // namespace corvex::render
