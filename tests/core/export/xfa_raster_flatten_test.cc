/*
 * Checks that assembleRasterPages turns an XFA source and a list of rendered page pictures into a
 * plain PDF. Each picture becomes the only content of a page whose media box takes the given size,
 * form structures are dropped, and the source's standard document information is carried over. The
 * pictures come from solidPng and the source from xfaSource. The output is checked structurally
 * through QPDF and qpdf's check, then visually by rendering it. A second test feeds inputs the
 * assembler must refuse and compares the Error text where one is fixed.
 */
#include "core/export/xfa_raster_flatten.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <string>
#include <vector>

#include "core/render/render_document.h"
#include "core/util/error.h"
#include "tests/core/support/form_fixtures.h"
#include "tests/core/support/pdf_fixtures.h"
#include "tests/core/support/scanned_pages.h"

namespace corvex::exporting {
namespace {

using corvex::testing::runQpdfCheck;

// A picture of `width` × `height` pixels in one colour.
std::vector<uint8_t> solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // The pixel buffer starts empty and grows by four bytes per pixel, so a 40 × 60 picture ends
  // with 9600 bytes in row-major RGBA order.
  render::RgbaRaster raster{.width = width, .height = height, .rgba = {}};
  // Alpha is always 255, which is why the first test expects no soft mask on the embedded image.
  for (int i = 0; i < width * height; ++i) raster.rgba.insert(raster.rgba.end(), {r, g, b, 255});
  return corvex::testing::pngOf(raster);
}

// An XFA form with document information, as the editor would send it for raster flattening.
std::vector<uint8_t> xfaSource() {
  // Two pages with one filled text field, marked as XFA, so the source carries both an AcroForm
  // and a form the assembler has to discard.
  auto bytes = corvex::testing::buildFormPdf(
      {.fields = {{.name = "name", .rect = {100, 700, 300, 720}, .value = "Ada"}}, .pageCount = 2, .xfa = true});
  QPDF pdf;
  pdf.processMemoryFile("source", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The information dictionary is made indirect and replaces the trailer's /Info, so the assembler
  // reads it the way it would read any saved file.
  auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  // Eight standard information keys plus /Custom, which the first test expects to disappear from
  // the output.
  const std::map<std::string, std::string> entries{{"/Title", "Tax return"},        {"/Author", "Ada"},         {"/Subject", "Form"},
                                                   {"/Keywords", "tax 2024"},       {"/Producer", "Form tool"}, {"/Creator", "Designer"},
                                                   {"/CreationDate", "D:20240101"}, {"/ModDate", "D:20240202"}, {"/Custom", "dropped"}};
  for (const auto& [key, value] : entries) info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
  pdf.getTrailer().replaceKey("/Info", info);
  return corvex::testing::writePdf(pdf);
}

TEST(XfaRasterFlatten, EachRenderedPageBecomesOnePictureFillingAPageOfItsSize) {
  const auto first = solidPng(40, 60, 200, 30, 30);
  const auto second = solidPng(60, 40, 30, 30, 200);
  // Each picture has the aspect of its page (40 × 60 pixels on 300 × 450 points, and the
  // transpose), so the test can tell the pixel size of the image apart from the point size of the
  // page.
  const auto output =
      assembleRasterPages(xfaSource(), {{.width = 300, .height = 450, .png = first}, {.width = 450, .height = 300, .png = second}});

  std::string check;
  // qpdf's check must return 0, and its report is printed when it does not.
  EXPECT_EQ(runQpdfCheck(output, &check), 0) << check;
  QPDF pdf;
  pdf.processMemoryFile("output", reinterpret_cast<const char*>(output.data()), output.size());
  // The rasterised output holds no interactive form.
  EXPECT_FALSE(pdf.getRoot().hasKey("/AcroForm"));
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(pages.size(), 2U);
  struct Expected {
    double width, height;
    long long pixelsWide, pixelsHigh;
  };
  const std::vector<Expected> expected{{300, 450, 40, 60}, {450, 300, 60, 40}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // Width and height are compared as differences, so a media box that does not start at the
    // origin still passes.
    const auto box = pages[i].getMediaBox().getArrayAsRectangle();
    EXPECT_EQ(box.urx - box.llx, expected[i].width);
    EXPECT_EQ(box.ury - box.lly, expected[i].height);
    const auto images = pages[i].getImages();
    // Exactly one image per page, because the picture is the page's whole content.
    ASSERT_EQ(images.size(), 1U);
    // getImages maps resource names to image streams, and the stream dictionary holds the pixel
    // dimensions, which must match the PNG and not the page size.
    auto image = QPDFObjectHandle(images.begin()->second).getDict();
    EXPECT_EQ(image.getKey("/Width").getIntValue(), expected[i].pixelsWide);
    EXPECT_EQ(image.getKey("/Height").getIntValue(), expected[i].pixelsHigh);
    EXPECT_FALSE(image.hasKey("/SMask")) << "the canvas picture's alpha is opaque everywhere";
    EXPECT_FALSE(pages[i].getObjectHandle().hasKey("/Annots"));
  }

  // The picture covers the whole page as a reader shows it.
  const auto document = render::openRenderDocument(output);
  // No text items: the field value survives only as pixels.
  EXPECT_TRUE(document->pageTextContent(0).items.empty());
  struct Rgb {
    int r, g, b;
  };
  for (const auto& [page, colour] : std::vector<std::pair<std::size_t, Rgb>>{{0, {200, 30, 30}}, {1, {30, 30, 200}}}) {
    // Rendered at scale 1, the samples sit one pixel in from the top-left corner, two in from the
    // bottom-right corner and at the centre. A picture that did not reach every edge would show
    // the page background at one of them.
    const auto raster = document->renderPage(page, 1);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{1, 1}, {raster.width - 2, raster.height - 2}, {raster.width / 2, raster.height / 2}}) {
      // Offset into the row-major RGBA buffer: for the sample at x = 1, y = 1 it is (width + 1) ×
      // 4.
      const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x)) * 4;
      for (const auto& [actual, wanted] :
           {std::pair{raster.rgba[at], colour.r}, {raster.rgba[at + 1], colour.g}, {raster.rgba[at + 2], colour.b}})
        EXPECT_NEAR(actual, wanted, 8) << "page " << page << " at " << x << "," << y;
    }
  }

  // The document information is the source's, without entries of its own.
  auto info = pdf.getTrailer().getKey("/Info");
  // Reading each value back as UTF-8 confirms the Unicode strings written by xfaSource arrive
  // unchanged.
  for (const auto& [key, value] : std::map<std::string, std::string>{{"/Title", "Tax return"},
                                                                     {"/Author", "Ada"},
                                                                     {"/Subject", "Form"},
                                                                     {"/Keywords", "tax 2024"},
                                                                     {"/Producer", "Form tool"},
                                                                     {"/Creator", "Designer"},
                                                                     {"/CreationDate", "D:20240101"},
                                                                     {"/ModDate", "D:20240202"}})
    EXPECT_EQ(info.getKey(key).getUTF8Value(), value) << key;
  // /Custom is not a standard information key and must not be carried over.
  EXPECT_FALSE(info.hasKey("/Custom"));
}

