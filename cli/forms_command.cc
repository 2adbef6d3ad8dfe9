/*
 * Implements the four forms subcommands over the core form functions. list and schema load the PDF
 * and print what the core reports. fill and flatten share fillOrFlatten, which optionally reads a
 * values file, calls fillFormDocument and writes the result through writeOutput. Each runner
 * returns its status or throws, and runVerbAndExit turns a throw into the printed error and exit
 * status 2. Summary lines move to standard error whenever standard output already carries the PDF
 * or a JSON record.
 */
#include "cli/forms_command.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/embedded_store.h"
#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "core/export/form_document.h"
#include "core/forms/field_values.h"
#include "core/pdf/pdf_document.h"
#include "core/util/file_io.h"

namespace corvex::cli {
namespace {

struct FormsOptions {
  std::string input;
  std::string output;
  std::string values;
  bool flatten = false;
  bool json = false;
  bool quiet = false;
};

std::vector<uint8_t> readInput(const std::string& path) {
  return withPath("read", path, [&] { return util::readWholeFile(path); });
}

// Renders a field value for the text listing: null and the empty string both show as (empty), any
// other string as itself, and other JSON values in compact JSON, for example true or 3.
std::string shownValue(const nlohmann::json& value) {
  if (value.is_null()) return "(empty)";
  if (value.is_string()) return value.get<std::string>().empty() ? "(empty)" : value.get<std::string>();
  return value.dump();
}

int listFields(const FormsOptions& options) {
  auto document = pdf::loadPdfDocument(readInput(options.input));
  const auto inspection = forms::inspectFormData(*document.qpdf);
  // With --json the inspection is printed whole, its warnings included, and nothing goes to
  // standard error.
  if (options.json) {
    std::cout << inspection.dump(2) << "\n";
    return EXIT_OK;
  }
  const auto count = inspection.at("fieldCount").get<int>();
  // For example, a count of 1 prints "1 form field" and any other count "N form fields", followed
  // by the technology in parentheses.
  std::cout << count << " form field" << (count == 1 ? "" : "s") << " (" << inspection.at("technology").get<std::string>() << ")\n";
  for (const auto& field : inspection.at("fields")) {
    std::cout << "  " << field.at("name").get<std::string>() << "  [" << field.at("kind").get<std::string>()
              << (field.value("required", false) ? ", required" : "") << (field.value("readOnly", false) ? ", read-only" : "") << "]  "
              << shownValue(field.at("value")) << "\n";
  }
  // Warnings follow the listing on standard error, so standard output holds only the field lines.
  for (const auto& warning : inspection.at("warnings")) std::cerr << "corvex forms list: " << warning.get<std::string>() << "\n";
  return EXIT_OK;
}

int writeSchema(const FormsOptions& options) {
  auto document = pdf::loadPdfDocument(readInput(options.input));
  const std::string text = forms::formSchema(*document.qpdf).dump(2) + "\n";
  if (options.output == "-") {
    std::cout << text;
  } else {
    // The schema text is passed as bytes to writeOutput, so a file output goes through a temporary
    // file renamed into place, like a PDF.
    writeOutput(options.output, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  return EXIT_OK;
}

int fillOrFlatten(const FormsOptions& options, const char* name) {
  nlohmann::ordered_json values;
  // An empty values path, as with the flatten subcommand, leaves values null, which later
  // suppresses the updated-fields line.
  if (!options.values.empty()) {
    const auto bytes = readInput(options.values);
    // Parsed without exceptions, so a syntax error is reported with the values file's path;
    // ordered_json keeps the keys in insertion order.
    values = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (values.is_discarded()) throw Error("The values file " + options.values + " is not JSON.");
  }
  const auto result =
      exporting::fillFormDocument(readInput(options.input), values, options.flatten, fonts::fontFilesFromStore(assets::embeddedStore()));
  writeOutput(options.output, result.pdf);
  const bool jsonRecord = options.json && options.output != "-";
  // Standard error is chosen when -o - carries the PDF or when a JSON record will be printed on
  // standard output.
  auto& summary = options.output == "-" || jsonRecord ? std::cerr : std::cout;
  if (!options.quiet) {
    if (!values.is_null()) {
      summary << "corvex forms " << name << ": updated " << result.imported.updated.size() << " field"
              << (result.imported.updated.size() == 1 ? "" : "s");
      for (const auto& updated : result.imported.updated)
        summary << (&updated == &result.imported.updated.front() ? ": " : ", ") << updated;
      summary << "\n";
    }
    // Skipped fields always go to standard error, though still only when --quiet is absent.
    for (const auto& [field, reason] : result.imported.skipped)
      std::cerr << "corvex forms " << name << ": skipped " << field << " (" << reason << ")\n";
    if (!result.flattenReport.is_null())
      summary << "corvex forms " << name << ": flattened " << result.flattenReport.at("flattenedFieldCount").get<int>() << " fields ("
              << result.flattenReport.at("widgetCount").get<int>() << " widgets)\n";
    for (const auto& warning : result.warnings) std::cerr << "corvex forms " << name << ": " << warning << "\n";
  }
  if (jsonRecord) {
    auto record = forms::importOutcomeJson(result.imported);
    record["output"] = options.output;
    record["bytes"] = result.pdf.size();
    record["warnings"] = result.warnings;
    if (!result.flattenReport.is_null()) record["flatten"] = result.flattenReport;
    std::cout << record.dump() << std::endl;
  }
  // Status 3 when any field was skipped or any warning was raised; the PDF has been written in
  // either case.
  return result.imported.skipped.empty() && result.warnings.empty() ? EXIT_OK : EXIT_WARNINGS;
}

}  // namespace

void addFormsCommand(CLI::App& app) {
  auto* forms = app.add_subcommand("forms", "List, fill, describe and flatten a PDF's form fields");
  // Exactly one of list, fill, schema or flatten must follow forms.
  forms->require_subcommand(1);

  auto list = std::make_shared<FormsOptions>();
  auto* listCommand = forms->add_subcommand("list", "List the form fields with their kinds and values");
  listCommand->add_option("input", list->input, "Input PDF")->required()->check(CLI::ExistingFile);
  listCommand->add_flag("--json", list->json, "Print the inspection record {technology, hasXfa, fieldCount, fields, warnings} as JSON");
  listCommand->callback([list] { runVerbAndExit("forms list", list->json, [&] { return listFields(*list); }); });

  auto fill = std::make_shared<FormsOptions>();
  auto* fillCommand = forms->add_subcommand("fill", "Fill the form from a values file ({\"field name\": value, ...})");
  fillCommand->add_option("input", fill->input, "Input PDF")->required()->check(CLI::ExistingFile);
  fillCommand->add_option("--values", fill->values, "Values JSON, as `corvex forms list --json` names the fields")
      ->required()
      ->check(CLI::ExistingFile);
  fillCommand->add_option("-o,--output", fill->output, "Output PDF (- for standard output)")->required();
  fillCommand->add_flag("--flatten", fill->flatten, "Bake the filled fields into the pages");
  fillCommand->add_flag("--json", fill->json, "Print {output, bytes, updated, skipped, warnings, flatten?} as JSON");
  fillCommand->add_flag("--quiet", fill->quiet, "Print no summary or warnings");
  fillCommand->footer("Exit status 0: written; 3: written, with fields skipped or warnings; 2: nothing written.");
  fillCommand->callback([fill] { runVerbAndExit("forms fill", fill->json, [&] { return fillOrFlatten(*fill, "fill"); }); });

  auto schema = std::make_shared<FormsOptions>();
  auto* schemaCommand = forms->add_subcommand("schema", "Write the JSON Schema (draft 2020-12) of the form's values");
  schemaCommand->add_option("input", schema->input, "Input PDF")->required()->check(CLI::ExistingFile);
  schemaCommand->add_option("-o,--output", schema->output, "Output JSON (- for standard output)")->required();
  schemaCommand->callback([schema] { runVerbAndExit("forms schema", false, [&] { return writeSchema(*schema); }); });

  auto flatten = std::make_shared<FormsOptions>();
  auto* flattenCommand = forms->add_subcommand("flatten", "Bake the form fields into the pages, as readers show them");
  flattenCommand->add_option("input", flatten->input, "Input PDF")->required()->check(CLI::ExistingFile);
  flattenCommand->add_option("-o,--output", flatten->output, "Output PDF (- for standard output)")->required();
  flattenCommand->add_flag("--json", flatten->json, "Print {output, bytes, warnings, flatten} as JSON");
  flattenCommand->add_flag("--quiet", flatten->quiet, "Print no summary or warnings");
  flattenCommand->callback([flatten] {
    // The flatten subcommand has no --flatten flag, so the field is set here, after parsing and
    // before the shared runner reads it.
    flatten->flatten = true;
    runVerbAndExit("forms flatten", flatten->json, [&] { return fillOrFlatten(*flatten, "flatten"); });
  });
}

}  // namespace corvex::cli
