// The image operations called through the service as the editor calls them: the images a
// document draws and its pages as pictures, with the counts, names and kinds the editor shows.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>

#include "service/service.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::service {
namespace {

using namespace std::chrono_literals;

// `file` is filled only when the reply is ok and names a "file" blob. The header is returned
// either way.
nlohmann::json call(Service& service, const std::string& op, nlohmann::json header, std::vector<std::vector<uint8_t>> blobs = {},
                    std::vector<uint8_t>* file = nullptr) {
  auto future = service.call(op, encodeEnvelope(Envelope{.header = std::move(header), .blobs = std::move(blobs)}));
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("no reply");
  const auto reply = future.get();
  const auto view = decodeEnvelope(reply.body, EnvelopeLimits{});
  if (file && view.header.value("ok", false) && view.header.contains("file")) {
    const auto blob = view.blob(view.header.at("file"));
    file->assign(blob.begin(), blob.end());
  }
  return view.header;
}

// Width and height from a PNG's header chunk, or {0, 0} when the bytes are not a PNG.
std::pair<int, int> pngSize(const std::vector<uint8_t>& bytes) {
  // The 8-byte PNG signature. The IHDR chunk follows, so width sits at byte 16 and height at byte
  // 20.
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Fewer than 24 bytes cannot hold the height field.
  if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin())) return {0, 0};
  // For example, bytes 00 00 02 64 at offset 16 give a width of 612.
  auto bigEndian = [&](std::size_t at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
  return {bigEndian(16), bigEndian(20)};
}

// Two pages drawing the same 3 × 2 grey logo; page 2 also draws a 1 × 1 dot.
std::vector<uint8_t> logoDocument() {
  auto qpdf = testing::newPdf();
  // Six bytes: 3 × 2 pixels at 8 bits of grey each.
  QPDFObjectHandle logo = qpdf->newStream(std::string("\x10\x20\x30\x40\x50\x60", 6));
  logo.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  logo.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  logo.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(3));
  logo.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(2));
  logo.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  logo.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  // One resources dict is shared by both pages, so both pages draw the same /Logo stream.
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Logo", logo);
  testing::addPage(*qpdf, "q 30 0 0 20 10 10 cm /Logo Do Q\n", resources);
  // The second page also draws a 1 × 1 inline image with a single grey byte.
  testing::addPage(*qpdf, "q 30 0 0 20 10 10 cm /Logo Do Q\nq 5 0 0 5 100 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80\nEI Q\n", resources);
  return testing::writePdf(*qpdf);
}

TEST(ExtractImagesOperation, CountsOccurrencesAndReturnsOneFileOrAnArchive) {
  Service service;
  const std::vector<uint8_t> pdf = logoDocument();
  std::vector<uint8_t> file;
  const auto all = call(service, "extract-images", {{"pdf", {{"$blob", 0}}}, {"baseName", "brochure.pdf"}}, {pdf}, &file);
  ASSERT_TRUE(all.value("ok", false)) << all.dump();
  // Three images are found: the logo on each page and the dot. The second logo is a duplicate, so
  // two are kept.
  EXPECT_EQ(all.at("found"), 3);
  EXPECT_EQ(all.at("kept"), 2);
  EXPECT_EQ(all.at("duplicates"), 1);
  EXPECT_EQ(all.at("skipped"), 0);
  EXPECT_EQ(all.at("kind"), "zip");
  EXPECT_EQ(all.at("name"), "brochure_images.zip");
  const auto entries = testing::readZipEntries(file);
  ASSERT_EQ(entries.size(), 2u);
  // Entries are named by page and position on the page. The page-2 entry is the dot, since the
  // repeated logo was dropped.
  EXPECT_EQ(entries[0].name, "brochure_image_p1_1.png");
  EXPECT_EQ(entries[1].name, "brochure_image_p2_1.png");
  // The first entry keeps the logo's 3 × 2 size.
  EXPECT_EQ(pngSize(entries[0].bytes), (std::pair<int, int>{3, 2}));

  // `file` is reused and overwritten. With a single image the reply is the file itself rather than
  // an archive.
  const auto one = call(service, "extract-images", {{"pdf", {{"$blob", 0}}}, {"pages", "1"}, {"format", "jpg"}}, {pdf}, &file);
  ASSERT_TRUE(one.value("ok", false)) << one.dump();
  EXPECT_EQ(one.at("kind"), "jpg");
  // With no `baseName` the names start with "document".
  EXPECT_EQ(one.at("name"), "document_image_p1_1.jpg");
  ASSERT_GE(file.size(), 2u);
  // FF D8 is the JPEG start-of-image marker.
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
}

