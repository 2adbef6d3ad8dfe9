// The Word export called through the service as the editor calls it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "service/service.h"
#include "tests/core/convert/docx/docx_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// `progress` is filled from the progress callback under the lock in `convert`, in the order the
// reports arrive.
struct Answer {
  nlohmann::json header;
  std::vector<uint8_t> docx;
  std::vector<std::string> progress;
};

// Calls `convert-docx`; `cancelAtPage` > 0 cancels the job when that page is reported.
Answer convert(Service& service, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs, size_t cancelAtPage = 0) {
  // The job id only exists once `handleRequest` returns, but progress can be reported before that.
  // The callback therefore waits on this shared future, which is fulfilled just after the call.
  std::promise<Reply> reply;
  std::promise<JobId> idPromise;
  std::shared_future<JobId> id = idPromise.get_future().share();
  std::mutex lock;
  Answer answer;
  const JobId started = service.handleRequest(
      "convert-docx", encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}),
      [&reply](Reply r) { reply.set_value(std::move(r)); },
      [&](const Progress& progress) {
        // The count is read under the lock, but `cancel` is called after the lock is released.
        size_t reported = 0;
        {
          const std::lock_guard guard(lock);
          answer.progress.push_back(progress.text);
          reported = answer.progress.size();
        }
        // For example, with `cancelAtPage` = 2 the second progress line triggers cancellation of
        // the job whose id `handleRequest` returned.
        if (cancelAtPage > 0 && reported == cancelAtPage) service.cancel(id.get());
      });
  // This releases any progress callback already blocked in `id.get()`.
  idPromise.set_value(started);
  auto future = reply.get_future();
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const Reply received = future.get();
  const auto view = decodeEnvelope(received.body, EnvelopeLimits{});
  answer.header = view.header;
  // Only a successful reply names a "docx" blob.
  if (view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at("docx"));
    answer.docx.assign(blob.begin(), blob.end());
  }
  return answer;
}

TEST(ConvertDocxOperation, RepliesWithTheWordDocumentAndItsCounts) {
  Service service;
  const Answer answer = convert(service, {{"pdf", {{"$blob", 0}}}}, {testing::reportPdf()});
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(answer.header.at("docx"), (nlohmann::json{{"$blob", 0}}));
  // 12 paragraphs, 2 images and 2 pages are the counts expected for `testing::reportPdf()`.
  EXPECT_EQ(answer.header.at("paragraphs"), 12);
  EXPECT_EQ(answer.header.at("images"), 2);
  EXPECT_EQ(answer.header.at("pageCount"), 2);
  EXPECT_EQ(answer.header.at("warnings"), nlohmann::json::array());
  // One progress line per page, in page order, with nothing else reported.
  EXPECT_EQ(answer.progress, (std::vector<std::string>{"Processing page 1 of 2...", "Processing page 2 of 2..."}));
  const auto texts = testing::paragraphTexts(testing::readWordDocument(answer.docx));
  ASSERT_GE(texts.size(), 3u);
  // Index 1 is not checked. Only the title and the first item are pinned.
  EXPECT_EQ(texts[0], "Quarterly report");
  EXPECT_EQ(texts[2], "First item");
}

TEST(ConvertDocxOperation, ACancelledJobStopsBetweenPages) {
  Service service;
  const Answer answer = convert(service, {{"pdf", {{"$blob", 0}}}}, {testing::longReportPdf(20)}, 2);
  // A cancelled job replies with exactly ok false and the shared cancellation message, with no
  // counts or warnings.
  EXPECT_EQ(answer.header, (nlohmann::json{{"ok", false}, {"error", CANCELLED_MESSAGE}}));
  // Fewer than 20 lines shows the job stopped before reaching the last of the 20 pages.
  EXPECT_LT(answer.progress.size(), 20u);
}

TEST(ConvertDocxOperation, RefusalsNameTheFieldOrGiveTheReadersSentence) {
  Service service;
  // A missing key and a null value are refused with the same sentence.
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {nlohmann::json::object(), "Invalid arguments for convert-docx: pdf is missing."},
      {{{"pdf", nullptr}}, "Invalid arguments for convert-docx: pdf is missing."},
  };
  for (const auto& [header, message] : cases) {
    const Answer answer = convert(service, header, {});
    EXPECT_FALSE(answer.header.value("ok", true));
    EXPECT_EQ(answer.header.value("error", ""), message);
  }
  const std::string text = "no PDF here";
  const Answer broken = convert(service, {{"pdf", {{"$blob", 0}}}}, {std::vector<uint8_t>(text.begin(), text.end())});
  EXPECT_FALSE(broken.header.value("ok", true));
  // Bytes that are not a PDF must fail with some message. Its wording is not pinned here.
  EXPECT_FALSE(broken.header.value("error", "").empty());
}

}  // namespace
}  // namespace corvex::service
