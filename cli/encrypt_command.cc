/*
 * Reads a password from a password file and a PDF from disk, hands both to the core password
 * protection, and writes the protected bytes through the shared writeOutput. runEncrypt catches
 * every std::exception itself, so the command callback only passes its status to exitWith. A JSON
 * record goes to standard output only when the PDF is not being written there.
 */
#include "cli/encrypt_command.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "cli/password_file.h"
#include "core/protect/password_protection.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct EncryptOptions {
  std::string input;
  std::string output;
  std::string passwordFile;
  bool json = false;
};

int runEncrypt(const EncryptOptions& options) {
  // With -o - standard output carries the PDF, so no JSON record is printed, neither for success
  // nor for an error.
  const bool jsonRecord = options.json && options.output != "-";
  try {
    const std::string password = readPasswordFile(options.passwordFile);
    // An empty first line is refused before the input is read, so nothing is written; for "-" the
    // message names standard input instead of the path.
    if (password.empty())
      throw Error("The password file " + (options.passwordFile == "-" ? std::string("(standard input)") : options.passwordFile) +
                  " holds no password on its first line.");
    const auto input = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
    const auto output = protect::applyPasswordProtectionToBytes(input, password, {.debugLabel = "encrypt"});
    writeOutput(options.output, output);
    if (jsonRecord) std::cout << nlohmann::json{{"output", options.output}, {"bytes", output.size()}}.dump() << std::endl;
    return EXIT_OK;
  } catch (const std::exception& e) {
    if (jsonRecord) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex encrypt: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void addEncryptCommand(CLI::App& app) {
  // Held in a shared_ptr captured by the callback, because CLI11 writes the parsed values into
  // these fields after this function has returned.
  auto options = std::make_shared<EncryptOptions>();
  auto* command = app.add_subcommand("encrypt", "Protect a PDF with an open password (AES-256), every permission granted");
  command->add_option("input", options->input, "The PDF to protect")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options->output, "The protected PDF (- for standard output; may equal the input)")->required();
  command
      ->add_option("--password-file", options->passwordFile,
                   "A file whose first line is the password (opening and owner password alike); - reads standard input")
      ->required();
  command->add_flag("--json", options->json, "Print {output, bytes} as JSON on standard output");
  command->footer(
      "Example:\n"
      "  corvex encrypt report.pdf --password-file pw.txt -o report_locked.pdf\n"
      "  The password is normalised (NFKC) and only its first 127 UTF-8 bytes count, as readers do.\n"
      "Exit status: 0 written, 2 error (nothing written).");
  command->callback([options] {
    const int status = runEncrypt(*options);
    exitWith(status);
  });
}

}  // namespace corvex::cli
