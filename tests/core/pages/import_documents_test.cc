/*
 * Exercises importDocuments, which merges an optional base PDF with a list of PDF and image files
 * into one PDF, together with the helpers that choose a file's kind and parse an import request
 * from JSON with blob references. Inputs are built here: fixture PDFs with one text per page, flat
 * PNGs through libpng's simplified API, red-and-blue JPEGs with an optional Exif orientation, and
 * copies encrypted by qpdf at three revisions. Results are checked with qpdf's check, page text,
 * MediaBox sizes and, for orientation, sampled rendered pixels.
 */
#include "core/pages/import_documents.h"

#include <gtest/gtest.h>
#include <png.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>
#include <vector>

#include "core/pages/image_pages.h"
#include "core/render/render_document.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::pages {
namespace {

// One fixture page per string, in order, each carrying that string as its text.
std::vector<uint8_t> textPdf(const std::vector<std::string>& texts) {
  testing::FixtureDocument document;
  for (const auto& text : texts) document.pages.push_back({.text = text});
  return testing::buildPdf(document);
}

std::vector<uint8_t> solidPng(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Casting to size_t before multiplying keeps large sizes out of int overflow; every sample is
  // 200, a flat grey.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 200);
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the size needed, and the second writes into a
  // buffer of that size; a row stride of 0 means rows are packed.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
  return png;
}

// Stored pixels: left half red, right half blue; an Exif block with `orientation` after SOI.
std::vector<uint8_t> redBlueJpeg(int width, int height, int orientation) {
  Raster raster{.width = width, .height = height, .components = 3, .samples = {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer halving: for width 60, columns 0 to 29 are red.
      const bool left = x < width / 2;
      raster.samples.insert(raster.samples.end(), {static_cast<uint8_t>(left ? 255 : 0), 0, static_cast<uint8_t>(left ? 0 : 255)});
    }
  std::vector<uint8_t> jpeg = encodeJpeg(raster, 95);
  // Orientation 0 means no Exif block at all.
  if (orientation == 0) return jpeg;
  // Big-endian TIFF: header, one directory with the orientation entry.
  std::vector<uint8_t> exif{'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
                            8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<uint8_t>(orientation),
                            0,   0,   0,   0,    0,    0};
  // A JPEG segment's length field counts its own two bytes but not the marker.
  const size_t length = exif.size() + 2;
  // The length is written high byte first.
  std::vector<uint8_t> segment{0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // Offset 2 is just after the two-byte SOI marker that starts every JPEG.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::vector<uint8_t> encrypted(std::span<const uint8_t> pdf, int revision) {
  QPDF qpdf;
  qpdf.processMemoryFile("plain", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  QPDFWriter writer(qpdf);
  writer.setOutputMemory();
  // The user password is user and the owner password is owner; revisions other than 3 and 4 fall
  // through to revision 6.
  if (revision == 3)
    writer.setR3EncryptionParametersInsecure("user", "owner", true, true, true, true, true, true, qpdf_r3p_full);
  else if (revision == 4)
    writer.setR4EncryptionParametersInsecure("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true, true);
  else
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
  // getBuffer hands over a Buffer the caller must free, so the unique_ptr takes ownership of it.
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return std::vector<uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

struct Page {
  double width, height;
};

std::vector<Page> pageSizes(std::span<const uint8_t> pdf) {
  QPDF qpdf;
  qpdf.processMemoryFile("out", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<Page> sizes;
  for (auto page : qpdf.getAllPages()) {
    auto box = page.getKey("/MediaBox");
    // Items 2 and 3 of /MediaBox are its upper-right x and y, which equal width and height only
    // when the box starts at 0, 0.
    sizes.push_back({box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue()});
  }
  return sizes;
}

void expectValid(std::span<const uint8_t> pdf) {
  std::string output;
  // qpdf's check passes on exit status 0; its output is shown on failure.
  EXPECT_EQ(testing::runQpdfCheck(pdf, &output), 0) << output;
}

TEST(ImportDocuments, CombinesPdfAndJpegInOrderAndSkipsOtherKinds) {
  const auto pdf = textPdf({"Alpha", "Beta"});
  // A GIF is not an importable kind, so it is skipped by name while the other two files still
  // import.
  const std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  const auto jpeg = redBlueJpeg(40, 20, 0);
  ImportResult result = importDocuments({.base = std::nullopt,
                                         .files = {{"doc.PDF", "", pdf}, {"anim.gif", "image/gif", gif}, {"photo.jpg", "image/jpeg", jpeg}},
                                         .passwords = {}});
  expectValid(result.pdf);
  // Two PDF pages and one JPEG page; with no base, addedPages is the 1-based inclusive range 1 to
  // 3.
  EXPECT_EQ(result.pageCount, 3u);
  EXPECT_EQ(result.skipped, std::vector<std::string>{"anim.gif"});
  EXPECT_EQ(result.addedPages, (std::pair<size_t, size_t>{1, 3}));
  EXPECT_FALSE(result.repaired);
  EXPECT_EQ(testing::pageText(result.pdf, 1), "Alpha");
  EXPECT_EQ(testing::pageText(result.pdf, 2), "Beta");
  // The 40 x 20 JPEG becomes a 792 x 396 page: the long edge is 792 points and the short one keeps
  // the 2:1 aspect.
  EXPECT_DOUBLE_EQ(pageSizes(result.pdf)[2].width, 792);
  EXPECT_DOUBLE_EQ(pageSizes(result.pdf)[2].height, 396);
}

TEST(ImportDocuments, ImagePageLongEdgeIs792PointsWithTheImagesAspect) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    double width, height;
  };
  // small.png shows that images are scaled up too: 10 x 4 gives 792 by 792 * 4 / 10 = 316.8.
  const std::vector<Case> cases{{"wide.png", solidPng(1000, 500), 792, 396},
                                {"tall.png", solidPng(300, 600), 396, 792},
                                {"square.jpeg", redBlueJpeg(64, 64, 0), 792, 792},
                                {"small.png", solidPng(10, 4), 792, 316.8}};
  for (const auto& c : cases) {
    ImportResult result = importDocuments({.base = std::nullopt, .files = {{c.name, "", c.image}}, .passwords = {}});
    expectValid(result.pdf);
    ASSERT_EQ(result.pageCount, 1u) << c.name;
    EXPECT_NEAR(pageSizes(result.pdf)[0].width, c.width, 1e-3) << c.name;
    EXPECT_NEAR(pageSizes(result.pdf)[0].height, c.height, 1e-3) << c.name;
  }
}

TEST(ImportDocuments, TurnedPhotographsComeOutUpright) {
  // Stored 60 x 30 with red on the left; each orientation puts red where a viewer shows it.
  struct Case {
    int orientation;
    double width, height;  // page size
    double redX, redY;     // fractions of the page where red shows
    double blueX, blueY;
  };
  // Orientation 1 leaves the image as stored, 3 turns it half round, 2 mirrors it left to right,
  // and 6 and 8 turn it a quarter so the page becomes portrait.
  const std::vector<Case> cases{{1, 792, 396, 0.25, 0.5, 0.75, 0.5},
                                {3, 792, 396, 0.75, 0.5, 0.25, 0.5},
                                {6, 396, 792, 0.5, 0.25, 0.5, 0.75},
                                {8, 396, 792, 0.5, 0.75, 0.5, 0.25},
                                {2, 792, 396, 0.75, 0.5, 0.25, 0.5}};
  for (const auto& c : cases) {
    ImportResult result = importDocuments(
        {.base = std::nullopt, .files = {{"photo.jpg", "image/jpeg", redBlueJpeg(60, 30, c.orientation)}}, .passwords = {}});
    expectValid(result.pdf);
    EXPECT_NEAR(pageSizes(result.pdf)[0].width, c.width, 1e-3) << c.orientation;
    auto document = render::openRenderDocument(result.pdf);
    // A quarter-scale render is enough to sample flat colour areas.
    const render::RgbaRaster raster = document->renderPage(0, 0.25);
    const auto pixel = [&](double fx, double fy) {
      // Row-major RGBA: row fy * height, column fx * width, four bytes per pixel.
      const size_t at = (static_cast<size_t>(fy * raster.height) * raster.width + static_cast<size_t>(fx * raster.width)) * 4;
      return std::array<int, 3>{raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2]};
    };
    const auto red = pixel(c.redX, c.redY), blue = pixel(c.blueX, c.blueY);
    // Red must be strong in red and weak in blue, and blue the other way round.
    EXPECT_TRUE(red[0] > 200 && red[2] < 60) << "orientation " << c.orientation << ": " << red[0] << "," << red[1] << "," << red[2];
    EXPECT_TRUE(blue[2] > 200 && blue[0] < 60) << "orientation " << c.orientation << ": " << blue[0] << "," << blue[1] << "," << blue[2];
  }
}

TEST(ImportDocuments, EncryptedPdfsAskForTheirPasswordAndComeOutPlain) {
  const auto plain = textPdf({"Secret"});
  const auto cover = solidPng(20, 10);
  for (int revision : {3, 4, 6}) {
    const auto locked = encrypted(plain, revision);
    // The locked PDF sits at index 1, after a cover image, so the reported index and name are
    // checked at a position other than the first.
    const std::vector<ImportFile> files{{"cover.png", "image/png", cover}, {"locked.pdf", "application/pdf", locked}};
    // Without a password the import stops: it reports which file needs one and produces no PDF.
    ImportResult none = importDocuments({.base = std::nullopt, .files = files, .passwords = {}});
    ASSERT_TRUE(none.passwordRequired) << revision;
    EXPECT_EQ(none.passwordRequired->file, 1u);
    EXPECT_EQ(none.passwordRequired->name, "locked.pdf");
    EXPECT_FALSE(none.passwordRequired->incorrect);
    EXPECT_TRUE(none.pdf.empty());

    // Passwords are keyed by file index; a wrong one is flagged as incorrect rather than missing.
    ImportResult wrong = importDocuments({.base = std::nullopt, .files = files, .passwords = {{1, "guess"}}});
    ASSERT_TRUE(wrong.passwordRequired) << revision;
    EXPECT_TRUE(wrong.passwordRequired->incorrect);

    // Either the user or the owner password opens the file, and the result is written without
    // encryption.
    for (const char* password : {"user", "owner"}) {
      ImportResult opened = importDocuments({.base = std::nullopt, .files = files, .passwords = {{1, password}}});
      ASSERT_FALSE(opened.passwordRequired) << revision << " " << password;
      expectValid(opened.pdf);
      EXPECT_EQ(opened.pageCount, 2u);
      EXPECT_EQ(testing::pageText(opened.pdf, 2), "Secret") << revision;
      QPDF check;
      check.processMemoryFile("out", reinterpret_cast<const char*>(opened.pdf.data()), opened.pdf.size());
      EXPECT_FALSE(check.isEncrypted()) << revision;
    }
  }
}

TEST(ImportDocuments, AppendingKeepsTheBasePagesFirst) {
  const auto base = textPdf({"One", "Two", "Three"});
  const auto extra = textPdf({"Four", "Five"});
  // base is a span over bytes the caller keeps alive for the call.
  ImportResult result = importDocuments({.base = std::span<const uint8_t>(base), .files = {{"more.pdf", "", extra}}, .passwords = {}});
  expectValid(result.pdf);
  EXPECT_EQ(result.pageCount, 5u);
  // Added pages are numbered after the three base pages, so 4 to 5.
  EXPECT_EQ(result.addedPages, (std::pair<size_t, size_t>{4, 5}));
  const std::vector<std::string> expected{"One", "Two", "Three", "Four", "Five"};
  for (int page = 1; page <= 5; ++page) EXPECT_EQ(testing::pageText(result.pdf, page), expected[page - 1]);
}

TEST(ImportDocuments, OneReadablePdfComesBackAsItIs) {
  // Nothing to combine: the bytes are not written again (fast to open, the original kept).
  const auto source = textPdf({"One", "Two"});
  ImportResult result = importDocuments({.base = std::nullopt, .files = {{"one.pdf", "", source}}, .passwords = {}});
  EXPECT_EQ(result.pdf, source);
  EXPECT_EQ(result.pageCount, 2u);
  EXPECT_EQ(result.addedPages, (std::pair<size_t, size_t>{1, 2}));
  // Appending, or a second file, writes a new document.
  ImportResult appended = importDocuments({.base = std::span<const uint8_t>(source), .files = {{"two.pdf", "", source}}, .passwords = {}});
  // With a base, even identical bytes are written into a new document of 2 + 2 pages.
  EXPECT_NE(appended.pdf, source);
  EXPECT_EQ(appended.pageCount, 4u);
}

TEST(ImportDocuments, DamagedTailsAreRecovered) {
  const auto whole = textPdf({"Red", "Green", "Blue"});
  const std::string text(whole.begin(), whole.end());
  struct Case {
    const char* name;
    size_t keep;
    bool throughMupdf;
  };
  // qpdf rebuilds a lost cross-reference table from the objects, but not a lost trailer.
  const std::vector<Case> cases{{"last 40 bytes lost", whole.size() - 40, true},
                                {"cross-reference table lost", text.rfind("xref"), false},
                                {"trailer lost", text.rfind("trailer") + 10, true}};
  for (const auto& c : cases) {
    // keep is the prefix length: the last 40 bytes cut, a cut just before the last xref keyword,
    // or a cut 10 bytes past the start of the last trailer keyword.
    const std::vector<uint8_t> damaged(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    ImportResult result = importDocuments({.base = std::nullopt, .files = {{"damaged.pdf", "", damaged}}, .passwords = {}});
    expectValid(result.pdf);
    EXPECT_EQ(result.pageCount, 3u) << c.name;
    // repaired is set only when recovery went through MuPDF, so the case that qpdf mends stays
    // false.
    EXPECT_EQ(result.repaired, c.throughMupdf) << c.name;
    // The last page's text must survive each cut.
    EXPECT_EQ(testing::pageText(result.pdf, 3), "Blue") << c.name;
  }
}

TEST(ImportDocuments, UnreadableFilesFailWithASentence) {
  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  // Junk named .pdf is read as a PDF and throws an Error.
  EXPECT_THROW(importDocuments({.base = std::nullopt, .files = {{"junk.pdf", "", junk}}, .passwords = {}}), Error);
  try {
    importDocuments({.base = std::nullopt, .files = {{"broken.png", "image/png", junk}}, .passwords = {}});
    FAIL();
  } catch (const Error& e) {
    // Read as an image, the failure message names the file.
    EXPECT_STREQ(e.what(), "Unable to decode image: broken.png");
  }
}

TEST(ImportKind, DecidedByMediaTypeOrName) {
  struct Case {
    const char* name;
    const char* type;
    ImportKind kind;
  };
  // Extension case is ignored, image/jpg is accepted, and a GIF is None even with an image media
  // type.
  for (const auto& c : std::vector<Case>{{"a.PDF", "", ImportKind::Pdf},
                                         {"scan", "application/pdf", ImportKind::Pdf},
                                         {"x.png", "", ImportKind::Image},
                                         {"x", "image/jpg", ImportKind::Image},
                                         {"x.JPEG", "", ImportKind::Image},
                                         {"x.gif", "image/gif", ImportKind::None},
                                         {"notes.txt", "text/plain", ImportKind::None}})
    EXPECT_EQ(importKindOf(c.name, c.type), c.kind) << c.name << " " << c.type;
}

TEST(ImportRequest, ParsesBlobsAndNamesBadFields) {
  const std::vector<uint8_t> a{1}, b{2};
  const std::vector<std::span<const uint8_t>> blobs{a, b};
  // Each $blob number picks an item of blobs: base takes blob 1, whose first byte is 2, and the
  // file takes blob 0; password keys are file indexes written as strings.
  auto request = importRequestFromJson(
      nlohmann::json::parse(
          R"({"base":{"$blob":1},"files":[{"name":"x.pdf","type":"application/pdf","data":{"$blob":0}}],"passwords":{"0":"pw"}})"),
      blobs);
  ASSERT_TRUE(request.base);
  EXPECT_EQ((*request.base)[0], 2);
  EXPECT_EQ(request.files.at(0).data[0], 1);
  EXPECT_EQ(request.passwords.at(0), "pw");
  struct Case {
    const char* json;
    const char* message;
  };
  // Blob 5 lies past the two blobs given, so it is not a blob reference; each message names the
  // field path that failed.
  for (const auto& c : std::vector<Case>{
           {R"({"files":{}})", "Invalid arguments for import: files is not a list."},
           {R"({"files":[{"name":"x","data":{"$blob":5}}]})", "Invalid arguments for import: files[0].data is not a blob reference."},
           {R"({"files":[{"name":3,"data":{"$blob":0}}]})", "Invalid arguments for import: files[0].name is not text."},
           {R"({"files":[],"passwords":{"first":"pw"}})",
            "Invalid arguments for import: passwords.first is not a password for a file index."}}) {
    try {
      importRequestFromJson(nlohmann::json::parse(c.json), blobs);
      // Reaching this line means no Error was thrown.
      ADD_FAILURE() << c.json;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace corvex::pages
