// Extract Images: which drawings are found and kept, where they come from, the colours the
// written files show (read back with libpng and the JPEG codec), and the names and archive.

#include "core/convert/images/image_extraction.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <functional>
#include <string>
#include <vector>

#include "core/image/jpeg_codec.h"
#include "core/render/page_images.h"
#include "core/render/render_document.h"
#include "core/util/ascii_text.h"
#include "tests/core/convert/images/image_test_support.h"
#include "tests/core/pages/zip_entries.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::convert {
namespace {

using testing::decodePicture;
using testing::imageXObject;
using testing::near;
using testing::Picture;
using testing::xobjectResources;

// Wraps the placement in q/Q so that one draw's cm does not scale the next. For example,
// draw("/Logo", 20, 700, 50) yields "q 50 0 0 50 20 700 cm /Logo Do Q".
std::string draw(const std::string& name, int x, int y, int size) {
  return "q " + std::to_string(size) + " 0 0 " + std::to_string(size) + " " + std::to_string(x) + " " + std::to_string(y) + " cm " + name +
         " Do Q\n";
}

// Repeats one pixel's components the given number of times. solid(3, {255, 0, 0}) gives 9 bytes.
std::vector<uint8_t> solid(int pixels, std::vector<uint8_t> colour) {
  std::vector<uint8_t> samples;
  for (int i = 0; i < pixels; ++i) samples.insert(samples.end(), colour.begin(), colour.end());
  return samples;
}

// The same logo drawn on three pages, plus a different picture on page 2.
std::vector<uint8_t> logoOnEveryPage() {
  // The same logo object is referenced on all three pages. The photo is listed in every page's
  // resources but drawn only on page 2, so four drawings are found in all.
  auto qpdf = testing::newPdf();
  QPDFObjectHandle logo = imageXObject(*qpdf, 2, 2, "/DeviceRGB", 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  QPDFObjectHandle photo = imageXObject(*qpdf, 1, 1, "/DeviceGray", 8, {90});
  for (int page = 1; page <= 3; ++page) {
    std::string content = draw("/Logo", 20, 700, 50);
    if (page == 2) content += draw("/Photo", 100, 100, 200);
    testing::addPage(*qpdf, content, xobjectResources({{"/Logo", logo}, {"/Photo", photo}}));
  }
  return testing::writePdf(*qpdf);
}

// The logos on pages 2 and 3 repeat page 1's logo and count as duplicates. Only two images are
// kept. The name has no document prefix yet; packExtractedImages adds one (see
// SeveralImagesGoIntoOneArchive...).
TEST(ExtractImages, TheSameLogoOnEveryPageIsExportedOnce) {
  const ImageExtraction extraction = extractImagesFromPdfBytes(logoOnEveryPage(), "all", ImageFileFormat::png);
  EXPECT_EQ(extraction.found, 4);
  EXPECT_EQ(extraction.duplicates, 2);
  EXPECT_EQ(extraction.skipped, 0);
  ASSERT_EQ(extraction.images.size(), 2u);
  EXPECT_EQ(extraction.images[0].pageNum, 1);
  EXPECT_EQ(extraction.images[0].index, 1);
  EXPECT_EQ(extraction.images[0].source, "xobject");
  EXPECT_EQ(extraction.images[1].pageNum, 2);
  EXPECT_EQ(extraction.images[1].index, 1);  // the logo before it on page 2 was not kept
  EXPECT_EQ(extraction.images[1].name, "_image_p2_1.png");
  // at(x, y) returns four values even for a 3-channel picture, with alpha reported as 255.
  const Picture logo = decodePicture(extraction.images[0].bytes);
  ASSERT_EQ(logo.width, 2);
  ASSERT_EQ(logo.height, 2);
  EXPECT_EQ(logo.channels, 3) << "an opaque image is written without alpha";
  EXPECT_EQ(logo.at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(logo.at(1, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(logo.at(0, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

// Duplicates are found by pixel content, not by object, so two separate objects with equal samples
// keep one picture. An empty page selection still finds both drawings on the only page.
TEST(ExtractImages, TwoObjectsWithTheSamePixelsCountAsOnePicture) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle first = imageXObject(*qpdf, 1, 1, "/DeviceRGB", 8, {10, 20, 30});
  QPDFObjectHandle second = imageXObject(*qpdf, 1, 1, "/DeviceRGB", 8, {10, 20, 30});
  testing::addPage(*qpdf, draw("/A", 0, 0, 10) + draw("/B", 50, 0, 10), xobjectResources({{"/A", first}, {"/B", second}}));
  const ImageExtraction extraction = extractImagesFromPdfBytes(testing::writePdf(*qpdf), "", ImageFileFormat::png);
  EXPECT_EQ(extraction.found, 2);
  EXPECT_EQ(extraction.duplicates, 1);
  EXPECT_EQ(extraction.images.size(), 1u);
}

// An inline image, an image XObject, and an image XObject inside a form XObject.
struct SourcesFixture {
  std::vector<uint8_t> pdf;
  int pageImage = 0;  // object numbers in the written file
  int formImage = 0;
};

// The form XObject needs its own /BBox and /Resources so that "/Nested" resolves inside it.
SourcesFixture inlineXObjectAndForm() {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle image = imageXObject(*qpdf, 1, 1, "/DeviceRGB", 8, {0, 128, 0});
  QPDFObjectHandle nested = imageXObject(*qpdf, 1, 1, "/DeviceRGB", 8, {128, 0, 128});
  QPDFObjectHandle form = qpdf->newStream(draw("/Nested", 0, 0, 1));
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
  form.getDict().replaceKey("/Resources", xobjectResources({{"/Nested", nested}}));
  // The std::string constructor with an explicit length keeps the zero bytes in the samples, which
  // a plain literal would end at. The samples hold 2 × 1 RGB pixels, 6 bytes.
  const std::string inlineImage =
      std::string("q 40 0 0 20 100 300 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID ") + std::string("\x00\x00\xff\xff\xff\x00", 6) + "\nEI Q\n";
  testing::addPage(*qpdf, inlineImage + draw("/Im1", 200, 300, 30) + draw("/Fm1", 300, 300, 30),
                   xobjectResources({{"/Im1", image}, {"/Fm1", form}}));
  // Object numbers are read back from the written bytes, which are what the renderer sees.
  SourcesFixture fixture{testing::writePdf(*qpdf), 0, 0};
  QPDF written;
  written.processMemoryFile("sources", reinterpret_cast<const char*>(fixture.pdf.data()), fixture.pdf.size());
  QPDFObjectHandle firstPage = written.getAllPages().front();
  QPDFObjectHandle xobjects = firstPage.getKey("/Resources").getKey("/XObject");
  fixture.pageImage = xobjects.getKey("/Im1").getObjectID();
  fixture.formImage = xobjects.getKey("/Fm1").getDict().getKey("/Resources").getKey("/XObject").getKey("/Nested").getObjectID();
  return fixture;
}

// Images come back in drawing order. The inline image reports object number 0. Each transform is
// the full placement in user space: the form's cm (30 at 300, 300) times the nested cm (1 at 0, 0)
// gives 30 0 0 30 300 300. Occurrences count up from 1.
TEST(PageImages, TellInlineImagesFromXObjectsAndPlaceThemInUserSpace) {
  const SourcesFixture fixture = inlineXObjectAndForm();
  auto document = render::openRenderDocument(fixture.pdf);
  const std::vector<render::PageImage> images = render::collectPageImages(*document, 0);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].source, "inline");
  EXPECT_EQ(images[0].objectNumber, 0);
  EXPECT_EQ(images[1].source, "xobject");
  EXPECT_EQ(images[1].objectNumber, fixture.pageImage);
  EXPECT_EQ(images[2].source, "xobject");
  EXPECT_EQ(images[2].objectNumber, fixture.formImage);
  const std::array<double, 6> inlinePlacement{40, 0, 0, 20, 100, 300};
  const std::array<double, 6> formPlacement{30, 0, 0, 30, 300, 300};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(images[0].transform[i], inlinePlacement[i], 1e-3) << i;
    EXPECT_NEAR(images[2].transform[i], formPlacement[i], 1e-3) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(images[i].occurrence, i + 1);
}

// Inline images are extracted alongside XObjects, keep the "inline" source, and come first because
// they are drawn first.
TEST(ExtractImages, FindsInlineImagesWithTheirOwnSource) {
  const ImageExtraction extraction = extractImagesFromPdfBytes(inlineXObjectAndForm().pdf, "all", ImageFileFormat::png);
  EXPECT_EQ(extraction.found, 3);
  ASSERT_EQ(extraction.images.size(), 3u);
  EXPECT_EQ(extraction.images[0].source, "inline");
  const Picture picture = decodePicture(extraction.images[0].bytes);
  ASSERT_EQ(picture.width, 2);
  EXPECT_EQ(picture.at(0, 0), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(picture.at(1, 0), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(extraction.images[1].source, "xobject");
  EXPECT_EQ(extraction.images[2].source, "xobject");
}

// probes and expected are paired by index. tolerance is the allowed difference per channel,
// checked with near().
struct ColourCase {
  std::string name;
  // Builds the image inside the case's own QPDF, so the object belongs to the document it is drawn
  // in.
  std::function<QPDFObjectHandle(QPDF&)> image;
  ImageFileFormat format;
  std::vector<std::pair<int, int>> probes;  // pixels of the written picture
  std::vector<std::array<int, 4>> expected;
  int tolerance;
  int channels;  // of the written picture
};

// Each case draws one image at 10, 10, scaled to 100, and checks the written file's channel count
// and the probed pixels.
TEST(ExtractImages, WritesViewableFilesWithTheColoursTheImagesShow) {
  const std::vector<uint8_t> cmykSamples = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
  std::vector<uint8_t> maskedRed = solid(32 * 16, {255, 0, 0});
  std::vector<uint8_t> halfMask;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) halfMask.push_back(x < 16 ? 0 : 255);
  const std::vector<ColourCase> cases{
      {"DeviceCMYK raw samples: cyan, magenta, black, paper white",
       [&](QPDF& qpdf) { return imageXObject(qpdf, 4, 1, "/DeviceCMYK", 8, cmykSamples); },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
       // Between the plain formulas (0 255 255, 255 0 255, 0 0 0) and an ICC conversion.
       {{0, 210, 245, 255}, {245, 0, 200, 255}, {20, 20, 20, 255}, {255, 255, 255, 255}},
       60,
       3},
      {"Indexed over DeviceRGB",
       [](QPDF& qpdf) {
         return imageXObject(qpdf, 3, 1, "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]", 8, {2, 0, 1});
       },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}, {2, 0}},
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}},
       0,
       3},
      {"4-bit Indexed",
       [](QPDF& qpdf) { return imageXObject(qpdf, 2, 1, "[/Indexed /DeviceRGB 1 <FFFF00 00FFFF>]", 4, {0x10}); },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}},
       {{0, 255, 255, 255}, {255, 255, 0, 255}},
       0,
       3},
      {"a Decode array inverting grey",
       [](QPDF& qpdf) {
         // With /Decode [1 0], a sample of 0 reads as full grey and 255 as none, so the pixels
         // come out white, then black.
         return imageXObject(qpdf, 2, 1, "/DeviceGray", 8, {0, 255}, "/Decode [1 0]");
       },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}},
       {{255, 255, 255, 255}, {0, 0, 0, 255}},
       0,
       3},
      {"a soft mask gives the PNG its alpha",
       [](QPDF& qpdf) {
         // The mask's grey samples become the PNG's alpha one for one (0, 128, 255), which is why
         // this case writes 4 channels.
         QPDFObjectHandle mask = imageXObject(qpdf, 3, 1, "/DeviceGray", 8, {0, 128, 255});
         QPDFObjectHandle image = imageXObject(qpdf, 3, 1, "/DeviceRGB", 8, solid(3, {255, 0, 0}));
         image.getDict().replaceKey("/SMask", mask);
         return image;
       },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}, {2, 0}},
       {{255, 0, 0, 0}, {255, 0, 0, 128}, {255, 0, 0, 255}},
       1,
       4},
      {"an explicit stencil mask hides where its samples are 1",
       [](QPDF& qpdf) {
         // A 1-bit stencil with no colour space. In 0x80 the first pixel's bit is 1 and the
         // second's is 0, so only the first pixel becomes transparent.
         QPDFObjectHandle mask = imageXObject(qpdf, 2, 1, "", 1, {0x80}, "/ImageMask true");
         QPDFObjectHandle image = imageXObject(qpdf, 2, 1, "/DeviceRGB", 8, solid(2, {0, 0, 255}));
         image.getDict().replaceKey("/Mask", mask);
         return image;
       },
       ImageFileFormat::png,
       {{0, 0}, {1, 0}},
       {{0, 0, 255, 0}, {0, 0, 255, 255}},
       0,
       4},
      {"a soft mask in a JPEG shows on white",
       [&](QPDF& qpdf) {
         // The mask is 0 in the left 16 columns and 255 in the right. A JPEG has no alpha, so the
         // masked half shows white. The probes at x = 4 and x = 28 stay away from the edge, where
         // compression blurs the colours, and a tolerance of 12 covers the loss.
         QPDFObjectHandle mask = imageXObject(qpdf, 32, 16, "/DeviceGray", 8, halfMask);
         QPDFObjectHandle image = imageXObject(qpdf, 32, 16, "/DeviceRGB", 8, maskedRed);
         image.getDict().replaceKey("/SMask", mask);
         return image;
       },
       ImageFileFormat::jpeg,
       {{4, 8}, {28, 8}},
       {{255, 255, 255, 255}, {254, 0, 0, 255}},
       12,
       3},
  };
  for (const ColourCase& c : cases) {
    auto qpdf = testing::newPdf();
    testing::addPage(*qpdf, draw("/Im1", 10, 10, 100), xobjectResources({{"/Im1", c.image(*qpdf)}}));
    const ImageExtraction extraction = extractImagesFromPdfBytes(testing::writePdf(*qpdf), "all", c.format);
    ASSERT_EQ(extraction.images.size(), 1u) << c.name;
    // No case may produce a warning.
    EXPECT_TRUE(extraction.warnings.empty()) << c.name;
    const Picture picture = decodePicture(extraction.images[0].bytes);
    EXPECT_EQ(picture.channels, c.channels) << c.name;
    for (std::size_t i = 0; i < c.probes.size(); ++i) {
      const auto [x, y] = c.probes[i];
      const std::array<int, 4> actual = picture.at(x, y);
      EXPECT_TRUE(near(actual, c.expected[i], c.tolerance))
          << c.name << " at " << x << "," << y << ": " << actual[0] << " " << actual[1] << " " << actual[2] << " " << actual[3];
    }
  }
}

