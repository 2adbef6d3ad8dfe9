/*
 * Registers `codes scan` and `codes make` under `codes`, and CLI11 requires exactly one of them.
 * The options of each are parsed into a struct held by a shared_ptr, which the callback captures,
 * so the struct outlives registration and is filled in before the callback runs. scan reads the
 * PDF, gives it to scanDocumentForCodes with a page range, DPI and thread count, and prints one
 * line per code or a JSON document. make draws a QR code or a CODE128 barcode as a PNG and writes
 * it through writeOutput. Both callbacks hand their work to runVerbAndExit.
 */
#include "cli/codes_command.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "assets/embedded_store.h"
#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/convert/codes/code_images.h"
#include "core/convert/codes/document_codes.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct ScanOptions {
  std::string input;
  std::string pages = "all";
  double dpi = codes::DEFAULT_SCAN_DPI;
  // hardware_concurrency may return 0, so max keeps at least one job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool json = false;
  bool quiet = false;
};

struct MakeOptions {
  // These are optional so that only the values the user gave override the defaults in
  // QrCodeOptions or BarcodeOptions.
  std::optional<std::string> qr;
  std::optional<std::string> code128;
  std::string output;
  std::optional<int> width;
  std::optional<int> margin;
  std::optional<int> height;
  std::string errorCorrection = codes::QR_CODE_ERROR_CORRECTION;
  bool noText = false;
  bool json = false;
};

int scanCodes(const ScanOptions& options) {
  const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
  convert::ConvertProgress progress;
  // The progress callback is set only when not quiet and standard error is a terminal, so piped or
  // logged output gets no carriage returns. The line is ended only once the last page is done.
  if (!options.quiet && isatty(STDERR_FILENO))
    progress.pageDone = [](std::size_t done, std::size_t total, const std::string&) {
      std::cerr << "\rcorvex codes scan: page " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
    };
  const auto result =
      codes::scanDocumentForCodes(input, {.pageList = options.pages, .dpi = options.dpi, .threads = options.jobs, .scan = {}}, progress);
  if (options.json) {
    std::cout << codes::documentCodesJson(result).dump() << std::endl;
  } else {
    for (const auto& code : result.codes) std::cout << "page " << code.page << ": " << code.format << " " << code.text << "\n";
  }
  if (!options.quiet)
    for (const auto& warning : result.warnings)
      std::cerr << "corvex codes scan: warning: page " << warning.page << ": " << warning.reason << "\n";
  // If any page gave a warning the status is EXIT_WARNINGS, exit status 3 in the footer, even
  // though the codes found were printed.
  return result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
}

int makeCode(const MakeOptions& options) {
  // The comparison catches both the case where neither option is given and the case where both
  // are. The parser's excludes only rejects both.
  if (options.qr.has_value() == options.code128.has_value()) throw Error("Give the value with either --qr TEXT or --code128 TEXT.");
  codes::CodeImage image;
  if (options.qr) {
    codes::QrCodeOptions qr;
    if (options.width) qr.width = *options.width;
    if (options.margin) qr.margin = *options.margin;
    qr.errorCorrectionLevel = options.errorCorrection;
    image = codes::generateQrCode(*options.qr, qr);
  } else {
    // The barcode takes fonts from the embedded store to draw the value printed under the bars.
    codes::BarcodeOptions barcode{.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())};
    if (options.width) barcode.width = *options.width;
    if (options.margin) barcode.margin = *options.margin;
    if (options.height) barcode.height = *options.height;
    barcode.displayValue = !options.noText;
    image = codes::generateBarcode(*options.code128, barcode);
  }
  writeOutput(options.output, image.png);
  // No JSON is printed when the PNG goes to standard output, so the record never mixes with the
  // image bytes.
  if (options.json && options.output != "-")
    std::cout
        << nlohmann::json{{"output", options.output}, {"width", image.width}, {"height", image.height}, {"bytes", image.png.size()}}.dump()
        << std::endl;
  return EXIT_OK;
}

}  // namespace

void addCodesCommand(CLI::App& app) {
  auto* codes = app.add_subcommand("codes", "Find barcodes and QR codes on the pages of a PDF, or draw one as a PNG picture");
  codes->require_subcommand(1);
  codes->footer("Examples:\n  corvex codes scan invoice.pdf --json\n  corvex codes make --qr https://example.com -o code.png");

  // The callback's capture of this shared_ptr keeps the options alive after addCodesCommand
  // returns.
  auto scan = std::make_shared<ScanOptions>();
  auto* scanCommand = codes->add_subcommand("scan", "Render each page and decode the barcodes and QR codes on it");
  scanCommand->add_option("input", scan->input, "Input PDF")->required()->check(CLI::ExistingFile);
  scanCommand->add_option("--pages", scan->pages, "Pages to scan, for example \"1-3, 5\" (default: all)");
  scanCommand->add_option("--dpi", scan->dpi, "Resolution the pages are rendered at")
      ->capture_default_str()
      ->check(CLI::Range(36.0, 600.0));
  scanCommand->add_option("--jobs", scan->jobs, "Pages scanned at the same time (default: one per processor)")->check(CLI::Range(1u, 64u));
  scanCommand->add_flag("--json", scan->json, "Print {engine, codes: [{page, text, format, bounds, points}], warnings} as JSON");
  scanCommand->add_flag("--quiet", scan->quiet, "Print no progress or warnings on standard error");
  scanCommand->footer(
      "Example:\n  corvex codes scan invoice.pdf --pages 1-2\n"
      "  Prints one line a code, \"page N: FORMAT text\"; bounds and points (--json) are fractions of the page as shown.\n"
      "  A page that cannot be scanned is named in a warning (exit status 3); exit status 2: nothing scanned.");
  scanCommand->callback([scan] { runVerbAndExit("codes scan", scan->json, [&] { return scanCodes(*scan); }); });

  auto make = std::make_shared<MakeOptions>();
  auto* makeCommand = codes->add_subcommand("make", "Draw a QR code or a CODE128 barcode as a PNG picture");
  auto* qr = makeCommand->add_option("--qr", make->qr, "Text or URL for a QR code");
  auto* code128 = makeCommand->add_option("--code128", make->code128, "Value for a CODE128 barcode");
  // Giving both options fails while parsing. Giving neither passes the parser and is caught in
  // makeCode.
  qr->excludes(code128);
  makeCommand->add_option("-o,--output", make->output, "Output PNG (- for standard output)")->required();
  makeCommand->add_option("--width", make->width, "QR code: picture width in pixels (512); barcode: pixels a module (2)");
  makeCommand->add_option("--margin", make->margin, "QR code: white modules around (2); barcode: white pixels around (10)");
  makeCommand->add_option("--ecc", make->errorCorrection, "QR code error correction: L, M, Q or H")->capture_default_str();
  makeCommand->add_option("--height", make->height, "Barcode: height of the bars in pixels (96)");
  makeCommand->add_flag("--no-text", make->noText, "Barcode: leave out the value printed under the bars");
  makeCommand->add_flag("--json", make->json, "Print {output, width, height, bytes} as JSON on standard output");
  makeCommand->footer(
      "Examples:\n  corvex codes make --qr https://example.com/invoice/117 -o qr.png\n"
      "  corvex codes make --code128 INV-2024-117 --height 60 -o barcode.png");
  // make->json tells runVerbAndExit whether the caller asked for JSON output.
  makeCommand->callback([make] { runVerbAndExit("codes make", make->json, [&] { return makeCode(*make); }); });
}

}  // namespace corvex::cli
