/*
 * Checks openRenderDocument on small generated documents. samplePdf builds one page with a filled
 * red square and two text runs in different fonts, optionally rotated. The tests read that page's
 * text items in user space, render it to an RGBA raster at two scales, and check that bytes which
 * are no document are refused. SuppliedTextItems is checked to hand back the pages it was built
 * from, through the TextItemSource interface.
 */
#include "core/render/render_document.h"

#include <gtest/gtest.h>

#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::render {
namespace {

std::vector<uint8_t> samplePdf(int rotate) {
  auto qpdf = testing::newPdf();
  QPDFObjectHandle page = testing::addPage(*qpdf,
                                           "1 0 0 rg 100 100 50 50 re f\n"
                                           "BT /F1 24 Tf 72 700 Td (Hello World) Tj /F2 10 Tf 0 -30 Td (mono) Tj ET",
                                           QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                                                                   "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"));
  // Rotation 0 adds no /Rotate key at all.
  if (rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
  return testing::writePdf(*qpdf);
}

TEST(RenderDocument, TextItemsInUserSpace) {
  auto document = openRenderDocument(samplePdf(0));
  ASSERT_EQ(document->pageCount(), 1u);
  PageTextContent content = document->pageTextContent(0);
  ASSERT_EQ(content.items.size(), 2u);
  const TextItem& hello = content.items[0];
  EXPECT_EQ(hello.str, "Hello World");
  // With an identity text matrix, the transform's scale equals the font size of 24 and its skew is
  // 0.
  EXPECT_NEAR(hello.transform[0], 24, 1e-3);
  EXPECT_NEAR(hello.transform[1], 0, 1e-3);
  EXPECT_NEAR(hello.transform[4], 72, 0.01);
  EXPECT_NEAR(hello.transform[5], 700, 0.01);
  EXPECT_NEAR(hello.width, 124.0, 1.0);  // Helvetica advances of "Hello World" at 24 pt
  EXPECT_NEAR(hello.height, 24, 1e-3);
  EXPECT_EQ(content.styles.at(hello.fontName).fontFamily, "sans-serif");
  const TextItem& mono = content.items[1];
  EXPECT_EQ(mono.str, "mono");
  // 0 -30 Td moves down from the line start at y 700, so mono sits at 670.
  EXPECT_NEAR(mono.transform[5], 670, 0.01);
  EXPECT_NEAR(mono.width, 24.0, 0.5);  // four Courier advances of 600 at 10 pt
  EXPECT_EQ(content.styles.at(mono.fontName).fontFamily, "monospace");
  // The document has a single page, so asking for index 1 throws Error.
  EXPECT_THROW(document->pageTextContent(1), Error);
}

TEST(RenderDocument, RendersOnWhiteWithRotation) {
  auto document = openRenderDocument(samplePdf(0));
  RgbaRaster raster = document->renderPage(0, 0.5);
  // At scale 0.5 the raster is 306 by 396 pixels, which means the page measures 612 by 792 units.
  ASSERT_EQ(raster.width, 306);
  ASSERT_EQ(raster.height, 396);
  auto pixel = [&](int x, int y) {
    // Pixels are stored row by row, four bytes each in R, G, B, A order, so pixel (x, y) starts at
    // byte (y * width + x) * 4.
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(raster.width) + static_cast<size_t>(x)) * 4;
    return std::array<int, 4>{raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2], raster.rgba[at + 3]};
  };
  // A corner where nothing is drawn must come out opaque white, not transparent.
  EXPECT_EQ(pixel(2, 2), (std::array<int, 4>{255, 255, 255, 255}));
  // The red square (100..150 user space, y up) at half scale: x 50..75, y 396-75..396-50.
  EXPECT_EQ(pixel(62, 396 - 62), (std::array<int, 4>{255, 0, 0, 255}));

  auto rotated = openRenderDocument(samplePdf(90));
  RgbaRaster sideways = rotated->renderPage(0, 1);
  // /Rotate 90 swaps the raster's sides, giving 792 by 612 at scale 1.
  EXPECT_EQ(sideways.width, 792);
  EXPECT_EQ(sideways.height, 612);
  // Text positions stay in unrotated user space.
  EXPECT_NEAR(rotated->pageTextContent(0).items[0].transform[5], 700, 0.01);
}

TEST(RenderDocument, RefusesBytesThatAreNoDocument) {
  std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  EXPECT_THROW(openRenderDocument(garbage), Error);
}

TEST(SuppliedTextItems, ServesThePagesItWasGiven) {
  PageTextContent page;
  page.items.push_back({.str = "x", .transform = {1, 0, 0, 1, 5, 6}, .width = 3, .height = 1, .fontName = "g_d0_f1"});
  SuppliedTextItems items({page});
  std::unique_ptr<TextItemSource> source = std::make_unique<SuppliedTextItems>(std::vector<PageTextContent>{page});
  EXPECT_EQ(source->pageCount(), 1u);
  EXPECT_EQ(source->pageTextContent(0).items[0].fontName, "g_d0_f1");
  // Past the last page, SuppliedTextItems throws std::out_of_range, not the Error that a rendered
  // document throws.
  EXPECT_THROW(items.pageTextContent(1), std::out_of_range);
}

}  // namespace
}  // namespace corvex::render