TEST(ExtractImagesOperation, APageWithoutImagesGivesNoFile) {
  Service service;
  const auto reply = call(service, "extract-images", {{"pdf", {{"$blob", 0}}}}, {testing::buildPdf({.pages = {{.text = "Only words"}}})});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_EQ(reply.at("found"), 0);
  EXPECT_EQ(reply.at("kind"), "none");
  EXPECT_FALSE(reply.contains("file"));
}

TEST(RenderPagesOperation, RendersThePagesAtTheRequestedResolution) {
  Service service;
  const std::vector<uint8_t> pdf = logoDocument();
  std::vector<uint8_t> file;
  const auto one = call(service, "render-pages",
                        {{"pdf", {{"$blob", 0}}}, {"pages", "2"}, {"dpi", 72}, {"format", "png"}, {"baseName", "a.pdf"}}, {pdf}, &file);
  ASSERT_TRUE(one.value("ok", false)) << one.dump();
  EXPECT_EQ(one.at("kind"), "png");
  EXPECT_EQ(one.at("name"), "a_p2.png");
  EXPECT_EQ(one.at("pageCount"), 1);
  // At 72 dpi one pixel equals one point, so the page renders at 612 × 792 pixels.
  EXPECT_EQ(pngSize(file), (std::pair<int, int>{612, 792}));

  // With two pages and no format given, the reply is a zip. Its name shows the pages are JPEG by
  // default.
  const auto both = call(service, "render-pages", {{"pdf", {{"$blob", 0}}}, {"dpi", 30}}, {pdf}, &file);
  ASSERT_TRUE(both.value("ok", false)) << both.dump();
  EXPECT_EQ(both.at("kind"), "zip");
  EXPECT_EQ(both.at("name"), "document_jpg.zip");
  EXPECT_EQ(testing::readZipEntries(file).size(), 2u);
}

TEST(ImageOperations, RefusalsNameTheField) {
  Service service;
  const std::vector<uint8_t> pdf = logoDocument();
  // Each case gives the operation, the request header and the exact refusal sentence.
  const std::vector<std::tuple<std::string, nlohmann::json, std::string>> cases{
      {"extract-images", nlohmann::json::object(), "Invalid arguments for extract-images: pdf is missing."},
      {"extract-images",
       {{"pdf", {{"$blob", 0}}}, {"format", "gif"}},
       "Invalid arguments for extract-images: format must be \"png\" or \"jpg\"."},
      {"render-pages", {{"pdf", {{"$blob", 0}}}, {"dpi", 601}}, "Invalid arguments for render-pages: dpi must be between 1 and 600."},
      {"render-pages",
       {{"pdf", {{"$blob", 0}}}, {"dpi", "high"}},
       "Invalid arguments for render-pages: dpi must be a whole number, 0 or more."},
  };
  for (const auto& [op, header, message] : cases) {
    // The same PDF blob is sent every time, even for the case whose header names no "pdf".
    const auto reply = call(service, op, header, {pdf});
    EXPECT_FALSE(reply.value("ok", true)) << op;
    EXPECT_EQ(reply.value("error", ""), message);
  }
}

}  // namespace
}  // namespace corvex::service
