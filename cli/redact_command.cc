/*
 * Implements `corvex redact`. main registers the subcommand with addRedactCommand and calls
 * runRedact after parsing. runRedact turns each --rect text into boxes grouped per page and passes
 * them to redactPdfRectanglesStructurally. It then writes the result and reports warnings and an
 * optional JSON record. Any malformed rectangle throws the same usage error through badRect.
 */
#include "cli/redact_command.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/engine/redaction/redaction_engine.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

namespace redaction = engine::redaction;

// Marked noreturn so callers can use it in a bare if without a following return.
[[noreturn]] void badRect(const std::string& text) {
  throw Error(
      "--rect needs PAGE:X,Y,W,H (a page number, then the lower-left corner, width and height in points, width and height above 0): " +
      text);
}

// from_chars must consume the whole part, so an empty part, a leading space or trailing text
// fails, as do inf and nan. "72.5" and "1e3" are accepted.
double numberIn(std::string_view part, const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) badRect(text);
  return value;
}

// One page entry per page, boxes in the order given.
std::vector<redaction::PageRedaction> redactionsOf(const std::vector<std::string>& rects) {
  std::map<int, redaction::PageRedaction> pages;
  for (const std::string& text : rects) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) badRect(text);
    int page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, page);
    // Only page numbers below 1 are rejected here; the page count of the document is not checked
    // in this function.
    if (error != std::errc() || end != text.data() + colon || page < 1) badRect(text);
    std::vector<double> numbers;
    // Splits at every comma. "72,700,180" gives three numbers and fails the count check, and a
    // trailing comma leaves an empty part that numberIn rejects.
    for (size_t start = colon + 1;;) {
      const size_t comma = text.find(',', start);
      numbers.push_back(
          numberIn(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start), text));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Width and height must be above 0, while X and Y may be zero or negative.
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) badRect(text);
    // try_emplace creates one entry the first time a page appears and reuses it afterwards, so
    // boxes collect per page.
    auto& entry = pages.try_emplace(page, redaction::PageRedaction{.page = page, .pageHeight = 0, .boxes = {}}).first->second;
    entry.boxes.push_back({.x = numbers[0], .y = numbers[1], .width = numbers[2], .height = numbers[3]});
  }
  if (pages.empty()) throw Error("Name at least one rectangle with --rect PAGE:X,Y,W,H.");
  std::vector<redaction::PageRedaction> redactions;
  // The map yields pages in ascending order, so "--rect 3:… --rect 1:…" produces page 1 then page
  // 3; boxes keep their given order within each page.
  for (auto& [page, entry] : pages) redactions.push_back(std::move(entry));
  return redactions;
}

}  // namespace

CLI::App* addRedactCommand(CLI::App& app, RedactOptions& options) {
  auto* command = app.add_subcommand("redact", "Remove what lies under rectangles (text, image pixels, annotations) and black them out");
  command->add_option("input", options.input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options.output, "Output PDF (- for standard output; may equal the input)")->required();
  command
      ->add_option("--rect", options.rects,
                   "PAGE:X,Y,W,H: a rectangle on page PAGE (1-based) in points of the unrotated page, (X, Y) its lower-left "
                   "corner with the origin at the page's lower left; repeatable")
      ->allow_extra_args(false)
      ->required();
  command->add_flag("--json", options.json, "Print {output, outputBytes, engineUsed, warnings} as JSON on standard output");
  command->add_flag("--quiet", options.quiet, "Print no warnings on standard error");
  command->footer(
      "Example:\n  corvex redact statement.pdf --rect 1:72,700,180,16 --rect 3:300,90,120,40 -o statement-redacted.pdf\n"
      "  A page that cannot be redacted safely refuses the whole job: exit status 2, the reason on standard\n"
      "  error, nothing written.");
  return command;
}

int runRedact(const RedactOptions& options) {
  // With output "-" the PDF fills standard output, so no JSON record is printed there, not even
  // for errors.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    // Rectangles are parsed before the input is read, so a malformed --rect fails without touching
    // any file.
    const auto redactions = redactionsOf(options.rects);
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    const auto result = redaction::redactPdfRectanglesStructurally(input, redactions);
    writeOutput(options.output, result.bytes);
    if (!options.quiet)
      for (const std::string& warning : result.warnings) std::cerr << "corvex redact: warning: " << warning << "\n";
    if (jsonRecord)
      std::cout << nlohmann::json{{"output", options.output},
                                  {"outputBytes", result.bytes.size()},
                                  {"requestedMode", result.requestedMode},
                                  {"engineUsed", result.engineUsed},
                                  {"warnings", result.warnings}}
                       .dump()
                << std::endl;
    // A result with warnings still counts as written but gets its own status.
    return result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex redact: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace corvex::cli
