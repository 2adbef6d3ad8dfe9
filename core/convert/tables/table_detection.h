#pragma once

// Finding tables among a page's rows: a header row, rows that line up with it, the header text
// gathered from the lines above it, and the ruling line that confirms it.

#include <optional>
#include <string>
#include <vector>

#include "core/convert/tables/ruling_lines.h"
#include "core/convert/tables/table_options.h"
#include "core/convert/tables/table_rows.h"
#include "core/render/page_paths.h"

namespace corvex::convert::tables {

// What detection reads of one page.
struct PageLayout {
  int page = 0;                            // 1-based
  std::vector<TextRow> rows{};             // merged when row merging is on, top first
  std::vector<Piece> items{};              // the page's pieces as read, for the ruled grid
  std::vector<RulingLine> lines{};         // horizontal ruling lines as found
  std::vector<render::PathPiece> paths{};  // the drawing, for the ruled grid
};

struct DetectedTable {
  int page = 0;
  std::vector<TextRow> rows{};               // the header row first
  std::vector<std::string> headerTextMap{};  // one text per header piece, left to right
  // CSV rows (values already quoted where needed) that replace the header line.
  std::optional<std::vector<std::vector<std::string>>> fallbackRows{};
};

std::vector<DetectedTable> detectTables(const PageLayout& layout, const TableExtractOptions& options);

}  // namespace corvex::convert::tables
