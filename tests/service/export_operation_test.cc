/*
 * Runs the export operation through the service: page order and rotation, pictures and signatures
 * fed from envelope blobs, text boxes in non-Latin scripts, and the refusal messages. `callExport`
 * sends the envelope, waits up to 30 seconds, and copies the output PDF only when a destination is
 * given and the reply is ok. It returns the reply header either way.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <chrono>

#include "core/util/base64.h"
#include "service/service.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// `pdf` may be null when only the header matters, as in the refusal cases.
nlohmann::json callExport(Service& service, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs, std::vector<uint8_t>* pdf) {
  auto future = service.call("export", encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  if (pdf && view.header.value("ok", false)) {
    const auto blob = view.blob(view.header.at("pdf"));
    pdf->assign(blob.begin(), blob.end());
  }
  return view.header;
}

TEST(ExportOperation, ExportsTheBlobItIsGivenInTheRequestedOrder) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}, {.text = "Bravo"}, {.text = "Charlie"}}});
  std::vector<uint8_t> pdf;

  // `pageOrder` lists source pages, one-based. Rotation keys are source page numbers written as
  // strings.
  const auto reply = callExport(service,
                                {{"pdf", {{"$blob", 0}}},
                                 {"pageOrder", {3, 1}},
                                 {"pageRotations", {{"3", 90}}},
                                 {"blankPageSizes", nlohmann::json::object()},
                                 {"storedMetadata", nullptr}},
                                {input}, &pdf);

  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_TRUE(reply.at("warnings").is_array());
  EXPECT_EQ(testing::runQpdfCheck(pdf), 0);
  // Page 1 of the output is source page 3 and page 2 is source page 1.
  EXPECT_EQ(testing::pageText(pdf, 1), "Charlie");
  EXPECT_EQ(testing::pageText(pdf, 2), "Alpha");
  EXPECT_EQ(testing::pageText(pdf, 3), "");
}

TEST(ExportOperation, PicturesAndSignaturesComeFromTheEnvelopesBlobs) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  // A 1 × 1 red PNG.
  const auto png = util::decodeBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==");
  // The same placement dict is used for a signature and an image, and both point at blob 1, the
  // PNG.
  const nlohmann::json placed{{"x", 10}, {"y", 10}, {"width", 40}, {"height", 20}, {"data", {{"$blob", 1}}}};
  std::vector<uint8_t> pdf;

  const auto reply = callExport(
      service,
      {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}, {"elements", {{"signatures", {{"1", {placed}}}}, {"images", {{"1", {placed}}}}}}},
      {input, png}, &pdf);

  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply.at("warnings"), nlohmann::json::array());
  ASSERT_EQ(testing::runQpdfCheck(pdf), 0);
  QPDF qpdf;
  qpdf.processMemoryFile("output", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0);
  // Placing the same PNG blob as a signature and as an image gives one image on the page.
  EXPECT_EQ(page.getImages().size(), 1u);  // placed twice, embedded once
}

TEST(ExportOperation, WritesTextBoxesInTheFontsOfItsContentStore) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{}}});
  std::vector<uint8_t> pdf;
  const auto reply = callExport(
      service,
      {{"pdf", {{"$blob", 0}}},
       {"pageOrder", {1}},
       {"elements",
        {{"annotations", {{"1", {{{"id", "a"}, {"x", 40}, {"y", 40}, {"text", "Grüße 日本語です"}, {"fontFamily", "lato"}}}}}}}}},
      {input}, &pdf);
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply.at("warnings"), nlohmann::json::array());
  EXPECT_EQ(testing::runQpdfCheck(pdf), 0);
  EXPECT_EQ(testing::pageText(pdf, 1), "Grüße 日本語です");
}

TEST(ExportOperation, RefusalsCarryTheirSentence) {
  Service service;
  const auto input = testing::buildPdf({.pages = {{.text = "Alpha"}}});
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {{{"pageOrder", {1}}}, "Invalid arguments for export: pdf is missing."},
      {{{"pdf", {{"$blob", 0}}}, {"pageOrder", nlohmann::json::array()}}, "Invalid export request: pageOrder is empty."},
  };
  for (const auto& [header, message] : cases) {
    const auto reply = callExport(service, header, {input}, nullptr);
    EXPECT_FALSE(reply.value("ok", true));
    EXPECT_EQ(reply.value("error", ""), message);
  }
  // Six bytes that begin like a PDF header but hold nothing more, so the document cannot be read.
  // Only the message prefix is pinned.
  const auto damaged = callExport(service, {{"pdf", {{"$blob", 0}}}, {"pageOrder", {1}}}, {{'%', 'P', 'D', 'F', '-', '1'}}, nullptr);
  EXPECT_TRUE(damaged.value("error", "").starts_with("The document could not be read for export: ")) << damaged.dump();
}

}  // namespace
}  // namespace corvex::service
