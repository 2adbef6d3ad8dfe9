/*
 * Registers extract-tables. It reads a PDF, extracts tables with header and column combining
 * chosen by flags, and writes the CSV to a file or to standard output. Progress and the table
 * count go to standard error only on a terminal and never with --quiet. A JSON record goes to
 * standard output only with --json and only when the CSV is not written there. Any std::exception
 * becomes its message on standard error and EXIT_ERROR.
 */
#include "cli/tables_command.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/convert/tables/table_extraction.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct ExtractTablesOptions {
  std::string input;
  std::string output;
  bool combineByColumns = false;
  bool noCombineByHeaders = false;
  bool json = false;
  bool quiet = false;
};

// "page n of N" rewritten in place on a terminal; nothing when standard error is not one.
std::function<void(std::size_t, std::size_t, const std::string&)> progressPrinter(bool quiet) {
  // An empty function is returned, so the extraction receives no progress callback.
  if (quiet || !isatty(STDERR_FILENO)) return {};
  return [](std::size_t done, std::size_t total, const std::string&) {
    // '\r' moves back to the line start, so each page overwrites the last; a newline ends the line
    // only at the final page, such as "page 3 of 3".
    std::cerr << "\rcorvex extract-tables: page " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
  };
}

int runExtractTables(const ExtractTablesOptions& options) {
  // The CSV itself on standard output leaves no room for the record.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    convert::tables::TableExtractOptions extraction;
    // Header combining is on unless --no-combine-by-headers is given.
    extraction.combineByHeaders = !options.noCombineByHeaders;
    extraction.combineByColumns = options.combineByColumns;
    const auto result = convert::tables::extractPDFTables(input, extraction, {.pageDone = progressPrinter(options.quiet)});
    // The CSV text is viewed as bytes through a span instead of being copied.
    writeOutput(options.output, std::span(reinterpret_cast<const uint8_t*>(result.csvData.data()), result.csvData.size()));
    const int totalPages = result.rawData.at("totalPages").get<int>();
    if (!options.quiet && isatty(STDERR_FILENO))
      std::cerr << "corvex extract-tables: " << result.tablesFound << (result.tablesFound == 1 ? " table" : " tables") << " found\n";
    // The record is printed only after the CSV has been written.
    if (jsonRecord) std::cout << nlohmann::json{{"tablesFound", result.tablesFound}, {"totalPages", totalPages}}.dump() << std::endl;
    return EXIT_OK;
  } catch (const std::exception& e) {
    // The error record appears in exactly the cases where a success record would have.
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex extract-tables: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addExtractTablesCommand(CLI::App& app) {
  // A shared_ptr is used so the option bindings and the callback outlive this function.
  auto options = std::make_shared<ExtractTablesOptions>();
  auto* command = app.add_subcommand("extract-tables", "Find the tables in a PDF's text and write them as one CSV file");
  command->add_option("input", options->input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "Output CSV (- for standard output)")->required();
  command->add_flag("--combine-by-columns", options->combineByColumns, "Also combine tables that have the same number of columns");
  command->add_flag("--no-combine-by-headers", options->noCombineByHeaders,
                    "Keep tables with the same header row apart (by default a table continued on later pages is one table)");
  command->add_flag("--json", options->json, "Print {tablesFound, totalPages} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no progress on standard error");
  command->footer(
      "Example:\n  corvex extract-tables statement.pdf -o statement.csv\n"
      "  Each table starts with a line \"Table N\" and ends with an empty line; a document without tables gives an\n"
      "  empty file. Exit status 2: nothing written.");
  command->callback([options] {
    const int status = runExtractTables(*options);
    exitWith(status);
  });
}

}  // namespace corvex::cli
