#pragma once

// Word export: a PDF turned into a .docx document of paragraphs, list items and pictures.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/convert/progress.h"

namespace corvex::convert {

struct DocxExportResult {
  std::vector<uint8_t> docx;
  int paragraphs = 0;  // text paragraphs and list items found
  int images = 0;      // pictures placed in the document
  int pageCount = 0;
  std::vector<std::string> warnings;
};

// Reads every page's text, images and marking annotations and writes the Word document. Progress
// says "Processing page n of total..." after each page; a cancellation stops the run with
// CANCELLED_MESSAGE. Bytes the rendering library cannot open fail with its message.
DocxExportResult convertPdfDataToDocx(std::span<const uint8_t> pdf, const ConvertProgress& progress = {});

}  // namespace corvex::convert
