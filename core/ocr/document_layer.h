#pragma once

// Writing recognised text into an existing document's pages, leaving everything else as it was.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "core/ocr/text_blocks.h"

namespace corvex::ocr {

// 0-based page index → the blocks recognised on that page, bounds as fractions of the page as
// shown (its crop box turned by its rotation, as MuPDF renders it).
using PageLayers = std::map<std::size_t, std::vector<TextBlock>>;

// The document with an invisible text layer appended to each listed page: the page's own content
// is wrapped in q … Q, the layer follows it, the font is written once. Nothing else changes.
// Throws corvex::Error when the bytes do not open as a PDF or a page index is out of range.
std::vector<uint8_t> addTextLayers(std::span<const uint8_t> pdf, const PageLayers& layers);

}  // namespace corvex::ocr
