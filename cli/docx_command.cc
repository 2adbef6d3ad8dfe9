/*
 * Implements `corvex to-docx`. It reads the PDF, converts it with convertPdfDataToDocx, optionally
 * showing per-page progress on a terminal, and writes the .docx to a file or to standard output.
 * It then prints the warnings and, when asked, a JSON record. The status is 0 when the export is
 * clean, 3 when it was written with warnings, and 2 on any exception.
 */
#include "cli/docx_command.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/convert/docx/docx_export.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct DocxOptions {
  std::string input;
  std::string output;
  bool json = false;
  bool quiet = false;
};

// "page n of N" rewritten in place on a terminal; nothing when standard error is not one.
convert::ConvertProgress progressPrinter(bool quiet) {
  if (quiet || !isatty(STDERR_FILENO)) return {};
  return {.pageDone =
              [](std::size_t done, std::size_t total, const std::string&) {
                // The progress line is ended with a newline only after the last page, so later
                // messages start on a line of their own.
                std::cerr << "\rcorvex to-docx: page " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
              },
          .cancelled = {}};
}

void writeDocx(const std::string& output, std::span<const uint8_t> docx) {
  if (output == "-") {
    std::cout.write(reinterpret_cast<const char*>(docx.data()), static_cast<std::streamsize>(docx.size()));
    // The flush comes before the state check, so a failed write shows in std::cout and raises
    // Error.
    std::cout.flush();
    if (!std::cout) throw Error("Could not write the Word document to standard output.");
    return;
  }
  // A file is written through writeFileAtomically, with withPath given the verb "write" and the
  // output path.
  withPath("write", output, [&] { util::writeFileAtomically(output, docx); });
}

int runDocx(const DocxOptions& options) {
  // No JSON is printed when the document goes to standard output, because it would mix with the
  // .docx bytes.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    const convert::DocxExportResult result = convert::convertPdfDataToDocx(input, progressPrinter(options.quiet));
    writeDocx(options.output, result.docx);
    if (!options.quiet)
      for (const auto& warning : result.warnings) std::cerr << "corvex to-docx: warning: " << warning << "\n";
    if (jsonRecord) {
      std::cout << nlohmann::json{{"output", options.output},        {"outputBytes", result.docx.size()}, {"pageCount", result.pageCount},
                                  {"paragraphs", result.paragraphs}, {"images", result.images},           {"warnings", result.warnings}}
                       .dump()
                << std::endl;
    }
    // The document is already written when warnings exist, so EXIT_WARNINGS still means there is
    // output.
    return result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    // In JSON mode the caller gets an error record on standard output as well as the message on
    // standard error.
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex to-docx: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addDocxCommand(CLI::App& app) {
  auto options = std::make_shared<DocxOptions>();
  auto* command = app.add_subcommand("to-docx", "Convert a PDF to a Word document (.docx): paragraphs, lists and pictures");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "Output Word document (- for standard output)")->required();
  command->add_flag("--json", options->json,
                    "Print {output, outputBytes, pageCount, paragraphs, images, warnings} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no progress or warnings on standard error");
  command->footer(
      "Example:\n  corvex to-docx report.pdf -o report.docx\n"
      "  Text becomes paragraphs and runs with font, size and weight guesses; bullet and numbered lines become\n"
      "  list items; highlighted, underlined and struck-out text keeps its marking; pictures sit between the\n"
      "  paragraphs. Exit status: 0 written, 2 error (nothing written), 3 written with warnings.");
  command->callback([options] {
    const int status = runDocx(*options);
    exitWith(status);
  });
}

}  // namespace corvex::cli
