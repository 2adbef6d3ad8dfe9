/*
 * Implements `corvex split` and `corvex pages`. Each reads the whole input, turns its options into
 * a request for the core, and writes the result atomically. Split hands a SplitRequest to
 * executeSplit; pages validates its page numbers against the input's page count and then builds an
 * ExportRequest for exportDocument. Both callbacks run through runAndExit, which prints any
 * exception as "corvex VERB: ..." and ends the process with its status.
 */
#include "cli/page_commands.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/embedded_store.h"
#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/export/export_document.h"
#include "core/pages/split.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

// every stays 0 when --every is absent; the callback requires exactly one of ranges, every or
// single.
struct SplitOptions {
  std::string input;
  std::string output;
  std::string ranges;
  int every = 0;
  bool single = false;
  std::string namePattern;
  bool json = false;
};

// Every page number here refers to the input document, before any deletion or reordering.
struct PagesOptions {
  std::string input;
  std::string output;
  std::vector<std::string> rotations;
  std::vector<int> deletions;
  std::vector<int> order;
};

std::vector<uint8_t> readInput(const std::string& path) {
  return withPath("read", path, [&] { return util::readWholeFile(path); });
}

void writeOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
  withPath("write", path, [&] { util::writeFileAtomically(path, bytes); });
}

// Runs a verb and ends the process with its status, the error printed as "corvex VERB: ...".
template <typename Run>
void runAndExit(const char* verb, Run run) {
  // Only std::exception is caught. Any such error gives EXIT_ERROR, and warnings do not change the
  // status.
  int status = EXIT_OK;
  try {
    run();
  } catch (const std::exception& e) {
    std::cerr << "corvex " << verb << ": " << e.what() << "\n";
    status = EXIT_ERROR;
  }
  // The streams are flushed explicitly before std::exit, which ends the process without returning
  // to main.
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

void runSplit(const SplitOptions& options) {
  // Only the file name is used as the base for part names, e.g. "/tmp/report.pdf" gives
  // "report.pdf".
  pages::SplitRequest request{.baseName = std::filesystem::path(options.input).filename().string()};
  // --single is checked first, then a nonzero --every; otherwise the ranges text is used.
  if (options.single) {
    request.kind = pages::SplitKind::single;
  } else if (options.every != 0) {
    request.kind = pages::SplitKind::interval;
    request.interval = options.every;
  } else {
    request.kind = pages::SplitKind::ranges;
    request.rangeText = options.ranges;
  }
  // An empty pattern leaves the request's default naming in place.
  if (!options.namePattern.empty()) request.namePattern = options.namePattern;
  const pages::SplitOutput result = pages::executeSplit(readInput(options.input), request);
  writeOutput(options.output, result.file);
  if (options.json)
    std::cout << nlohmann::json{{"output", options.output}, {"kind", result.archive ? "zip" : "pdf"}, {"parts", result.partCount}}.dump()
              << std::endl;
}

// The document is loaded here only to count its pages, so page numbers can be checked before
// anything is exported.
int pageCountOf(std::span<const uint8_t> pdf) {
  pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
  return static_cast<int>(QPDFPageDocumentHelper(*document.qpdf).getAllPages().size());
}

void requirePage(int page, int pageCount, const char* option) {
  // For example, page 5 of a one-page document gives "--rotate: there is no page 5 (the document
  // has 1 page).".
  if (page < 1 || page > pageCount)
    throw Error(std::string(option) + ": there is no page " + std::to_string(page) + " (the document has " + std::to_string(pageCount) +
                " page" + (pageCount == 1 ? "" : "s") + ").");
}

// "2:90" → page 2 turned by 90 degrees; the degrees are a multiple of 90, negative turns back.
std::pair<int, int> rotationOf(const std::string& text, int pageCount) {
  const size_t colon = text.find(':');
  size_t pageEnd = 0, degreesEnd = 0;
  int page = 0, degrees = 0;
  // std::stoi throws invalid_argument or out_of_range, both logic_error types. A missing colon
  // throws invalid_argument, so all three cases share one message.
  try {
    if (colon == std::string::npos) throw std::invalid_argument(text);
    page = std::stoi(text.substr(0, colon), &pageEnd);
    degrees = std::stoi(text.substr(colon + 1), &degreesEnd);
  } catch (const std::logic_error&) {
    throw Error("--rotate needs PAGE:DEGREES, for example 2:90: " + text);
  }
  // stoi skips leading spaces and stops at trailing text, so the end positions must cover each
  // part. For "2:90x", degreesEnd is 2 while the part is 3 long, so it is rejected.
  if (pageEnd != colon || degreesEnd != text.size() - colon - 1) throw Error("--rotate needs PAGE:DEGREES, for example 2:90: " + text);
  // In C++, -90 % 90 is 0, so negative multiples pass while 45 fails.
  if (degrees % 90 != 0) throw Error("--rotate turns pages by multiples of 90 degrees: " + text);
  requirePage(page, pageCount, "--rotate");
  return {page, degrees};
}

exporting::ExportRequest pagesRequest(const PagesOptions& options, int pageCount) {
  exporting::ExportRequest request;
  for (const auto& text : options.rotations) {
    const auto [page, degrees] = rotationOf(text, pageCount);
    // operator[] starts a page at 0, so repeated turns of one page add up: "2:90" given twice
    // passes 180 to finalRotation.
    request.pageRotations[page] = exporting::finalRotation(0, request.pageRotations[page] + degrees);
  }
  // The set removes duplicates, so naming a page twice in --delete is accepted.
  const std::set<int> deleted(options.deletions.begin(), options.deletions.end());
  for (int page : deleted) requirePage(page, pageCount, "--delete");
  std::set<int> placed;
  // Each named page must exist, must not be deleted and must appear only once.
  for (int page : options.order) {
    requirePage(page, pageCount, "--order");
    if (deleted.contains(page)) throw Error("--order names page " + std::to_string(page) + ", which --delete removes.");
    if (!placed.insert(page).second) throw Error("--order names page " + std::to_string(page) + " twice.");
    request.pageOrder.push_back(page);
  }
  // Pages that are neither named nor deleted follow in input order. With 5 pages, --delete 3 and
  // --order 4,1, the order becomes 4,1,2,5.
  for (int page = 1; page <= pageCount; ++page)
    if (!placed.contains(page) && !deleted.contains(page)) request.pageOrder.push_back(page);
  // The order can only be empty when every page was deleted.
  if (request.pageOrder.empty()) throw Error("--delete cannot remove every page: a document keeps at least one page.");
  return request;
}

void runPages(const PagesOptions& options) {
  const std::vector<uint8_t> input = readInput(options.input);
  const exporting::ExportRequest request = pagesRequest(options, pageCountOf(input));
  auto result = exporting::exportDocument(input, request, {.fontFiles = exporting::fontFilesFromStore(assets::embeddedStore())});
  // Export warnings are printed but leave the exit status at 0.
  for (const auto& warning : result.warnings) std::cerr << "corvex pages: warning: " << warning << "\n";
  writeOutput(options.output, result.pdf);
}

}  // namespace

