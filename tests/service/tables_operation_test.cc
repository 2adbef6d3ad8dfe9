/*
 * Runs extract-tables through the service on generated two-page price lists and checks the CSV,
 * the table and page counts, and the progress text for each combining option, plus two refusals.
 * call sends the PDF as blob 0, collects each progress text under a mutex, and waits up to 60
 * seconds for the reply. Both pages share the same header row, so they combine by headers by
 * default, stay apart when that is turned off, and combine again when told to combine by columns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/core/convert/tables/table_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;
using testing::Anchor;
using testing::Face;
using testing::TablePage;
using testing::TextCell;

// A price list with a ruling line under its header; `first` and `second` are the item names.
TablePage priceList(const std::string& first, const std::string& second) {
  TablePage page;
  // Header cells sit at y 700 in bold and rows follow 16 points apart; the prices are
  // right-anchored at x 300.
  page.cells = {{.x = 72, .y = 700, .text = "Item", .face = Face::bold},
                {.x = 300, .y = 700, .text = "Price", .anchor = Anchor::right, .face = Face::bold},
                {.x = 72, .y = 684, .text = first},
                {.x = 300, .y = 684, .text = "3.20", .anchor = Anchor::right},
                {.x = 72, .y = 668, .text = second},
                {.x = 300, .y = 668, .text = "11.00", .anchor = Anchor::right}};
  // A filled rule from x 66 to 306 at y 694, between the header and the first row.
  page.drawing = testing::filledRule(66, 306, 694);
  return page;
}

struct Answer {
  nlohmann::json header;
  std::vector<std::string> progress;
};

Answer call(Service& service, nlohmann::json header, std::vector<uint8_t> input) {
  Answer answer;
  std::mutex mutex;
  std::promise<Reply> replied;
  service.handleRequest(
      "extract-tables", encodeEnvelope(Envelope{.header = std::move(header), .blobs = {std::move(input)}}),
      [&replied](Reply reply) { replied.set_value(std::move(reply)); },
      [&](const Progress& progress) {
        // The listener may run on a worker thread while the test thread waits, so the vector is
        // guarded.
        const std::lock_guard lock(mutex);
        answer.progress.push_back(progress.text);
      });
  auto future = replied.get_future();
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  // Only the header is decoded; this operation returns its CSV inline.
  answer.header = decodeEnvelope(future.get().body, EnvelopeLimits{}).header;
  return answer;
}

// Both pages under one header row as a single table.
const std::string COMBINED =
    "Table 1\n\"Item\",\"Price\"\n\"Pencil\",\"3.20\"\n\"Ruler\",\"11.00\"\n\"Eraser\",\"3.20\"\n\"Stapler\",\"11.00\"\n\n";
// One table per page, each repeating the header row.
const std::string SEPARATE =
    "Table 1\n\"Item\",\"Price\"\n\"Pencil\",\"3.20\"\n\"Ruler\",\"11.00\"\n\n"
    "Table 2\n\"Item\",\"Price\"\n\"Eraser\",\"3.20\"\n\"Stapler\",\"11.00\"\n\n";

struct CombineCase {
  const char* name;
  nlohmann::json arguments;  // besides pdf
  std::string csv;
};

class ExtractTablesOperation : public ::testing::TestWithParam<CombineCase> {};

TEST_P(ExtractTablesOperation, AnswersTheCsvTheCountAndThePages) {
  Service service;
  nlohmann::json header = GetParam().arguments;
  // The PDF is always blob 0, added to whatever arguments the case sets.
  header["pdf"] = {{"$blob", 0}};
  const Answer answer = call(service, header, testing::buildTablePdf({priceList("Pencil", "Ruler"), priceList("Eraser", "Stapler")}));
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(answer.header.at("csvData"), GetParam().csv);
  // Two tables in every case, including when the CSV holds them combined as one.
  EXPECT_EQ(answer.header.at("tablesFound"), 2);
  EXPECT_EQ(answer.header.at("totalPages"), 2);
  // The report for the last page must appear among the progress texts.
  EXPECT_NE(std::ranges::find(answer.progress, "Analyzing page 2 of 2..."), answer.progress.end());
}

INSTANTIATE_TEST_SUITE_P(Combining, ExtractTablesOperation,
                         ::testing::Values(CombineCase{"ByHeadersUnlessToldOtherwise", nlohmann::json::object(), COMBINED},
                                           CombineCase{"NotByHeaders", {{"combineByHeaders", false}}, SEPARATE},
                                           CombineCase{
                                               "ByColumnsAlone", {{"combineByHeaders", false}, {"combineByColumns", true}}, COMBINED}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(ExtractTablesOperationFailures, RefusesWhatIsNotAPdfAndBadArguments) {
  Service service;
  const std::string text = "Item,Price\n";
  // Text bytes that are not a PDF get the plain refusal sentence.
  const Answer notPdf = call(service, {{"pdf", {{"$blob", 0}}}}, std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(notPdf.header.value("ok", true), false);
  EXPECT_EQ(notPdf.header.at("error"), "Please provide a valid PDF file.");
  const Answer badFlag =
      call(service, {{"pdf", {{"$blob", 0}}}, {"combineByColumns", "yes"}}, testing::buildTablePdf({priceList("A", "B")}));
  EXPECT_EQ(badFlag.header.value("ok", true), false);
  EXPECT_NE(badFlag.header.at("error").get<std::string>().find("Invalid arguments for extract-tables"), std::string::npos)
      << badFlag.header.dump();
}

}  // namespace
}  // namespace corvex::service
