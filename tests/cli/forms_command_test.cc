// `corvex forms`: list, fill, schema and flatten, run as a user runs them, the outputs checked by
// readers (pdftotext, qpdf --check) and by listing them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;

// Runs the corvex binary with the verb "forms" and the given arguments.
Outcome forms(const std::vector<std::string>& arguments) { return runCorvex("forms", arguments); }

// folder is declared first so that in and out, initialised from its path, see an already
// constructed folder.
struct FormFiles {
  testing::TempFolder folder;
  fs::path in = folder.path() / "application.pdf";
  fs::path out = folder.path() / "filled.pdf";
};

// Three fields: an empty text field with a dotted name, a text field that already holds a value,
// and a checkbox; producer chooses how the field appearances are stored.
void writeForm(const FormFiles& files, testing::FormProducer producer) {
  util::writeFileAtomically(files.in, testing::buildFormPdf(FormFixture{
                                          .fields = {{.name = "applicant.name", .type = "text", .rect = {72, 600, 300, 624}},
                                                     {.name = "city", .type = "text", .rect = {72, 560, 300, 584}, .value = "Porto"},
                                                     {.name = "agree", .type = "checkbox", .rect = {72, 520, 90, 538}}},
                                          .producer = producer}));
}

// Lists the fields as JSON; a nonzero exit is recorded as a test failure, but the output is still
// parsed.
nlohmann::json listed(const fs::path& pdf) {
  const auto run = forms({"list", pdf.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.output;
  return nlohmann::json::parse(run.output);
}

TEST(FormsCommand, ListsFillsAndFlattensAFormFromEitherProducer) {
  // Every step runs for both producers. One writes appearance streams; the other sets
  // NeedAppearances with empty appearances, so text readers find filled values only if fill draws
  // them.
  for (const auto producer : {testing::FormProducer::WithAppearances, testing::FormProducer::NeedAppearancesEmpty}) {
    SCOPED_TRACE(producer == testing::FormProducer::WithAppearances ? "with appearances" : "NeedAppearances");
    FormFiles files;
    writeForm(files, producer);
    const auto inspection = listed(files.in);
    EXPECT_EQ(inspection["technology"], "acroform");
    EXPECT_EQ(inspection["fields"][0]["name"], "applicant.name");

    const auto text = forms({"list", files.in.string()});
    EXPECT_NE(text.output.find("3 form fields (acroform)"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("city  [text]  Porto"), std::string::npos) << text.output;

    const fs::path values = files.folder.path() / "values.json";
    // The values name one field the form lacks, so fill updates two fields, reports the third as
    // skipped and exits with 3 instead of 0.
    const std::string json = R"({"applicant.name": "Grace Hopper", "agree": true, "unknown": 1})";
    util::writeFileAtomically(values, std::vector<uint8_t>(json.begin(), json.end()));
    const auto fill = forms({"fill", files.in.string(), "--values", values.string(), "-o", files.out.string()});
    EXPECT_EQ(fill.status, 3) << fill.output;
    EXPECT_NE(fill.output.find("updated 2 fields"), std::string::npos) << fill.output;
    EXPECT_NE(fill.output.find("skipped unknown (unknown_field)"), std::string::npos) << fill.output;
    const auto filled = listed(files.out);
    EXPECT_EQ(filled["fields"][0]["value"], "Grace Hopper");
    const auto filledBytes = util::readWholeFile(files.out);
    EXPECT_NE(testing::extractTextWith("pdftotext", filledBytes).find("Grace Hopper"), std::string::npos);

    // Flattening the filled output must leave no fields, yet keep the typed values, the prefilled
    // city included, as page text.
    const fs::path flat = files.folder.path() / "flat.pdf";
    const auto flatten = forms({"flatten", files.out.string(), "-o", flat.string()});
    EXPECT_EQ(flatten.status, 0) << flatten.output;
    const auto flatBytes = util::readWholeFile(flat);
    EXPECT_EQ(testing::runQpdfCheck(flatBytes), 0);
    EXPECT_EQ(listed(flat)["fieldCount"], 0);
    const auto words = testing::extractedWords(testing::extractTextWith("pdftotext", flatBytes));
    // Each word is looked up on its own, so the check does not depend on how the extracted text
    // joins or orders the words.
    for (const char* word : {"Grace", "Hopper", "Porto"}) EXPECT_NE(std::ranges::find(words, word), words.end()) << word;
  }
}

TEST(FormsCommand, FillAndFlattenInOneStepAndWriteTheSchema) {
  FormFiles files;
  writeForm(files, testing::FormProducer::WithAppearances);
  const fs::path values = files.folder.path() / "values.json";
  const std::string json = R"({"city": "Braga"})";
  util::writeFileAtomically(values, std::vector<uint8_t>(json.begin(), json.end()));
  // With --flatten, fill and flatten happen in one run; the --json record is parsed from the first
  // brace on, skipping any text printed before it.
  const auto run = forms({"fill", files.in.string(), "--values", values.string(), "-o", files.out.string(), "--flatten", "--json"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto record = nlohmann::json::parse(run.output.substr(run.output.find('{')));
  EXPECT_EQ(record["updated"], nlohmann::json::array({"city"}));
  // All three fields are flattened, not only the one that was updated.
  EXPECT_EQ(record["flatten"]["flattenedFieldCount"], 3);
  EXPECT_NE(testing::extractTextWith("pdftotext", util::readWholeFile(files.out)).find("Braga"), std::string::npos);

  const fs::path schema = files.folder.path() / "schema.json";
  // The schema is written from the input form: additionalProperties false rejects names the form
  // lacks, and the checkbox becomes a boolean property.
  ASSERT_EQ(forms({"schema", files.in.string(), "-o", schema.string()}).status, 0);
  const auto schemaBytes = util::readWholeFile(schema);
  const auto parsed = nlohmann::json::parse(schemaBytes.begin(), schemaBytes.end());
  EXPECT_EQ(parsed["additionalProperties"], false);
  EXPECT_EQ(parsed["properties"]["agree"]["type"], "boolean");
}

TEST(FormsCommand, RefusesWhatItCannotDoAndWritesNothing) {
  FormFiles files;
  util::writeFileAtomically(
      files.in, testing::buildFormPdf(FormFixture{.fields = {{.name = "x", .type = "text", .rect = {72, 600, 300, 624}}}, .xfa = true}));
  const auto xfa = forms({"flatten", files.in.string(), "-o", files.out.string()});
  EXPECT_EQ(xfa.status, 2);
  EXPECT_NE(xfa.output.find("XFA form"), std::string::npos) << xfa.output;
  EXPECT_FALSE(fs::exists(files.out));

  const fs::path values = files.folder.path() / "values.json";
  // A JSON array parses, but it is not an object keyed by field name, so fill refuses it with
  // status 2.
  const std::string list = "[1, 2]";
  util::writeFileAtomically(values, std::vector<uint8_t>(list.begin(), list.end()));
  const auto notObject = forms({"fill", files.in.string(), "--values", values.string(), "-o", files.out.string()});
  EXPECT_EQ(notObject.status, 2);
  EXPECT_NE(notObject.output.find("Form values must be a JSON object keyed by field name."), std::string::npos);
  EXPECT_FALSE(fs::exists(files.out));
}

}  // namespace
}  // namespace corvex::cli
