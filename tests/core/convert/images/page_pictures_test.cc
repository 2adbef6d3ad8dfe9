// PDF to JPG: the size of each page picture, the names, the stored archive read back with libzip,
// page order across the two workers, and pixels compared with what mutool draws.

#include "core/convert/images/page_pictures.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <qpdf/QPDF.hh>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image/jpeg_codec.h"
#include "core/util/error.h"
#include "tests/core/convert/images/image_test_support.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::convert {
namespace {

using testing::decodePicture;
using testing::near;
using testing::Picture;

// One page per colour, each filled with it.
std::vector<uint8_t> colouredPages(const std::vector<std::array<int, 3>>& colours) {
  // Each colour becomes a page filled edge to edge over 612×792 points. Components are scaled to
  // 0..1 for the rg operator, e.g. 160 becomes "0.627451".
  auto qpdf = testing::newPdf();
  for (const auto& [r, g, b] : colours)
    testing::addPage(
        *qpdf, std::to_string(r / 255.0) + " " + std::to_string(g / 255.0) + " " + std::to_string(b / 255.0) + " rg 0 0 612 792 re f\n");
  return testing::writePdf(*qpdf);
}

// width and height are the expected picture size in pixels.
struct SizeCase {
  std::string name;
  std::string mediaBox;
  int rotate;
  int width;
  int height;
};

TEST(PagePictures, AOnePageDocumentIsOneJpegOfTheRoundedUpSize) {
  // The expected sizes are points × 150 / 72 rounded up. For example, 612 → 1275 and 595.276 →
  // 1240.16 → 1241. The box [100 100 400 500] is 300×400 points, giving 625 × 833.33 → 834.
  const std::vector<SizeCase> cases{
      {"US Letter", "[0 0 612 792]", 0, 1275, 1650},
      {"A4, fractional points rounded up", "[0 0 595.276 841.89]", 0, 1241, 1754},
      {"a quarter turn swaps the sides", "[0 0 612 792]", 90, 1650, 1275},
      {"a media box away from the origin", "[100 100 400 500]", 0, 625, 834},
  };
  for (const SizeCase& c : cases) {
    auto qpdf = testing::newPdf();
    // The content is only a small square; just the picture's dimensions are checked.
    QPDFObjectHandle page = testing::addPage(*qpdf, "0 0 1 rg 0 0 100 100 re f\n");
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse(c.mediaBox));
    // A rotation of 0 leaves /Rotate out entirely.
    if (c.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(c.rotate));
    const PagePicturesOutput output = renderPagePictures(testing::writePdf(*qpdf), {}, "Flyer.pdf");
    EXPECT_EQ(output.kind, "jpg") << c.name;
    EXPECT_EQ(output.name, "Flyer_p1.jpg") << c.name;
    EXPECT_EQ(output.pageCount, 1) << c.name;
    ASSERT_TRUE(image::isJpeg(output.file)) << c.name;
    const Picture picture = decodePicture(output.file);
    EXPECT_EQ(picture.width, c.width) << c.name;
    EXPECT_EQ(picture.height, c.height) << c.name;
  }
}

// The compression method of each entry, as libzip reads the archive.
std::vector<int> compressionMethods(const std::vector<uint8_t>& archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  // The archive is opened only if the buffer source was created. A freep of 0 keeps libzip from
  // freeing the caller's vector data.
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  std::vector<int> methods;
  // When the open fails the source is not owned by an archive and is freed here. The empty list
  // that comes back fails the caller's comparison.
  if (!zip) {
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return methods;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    // An entry whose stat fails is skipped, so the list can be shorter than the number of entries.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) == 0) methods.push_back(stat.comp_method);
  }
  // zip_discard closes without writing anything back and releases the source along with the
  // archive.
  zip_discard(zip);
  zip_error_fini(&error);
  return methods;
}