TEST(XfaRasterFlatten, RefusesWhatCannotBeAssembled) {
  // A 2 × 2 picture is enough here, since each case fails for a reason other than the picture's
  // content, except the one that swaps it for bytes that are not PNG.
  const auto png = solidPng(2, 2, 0, 0, 0);
  const auto source = xfaSource();
  const std::vector<uint8_t> notPng{'n', 'o', 't'};
  struct Case {
    std::string name;
    std::vector<uint8_t> source;
    std::vector<RasterPage> pages;
    std::string message;  // the exact sentence, or empty for any reason
  };
  const std::vector<Case> cases{
      {"no source bytes", {}, {{.width = 10, .height = 10, .png = png}}, "XFA flatten requires PDF bytes."},
      {"no pages", source, {}, "XFA flatten received no rendered pages."},
      {"a picture that is no PNG", source, {{.width = 10, .height = 10, .png = notPng}}, ""},
  };
  // Each case must throw corvex's Error. Returning normally records a failure, and any other
  // exception escapes the loop and fails the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      assembleRasterPages(c.source, c.pages);
      ADD_FAILURE() << "assembled";
    } catch (const Error& e) {
      // An empty message accepts any Error text, as for the non-PNG picture, for which no exact
      // sentence is fixed.
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

}  // namespace
}  // namespace corvex::exporting
