// `corvex extract-images` and `corvex render` run as a user runs them: where the files go (one
// file, an archive, a directory), their names, the JSON record and the exit status.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/util/file_io.h"
#include "tests/cli/corvex_run.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::cli {
namespace {

namespace fs = std::filesystem;

// Runs the corvex binary with the given verb and arguments and returns its Outcome.
Outcome corvex(const std::string& verb, const std::vector<std::string>& arguments) { return runCorvex(verb, arguments); }

// Width and height from a PNG's header chunk; {0, 0} when the bytes are not a PNG.
std::pair<int, int> pngSize(const std::vector<uint8_t>& bytes) {
  // Width and height are the first two big-endian 32-bit values of the header chunk. They sit at
  // bytes 16 to 23, after the 8-byte signature and the chunk's length and type, so fewer than 24
  // bytes cannot hold them. For example, a 2 × 1 image gives {2, 1}.
  if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return {0, 0};
  auto bigEndian = [&](std::size_t at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
  return {bigEndian(16), bigEndian(20)};
}

// JPEG data starts with the start-of-image marker FF D8.
bool isJpeg(const std::vector<uint8_t>& bytes) { return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// Page 1 draws two grey images (one of them twice); page 2 only text.
std::vector<uint8_t> picturesDocument() {
  // Each image is one row of 8-bit grey samples, so its sample string holds exactly width bytes:
  // two for A, three for B.
  auto qpdf = testing::newPdf();
  auto image = [&](const std::string& samples, int width) {
    QPDFObjectHandle stream = qpdf->newStream(samples);
    stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    stream.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    stream.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    stream.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    stream.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return stream;
  };
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/A", image("\x10\x20", 2));
  resources.getKey("/XObject").replaceKey("/B", image("\x30\x40\x50", 3));
  // Each q … cm … Do Q places an image in its own box. A is drawn at x 10 and again at x 80,
  // giving three draws of two distinct images.
  testing::addPage(*qpdf, "q 20 0 0 10 10 10 cm /A Do Q q 30 0 0 10 40 10 cm /B Do Q q 20 0 0 10 80 10 cm /A Do Q\n", resources);
  testing::addPage(*qpdf, "BT /F1 12 Tf 72 720 Td (Words only) Tj ET\n",
                   QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  return testing::writePdf(*qpdf);
}

// The three draws count as found and the repeated A as one duplicate, so two files are kept. Their
// names are built from the input's stem, the page and a count starting at 1, and the nested output
// directory does not exist beforehand.
TEST(ExtractImagesCommand, WritesTheFilesIntoADirectoryItCreates) {
  const testing::TempFolder folder;
  const fs::path input = folder.path() / "Catalogue.pdf";
  util::writeFileAtomically(input.string(), picturesDocument());
  const fs::path out = folder.path() / "images" / "nested";
  const Outcome run = corvex("extract-images", {input.string(), "-o", out.string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto record = nlohmann::json::parse(run.output.substr(run.output.find('{')));
  EXPECT_EQ(record.at("found"), 3);
  EXPECT_EQ(record.at("kept"), 2);
  EXPECT_EQ(record.at("duplicates"), 1);
  EXPECT_EQ(record.at("files").size(), 2u);
  EXPECT_EQ(pngSize(util::readWholeFile((out / "Catalogue_image_p1_1.png").string())), (std::pair<int, int>{2, 1}));
  EXPECT_EQ(pngSize(util::readWholeFile((out / "Catalogue_image_p1_2.png").string())), (std::pair<int, int>{3, 1}));
}

TEST(ExtractImagesCommand, WritesAnArchiveForAZipOutputAndSaysWhenThereIsNothing) {
  const testing::TempFolder folder;
  const fs::path input = folder.path() / "c.pdf";
  util::writeFileAtomically(input.string(), picturesDocument());
  const fs::path zip = folder.path() / "all.zip";
  // An output ending in .zip makes an archive; --format jpg gives the entries .jpg names and JPEG
  // bytes.
  const Outcome run = corvex("extract-images", {input.string(), "--format", "jpg", "-o", zip.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto entries = testing::readZipEntries(util::readWholeFile(zip.string()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "c_image_p1_1.jpg");
  EXPECT_TRUE(isJpeg(entries[1].bytes));

  // Page 2 holds only text, so the command exits with 0, says that nothing was found, and does not
  // create the output directory.
  const Outcome none = corvex("extract-images", {input.string(), "--pages", "2", "-o", (folder.path() / "none").string()});
  EXPECT_EQ(none.status, 0) << none.output;
  EXPECT_NE(none.output.find("No images found in the selected pages."), std::string::npos) << none.output;
  EXPECT_FALSE(fs::exists(folder.path() / "none"));
}

TEST(RenderCommand, WritesOneFileAnArchiveOrADirectory) {
  const testing::TempFolder folder;
  const fs::path input = folder.path() / "slides.pdf";
  util::writeFileAtomically(input.string(), testing::buildPdf({.pages = {{.text = "One"}, {.text = "Two"}, {.text = "Three"}}}));

  const fs::path single = folder.path() / "second.png";
  // At 36 dpi, a page of 612 × 792 points (a point being 1/72 inch) gives 612 × 36 / 72 = 306 by
  // 792 × 36 / 72 = 396 pixels.
  Outcome run = corvex("render", {input.string(), "--pages", "2", "--dpi", "36", "--format", "png", "-o", single.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(pngSize(util::readWholeFile(single.string())), (std::pair<int, int>{306, 396}));
  // Without --format the picture file's own extension says which format to write.
  const fs::path named = folder.path() / "named.PNG";
  // The upper-case .PNG extension is still taken as PNG, as the size check shows.
  run = corvex("render", {input.string(), "--pages", "1", "--dpi", "36", "-o", named.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(pngSize(util::readWholeFile(named.string())), (std::pair<int, int>{306, 396}));

  const fs::path zip = folder.path() / "all.zip";
  // Without --pages every page is rendered; without --format the archive entries are JPEG, named
  // after the stem and the page number.
  run = corvex("render", {input.string(), "--dpi", "20", "-o", zip.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto entries = testing::readZipEntries(util::readWholeFile(zip.string()));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "slides_p3.jpg");
  EXPECT_TRUE(isJpeg(entries[2].bytes));

  const fs::path pictures = folder.path() / "pictures";
  // A trailing slash marks the output as a directory, and only pages 1 and 3 are written into it.
  run = corvex("render", {input.string(), "--pages", "1,3", "--dpi", "20", "-o", pictures.string() + "/"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(isJpeg(util::readWholeFile((pictures / "slides_p1.jpg").string())));
  EXPECT_TRUE(isJpeg(util::readWholeFile((pictures / "slides_p3.jpg").string())));
  EXPECT_FALSE(fs::exists(pictures / "slides_p2.jpg"));
}

TEST(RenderCommand, RefusesSeveralPagesIntoOnePicture) {
  const testing::TempFolder folder;
  const fs::path input = folder.path() / "two.pdf";
  util::writeFileAtomically(input.string(), testing::buildPdf({.pages = {{.text = "One"}, {.text = "Two"}}}));
  const fs::path out = folder.path() / "out.jpg";
  // Rendering all pages into a single picture file is refused with status 2, and the file is not
  // created.
  const Outcome run = corvex("render", {input.string(), "--dpi", "20", "-o", out.string()});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("give an output ending in .zip or a directory ending in /"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace corvex::cli
