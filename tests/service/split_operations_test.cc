// The split operations called through the service as the editor calls them.

#include <gtest/gtest.h>

#include <chrono>

#include "service/service.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// When file is given and the reply is ok, the blob the header names under "file" is copied into
// it.
nlohmann::json call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs = {},
                    std::vector<uint8_t>* file = nullptr) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  if (file && view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at("file"));
    file->assign(blob.begin(), blob.end());
  }
  return view.header;
}

TEST(SplitPlanOperation, GivesTheRangesOrTheProblem) {
  Service service;
  // Ranges keep the order written and tolerate spaces, so "5, 1 - 3" gives [5,5] then [1,3].
  EXPECT_EQ(call(service, "split-plan", {{"spec", "5, 1 - 3"}, {"pageCount", 6}}),
            (nlohmann::json{{"ok", true}, {"ranges", {{5, 5}, {1, 3}}}}));
  // An out-of-range spec is still a successful plan: the sentence comes back under "problem", not
  // as an error.
  EXPECT_EQ(call(service, "split-plan", {{"spec", "7"}, {"pageCount", 1}}),
            (nlohmann::json{{"ok", true}, {"problem", "Invalid page range: 7. This document has 1 page; use ranges like 1-3, 5."}}));
}

TEST(SplitOperation, CutsTheBlobIntoAnArchiveOrOnePdf) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}, {.text = "Bravo"}, {.text = "Charlie"}}});
  std::vector<uint8_t> file;
  const auto zip =
      call(service, "split", {{"pdf", {{"$blob", 0}}}, {"mode", "every"}, {"every", 2}, {"baseName", "memo.pdf"}}, {input}, &file);
  ASSERT_TRUE(zip.value("ok", false)) << zip.dump();
  EXPECT_EQ(zip.at("name"), "memo_split.zip");
  EXPECT_EQ(zip.at("kind"), "zip");
  const auto entries = testing::readZipEntries(file);
  ASSERT_EQ(entries.size(), 2u);
  // Each part is named from the base name and its first page.
  EXPECT_EQ(entries[1].name, "memo_p3.pdf");
  EXPECT_EQ(testing::pageText(entries[1].bytes, 1), "Charlie");

  const auto pdf =
      call(service, "split", {{"pdf", {{"$blob", 0}}}, {"mode", "ranges"}, {"spec", "2"}, {"baseName", "memo.pdf"}}, {input}, &file);
  ASSERT_TRUE(pdf.value("ok", false)) << pdf.dump();
  EXPECT_EQ(pdf.at("name"), "memo_p2.pdf");
  EXPECT_EQ(pdf.at("kind"), "pdf");
  EXPECT_EQ(testing::runQpdfCheck(file), 0);
  EXPECT_EQ(testing::pageText(file, 1), "Bravo");
}

TEST(SplitOperation, RefusalsNameTheFieldOrGiveTheRangeSentence) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {{{"mode", "single"}}, "Invalid arguments for split: pdf is missing."},
      {{{"pdf", {{"$blob", 0}}}, {"mode", "halves"}}, "Invalid arguments for split: mode must be \"ranges\", \"every\" or \"single\"."},
      {{{"pdf", {{"$blob", 0}}}, {"mode", "ranges"}}, "Invalid arguments for split: spec is missing."},
      {{{"pdf", {{"$blob", 0}}}, {"mode", "every"}, {"every", "2"}},
       "Invalid arguments for split: every must be a whole number, 0 or more."},
      {{{"pdf", {{"$blob", 0}}}, {"mode", "every"}, {"every", 0}}, "Split every 1 page or more: the interval must be at least 1."},
      {{{"pdf", {{"$blob", 0}}}, {"mode", "ranges"}, {"spec", "2-3"}},
       "Invalid page range: 2-3. This document has 1 page; use ranges like 1-3, 5."},
  };
  for (const auto& [header, message] : cases) {
    // The same one-page input is used in every case, so only the header decides the error.
    const auto reply = call(service, "split", header, {input});
    EXPECT_FALSE(reply.value("ok", true));
    EXPECT_EQ(reply.value("error", ""), message);
  }
  // A number where text is expected is an argument error for split-plan too.
  EXPECT_EQ(call(service, "split-plan", {{"spec", 3}, {"pageCount", 6}}).value("error", ""),
            "Invalid arguments for split-plan: spec must be text.");
}

}  // namespace
}  // namespace corvex::service