void addSplitCommand(CLI::App& app) {
  auto options = std::make_shared<SplitOptions>();
  auto* command = app.add_subcommand("split", "Cut a PDF into several: by page ranges, every N pages or one file per page");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "The ZIP archive of the parts; a single part is written as that PDF")->required();
  auto* ranges = command->add_option("--ranges", options->ranges, "Page ranges, one part each, for example \"1-3, 5\"");
  // The range keeps 0 from being given, so 0 always means --every was absent.
  auto* every =
      command->add_option("--every", options->every, "A part every N pages (the last one shorter)")->check(CLI::Range(1, 1000000));
  auto* single = command->add_flag("--single", options->single, "One part per page");
  // excludes rejects two of these options together at parse time, but not the absence of all
  // three.
  ranges->excludes(every, single);
  every->excludes(single);
  command->add_option("--name-pattern", options->namePattern,
                      "Part names: {{page}} is the part's first page, {{range}} its pages (default: INPUT_p{{range}}.pdf)");
  command->add_flag("--json", options->json, "Print {\"output\", \"kind\", \"parts\"} as JSON on standard output");
  command->footer(
      "Example:\n"
      "  corvex split report.pdf --ranges \"1-3, 5\" -o report_split.zip\n"
      "  writes report_p1-3.pdf and report_p5.pdf into report_split.zip.\n"
      "When the split gives a single part (one range, or a one-page document), OUTPUT is that PDF itself.\n"
      "Exit status: 0 written, 2 error (nothing written).");
  command->callback([options, ranges, every, single] {
    runAndExit("split", [&] {
      // The count catches the case excludes cannot: none of the three given.
      if (ranges->count() + every->count() + single->count() != 1) throw Error("Choose one of --ranges, --every or --single.");
      runSplit(*options);
    });
  });
}

void addPagesCommand(CLI::App& app) {
  auto options = std::make_shared<PagesOptions>();
  auto* command = app.add_subcommand("pages", "Rotate, delete and reorder pages, written as the editor's Download writes them");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "The output PDF (may equal the input)")->required();
  // The comma delimiter lets one option carry several values, e.g. "--rotate 2:90,3:180".
  command->add_option("--rotate", options->rotations, "PAGE:DEGREES, a multiple of 90 (negative turns back); repeatable")->delimiter(',');
  command->add_option("--delete", options->deletions, "A page to leave out; repeatable or comma-separated")->delimiter(',');
  command
      ->add_option("--order", options->order, "Pages in their new order, comma-separated; pages not named follow in their original order")
      ->delimiter(',');
  command->footer(
      "Example:\n"
      "  corvex pages in.pdf --rotate 2:90 --delete 3 --order 2,1,4 -o out.pdf\n"
      "Page numbers are those of the input. Exit status: 0 written, 2 error (nothing written).");
  command->callback([options] { runAndExit("pages", [&] { runPages(*options); }); });
}

}  // namespace corvex::cli
