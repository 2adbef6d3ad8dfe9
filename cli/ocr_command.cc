/*
 * Implements `corvex ocr`: parse fills a shared OcrOptions, and the subcommand's callback passes
 * it to runOcr. runOcr reads the input, resolves the engine languages and calls recognizeDocument
 * with a progress callback. It then writes the PDF and reports warnings, a terminal summary and,
 * on request, a JSON record. The status runOcr returns is EXIT_OK, EXIT_WARNINGS when the
 * recognition result holds warnings, or EXIT_ERROR for any exception.
 */
#include "cli/ocr_command.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/ocr/document_recognition.h"
#include "core/ocr/languages.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct OcrOptions {
  std::string input;
  std::string output;
  std::string languages;  // empty: the user's language when installed, else English
  std::string pages = "all";
  double dpi = 300;
  // hardware_concurrency may return 0 when the count is unknown, so the max keeps at least one
  // job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool force = false;
  bool json = false;
  bool quiet = false;
};

// "page n of N" rewritten in place on a terminal; nothing when standard error is not one.
std::function<void(std::size_t, std::size_t)> progressPrinter(bool quiet) {
  // An empty std::function means no progress at all. A pipe or log file would otherwise collect
  // every carriage-return rewrite.
  if (quiet || !isatty(STDERR_FILENO)) return {};
  return [](std::size_t done, std::size_t total) {
    // The \r returns to the line start so each page overwrites the last; a newline follows only
    // the final page, e.g. "page 3 of 3".
    std::cerr << "\rcorvex ocr: page " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
  };
}

// Counts pages by status, but sums words over every page whatever its status. For example, 2
// recognised pages with 57 words and 1 page with text give "recognised 2 pages (57 words); left 1
// page that already has text as it was (--force recognises them too)".
std::string summaryOf(const ocr::DocumentOcrResult& result) {
  std::size_t recognised = 0, words = 0, withText = 0;
  for (const auto& page : result.pages) {
    if (page.status == ocr::PageOcrStatus::Recognised) ++recognised;
    if (page.status == ocr::PageOcrStatus::HasText) ++withText;
    words += page.wordCount;
  }
  std::string summary = "recognised " + std::to_string(recognised) + (recognised == 1 ? " page" : " pages") + " (" + std::to_string(words) +
                        (words == 1 ? " word" : " words") + ")";
  if (withText > 0)
    summary += "; left " + std::to_string(withText) + (withText == 1 ? " page that already has" : " pages that already have") +
               " text as it was (--force recognises them too)";
  return summary;
}

int runOcr(const OcrOptions& options) {
  // With output "-" standard output carries the PDF bytes, so a JSON record there would corrupt
  // the file; it is then never printed, not even for errors.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    // An empty --lang is passed as no choice at all rather than as an empty code list.
    const auto languages = ocr::engineLanguagesFor(options.languages.empty() ? std::nullopt : std::optional(options.languages));
    const auto result = ocr::recognizeDocument(
        input,
        {.engineLanguages = languages, .pageList = options.pages, .dpi = options.dpi, .threads = options.jobs, .force = options.force},
        {.pageDone = progressPrinter(options.quiet), .cancelled = {}});
    // Written before anything is reported, so a failed write lands in the catch and no success
    // record is printed.
    writeOutput(options.output, result.pdf);
    if (!options.quiet) {
      for (const auto& warning : result.warnings) std::cerr << "corvex ocr: warning: " << warning << "\n";
      // The summary goes only to a terminal, while warnings also reach redirected standard error.
      if (isatty(STDERR_FILENO)) std::cerr << "corvex ocr: " << summaryOf(result) << "\n";
    }
    if (jsonRecord) {
      std::cout << nlohmann::json{{"output", options.output},
                                  {"outputBytes", result.pdf.size()},
                                  {"languages", languages},
                                  {"pages", ocr::pageOutcomesJson(result.pages)},
                                  {"warnings", result.warnings}}
                       .dump()
                << std::endl;
    }
    // A written document with warnings still gets its own status, distinct from both success and
    // error.
    return result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex ocr: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addOcrCommand(CLI::App& app) {
  // Shared ownership keeps the options alive after this function returns. Parse fills the fields
  // before the callback that holds a copy of the pointer runs.
  auto options = std::make_shared<OcrOptions>();
  auto* command = app.add_subcommand("ocr", "Recognise the text of scanned pages and add it as an invisible, searchable layer");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "Output PDF (- for standard output; may equal the input)")->required();
  command->add_option("--lang", options->languages,
                      "Languages as the engine's codes joined by + (eng+deu) or a language tag (de-CH); default: your "
                      "language when its data are installed, else English");
  command->add_option("--pages", options->pages, "Pages to recognise, for example \"1-3, 5\" (default: all)");
  // capture_default_str shows the 300 default in the help text; values outside 72 to 600 fail
  // parsing.
  command->add_option("--dpi", options->dpi, "Resolution the pages are rendered at for recognition")
      ->capture_default_str()
      ->check(CLI::Range(72.0, 600.0));
  command->add_option("--jobs", options->jobs, "Pages recognised at the same time (default: one per processor)")
      ->check(CLI::Range(1u, 64u));
  command->add_flag("--force", options->force, "Also recognise pages that already have text (their text then appears twice)");
  command->add_flag("--json", options->json, "Print {output, outputBytes, languages, pages, warnings} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no progress or warnings on standard error");
  command->footer(
      "Example:\n  corvex ocr scan.pdf --lang eng+deu -o scan-searchable.pdf\n"
      "  Pages that already have text are left as they are unless --force is given. A page that fails is left\n"
      "  without text and named in a warning (exit status 3); exit status 2: nothing written.");
  command->callback([options] {
    const int status = runOcr(*options);
    exitWith(status);
  });
}

}  // namespace corvex::cli
