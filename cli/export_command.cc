/*
 * Implements the export verb and the shared writeOutput. A JSON request is read from a file or
 * standard input, and its "pdf" key is resolved against the request's folder. The rest becomes a
 * core export request, and the composed PDF is written to a file or standard output. runExport
 * catches every failure, prints it and returns the exit status. The command callback passes that
 * status to exitWith, so that warnings can end the process with status 3.
 */
#include "cli/export_command.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/embedded_store.h"
#include "cli/exit_status.h"
#include "core/export/export_document.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct ExportOptions {
  std::string request;
  std::string output;
  bool json = false;
  bool quiet = false;
};

nlohmann::json readRequestJson(const std::string& path) {
  std::string text;
  if (path == "-") {
    // Standard input is read to its end; the path "-" then also appears as the request's name in a
    // parse error.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    const auto bytes = withPath("read", path, [&] { return util::readWholeFile(path); });
    text.assign(bytes.begin(), bytes.end());
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // Only JSON syntax errors are reworded here; a valid document of the wrong shape fails later,
    // in workingPdfPath or exportRequestFromJson.
    throw Error("The request " + path + " is not valid JSON: " + e.what());
  }
}

// The request's "pdf" names the working document, relative to the request file (to the current
// directory for a request read from standard input).
std::filesystem::path workingPdfPath(const nlohmann::json& request, const std::string& requestPath) {
  const auto it = request.is_object() ? request.find("pdf") : request.end();
  if (!request.is_object() || it == request.end() || !it->is_string() || it->get<std::string>().empty())
    throw Error("Invalid export request: pdf must be the path of the working PDF.");
  const std::filesystem::path pdf = it->get<std::string>();
  if (pdf.is_absolute() || requestPath == "-") return pdf;
  // For example, request jobs/req.json with pdf in.pdf gives jobs/in.pdf; request req.json has an
  // empty parent, giving in.pdf relative to the current directory.
  return std::filesystem::path(requestPath).parent_path() / pdf;
}

int runExport(const ExportOptions& options) {
  try {
    // Checked before any file is read, so this combination fails without touching the input.
    if (options.json && options.output == "-") throw Error("--json cannot be combined with -o - (both write to standard output).");
    const auto json = readRequestJson(options.request);
    const auto pdfPath = workingPdfPath(json, options.request);
    const auto request = exporting::exportRequestFromJson(json);
    // The working PDF is read only after the request has been parsed and validated.
    const auto input = withPath("read", pdfPath, [&] { return util::readWholeFile(pdfPath); });
    auto result = exporting::exportDocument(input, request, {.fontFiles = exporting::fontFilesFromStore(assets::embeddedStore())});
    writeOutput(options.output, result.pdf);

    const auto& warnings = result.warnings;
    if (!options.quiet)
      for (const auto& warning : warnings) std::cerr << "corvex export: warning: " << warning << "\n";
    if (options.json)
      std::cout << nlohmann::json{{"output", options.output},
                                  {"pages", request.pageOrder.size()},
                                  {"bytes", result.pdf.size()},
                                  {"warnings", warnings}}
                       .dump()
                << std::endl;
    // Warnings do not stop the write: they are printed, listed in the record, and turn the status
    // into 3.
    return warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    if (options.json) std::cout << nlohmann::json{{"error", e.what()}}.dump() << std::endl;
    std::cerr << "corvex export: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace

void writeOutput(const std::string& output, std::span<const uint8_t> pdf) {
  if (output == "-") {
    // The bytes go out unchanged; the stream is flushed first, so that a failed write shows in its
    // state before success is reported.
    std::cout.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    std::cout.flush();
    if (!std::cout) throw Error("Could not write the PDF to standard output.");
    return;
  }
  // Through a temporary file renamed into place: an output that is also the input is replaced
  // only once the new document is complete.
  withPath("write", output, [&] { util::writeFileAtomically(output, pdf); });
}

// Each call makes its own options object; the shared_ptr keeps it alive for CLI11, which fills its
// fields during parsing, after this function has returned.
void addExportCommand(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  auto* command = app.add_subcommand("export", "Compose the output PDF from an export request, as the editor's Download does");
  command->add_option("request", options->request, "The export request (JSON); - reads standard input")->required();
  command->add_option("-o,--output", options->output, "The output PDF; - writes to standard output")->required();
  command->add_flag("--json", options->json, "Print {\"output\", \"pages\", \"bytes\", \"warnings\"} as JSON on standard output");
  command->add_flag("--quiet", options->quiet, "Print no warnings on standard error");
  command->footer(
      "Example:\n"
      "  corvex export request.json -o out.pdf\n"
      "  with request.json: {\"pdf\": \"in.pdf\", \"pageOrder\": [3, 1], \"pageRotations\": {\"3\": 90}}\n"
      "  \"pdf\" is relative to the request file; the other keys are those of the editor's export request.\n"
      "Exit status: 0 written, 2 error (nothing written), 3 written with warnings.");
  // The verb owns its exit status (3 for warnings), which the dispatcher after parsing cannot
  // return; end the process here once the output is complete and the streams are flushed.
  command->callback([options] {
    const int status = runExport(*options);
    exitWith(status);
  });
}

}  // namespace corvex::cli
