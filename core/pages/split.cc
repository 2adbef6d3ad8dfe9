/*
 * Turns a split request into named page ranges and cuts each range into its own PDF.
 * planSplitParts gets the ranges from partRanges: each page, every N pages, or a range list read
 * by parseSplitRangeSpec through readPart and takeNumber. It then names them with splitPartName
 * and makes the names distinct, ignoring letter case. executeSplit loads the document once and
 * pushes inherited page attributes down before collecting the pages. It cuts each part with
 * cutPart, optionally encrypts it, and returns either one PDF or a ZIP. pageIndexesInList reuses
 * the same range reader for page lists.
 */
#include "core/pages/split.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <set>

#include "core/archive/zip_archive.h"
#include "core/pdf/pdf_document.h"
#include "core/protect/password_protection.h"
#include "core/util/ascii_text.h"
#include "core/util/error.h"

namespace corvex::pages {
namespace {

constexpr std::string_view NO_PARTS_MESSAGE = "No files to split: the specified ranges produced no valid output.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at the front of `text`; a number too large to hold reads as "after every page".
std::optional<long long> takeNumber(std::string_view& text) {
  // Counts only leading digits; no sign or space is read, so "-3" or " 3" gives nothing.
  size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  // The largest long long then fails the last-page check in parseSplitRangeSpec, so
  // "99999999999999999999" is reported as an invalid part instead of wrapping.
  if (error == std::errc::result_out_of_range) value = std::numeric_limits<long long>::max();
  text.remove_prefix(digits);
  return value;
}

// One trimmed part "a" or "a - b", or nothing when it is not of that shape.
std::optional<std::pair<long long, long long>> readPart(std::string_view part) {
  const auto first = takeNumber(part);
  if (!first) return std::nullopt;
  // Spaces may follow the first number, so "2 - 5" reads as {2, 5} and "3" as {3, 3}, while "2-"
  // and "2x" are not parts.
  part = util::trimAsciiSpace(part);
  if (part.empty()) return std::pair{*first, *first};
  if (part.front() != '-') return std::nullopt;
  part = util::trimAsciiSpace(part.substr(1));
  const auto last = takeNumber(part);
  if (!last || !part.empty()) return std::nullopt;
  return std::pair{*first, *last};
}

// Gives "1 page" for one and "3 pages" for three.
std::string pagesWord(int pageCount) { return std::to_string(pageCount) + " page" + (pageCount == 1 ? "" : "s"); }

// A single page is labelled "4", a run of pages "2-5".
std::string rangeLabel(const PageRange& pages) {
  return pages.first == pages.last ? std::to_string(pages.first) : std::to_string(pages.first) + "-" + std::to_string(pages.last);
}

void replaceAll(std::string& text, std::string_view token, const std::string& value) {
  // The search resumes after the inserted value, so a value that itself holds the token is not
  // replaced again.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
}

bool forbiddenInFileNames(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

std::vector<PageRange> partRanges(const SplitRequest& request, int pageCount) {
  std::vector<PageRange> ranges;
  switch (request.kind) {
    case SplitKind::single:
      for (int page = 1; page <= pageCount; ++page) ranges.push_back({page, page});
      break;
    case SplitKind::ranges:
      // Invalid parts are dropped here; planSplitParts complains about them only when no valid
      // range is left.
      ranges = parseSplitRangeSpec(request.rangeText, pageCount).ranges;
      break;
    case SplitKind::interval:
      if (request.interval < MIN_SPLIT_INTERVAL) throw Error("Split every 1 page or more: the interval must be at least 1.");
      // Example: 7 pages every 3 gives 1-3, 4-6 and 7-7. The end is worked out in long long, so
      // first + interval − 1 cannot overflow int before std::min clamps it.
      for (int first = 1; first <= pageCount; first += request.interval)
        ranges.push_back({first, static_cast<int>(std::min<long long>(pageCount, static_cast<long long>(first) + request.interval - 1))});
      break;
  }
  return ranges;
}

// A new document holding copies of pages first..last of `source`, with their form fields.
std::vector<uint8_t> cutPart(QPDF& source, const std::vector<QPDFPageObjectHelper>& sourcePages, const PageRange& range) {
  // Each part starts as a new empty document that the chosen pages are copied into.
  pdf::PdfDocument part{.bytes = std::make_unique<std::vector<uint8_t>>(), .qpdf = QPDF::create()};
  part.qpdf->emptyPDF();
  QPDFPageDocumentHelper partPages(*part.qpdf);
  QPDFAcroFormDocumentHelper sourceForm(source), partForm(*part.qpdf);
  for (int page = range.first; page <= range.last; ++page) {
    // Page numbers are 1-based and sourcePages is 0-based; at() throws rather than reading past
    // the end.
    const QPDFPageObjectHelper& from = sourcePages.at(static_cast<size_t>(page - 1));
    partPages.addPage(from, false);
    // The handle of the page as copied into the part, which is the page just appended last.
    QPDFObjectHandle copied = partPages.getAllPages().back().getObjectHandle();
    // fixCopiedAnnotations brings the form fields behind the copied page's annotations into the
    // part's form. A source without a form skips this step.
    if (sourceForm.hasAcroForm()) partForm.fixCopiedAnnotations(copied, from.getObjectHandle(), sourceForm);
  }
  return pdf::saveZidOrozDocument(part);
}

}  // namespace

SplitRangeSpec parseSplitRangeSpec(std::string_view text, int pageCount) {
  SplitRangeSpec spec;
  while (true) {
    // Each pass takes the text up to the next comma, and npos takes the rest, so text without a
    // comma is one part.
    const size_t comma = text.find(',');
    const std::string_view part = util::trimAsciiSpace(text.substr(0, comma));
    // Blank parts are skipped, so "1,,3" and "1, 3," both give two ranges.
    if (!part.empty()) {
      const auto numbers = readPart(part);
      // Duplicates and overlaps are kept as written. Example with 5 pages: "1-3, 9, 4-2" gives the
      // range 1-3 and the invalid parts "9" and "4-2".
      if (numbers && numbers->first >= 1 && numbers->second >= numbers->first && numbers->second <= pageCount)
        spec.ranges.push_back({static_cast<int>(numbers->first), static_cast<int>(numbers->second)});
      else
        spec.invalidParts.emplace_back(part);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return spec;
}

std::string describeSplitRangeProblem(const SplitRangeSpec& spec, int pageCount) {
  if (!spec.invalidParts.empty()) {
    std::string parts;
    // Invalid parts are joined by ", " in the order they were written.
    for (const auto& part : spec.invalidParts) parts += (parts.empty() ? "" : ", ") + part;
    return "Invalid page range: " + parts + ". This document has " + pagesWord(pageCount) + "; use ranges like 1-3, 5.";
  }
  // With no invalid part and no range, the text held only spaces and commas.
  if (spec.ranges.empty()) return "Enter the pages to split, e.g. 1-3, 5 (this document has " + pagesWord(pageCount) + ").";
  return {};
}

std::vector<std::size_t> pageIndexesInList(std::string_view text, int pageCount) {
  const auto trimmed = util::trimAsciiSpace(text);
  std::vector<std::size_t> pages;
  // Blank text and "all" in any letter case select every page; a page count of 0 gives an empty
  // list.
  if (trimmed.empty() || util::asciiLowerCase(trimmed) == "all") {
    for (int page = 0; page < pageCount; ++page) pages.push_back(static_cast<std::size_t>(page));
    return pages;
  }
  const auto spec = parseSplitRangeSpec(trimmed, pageCount);
  if (!spec.invalidParts.empty()) throw Error(describeSplitRangeProblem(spec, pageCount));
  // Reached for text such as ",," that is not blank but holds no part.
  if (spec.ranges.empty())
    throw Error("Invalid page range: " + std::string(trimmed) + ". This document has " + pagesWord(pageCount) +
                "; use ranges like 1-3, 5.");
  // One flag per page removes duplicates and puts pages in order: "5, 2-3, 3" with 5 pages gives
  // 1, 2, 4.
  std::vector<bool> named(static_cast<std::size_t>(pageCount));
  for (const auto& range : spec.ranges)
    for (int page = range.first; page <= range.last; ++page) named[static_cast<std::size_t>(page - 1)] = true;
  for (std::size_t page = 0; page < named.size(); ++page)
    if (named[page]) pages.push_back(page);
  return pages;
}

std::string splitBaseName(std::string_view fileName) { return util::documentBaseName(fileName); }

std::string splitPartName(std::string_view pattern, const PageRange& pages) {
  std::string name(pattern);
  // Example: pattern "report_p{{range}}.pdf" for pages 2-5 gives "report_p2-5.pdf"; "{{page}}" in
  // its place would give 2.
  replaceAll(name, "{{page}}", std::to_string(pages.first));
  replaceAll(name, "{{range}}", rangeLabel(pages));
  // Replacement runs after filling in, so a forbidden character in the pattern itself is replaced
  // as well.
  std::ranges::replace_if(name, forbiddenInFileNames, '_');
  // Leading dots are removed, so "..x" becomes "x" and then "x.pdf". A name of dots only becomes
  // empty, and then ".pdf".
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  if (!util::endsWithPdfExtension(name)) name += ".pdf";
  return name;
}

std::vector<SplitPart> planSplitParts(const SplitRequest& request, int pageCount) {
  const std::vector<PageRange> ranges = partRanges(request, pageCount);
  if (ranges.empty()) {
    // An interval below 1 has already thrown in partRanges. The range list is read again here only
    // to word its problem.
    const std::string problem =
        request.kind == SplitKind::ranges ? describeSplitRangeProblem(parseSplitRangeSpec(request.rangeText, pageCount), pageCount) : "";
    throw Error(problem.empty() ? std::string(NO_PARTS_MESSAGE) : problem);
  }
  // Without a pattern, the base "report" gives "report_p{{range}}.pdf".
  const std::string pattern = request.namePattern.value_or(splitBaseName(request.baseName) + "_p{{range}}.pdf");
  std::vector<SplitPart> parts;
  std::set<std::string> taken;  // lower-case names already given
  for (const PageRange& range : ranges) {
    std::string name = splitPartName(pattern, range);
    // The stem is the name without its last four characters, its ".pdf" ending.
    const std::string stem = name.substr(0, name.size() - 4);
    // Example: a pattern without placeholders gives "part.pdf", then "part_2.pdf", then
    // "part_3.pdf". "Part.PDF" would clash with "part.pdf" too.
    for (int n = 2; taken.contains(util::asciiLowerCase(name)); ++n) name = stem + "_" + std::to_string(n) + ".pdf";
    taken.insert(util::asciiLowerCase(name));
    parts.push_back({.pages = range, .name = std::move(name)});
  }
  return parts;
}

SplitOutput executeSplit(std::span<const uint8_t> pdf, const SplitRequest& request) {
  pdf::PdfDocument source = pdf::loadPdfDocument(pdf);
  QPDFPageDocumentHelper sourceHelper(*source.qpdf);
  // Rotation, boxes and resources a page inherits from the page tree travel with its copy.
  sourceHelper.pushInheritedAttributesToPage();
  const std::vector<QPDFPageObjectHelper> sourcePages = sourceHelper.getAllPages();
  // The parts are planned before any is cut, so a request with no parts throws before any copying.
  const std::vector<SplitPart> parts = planSplitParts(request, static_cast<int>(sourcePages.size()));

  std::vector<archive::ArchiveEntry> entries;
  for (const SplitPart& part : parts) {
    std::vector<uint8_t> bytes = cutPart(*source.qpdf, sourcePages, part.pages);
    // Each part is encrypted separately, with the same open password.
    if (!request.password.empty()) bytes = protect::applyPasswordProtectionToBytes(bytes, request.password, {.debugLabel = "split-export"});
    entries.push_back({.name = part.name, .bytes = std::move(bytes)});
  }
  SplitOutput output{.partCount = static_cast<int>(parts.size())};
  // A single part is returned as a plain PDF under its part name, with archive left false.
  if (entries.size() == 1) {
    output.file = std::move(entries.front().bytes);
    output.name = entries.front().name;
    return output;
  }
  // Several parts go into one ZIP, with entries in part order.
  output.file = archive::zipArchive(entries);
  output.name = splitBaseName(request.baseName) + "_split.zip";
  output.archive = true;
  return output;
}

}  // namespace corvex::pages