TEST(PagePictures, SeveralPagesGoIntoAStoredArchiveInPageOrder) {
  // Five distinct colours let each entry's centre pixel identify its page, so any entry out of
  // page order shows up.
  const std::vector<std::array<int, 3>> colours{{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  std::vector<std::size_t> reported;
  std::vector<std::string> texts;
  // Every callback must report a total of 5. The done counts are collected to check their order.
  const ConvertProgress progress{.pageDone =
                                     [&](std::size_t done, std::size_t total, const std::string& text) {
                                       reported.push_back(done);
                                       texts.push_back(text);
                                       EXPECT_EQ(total, 5u);
                                     },
                                 .cancelled = {}};
  // At 20 dpi a 612-point page is only 170 pixels wide, which keeps five pages fast to render.
  const PagePicturesOutput output = renderPagePictures(colouredPages(colours), {.dpi = 20}, "deck.pdf", progress);
  EXPECT_EQ(output.kind, "zip");
  EXPECT_EQ(output.name, "deck_jpg.zip");
  EXPECT_EQ(output.pageCount, 5);
  // One entry per page, every one stored uncompressed.
  EXPECT_EQ(compressionMethods(output.file), std::vector<int>(5, ZIP_CM_STORE));
  const std::vector<testing::ZipEntry> entries = testing::readZipEntries(output.file);
  ASSERT_EQ(entries.size(), 5u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, "deck_p" + std::to_string(i + 1) + ".jpg");
    const Picture picture = decodePicture(entries[i].bytes);
    const std::array<int, 4> expected{colours[i][0], colours[i][1], colours[i][2], 255};
    // The tolerance of 8 allows for JPEG loss at the flat centre of each page.
    EXPECT_TRUE(near(picture.at(picture.width / 2, picture.height / 2), expected, 8)) << entries[i].name;
  }
  // Done counts must arrive as 1 to 5, once each and in order.
  EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(texts.back(), "Rendering page 5 of 5...");
}

TEST(PagePictures, SelectedPagesAsPngKeepTheirPageNumbers) {
  // An empty source name yields the base name "document". Selecting "2-3" keeps the original page
  // numbers in the entry names.
  const PagePicturesOutput output = renderPagePictures(colouredPages({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}),
                                                       {.pages = "2-3", .dpi = 10, .format = ImageFileFormat::png}, "");
  EXPECT_EQ(output.name, "document_png.zip");
  const std::vector<testing::ZipEntry> entries = testing::readZipEntries(output.file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "document_p2.png");
  EXPECT_EQ(entries[1].name, "document_p3.png");
  // At 10 dpi the page is 85×110 pixels and (3, 3) lies in the blue fill. PNG is lossless, so the
  // match is exact.
  EXPECT_EQ(decodePicture(entries[1].bytes).at(3, 3), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(PagePictures, MatchMutoolDrawAtTheSameResolution) {
  auto qpdf = testing::newPdf();
  // The 2×2 samples are red, green, blue and white, row by row, so each quarter of the image is
  // one flat colour.
  QPDFObjectHandle image = testing::imageXObject(*qpdf, 2, 2, "/DeviceRGB", 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  // The cm places the image at x 300..500 and y 100..300 in points, clear of both rectangles.
  testing::addPage(*qpdf,
                   "0.2 0.4 0.6 rg 36 36 200 300 re f\n"
                   "1 0.5 0 rg 300 400 250 100 re f\n"
                   "q 200 0 0 200 300 100 cm /Im1 Do Q\n",
                   testing::xobjectResources({{"/Im1", image}}));
  const std::vector<uint8_t> pdf = testing::writePdf(*qpdf);
  // Default options render at 150 dpi, matching mutool's -r 150, so both pictures have the same
  // size.
  const Picture ours = decodePicture(renderPagePictures(pdf, {}, "x").file);

  const testing::TempFile input(pdf);
  // Only the path of drawn is used; mutool writes to that path plus ".png", which is read and
  // removed here.
  const testing::TempFile drawn;
  int status = -1;
  const std::string log =
      testing::runProgram({"mutool", "draw", "-q", "-r", "150", "-o", drawn.path() + ".png", input.path(), "1"}, &status);
  ASSERT_EQ(status, 0) << log;
  std::ifstream file(drawn.path() + ".png", std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove((drawn.path() + ".png").c_str());
  const Picture reference = decodePicture(png);
  ASSERT_EQ(ours.width, reference.width);
  ASSERT_EQ(ours.height, reference.height);
  // Flat areas of both rectangles, each image quarter and the empty page.
  const std::vector<std::pair<double, double>> points{{100, 500}, {400, 330}, {350, 250}, {450, 250}, {350, 150}, {450, 150}, {580, 760}};
  for (const auto& [px, py] : points) {
    // Points become pixels at 150/72, with y flipped from the top of the 792-point page. For
    // example, (100, 500) → (208, 608).
    const int x = static_cast<int>(px * 150 / 72);
    const int y = static_cast<int>((792 - py) * 150 / 72);
    EXPECT_TRUE(near(ours.at(x, y), reference.at(x, y), 10)) << "at " << px << "," << py;
  }
}

TEST(PagePictures, StopsWhenCancelledAndRefusesAResolutionOutOfRange) {
  std::atomic<int> asked{0};
  // cancelled answers false twice and then true from its third call on, so rendering six pages
  // must end in the cancellation error.
  const ConvertProgress progress{.pageDone = {}, .cancelled = [&] { return ++asked > 2; }};
  try {
    renderPagePictures(colouredPages(std::vector<std::array<int, 3>>(6, {0, 0, 0})), {.dpi = 10}, "a", progress);
    ADD_FAILURE() << "no cancellation";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), CANCELLED_MESSAGE);
  }
  // Resolutions of 601 and 0 are both refused with Error.
  EXPECT_THROW(renderPagePictures(colouredPages({{0, 0, 0}}), {.dpi = 601}, "a"), Error);
  EXPECT_THROW(renderPagePictures(colouredPages({{0, 0, 0}}), {.dpi = 0}, "a"), Error);
}

}  // namespace
}  // namespace corvex::convert
