/*
 * Runs the extract-tables command end to end through runCorvex, feeding it PDFs built from table
 * fixtures and checking the printed JSON counts, the CSV it writes and its refusals. Each fixture
 * page holds one two-column list, so a two-page document shows whether lists with equal headers on
 * consecutive pages are combined into one table (the default) or kept apart with
 * --no-combine-by-headers. The CSV checked throughout has a "Table N" line, every field in double
 * quotes with inner quotes doubled, and a blank line after each table.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/convert/tables/table_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

using testing::Anchor;
using testing::Face;
using testing::TablePage;

// Returns runCorvex's Outcome: the exit status and the captured output, which here holds the JSON
// counts, the CSV or an error sentence depending on the flags.
Outcome extractTables(const std::vector<std::string>& arguments) { return runCorvex("extract-tables", arguments); }

// A two-column list under a ruling line, with `first` and `second` as its names.
TablePage nameList(const std::string& first, const std::string& second) {
  TablePage page;
  // Header row at y 700 in bold, each data row 16 points lower; the Score column is anchored on
  // the right at x 300, so its numbers line up on their right edge.
  page.cells = {{.x = 72, .y = 700, .text = "Name", .face = Face::bold},
                {.x = 300, .y = 700, .text = "Score", .anchor = Anchor::right, .face = Face::bold},
                {.x = 72, .y = 684, .text = first},
                {.x = 300, .y = 684, .text = "17", .anchor = Anchor::right},
                {.x = 72, .y = 668, .text = second},
                {.x = 300, .y = 668, .text = "9", .anchor = Anchor::right}};
  page.drawing = testing::filledRule(66, 306, 694);
  return page;
}

std::string readText(const std::string& path) {
  const auto bytes = util::readWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// name becomes the test name's suffix through the lambda in INSTANTIATE_TEST_SUITE_P, flags are
// appended after the fixed arguments, and csv is the exact expected file content.
struct FlagCase {
  const char* name;
  std::vector<std::string> flags;
  std::string csv;
};

class ExtractTablesCommand : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ExtractTablesCommand, WritesTheCsvAndPrintsTheCounts) {
  // The first name holds double quotes to check CSV escaping, where they come out doubled; both
  // pages share the same header, which makes them candidates for combining.
  testing::TempFile input(testing::buildTablePdf({nameList("Ada \"the first\"", "Alan"), nameList("Grace", "Edsger")}));
  testing::TempFile output;
  std::vector<std::string> arguments{input.path(), "-o", output.path(), "--json"};
  arguments.insert(arguments.end(), GetParam().flags.begin(), GetParam().flags.end());
  const Outcome run = extractTables(arguments);
  ASSERT_EQ(run.status, 0) << run.output;
  // The counts are the same with and without combining: tablesFound stays 2 even when the CSV
  // holds a single combined table.
  EXPECT_EQ(nlohmann::json::parse(run.output), (nlohmann::json{{"tablesFound", 2}, {"totalPages", 2}}));
  EXPECT_EQ(readText(output.path()), GetParam().csv);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ExtractTablesCommand,
    ::testing::Values(
        FlagCase{"CombinesContinuedTablesByDefault",
                 {},
                 "Table 1\n\"Name\",\"Score\"\n\"Ada \"\"the first\"\"\",\"17\"\n\"Alan\",\"9\"\n\"Grace\",\"17\"\n\"Edsger\",\"9\"\n\n"},
        FlagCase{"KeepsThemApartWhenAsked",
                 {"--no-combine-by-headers"},
                 "Table 1\n\"Name\",\"Score\"\n\"Ada \"\"the first\"\"\",\"17\"\n\"Alan\",\"9\"\n\n"
                 "Table 2\n\"Name\",\"Score\"\n\"Grace\",\"17\"\n\"Edsger\",\"9\"\n\n"}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(ExtractTablesCommandOutput, DashWritesTheCsvToStandardOutput) {
  testing::TempFile input(testing::buildTablePdf({nameList("Ada", "Alan")}));
  // The whole output is compared, so anything printed besides the CSV would fail the test.
  const Outcome run = extractTables({input.path(), "-o", "-", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "Table 1\n\"Name\",\"Score\"\n\"Ada\",\"17\"\n\"Alan\",\"9\"\n\n");
}

TEST(ExtractTablesCommandOutput, RefusesAFileThatIsNotAPdfAndWritesNothing) {
  const std::string text = "Name,Score\n";
  // The input is plain CSV text, not a PDF; the output path is derived from the input's, so its
  // absence afterwards shows that nothing was written.
  testing::TempFile input(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const std::string output = input.path() + ".csv";
  const Outcome run = extractTables({input.path(), "-o", output});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("corvex extract-tables: Please provide a valid PDF file."), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace corvex::cli
