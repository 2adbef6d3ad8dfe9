// The recognition operations called through the service as the editor calls them in browser mode.

#include <gtest/gtest.h>

#include <chrono>

#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/core/support/scanned_pages.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// The reply header and, only for successful replies that name one, the bytes of the pdf blob.
struct Answer {
  nlohmann::json header;
  std::vector<uint8_t> pdf;
};

// Same envelope round trip as the other service tests, but it waits up to 120 seconds before
// throwing. op selects the operation, and blobs default to none, as ocr-availability needs.
Answer call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs = {}) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(120s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  Answer answer{.header = view.header, .pdf = {}};
  if (view.header.value("ok", false) && view.header.contains("pdf")) {
    const auto blob = view.blob(view.header.at("pdf"));
    answer.pdf.assign(blob.begin(), blob.end());
  }
  return answer;
}

// One line of 16-point text at x 72, y 90, shared by the page-image test and the scanned-document
// test.
testing::ScannedPageSpec page(const std::string& text) { return {.lines = {{.text = text, .x = 72, .y = 90, .fontSize = 16}}}; }

TEST(OcrPageOperation, RecognisesAnEncodedPageImageOrNamesTheFailedStep) {
  Service service;
  const auto text = testing::textPdf({page("Browsers recognise through the service")});
  // A page of a text PDF is rendered and encoded as PNG, and ocr-page receives it as its image
  // blob; the sentence's five words come back as one block.
  const auto png = testing::pngOf(testing::renderedPage(text, 0, 300));
  const auto answer = call(service, "ocr-page", {{"image", {{"$blob", 0}}}, {"language", "en"}}, {png});
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(answer.header.at("success"), true);
  EXPECT_EQ(answer.header.at("full_text"), "Browsers recognise through the service");
  ASSERT_EQ(answer.header.at("text_blocks").size(), 1u);
  EXPECT_EQ(answer.header.at("text_blocks")[0].at("words").size(), 5u);

  struct Case {
    std::string name;
    nlohmann::json header;
    std::vector<std::vector<uint8_t>> blobs;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no image", {{"language", nullptr}}, {}, "Invalid arguments for ocr-page: image is missing."},
      {"a language that is not text",
       {{"image", {{"$blob", 0}}}, {"language", 7}},
       {png},
       "Invalid arguments for ocr-page: language must be text."},
      {"bytes that are no image", {{"image", {{"$blob", 0}}}}, {{'n', 'o'}}, "Failed to create decoder: "},
      {"a language that is no tag", {{"image", {{"$blob", 0}}}, {"language", "not a tag!"}}, {png}, "Invalid language: not a tag!"},
  };
  // Each error is matched as a prefix, because rfind at position 0 finds c.error only at the
  // start. This lets the decoder failure carry whatever detail follows its colon.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failed = call(service, "ocr-page", c.header, c.blobs);
    EXPECT_EQ(failed.header.value("ok", true), false);
    EXPECT_EQ(failed.header.value("error", "").rfind(c.error, 0), 0u) << failed.header.dump();
  }
}

TEST(OcrDocumentOperation, WritesTheLayerOfTheNamedPagesAndReportsEachPage) {
  Service service;
  const auto scan = testing::scannedPdf({page("First scanned page"), page("Second scanned page")});
  // pages is a range written as text, and language is the code eng where ocr-page took the tag en.
  // Only page 2 is listed, so page 1 is expected to have no extracted text.
  const auto answer = call(service, "ocr-document", {{"pdf", {{"$blob", 0}}}, {"pages", "2"}, {"language", "eng"}}, {scan});
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(answer.header.at("pages"), (nlohmann::json::parse(R"([{"page": 2, "status": "recognised", "blocks": 1, "words": 3}])")));
  EXPECT_EQ(answer.header.at("warnings"), nlohmann::json::array());
  EXPECT_EQ(testing::runQpdfCheck(answer.pdf), 0);
  EXPECT_EQ(testing::pageText(answer.pdf, 1), "");
  EXPECT_EQ(testing::pageText(answer.pdf, 2), "Second scanned page");

  // A range beyond the page count is refused with a message that names the count, 2 here, and
  // shows the accepted range form.
  const auto refused = call(service, "ocr-document", {{"pdf", {{"$blob", 0}}}, {"pages", "3"}}, {scan});
  EXPECT_EQ(refused.header.value("error", ""), "Invalid page range: 3. This document has 2 pages; use ranges like 1-3, 5.");
  // Flags must be the booleans true or false; the text "yes" is refused rather than read as true.
  const auto badFlag = call(service, "ocr-document", {{"pdf", {{"$blob", 0}}}, {"force", "yes"}}, {scan});
  EXPECT_EQ(badFlag.header.value("error", ""), "Invalid arguments for ocr-document: force must be true or false.");
}

TEST(OcrAvailabilityOperation, NamesTheEngineAndTheInstalledLanguages) {
  Service service;
  const auto answer = call(service, "ocr-availability", nlohmann::json::object());
  ASSERT_TRUE(answer.header.value("ok", false)) << answer.header.dump();
  EXPECT_EQ(answer.header.at("available"), true);
  EXPECT_EQ(answer.header.at("platform"), "Linux");
  // The engine name only has to start with "Tesseract " and a space, so any version may follow.
  EXPECT_EQ(answer.header.at("engine").get<std::string>().rfind("Tesseract ", 0), 0u);
  const auto& languages = answer.header.at("languages");
  // At least one installed language must pair the code eng with the tag en, which links the two
  // forms the other tests send.
  EXPECT_TRUE(std::any_of(languages.begin(), languages.end(), [](const auto& l) { return l.at("code") == "eng" && l.at("tag") == "en"; }));
}

}  // namespace
}  // namespace corvex::service
