#pragma once

// Tables found in a PDF's text, without help from the user, as one CSV text.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

#include "core/convert/progress.h"
#include "core/convert/tables/table_options.h"

namespace corvex::convert::tables {

struct TableExtraction {
  std::string csvData;
  int tablesFound = 0;  // tables detected, before any combining
  // {tables: [{page, rows, headerTextMap, fallbackRows}], groupedItemsByPage: [{page, rows: [{y,
  // items: [{str, x, y, width, height}]}]}], horizontalLines: [{page, x1, x2, y, lineWidth}], totalPages}
  nlohmann::json rawData;
};

inline constexpr const char* NOT_A_PDF_MESSAGE = "Please provide a valid PDF file.";

// Reads every page's text and ruling lines and finds its tables. Bytes without "%PDF-" in their
// first 1024 bytes fail with NOT_A_PDF_MESSAGE; the rendering library's failures propagate. Progress
// is told per page as "Analyzing page n of N...".
TableExtraction extractPDFTables(std::span<const uint8_t> pdf, const TableExtractOptions& options = {},
                                 const convert::ConvertProgress& progress = {});

}  // namespace corvex::convert::tables