// For JPEG output the stored DCT stream must come out byte for byte. For PNG output the same
// stream is decoded, and a tolerance of 6 allows for the lossy encoding.
TEST(ExtractImages, AStoredJpegIsWrittenAsItIsAndDecodedForPng) {
  const std::optional<std::vector<uint8_t>> jpeg =
      image::encodeJpegRaster({.width = 16, .height = 16, .components = 3, .samples = solid(256, {200, 60, 40})}, 80);
  ASSERT_TRUE(jpeg);
  auto qpdf = testing::newPdf();
  // The empty samples are only a placeholder. The next line replaces the stream with the encoded
  // bytes, filtered by /DCTDecode, with null decode parameters.
  QPDFObjectHandle image = imageXObject(*qpdf, 16, 16, "/DeviceRGB", 8, {}, "/Filter /DCTDecode");
  image.replaceStreamData(std::string(jpeg->begin(), jpeg->end()), QPDFObjectHandle::parse("/DCTDecode"), QPDFObjectHandle::newNull());
  testing::addPage(*qpdf, draw("/Im1", 10, 10, 100), xobjectResources({{"/Im1", image}}));
  const std::vector<uint8_t> pdf = testing::writePdf(*qpdf);

  const ImageExtraction asJpeg = extractImagesFromPdfBytes(pdf, "all", ImageFileFormat::jpeg);
  ASSERT_EQ(asJpeg.images.size(), 1u);
  EXPECT_EQ(asJpeg.images[0].bytes, *jpeg);
  const ImageExtraction asPng = extractImagesFromPdfBytes(pdf, "all", ImageFileFormat::png);
  ASSERT_EQ(asPng.images.size(), 1u);
  EXPECT_TRUE(near(decodePicture(asPng.images[0].bytes).at(8, 8), {200, 60, 40, 255}, 6));
}

