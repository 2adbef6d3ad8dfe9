/*
 * Implements `corvex compress`. It reads the PDF, maps the menu level to a worker level name and
 * runs compressPdf, optionally with a progress line on the terminal. It then writes either the
 * result or, when the result is not smaller, the input unchanged. A summary and the warnings go to
 * standard output or standard error, and a JSON record follows when asked for. Any exception
 * becomes EXIT_ERROR, with an error record in JSON mode.
 */
#include "cli/compress_command.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/engine/optimize/compression_run.h"
#include "core/engine/optimize/optimize_levels.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct CompressOptions {
  std::string input;
  std::string output;
  std::string level = "low";
  bool json = false;
  bool quiet = false;
};

// "845 KB" or "2.31 MB" (1 MB = 1024 × 1024 bytes), as the editor writes sizes.
std::string formatSize(size_t bytes) {
  // For example, 1536 bytes gives "2 KB", since 1.5 rounds up. 300 bytes rounds to 0 and is raised
  // to "1 KB", and so is 0 bytes. 3000000 bytes gives "2.86 MB".
  constexpr double MEBIBYTE = 1024.0 * 1024.0;
  char text[32];
  if (static_cast<double>(bytes) >= MEBIBYTE) {
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / MEBIBYTE);
  } else {
    std::snprintf(text, sizeof text, "%lld KB", std::max(1LL, std::llround(static_cast<double>(bytes) / 1024.0)));
  }
  return text;
}

std::string summaryOf(size_t before, size_t after) {
  std::string line =
      formatSize(before) + " (" + std::to_string(before) + " bytes) -> " + formatSize(after) + " (" + std::to_string(after) + " bytes)";
  // An output of equal size also counts as not smaller, matching keptOriginal in runCompress.
  if (after >= before) return line + ", kept as it was: compression would not make it smaller";
  // For example, 1000 bytes before and 250 after gives 75% smaller. A saving under 0.5% prints as
  // 0%.
  const long long saved = std::llround((1.0 - static_cast<double>(after) / static_cast<double>(before)) * 100.0);
  return line + ", " + std::to_string(saved) + "% smaller";
}

// "page n of N" rewritten in place on a terminal; nothing when standard error is not one.
engine::optimize::OptimizeControl progressPrinter(bool quiet) {
  if (quiet || !isatty(STDERR_FILENO)) return {};
  // \r and \033[K return to the start of the line and clear it, so a shorter message fully covers
  // a longer one.
  return {.progress = [](double, const std::string& text) { std::cerr << "\r\033[Kcorvex compress: " << text << std::flush; },
          .cancelled = {}};
}

int runCompress(const CompressOptions& options) {
  // A JSON record is written only when the PDF is not on standard output, because it would corrupt
  // the PDF bytes there.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    // A menu value that has no worker name falls back to "prepress".
    const std::string workerLevel = engine::optimize::workerNameForMenuValue(options.level).value_or("prepress");
    const auto control = progressPrinter(options.quiet);
    auto run = engine::optimize::compressPdf(input, workerLevel, control);
    // Clears the progress line so that the warnings and summary start on a clean line.
    if (control.progress) std::cerr << "\r\033[K" << std::flush;
    // Not smaller: the input is written as it was, byte for byte.
    const bool keptOriginal = run.bytes.size() >= input.size();
    // The whole input is already in memory, so the output may be the input file itself.
    writeOutput(options.output, keptOriginal ? input : run.bytes);
    if (!options.quiet) {
      for (const auto& warning : run.warnings) std::cerr << "corvex compress: " << warning << "\n";
      (options.output == "-" || jsonRecord ? std::cerr : std::cout)
          << "corvex compress: " << summaryOf(input.size(), keptOriginal ? input.size() : run.bytes.size()) << "\n";
    }
    if (jsonRecord) {
      std::cout << nlohmann::json{{"output", options.output},     {"level", options.level},
                                  {"beforeBytes", input.size()},  {"afterBytes", keptOriginal ? input.size() : run.bytes.size()},
                                  {"keptOriginal", keptOriginal}, {"warnings", run.warnings}}
                       .dump()
                << std::endl;
    }
    return EXIT_OK;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex compress: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addCompressCommand(CLI::App& app) {
  auto options = std::make_shared<CompressOptions>();
  auto* command = app.add_subcommand("compress", "Make a PDF smaller without changing its layout; never larger than it was");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "Output PDF (- for standard output; may equal the input)")->required();
  command
      ->add_option("--level", options->level,
                   "low: light (text and drawings losslessly, photos as JPEG at quality 92, full size); medium: images at most "
                   "2200 pixels; high: smaller images (1800), best for sharing; max: lowest image quality (1400)")
      ->capture_default_str()
      ->check(CLI::IsMember({"low", "medium", "high", "max"}));
  command->add_flag("--json", options->json, "Print {output, level, beforeBytes, afterBytes, keptOriginal, warnings} as JSON");
  command->add_flag("--quiet", options->quiet, "Print no progress, summary or warnings");
  command->footer(
      "Example:\n  corvex compress report.pdf --level high -o report_high.pdf\n"
      "  Prints the sizes before and after and what was changed. When compression would make the file larger,\n"
      "  the input is written unchanged. Exit status 2: nothing written.");
  command->callback([options] {
    const int status = runCompress(*options);
    // Hands the status from runCompress to exitWith, which ends the command with it.
    exitWith(status);
  });
}

}  // namespace corvex::cli
