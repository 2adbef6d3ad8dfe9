#pragma once

// The rectangle redaction engine: removes what lies under each box, not just covers it. Text
// glyphs under a box leave the content streams (their advances stay, so the rest of the line does
// not move), inline images under a box go, covered image pixels are blanked, annotations under a
// box are removed (form widgets leave the field tree), and a black rectangle is painted over each
// box. The rewritten pages and the written file are both checked; when removal cannot be
// guaranteed on a page the whole job is refused and nothing is returned.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/render/text_items.h"

namespace corvex::engine::redaction {

// A box in the page's default user space (unrotated, y upwards), by its lower-left corner.
struct RedactionBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct PageRedaction {
  int page = 0;  // 1-based
  double pageHeight = 0;
  std::vector<RedactionBox> boxes;
};

struct RedactionResult {
  std::vector<uint8_t> bytes;
  std::string requestedMode = "next";
  std::string engineUsed = "zid-oroz-rect-redact";
  std::vector<std::string> warnings;
};

struct RedactionEnvironment {
  // Text items of the input's pages; nullptr reads them with the rendering library (MuPDF).
  render::TextItemSource* textItems = nullptr;
};

// Redacts the document or throws corvex::Error with the first reason met. A run that changes
// nothing returns a copy of the input.
RedactionResult redactPdfRectanglesStructurally(std::span<const uint8_t> input, const std::vector<PageRedaction>& redactions,
                                                const RedactionEnvironment& environment = {});

}  // namespace corvex::engine::redaction