// The image drawn first has a DCTDecode filter over data that is not JPEG. Every warning must name
// image 1 on page 1, skipped must equal the number of warnings, and the grey image drawn after it
// must still come out, as RGB 7, 7, 7.
TEST(ExtractImages, ABrokenImageDoesNotStopTheOthers) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle broken = imageXObject(*qpdf, 8, 8, "/DeviceRGB", 8, {}, "");
  broken.replaceStreamData("this is not JPEG data at all", QPDFObjectHandle::parse("/DCTDecode"), QPDFObjectHandle::newNull());
  QPDFObjectHandle good = imageXObject(*qpdf, 1, 1, "/DeviceGray", 8, {7});
  testing::addPage(*qpdf, draw("/Bad", 0, 0, 50) + draw("/Good", 100, 0, 50), xobjectResources({{"/Bad", broken}, {"/Good", good}}));
  const ImageExtraction extraction = extractImagesFromPdfBytes(testing::writePdf(*qpdf), "all", ImageFileFormat::png);
  EXPECT_EQ(extraction.found, 2);
  EXPECT_EQ(extraction.skipped, static_cast<int>(extraction.warnings.size()));
  for (const std::string& warning : extraction.warnings) EXPECT_EQ(warning.rfind("Skipped image 1 on page 1: ", 0), 0u) << warning;
  ASSERT_FALSE(extraction.images.empty());
  const Picture last = decodePicture(extraction.images.back().bytes);
  EXPECT_EQ(last.at(0, 0), (std::array<int, 4>{7, 7, 7, 255}));
}

