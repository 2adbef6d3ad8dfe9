/*
 * Makes image-only PDFs of known text for recognition tests. textPdf turns each ScannedPageSpec
 * into a blank page from buildPdf plus text boxes, which exporting::exportDocument draws using
 * fonts from the embedded store. scannedPdf renders each of those pages, converts the raster to
 * gray, compresses it with Flate, and writes it as the only content of a new page of the same
 * size. renderedPage and pngOf give the raster and its PNG encoding directly to tests that need an
 * image.
 */
#include "tests/core/support/scanned_pages.h"

#include <png.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <stdexcept>

#include "assets/embedded_store.h"
#include "core/export/export_document.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {
namespace {

// Text boxes are placed in base units of an undistorted page view (3/4 point each), and their
// text starts inside a one-unit border.
constexpr double POINTS_PER_UNIT = 0.75;
// Subtracted from the box position because the text starts one unit inside the box; this puts the
// text at the line's x and y.
constexpr double BORDER_UNITS = 1;

exporting::TextBox textBoxFor(const ScannedLine& line, double pageWidth, int index) {
  return {.id = "element_" + std::to_string(index),
          .box = {.x = line.x / POINTS_PER_UNIT - BORDER_UNITS,
                  .y = line.y / POINTS_PER_UNIT - BORDER_UNITS,
                  .width = (pageWidth - line.x) / POINTS_PER_UNIT,
                  .height = 1.5 * line.fontSize / POINTS_PER_UNIT},
          .text = line.text,
          .fontSize = line.fontSize};
}

std::vector<uint8_t> grayOf(const render::RgbaRaster& raster) {
  // One byte per pixel. The size is computed in size_t so that width × height cannot overflow int.
  std::vector<uint8_t> gray(static_cast<std::size_t>(raster.width) * raster.height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const auto* p = &raster.rgba[4 * i];
    // Uses the BT.601 luma weights and ignores alpha. For example, pure red (255) gives
    // round(76.245) = 76.
    gray[i] = static_cast<uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
  }
  return gray;
}

std::string flate(const std::vector<uint8_t>& bytes) {
  Pl_Buffer buffer("flate");
  // Pl_Flate compresses what is written to it and passes the result on to the Pl_Buffer. finish
  // flushes the compressor so the buffer holds the whole compressed stream.
  Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
  deflate.write(bytes.data(), bytes.size());
  deflate.finish();
  const auto out = buffer.getBufferSharedPointer();
  // Returned as a string because newStream takes its data as a string.
  return {reinterpret_cast<const char*>(out->getBuffer()), out->getSize()};
}

}  // namespace

std::vector<uint8_t> textPdf(const std::vector<ScannedPageSpec>& pages) {
  FixtureDocument blank;
  exporting::ExportRequest request;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // Pages are numbered from 1, both in pageOrder and as the key for each page's annotations.
    const int number = static_cast<int>(p) + 1;
    blank.pages.push_back({.text = "", .width = pages[p].width, .height = pages[p].height});
    request.pageOrder.push_back(number);
    auto& boxes = request.elements.annotations[number];
    // Box ids count from 1 within each page, so the first box on every page is element_1.
    for (const auto& line : pages[p].lines) boxes.push_back(textBoxFor(line, pages[p].width, static_cast<int>(boxes.size()) + 1));
  }
  auto result = exporting::exportDocument(buildPdf(blank), request, {.fontFiles = exporting::fontFilesFromStore(assets::embeddedStore())});
  return std::move(result.pdf);
}

render::RgbaRaster renderedPage(const std::vector<uint8_t>& pdf, std::size_t pageIndex, double dpi) {
  // PDF has 72 points per inch, so dpi / 72 is the scale. At 300 dpi, a 612-point page is 8.5
  // inches and renders 2550 pixels wide.
  return render::openRenderDocument(pdf)->renderPage(pageIndex, dpi / 72);
}

std::vector<uint8_t> scannedPdf(const std::vector<ScannedPageSpec>& pages, double dpi) {
  const auto text = textPdf(pages);
  const auto document = render::openRenderDocument(text);
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pageHelper(pdf);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // p is a zero-based page index here, unlike the 1-based page numbers used in textPdf.
    const auto raster = document->renderPage(p, dpi / 72);
    // The dictionary below declares exactly what the stream holds: 8-bit gray, Flate-compressed,
    // at the raster's pixel size.
    auto image = QPDFObjectHandle::newStream(&pdf, flate(grayOf(raster)));
    auto dictionary = image.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(raster.width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(raster.height));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    auto resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/Scan", image);
    const auto& spec = pages[p];
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, spec.width, spec.height}));
    page.replaceKey("/Resources", resources);
    // The cm matrix scales the image's unit square to the full page, so the image fills the media
    // box whatever its pixel count.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q " + std::to_string(spec.width) + " 0 0 " +
                                                                       std::to_string(spec.height) + " 0 0 cm /Scan Do Q"));
    // Only the image page is rotated; the text page was rendered without rotation.
    if (spec.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
    pageHelper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  return writePdf(pdf);
}

std::vector<uint8_t> pngOf(const render::RgbaRaster& raster) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(raster.width);
  image.height = static_cast<png_uint_32>(raster.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer, libpng's simplified API only reports the size it needs. The second call
  // then writes into a buffer of that size. A row stride of 0 means the rows are packed at width ×
  // 4 bytes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, raster.rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, raster.rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
  // Shrinks the vector to the size actually written.
  png.resize(size);
  return png;
}

}  // namespace corvex::testing
