#pragma once

// What the table extractor can be told, with its defaults.

#include <exception>
#include <functional>

namespace corvex::convert::tables {

struct TableExtraction;

struct TableExtractOptions {
  // Tolerance in points for left-edge and right-edge alignment (row matching, column assignment,
  // floating columns, multi-line headers).
  double leftRightMarginError = 2.5;
  // Tolerance in points for centre alignment.
  double centerMarginError = 0.2;
  // A table is kept only if a horizontal ruling line lies between its last row and its header.
  bool enableHorizontalLineValidation = true;
  // A rectangle of a path lower than this (points) is a horizontal ruling line, filled or stroked.
  double lineMaxWidth = 2;
  // Ruling lines of one page closer than this in y are reported as one line.
  double lineDeduplicationYMargin = 0.5;
  // Least number of aligned piece pairs between the header and the next row; also the least
  // number of rows a table keeps.
  int minAlignedColumns = 2;
  // Kept for callers that pass it; detection does not read it.
  int minAlignmentMatches = 2;
  // A table ends at this many consecutive rows that match the header in at most one alignment.
  int maxConsecutiveLowMatches = 2;
  // Rows above the header belong to it while each gap is at most this many header-to-first-row gaps.
  double maxRowGapMultiplier = 2;
  // The last row is dropped when its gap exceeds the gap before it by more than this (points).
  double maxLastRowGapAddition = 5;
  // Combine tables with identical header texts.
  bool combineByHeaders = false;
  // Combine tables with the same number of header columns.
  bool combineByColumns = false;
  // Merge vertically overlapping rows and fuse their close pieces.
  bool enableRowMerging = true;
  // In a merged row, pieces at most this far apart (points) fuse into one.
  double cellFusionWidthThreshold = 3.5;
  // Diagnostics switches of the extractor's callers; the core writes no diagnostic log.
  bool debugCell = true;
  bool debug = false;
  // Called with a failure before it is raised again.
  std::function<void(const std::exception&)> onError{};
  // Called with the result.
  std::function<void(const TableExtraction&)> onOutput{};
};

// Tolerances of an alignment test: left and right edges, and centres.
struct Tolerances {
  double leftRight = 0;
  double centre = 0;
};

// The fixed tolerances that pair a header with the rows below it.
inline constexpr Tolerances PAIR_TOLERANCES{.leftRight = 1.5, .centre = 0.2};

inline Tolerances optionTolerances(const TableExtractOptions& options) {
  return {.leftRight = options.leftRightMarginError, .centre = options.centerMarginError};
}

}  // namespace corvex::convert::tables
