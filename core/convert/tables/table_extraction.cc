/*
 * Runs the table pipeline over every page of a PDF and packs the results into CSV text and a JSON
 * record. For each page, extract reads the drawing into ruling lines and the text into pieces and
 * rows, optionally merges rows, and detects tables; after the last page it combines the tables,
 * writes the CSV and builds rawData. extractPDFTables wraps extract with the onOutput and onError
 * callbacks.
 */
#include "core/convert/tables/table_extraction.h"

#include <algorithm>
#include <string_view>

#include "core/convert/tables/ruling_lines.h"
#include "core/convert/tables/table_csv.h"
#include "core/convert/tables/table_detection.h"
#include "core/render/page_paths.h"
#include "core/render/render_document.h"

namespace corvex::convert::tables {

namespace {

constexpr size_t HEADER_WINDOW = 1024;

bool looksLikePdf(std::span<const uint8_t> bytes) {
  // Only the first 1024 bytes are searched, and the marker may sit anywhere in them, not only at
  // the start.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), HEADER_WINDOW));
  return head.find("%PDF-") != std::string_view::npos;
}

nlohmann::json rowsJson(const std::vector<TextRow>& rows) {
  nlohmann::json json = nlohmann::json::array();
  for (const TextRow& row : rows) {
    nlohmann::json items = nlohmann::json::array();
    for (const Piece& piece : row.pieces)
      items.push_back({{"str", piece.str}, {"x", piece.x}, {"y", piece.y}, {"width", piece.width}, {"height", piece.height}});
    // Rows are keyed by their two-decimal baseline text.
    json.push_back({{"y", row.key}, {"items", std::move(items)}});
  }
  return json;
}

nlohmann::json tableJson(const DetectedTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  // A table's rows are recorded by their keys alone.
  for (const TextRow& row : table.rows) rows.push_back(row.key);
  return {{"page", table.page},
          {"rows", std::move(rows)},
          {"headerTextMap", table.headerTextMap},
          {"fallbackRows", table.fallbackRows ? nlohmann::json(*table.fallbackRows) : nlohmann::json(nullptr)}};
}

nlohmann::json linesJson(const std::vector<RulingLine>& lines) {
  nlohmann::json json = nlohmann::json::array();
  for (const RulingLine& line : lines)
    json.push_back({{"page", line.page}, {"x1", line.x1}, {"x2", line.x2}, {"y", line.y}, {"lineWidth", line.lineWidth}});
  return json;
}

TableExtraction extract(std::span<const uint8_t> pdf, const TableExtractOptions& options, const convert::ConvertProgress& progress) {
  if (!looksLikePdf(pdf)) throw Error(NOT_A_PDF_MESSAGE);
  auto document = render::openRenderDocument(pdf);
  const size_t pageCount = document->pageCount();

  std::vector<DetectedTable> tables;
  std::vector<RulingLine> allLines;
  nlohmann::json groupedItemsByPage = nlohmann::json::array();
  for (size_t pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
    // Cancellation is checked before each page, so a cancel takes effect at the next page
    // boundary.
    progress.throwIfCancelled();
    const int page = static_cast<int>(pageIndex) + 1;
    PageLayout layout{.page = page};
    layout.paths = render::pagePathPieces(*document, pageIndex);
    layout.lines = horizontalRulingLines(layout.paths, page, options.lineMaxWidth);
    layout.items = piecesOf(document->readingTextContent(pageIndex));
    layout.rows = groupRows(layout.items);
    // groupedItemsByPage below records the rows after this merge.
    if (options.enableRowMerging) mergeRows(layout.rows, options.cellFusionWidthThreshold);
    for (DetectedTable& table : detectTables(layout, options)) tables.push_back(std::move(table));
    groupedItemsByPage.push_back({{"page", page}, {"rows", rowsJson(layout.rows)}});
    allLines.insert(allLines.end(), layout.lines.begin(), layout.lines.end());
    if (progress.pageDone)
      progress.pageDone(pageIndex + 1, pageCount, "Analyzing page " + std::to_string(page) + " of " + std::to_string(pageCount) + "...");
  }

  TableExtraction result;
  result.tablesFound = static_cast<int>(tables.size());
  nlohmann::json tablesJson = nlohmann::json::array();
  // The raw record and tablesFound describe the tables as detected, built before combineTables
  // takes the vector over.
  for (const DetectedTable& table : tables) tablesJson.push_back(tableJson(table));
  const auto combined = combineTables(std::move(tables), {.byHeaders = options.combineByHeaders, .byColumns = options.combineByColumns});
  result.csvData = tablesCsv(combined, optionTolerances(options));
  result.rawData = {{"tables", std::move(tablesJson)},
                    {"groupedItemsByPage", std::move(groupedItemsByPage)},
                    {"horizontalLines", linesJson(combineRulingLines(allLines, options.lineDeduplicationYMargin))},
                    {"totalPages", pageCount}};
  return result;
}

}  // namespace

TableExtraction extractPDFTables(std::span<const uint8_t> pdf, const TableExtractOptions& options,
                                 const convert::ConvertProgress& progress) {
  try {
    TableExtraction result = extract(pdf, options, progress);
    // An exception thrown by onOutput is caught below as well, so onError sees it before it is
    // raised again.
    if (options.onOutput) options.onOutput(result);
    return result;
  } catch (const std::exception& e) {
    if (options.onError) options.onError(e);
    // A bare throw raises the original exception object again, keeping its type.
    throw;
  }
}

}  // namespace corvex::convert::tables
