/*
 * Registers the sign and verify subcommands. Each keeps its options in a shared_ptr that the
 * option bindings write into and the callback keeps alive. After parsing, the callback runs the
 * verb through runVerb. runVerb turns any std::exception into a message on standard error, plus an
 * error object on standard output with --json, and into EXIT_ERROR; the resulting code goes to
 * exitWith. Signing reads the PDF, the certificate file and the password, signs and writes the
 * result. Verifying prints the signature report as text or as JSON.
 */
#include "cli/sign_commands.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "cli/password_file.h"
#include "core/signing/document_signing.h"
#include "core/signing/signature_verification.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct SignOptions {
  std::string input;
  std::string output;
  std::string certificate;
  std::string passwordFile;
  std::string reason;
  std::string location;
  bool json = false;
};

struct VerifyOptions {
  std::string input;
  bool json = false;
};

// Runs a verb; the error is printed as "corvex VERB: ..." (and as {"error"} with --json).
template <typename Run>
int runVerb(const char* verb, bool json, Run run) {
  try {
    // Only std::exception is caught; anything else thrown leaves runVerb.
    return run();
  } catch (const std::exception& e) {
    // With --json a caller reading standard output still gets one JSON object on failure; the
    // message also goes to standard error either way.
    if (json) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex " << verb << ": " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

int runSign(const SignOptions& options) {
  // The check comes before any file is read, so a refused combination reads and writes nothing.
  if (options.json && options.output == "-") throw Error("--json cannot be combined with -o - (both write to standard output).");
  const auto pdf = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
  const auto certificate = withPath("read", options.certificate, [&] { return util::readWholeFile(options.certificate); });
  const std::string password = readPasswordFile(options.passwordFile);
  // An option that was not given arrives here as an empty string; what an empty reason or location
  // becomes is decided inside signWithPkcs12.
  const auto signedPdf = signing::signWithPkcs12(pdf, certificate, password, {.reason = options.reason, .location = options.location});
  // Output is written only after signing has returned, so a throw at any earlier step writes
  // nothing.
  writeOutput(options.output, signedPdf);
  // bytes is the size of the signed document just written.
  if (options.json) std::cout << nlohmann::json{{"output", options.output}, {"bytes", signedPdf.size()}}.dump() << std::endl;
  return EXIT_OK;
}

void printReport(const signing::SignatureReport& report) {
  for (const auto& check : report.signatures) {
    std::cout << "Signature " << check.index << ": " << (check.integrityValid ? "intact" : "BROKEN") << "\n";
    if (check.certificate) {
      // The signer shows as its common name when the certificate has one, else as its full
      // subject.
      std::cout << "  Signer: " << check.certificate->commonName.value_or(check.certificate->subject)
                << (check.certificate->selfSigned ? " (self-signed)" : "") << "\n";
    }
    if (check.signedAt) std::cout << "  Signed at: " << *check.signedAt << "\n";
    const auto& r = check.byteRange;
    // The four numbers of the signature's byte range are printed in stored order.
    std::cout << "  Byte range: [" << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << "]"
              << (check.coversWholeFile ? ", the whole file but the signature" : ", not the whole file") << "\n";
    for (const auto& error : check.errors) std::cout << "  Error: " << error << "\n";
  }
  // Report-wide warnings come after all per-signature blocks.
  for (const auto& warning : report.warnings) std::cout << warning << "\n";
}

int runVerify(const VerifyOptions& options) {
  const auto pdf = withPath("read", options.input, [&] { return util::readWholeFile(options.input); });
  const signing::SignatureReport report = signing::verifySignatures(pdf);
  if (options.json) {
    std::cout << signing::signatureReportJson(report).dump(2) << std::endl;
  } else {
    printReport(report);
  }
  // A report that is not allValid gives EXIT_ERROR, the same code as a thrown error.
  return report.allValid ? EXIT_OK : EXIT_ERROR;
}

}  // namespace

void addSignCommand(CLI::App& app) {
  // add_option keeps references to the struct's fields and the callback captures the pointer, so
  // the struct outlives this function.
  auto options = std::make_shared<SignOptions>();
  auto* command = app.add_subcommand("sign", "Sign a PDF with the key of a PKCS #12 certificate file (.p12 or .pfx)");
  // CLI::ExistingFile rejects a missing input during parsing, before the callback runs.
  command->add_option("input", options->input, "The PDF to sign")->required()->check(CLI::ExistingFile);
  command->add_option("--p12", options->certificate, "The PKCS #12 certificate file")->required()->check(CLI::ExistingFile);
  command
      ->add_option("--password-file", options->passwordFile,
                   "A file whose first line is the certificate's password; - reads standard input")
      ->required();
  command->add_option("--reason", options->reason, "The signing reason (default: \"Signed with CorvexPDF\")");
  command->add_option("--location", options->location, "The signing location");
  command->add_option("-o,--output", options->output, "The signed PDF (may equal the input); - writes to standard output")->required();
  command->add_flag("--json", options->json, "Print {\"output\", \"bytes\"} as JSON on standard output");
  command->footer(
      "Example:\n"
      "  corvex sign contract.pdf --p12 me.p12 --password-file pw.txt --reason \"Approved\" -o contract_signed.pdf\n"
      "  A document that is already signed gets the new signature as an incremental update, so earlier signatures stay valid.\n"
      "Exit status: 0 signed, 2 error (nothing written).");
  command->callback([options] { exitWith(runVerb("sign", options->json, [&] { return runSign(*options); })); });
}

void addVerifyCommand(CLI::App& app) {
  auto options = std::make_shared<VerifyOptions>();
  auto* command = app.add_subcommand("verify", "Check every signature of a PDF: are the signed bytes intact, and who signed");
  command->add_option("input", options->input, "The signed PDF")->required()->check(CLI::ExistingFile);
  command->add_flag("--json", options->json, "Print the signature report as JSON on standard output");
  command->footer(
      "Example:\n"
      "  corvex verify contract_signed.pdf --json\n"
      "  Certificate trust is not judged: a self-signed signer proves the bytes are unchanged, not who signed.\n"
      "Exit status: 0 every signature intact, 2 a signature broken, no signature, or an error.");
  command->callback([options] { exitWith(runVerb("verify", options->json, [&] { return runVerify(*options); })); });
}

}  // namespace corvex::cli
