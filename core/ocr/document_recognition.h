#pragma once

// Recognising a whole document without page views: each page rendered with MuPDF and recognised,
// pages on several threads, then the layers written into the document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/ocr/document_layer.h"

namespace corvex::ocr {

struct DocumentOcrOptions {
  std::string engineLanguages = "eng";  // engineLanguagesFor's answer
  std::string pageList = "all";         // the pages in the editor's syntax: "all" or "1-3, 5"
  double dpi = 300;
  unsigned threads = 2;
  bool force = false;  // recognise pages that already carry text
};

enum class PageOcrStatus { Recognised, HasText, Failed };

struct PageOcrOutcome {
  std::size_t page = 0;  // 0-based
  PageOcrStatus status = PageOcrStatus::Recognised;
  std::size_t blockCount = 0;
  std::size_t wordCount = 0;
  std::string error{};  // for Failed
};

struct DocumentOcrResult {
  std::vector<uint8_t> pdf;           // the input's bytes with the layers; the input when no page got text
  std::vector<PageOcrOutcome> pages;  // in page order
  std::vector<std::string> warnings;  // "Page N: <reason>" for each failed page
};

struct DocumentOcrProgress {
  // Called after each page (from any worker thread, one call at a time) with pages done and total.
  std::function<void(std::size_t done, std::size_t total)> pageDone{};
  // Asked before each page; true stops the run: pages not yet started are skipped and the run
  // throws corvex::Error "The operation was cancelled.".
  std::function<bool()> cancelled{};
};

// Throws corvex::Error when the bytes do not open, when the page list names no page of the document
// ("Invalid page range: …"), or "Failed to create OCR engine: …".
DocumentOcrResult recognizeDocument(std::span<const uint8_t> pdf, const DocumentOcrOptions& options,
                                    const DocumentOcrProgress& progress = {});

// The outcomes as the command line and the service report them: [{page (1-based), status
// "recognised" | "has-text" | "failed", blocks, words, error (failed pages only)}].
nlohmann::json pageOutcomesJson(const std::vector<PageOcrOutcome>& outcomes);

}  // namespace corvex::ocr
