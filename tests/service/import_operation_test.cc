// The import operation called through the service as the editor calls it.

#include <gtest/gtest.h>

#include <chrono>

#include "core/util/file_io.h"
#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// Sends an import request as an envelope whose header refers to blobs by index, waits up to 30
// seconds and throws if no reply came, then decodes the reply with default limits. When the reply
// header names a pdf blob, its bytes replace the contents of *pdf, so pdf must be non-null for any
// reply that carries one.
nlohmann::json call(Service& service, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs, std::vector<uint8_t>* pdf) {
  auto future = service.call("import", encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  if (view.header.contains("pdf")) {
    const auto blob = view.blob(view.header.at("pdf"));
    pdf->assign(blob.begin(), blob.end());
  }
  return view.header;
}

TEST(ImportOperation, AppendsAfterTheBaseAndAsksForPasswords) {
  Service service;
  const auto base = testing::buildPdf({.pages = {{.text = "One"}, {.text = "Two"}}});
  const auto extra = testing::buildPdf({.pages = {{.text = "Three"}}});
  testing::TempFile plain(extra), locked;
  int status = -1;
  // locked starts empty and becomes the output of qpdf encrypting plain with user password "user",
  // owner password "owner" and 128-bit AES; a non-zero exit status stops the test.
  testing::runProgram({"qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", plain.path(), locked.path()}, &status);
  ASSERT_EQ(status, 0);
  const auto lockedBytes = util::readWholeFile(locked.path());

  std::vector<uint8_t> pdf;
  // Both entries point at blob 1, so the same bytes are offered once as a PDF and once as plain
  // text; only the text entry is expected under skipped.
  const nlohmann::json files = {{{"name", "extra.pdf"}, {"type", "application/pdf"}, {"data", {{"$blob", 1}}}},
                                {{"name", "notes.txt"}, {"type", "text/plain"}, {"data", {{"$blob", 1}}}}};
  const auto appended = call(service, {{"base", {{"$blob", 0}}}, {"files", files}}, {base, extra}, &pdf);
  ASSERT_TRUE(appended.value("ok", false)) << appended.dump();
  EXPECT_EQ(appended.at("pageCount"), 3);
  EXPECT_EQ(appended.at("addedPages"), nlohmann::json::array({3, 3}));
  EXPECT_EQ(appended.at("skipped"), nlohmann::json::array({"notes.txt"}));
  EXPECT_EQ(appended.at("repaired"), false);
  EXPECT_EQ(testing::runQpdfCheck(pdf), 0);
  EXPECT_EQ(testing::pageText(pdf, 3), "Three");

  pdf.clear();
  // Password keys are file indices written as text, so "0" is extra.pdf, the first entry. A wrong
  // password yields an ok reply that asks again with incorrect set and carries no pdf blob.
  const auto asked = call(service, {{"base", {{"$blob", 0}}}, {"files", files}, {"passwords", {{"0", "nope"}}}}, {base, lockedBytes}, &pdf);
  EXPECT_EQ(asked, (nlohmann::json{{"ok", true}, {"passwordRequired", {{"file", 0}, {"name", "extra.pdf"}, {"incorrect", true}}}}));
  EXPECT_TRUE(pdf.empty());

  const auto opened =
      call(service, {{"base", {{"$blob", 0}}}, {"files", files}, {"passwords", {{"0", "user"}}}}, {base, lockedBytes}, &pdf);
  ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
  EXPECT_EQ(testing::pageText(pdf, 3), "Three");

  // No base and a blob index of 4 when only one blob is sent.
  const auto refused = call(service, {{"files", {{{"name", "x.pdf"}, {"data", {{"$blob", 4}}}}}}}, {base}, &pdf);
  EXPECT_EQ(refused.value("ok", true), false);
}

}  // namespace
}  // namespace corvex::service
