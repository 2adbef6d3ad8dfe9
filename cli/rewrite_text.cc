/*
 * Implements `corvex rewrite-text`. main registers the subcommand and runs runRewriteText after
 * parsing. The --replace and --delete texts become the JSON request that rewriteRequestFromJson
 * reads. Its matches then go to rewritePdfTextStructurallyWithEnvironment together with the font
 * files from the embedded store. The result is written to a file or to standard output, followed
 * by warnings and an optional JSON record.
 */
#include "cli/rewrite_text.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "assets/embedded_store.h"
#include "cli/exit_status.h"
#include "core/engine/text_rewrite/rewrite_request.h"
#include "core/util/error.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

// The command's texts as the rewrite request the editor's worker sends: one entry per --replace,
// then per --delete, each with the command's occurrence ("" for every match).
nlohmann::json requestOf(const RewriteTextOptions& options) {
  // These are parallel arrays: entry i of texts is replaced by entry i of replacements.
  nlohmann::json texts = nlohmann::json::array(), replacements = nlohmann::json::array();
  for (const std::string& pair : options.replacements) {
    // The split happens at the first '=', so "a=b=c" finds "a" and replaces it with "b=c". A
    // leading '=' is refused, while "x=" gives an empty replacement.
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) throw Error("--replace needs FIND=REPLACEMENT with a non-empty FIND: " + pair);
    texts.push_back(pair.substr(0, equals));
    replacements.push_back(pair.substr(equals + 1));
  }
  for (const std::string& text : options.deletions) {
    if (text.empty()) throw Error("--delete needs a non-empty text.");
    texts.push_back(text);
    // A deletion is sent as a replacement with empty text.
    replacements.push_back("");
  }
  // Every text gets the same occurrence, so the array's length always equals the number of texts.
  const nlohmann::json occurrence = options.occurrence ? nlohmann::json(*options.occurrence) : nlohmann::json("");
  return {
      {"textsToRedact", texts}, {"replacementTexts", replacements}, {"nthOccurrences", nlohmann::json::array_t(texts.size(), occurrence)}};
}

}  // namespace

CLI::App* addRewriteTextCommand(CLI::App& app, RewriteTextOptions& options) {
  auto* command = app.add_subcommand("rewrite-text", "Replace or delete text in place, in the document's own fonts");
  command->add_option("input", options.input, "Input PDF")->required()->check(CLI::ExistingFile);
  command->add_option("-o,--output", options.output, "Output PDF (- for standard output; may equal the input)")->required();
  // One value per occurrence, any number of occurrences.
  command->add_option("--replace", options.replacements, "FIND=REPLACEMENT (split at the first =; letter case ignored); repeatable")
      ->allow_extra_args(false);
  command->add_option("--delete", options.deletions, "Text to delete; repeatable")->allow_extra_args(false);
  // PositiveNumber rejects 0 and negative values at parse time, which keeps the 1-based count
  // valid.
  command->add_option("--occurrence", options.occurrence, "Change only the N-th match of each text in the document (1-based)")
      ->check(CLI::PositiveNumber);
  command->add_flag("--json", options.json, "Print {output, outputBytes, engineUsed, warnings} as JSON on standard output");
  command->add_flag("--quiet", options.quiet, "Print no warnings on standard error");
  command->footer(
      "Example:\n  corvex rewrite-text invoice.pdf --replace \"Total=Sum\" --occurrence 2 -o out.pdf\n"
      "  corvex rewrite-text letter.pdf --delete \"Draft\" -o letter.pdf");
  return command;
}

int runRewriteText(const RewriteTextOptions& options) {
  try {
    const engine::RewriteRequest request = engine::rewriteRequestFromJson(requestOf(options));
    // Read without withPath, so a read failure reaches the catch with the utility's own message.
    const std::vector<uint8_t> input = util::readWholeFile(options.input);
    engine::TextRewriteResult result = engine::rewritePdfTextStructurallyWithEnvironment(
        input, request.matches, {.fontFiles = fonts::fontFilesFromStore(assets::embeddedStore())});
    if (options.output == "-") {
      // Raw PDF bytes go to standard output unchanged; the cast is needed because the stream
      // writes chars.
      std::cout.write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
      std::cout.flush();
    } else {
      util::writeFileAtomically(options.output, result.bytes);
    }
    if (!options.quiet)
      for (const std::string& warning : result.warnings) std::cerr << "warning: " << warning << "\n";
    // With output "-" standard output holds the PDF, so the JSON record, including one for an
    // error, is printed only when writing to a file.
    if (options.json && options.output != "-") {
      nlohmann::json record{{"output", options.output},
                            {"outputBytes", result.bytes.size()},
                            {"requestedMode", result.requestedMode},
                            {"engineUsed", result.engineUsed},
                            {"warnings", result.warnings}};
      std::cout << record.dump() << "\n";
    }
    // A document written with warnings returns EXIT_WARNINGS rather than EXIT_OK.
    return result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
  } catch (const std::exception& e) {
    if (options.json && options.output != "-") std::cout << nlohmann::json{{"error", e.what()}}.dump() << "\n";
    std::cerr << "corvex rewrite-text: " << e.what() << "\n";
    return EXIT_ERROR;
  }
}

}  // namespace corvex::cli
