/*
 * Implements merge and decrypt over the core page import. Each input file is read whole and passed
 * to importDocuments or decryptDocument, and the resulting PDF is written through writeOutput.
 * Both runners may throw; runVerb turns any exception into the printed error and status 2, and
 * each callback hands runVerb's status to exitWith. A single ImportOptions type serves both verbs,
 * and decrypt uses only its first input.
 */
#include "cli/import_commands.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "cli/password_file.h"
#include "core/pages/import_documents.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct ImportOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string passwordFile;
  bool json = false;
  bool quiet = false;
};

// Runs a verb; the error is printed as "corvex VERB: ..." (and as {"error"} with --json).
template <typename Run>
int runVerb(const char* verb, const ImportOptions& options, Run run) {
  try {
    // Checked before the runner starts, so no input is read when the JSON record and the PDF would
    // both go to standard output.
    if (options.json && options.output == "-") throw Error("--json cannot be combined with -o - (both write to standard output).");
    return run();
  } catch (const std::exception& e) {
    if (options.json) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex " << verb << ": " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

int runMerge(const ImportOptions& options) {
  // Without --password-file no password is read; otherwise the file's first line is read once,
  // before any input.
  const std::string password = options.passwordFile.empty() ? std::string() : readPasswordFile(options.passwordFile);
  std::vector<std::vector<uint8_t>> contents;
  // All inputs are read before the import, so an unreadable file fails the verb with nothing
  // written.
  for (const auto& input : options.inputs) contents.push_back(withPath("read", input, [&] { return util::readWholeFile(input); }));
  pages::ImportRequest request;
  for (size_t k = 0; k < options.inputs.size(); ++k) {
    // Only the file name is passed as the name, and the type is left empty.
    request.files.push_back({.name = std::filesystem::path(options.inputs[k]).filename().string(), .type = {}, .data = contents[k]});
    // The same password is offered for every file index, whether or not that file is encrypted.
    if (!password.empty()) request.passwords[k] = password;
  }
  pages::ImportResult result = pages::importDocuments(request);
  if (result.passwordRequired) {
    // The index the core reports selects the path as given on the command line, so the message
    // names the full path.
    const std::string& name = options.inputs[result.passwordRequired->file];
    throw Error(result.passwordRequired->incorrect ? "The password does not open " + name + "."
                                                   : name + " is encrypted: give its password with --password-file.");
  }
  writeOutput(options.output, result.pdf);
  std::vector<std::string> warnings = result.warnings;
  // Each skipped file becomes a warning, so a skip alone makes the exit status 3.
  for (const auto& skipped : result.skipped) warnings.push_back("Skipped " + skipped + ": not a PDF, PNG or JPEG file.");
  if (!options.quiet)
    for (const auto& warning : warnings) std::cerr << "corvex merge: warning: " << warning << "\n";
  if (options.json)
    std::cout << nlohmann::json{{"output", options.output},    {"pages", result.pageCount}, {"bytes", result.pdf.size()},
                                {"repaired", result.repaired}, {"skipped", result.skipped}, {"warnings", warnings}}
                     .dump()
              << std::endl;
  return warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
}

int runDecrypt(const ImportOptions& options) {
  const std::string& input = options.inputs.front();
  const auto bytes = withPath("read", input, [&] { return util::readWholeFile(input); });
  std::vector<uint8_t> plain;
  try {
    // Only a PasswordError from the core is reworded; any other exception, including one from
    // reading the password file, reaches runVerb unchanged.
    plain = pages::decryptDocument(bytes, readPasswordFile(options.passwordFile));
  } catch (const pdf::PasswordError&) {
    throw Error("The password does not open " + input + ".");
  }
  writeOutput(options.output, plain);
  if (options.json)
    std::cout << nlohmann::json{{"output", options.output}, {"bytes", plain.size()}, {"warnings", nlohmann::json::array()}}.dump()
              << std::endl;
  return EXIT_OK;
}

void addCommonOptions(CLI::App* command, ImportOptions& options) {
  // Shared by both verbs so that their -o, --json and --quiet options read alike; the options must
  // outlive parsing, which the callers' shared_ptr ensures.
  command->add_option("-o,--output", options.output, "The output PDF (may equal an input); - writes to standard output")->required();
  command->add_flag("--json", options.json, "Print the result record as JSON on standard output");
  command->add_flag("--quiet", options.quiet, "Print no warnings on standard error");
}

}  // namespace

void addMergeCommand(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  auto* command = app.add_subcommand("merge", "Combine PDFs and PNG or JPEG pictures into one PDF, in the order given");
  command->add_option("inputs", options->inputs, "PDF, PNG and JPEG files (other kinds are skipped with a warning)")
      ->required()
      ->check(CLI::ExistingFile);
  addCommonOptions(command, *options);
  command->add_option("--password-file", options->passwordFile,
                      "A file whose first line is the password of the encrypted PDFs; - reads standard input");
  command->footer(
      "Example:\n"
      "  corvex merge report.pdf scan.jpg photo.png -o combined.pdf\n"
      "  A picture becomes a page whose long edge is 792 points, turned upright; encrypted PDFs come out plain.\n"
      "Exit status: 0 written, 2 error (nothing written), 3 written with warnings (skipped or repaired files).");
  // The lambda captures the shared_ptr, so the options stay alive until the callback runs.
  command->callback([options] { exitWith(runVerb("merge", *options, [&] { return runMerge(*options); })); });
}

void addDecryptCommand(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  auto* command = app.add_subcommand("decrypt", "Write an encrypted PDF without its encryption");
  // expected(1) makes the vector hold exactly one path, which runDecrypt reads with front().
  command->add_option("input", options->inputs, "The encrypted PDF")->required()->expected(1)->check(CLI::ExistingFile);
  addCommonOptions(command, *options);
  command
      ->add_option("--password-file", options->passwordFile,
                   "A file whose first line is the user or owner password; - reads standard input")
      ->required();
  command->footer(
      "Example:\n"
      "  corvex decrypt locked.pdf --password-file pw.txt -o plain.pdf\n"
      "Exit status: 0 written, 2 error (nothing written).");
  command->callback([options] { exitWith(runVerb("decrypt", *options, [&] { return runDecrypt(*options); })); });
}

}  // namespace corvex::cli
