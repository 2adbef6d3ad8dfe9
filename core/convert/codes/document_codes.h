#pragma once

// Codes on the pages of a PDF: every page rendered and scanned, on every core.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/convert/codes/code_scan.h"
#include "core/convert/progress.h"

namespace corvex::codes {

inline constexpr const char* DOCUMENT_SCAN_ENGINE = "ZXing + rendered PDF page";
inline constexpr double DEFAULT_SCAN_DPI = 200;

struct DocumentCodesOptions {
  std::string pageList = "all";  // the editor's syntax: "all" or "1-3, 5"
  double dpi = DEFAULT_SCAN_DPI;
  unsigned threads = 0;  // 0: one per processor
  CodeScanOptions scan{};
};

// A page that could not be scanned: its number (1-based) and why.
struct PageScanWarning {
  int page = 0;
  std::string reason;
};

struct DocumentCodes {
  std::vector<FoundCode> codes;  // pages in order, each page's codes in the order found
  std::vector<PageScanWarning> warnings;
};

// Throws corvex::Error when the document does not open, the page list is invalid ("Invalid page
// range: …") or the run is cancelled; a page that fails to render or decode becomes a warning.
DocumentCodes scanDocumentForCodes(std::span<const uint8_t> pdf, const DocumentCodesOptions& options = {},
                                   const convert::ConvertProgress& progress = {});

// {engine, codes: [{page, text, format, bounds, points}], warnings: [{page, reason}]}.
nlohmann::json documentCodesJson(const DocumentCodes& result);

}  // namespace corvex::codes
