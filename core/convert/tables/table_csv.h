#pragma once

// Tables combined across pages and written as one CSV text.

#include <span>
#include <string>
#include <vector>

#include "core/convert/tables/table_detection.h"

namespace corvex::convert::tables {

struct CombineRules {
  bool byHeaders = false;  // the same header texts
  bool byColumns = false;  // the same number of header pieces (after combining by headers)
};

// Each table takes the later tables with the same key: their rows after the header row are
// appended. The first table's header texts and fallback rows are kept.
std::vector<DetectedTable> combineTables(std::vector<DetectedTable> tables, CombineRules rules);

// "Table N", the header line, one line per row and an empty line, for every table; each line ends
// with a line feed.
std::string tablesCsv(std::span<const DetectedTable> tables, Tolerances tolerances);

}  // namespace corvex::convert::tables