// Page 1 draws two pictures, page 2 a third.
std::vector<uint8_t> twoImagesOnPageOne() {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle a = imageXObject(*qpdf, 1, 1, "/DeviceGray", 8, {10});
  QPDFObjectHandle b = imageXObject(*qpdf, 1, 1, "/DeviceGray", 8, {20});
  QPDFObjectHandle c = imageXObject(*qpdf, 1, 1, "/DeviceGray", 8, {30});
  testing::addPage(*qpdf, draw("/A", 0, 0, 20) + draw("/B", 40, 0, 20), xobjectResources({{"/A", a}, {"/B", b}}));
  testing::addPage(*qpdf, draw("/C", 0, 0, 20), xobjectResources({{"/C", c}}));
  return testing::writePdf(*qpdf);
}

// Page selection "1" keeps only page 1's two images. The base name drops ".PDF" whatever its case.
// Entries follow drawing order, which the grey values 10 and 20 confirm.
TEST(ExtractImages, SeveralImagesGoIntoOneArchiveNamedAfterTheDocument) {
  const ImageExtraction extraction = extractImagesFromPdfBytes(twoImagesOnPageOne(), "1", ImageFileFormat::png);
  EXPECT_EQ(extraction.found, 2);
  const ImageFilesOutput output = packExtractedImages(extraction, "Annual Report.PDF");
  EXPECT_EQ(output.kind, "zip");
  EXPECT_EQ(output.name, "Annual Report_images.zip");
  const std::vector<testing::ZipEntry> entries = testing::readZipEntries(output.file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Annual Report_image_p1_1.png");
  EXPECT_EQ(entries[1].name, "Annual Report_image_p1_2.png");
  EXPECT_EQ(decodePicture(entries[0].bytes).at(0, 0)[0], 10);
  EXPECT_EQ(decodePicture(entries[1].bytes).at(0, 0)[0], 20);
}

// Page 2 holds one image, which becomes the output file itself, with kind "jpg" and a .jpg name. A
// page that only fills a rectangle yields no images, the kind "none" and an empty file, even with
// an empty document name.
TEST(ExtractImages, OneImageIsTheFileItselfAndNoneIsNoFile) {
  const ImageExtraction one = extractImagesFromPdfBytes(twoImagesOnPageOne(), "2", ImageFileFormat::jpeg);
  const ImageFilesOutput single = packExtractedImages(one, "scan.pdf");
  EXPECT_EQ(single.kind, "jpg");
  EXPECT_EQ(single.name, "scan_image_p2_1.jpg");
  EXPECT_TRUE(image::isJpeg(single.file));

  auto qpdf = testing::newPdf();
  testing::addPage(*qpdf, "0 0 1 rg 10 10 100 100 re f\n");
  const ImageExtraction nothing = extractImagesFromPdfBytes(testing::writePdf(*qpdf), "all", ImageFileFormat::png);
  EXPECT_EQ(nothing.found, 0);
  const ImageFilesOutput none = packExtractedImages(nothing, "");
  EXPECT_EQ(none.kind, "none");
  EXPECT_TRUE(none.file.empty());
}

TEST(ImageFingerprint, HashesTheSamplesWithFnv1a) {
  // Published FNV-1a 32-bit test vectors.
  const std::string foobar = "foobar";
  // The fingerprint has the form "pixels:", then width x height, then the sample byte count, then
  // the FNV-1a hash in hex.
  EXPECT_EQ(pixelFingerprint(2, 3, std::span(reinterpret_cast<const uint8_t*>(foobar.data()), foobar.size())), "pixels:2x3:6:bf9cf968");
  // With no bytes the hash stays at FNV-1a's 32-bit starting value.
  EXPECT_EQ(pixelFingerprint(0, 0, {}), "pixels:0x0:0:811c9dc5");
}

// Only one trailing ".pdf", in any case, is removed, and other extensions are kept. An empty
// result, and empty input, both become "document".
TEST(DocumentBaseName, DropsAFinalPdfOfAnyCase) {
  EXPECT_EQ(util::documentBaseName("report.Pdf"), "report");
  EXPECT_EQ(util::documentBaseName("report.pdf.pdf"), "report.pdf");
  EXPECT_EQ(util::documentBaseName("notes.txt"), "notes.txt");
  EXPECT_EQ(util::documentBaseName(".pdf"), "document");
  EXPECT_EQ(util::documentBaseName(""), "document");
}

}  // namespace
}  // namespace corvex::convert
