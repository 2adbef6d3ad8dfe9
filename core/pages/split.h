#pragma once

// Split: cutting a document into several PDFs (one per page, per range of pages or per run of N
// pages) and packing several of them into one ZIP archive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::pages {

// Pages first..last, 1-based and inclusive.
struct PageRange {
  int first = 0;
  int last = 0;
  bool operator==(const PageRange&) const = default;
};

// A range list read against a page count: the valid ranges in the order written and the parts
// that are not (trimmed, as written).
struct SplitRangeSpec {
  std::vector<PageRange> ranges{};
  std::vector<std::string> invalidParts{};
};

// Reads comma-separated parts "a" or "a-b" (spaces allowed around the dash and the commas; empty
// parts dropped). A part is invalid when it is not of that shape, starts below 1, runs backwards
// or ends after the last page.
SplitRangeSpec parseSplitRangeSpec(std::string_view text, int pageCount);

// The sentence that refuses a range list, or empty text when it gives at least one range and has
// no invalid part.
std::string describeSplitRangeProblem(const SplitRangeSpec& spec, int pageCount);

// The 0-based pages a page list names, ascending and each once: "all" (any letter case) or blank
// text → every page; otherwise a range list as above. Throws corvex::Error "Invalid page range: …"
// when a part is invalid.
std::vector<std::size_t> pageIndexesInList(std::string_view text, int pageCount);

enum class SplitKind { single, ranges, interval };

inline constexpr int MIN_SPLIT_INTERVAL = 1;

struct SplitRequest {
  SplitKind kind = SplitKind::single;
  std::string rangeText{};  // for ranges
  int interval = 2;         // for interval: pages per part
  // Every "{{page}}" becomes the part's first page number and every "{{range}}" its label;
  // without one, the default base + "_p{{range}}.pdf".
  std::optional<std::string> namePattern{};
  std::string baseName{};  // the opened file's name (".pdf" is dropped) or a base; empty: "document"
  // Each part is encrypted with this open password on its own (core/protect); empty: plain parts.
  std::string password{};
};

struct SplitPart {
  PageRange pages{};
  std::string name{};  // a file name ending in ".pdf", unique among the parts (letter case ignored)
};

// "report.PDF" → "report"; "" → "document".
std::string splitBaseName(std::string_view fileName);

// The part's name: the pattern filled in, characters file names cannot hold replaced by "_",
// leading dots removed and ".pdf" appended unless it ends so (any letter case).
std::string splitPartName(std::string_view pattern, const PageRange& pages);

// The parts the request cuts from a document of `pageCount` pages, in order; a name already taken
// becomes name + "_" + n + ".pdf" with n = 2, 3, ... the first free. Throws corvex::Error when
// there is no part at all (the range list's problem, or a sentence saying no part was produced) or
// when the interval is below 1.
std::vector<SplitPart> planSplitParts(const SplitRequest& request, int pageCount);

struct SplitOutput {
  std::vector<uint8_t> file{};
  std::string name{};    // the part's name, or base + "_split.zip"
  bool archive = false;  // a ZIP of the parts (more than one part) rather than one PDF
  int partCount = 0;
};

// Cuts the parts from the PDF bytes (pages copied in order into a new document each, with their
// rotation, crop and resources) and returns one PDF for one part, or a ZIP with every part at its
// root, in part order. Throws corvex::Error when the bytes cannot be read or no part results.
SplitOutput executeSplit(std::span<const uint8_t> pdf, const SplitRequest& request);

}  // namespace corvex::pages
