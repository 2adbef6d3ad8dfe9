/*
 * Implements the picture helpers for the code tests. libpng's simplified API turns PNG bytes into
 * RGBA pixels, plain byte copies compose pictures, qpdf builds PDF pages that draw pictures as
 * grey images, and zbarimg and mutool run as outside programs on temporary files through
 * runProgram. A Picture's rgba buffer is row-major with four bytes a pixel, and every helper
 * indexes it that way.
 */
#include "tests/core/convert/codes/code_fixtures.h"

#include <png.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

#include "core/image/png_codec.h"
#include "core/util/file_io.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {

Picture decodePng(std::span<const uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // begin_read parses only the header; setting PNG_FORMAT_RGBA afterwards makes libpng convert any
  // colour type to 8-bit RGBA, so PNG_IMAGE_SIZE comes to width × height × 4.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) throw std::runtime_error("not a PNG");
  image.format = PNG_FORMAT_RGBA;
  Picture picture{.width = static_cast<int>(image.width), .height = static_cast<int>(image.height), .rgba = {}};
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the natural width × 4; on failure the image is freed
  // explicitly before throwing.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("PNG decoding failed");
  }
  return picture;
}

std::vector<uint8_t> encodePicturePng(const Picture& picture) {
  return image::encodePng({.width = picture.width, .height = picture.height, .channels = 4, .samples = picture.rgba});
}

Picture whitePicture(int width, int height) {
  return {.width = width, .height = height, .rgba = std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255)};
}

// The piece must lie wholly inside the canvas, since nothing checks bounds. Each piece row is
// copied in one run to canvas row y + row from column x, e.g. a 2-pixel-wide piece at (3, 1) on a
// 10-pixel-wide canvas fills bytes 52 to 59 for its first row.
void paste(Picture& canvas, const Picture& piece, int x, int y) {
  for (int row = 0; row < piece.height; ++row)
    std::copy_n(piece.rgba.begin() + static_cast<std::ptrdiff_t>(row) * piece.width * 4, piece.width * 4,
                canvas.rgba.begin() + (static_cast<std::ptrdiff_t>(y + row) * canvas.width + x) * 4);
}

std::vector<std::string> zbarSymbols(std::span<const uint8_t> png) {
  TempFile file(png);
  // --raw prints each decoded value alone on a line; empty lines are skipped and the list is
  // sorted, so comparisons do not depend on the order in which zbarimg reports symbols.
  std::istringstream lines(runProgram({"zbarimg", "--raw", "-q", file.path()}, nullptr, StandardError::discarded));
  std::vector<std::string> symbols;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) symbols.push_back(line);
  std::ranges::sort(symbols);
  return symbols;
}

std::vector<uint8_t> pdfWithPictures(const std::vector<PicturePage>& pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pageHelper(pdf);
  for (const auto& spec : pages) {
    auto xobjects = QPDFObjectHandle::newDictionary();
    std::string content;
    for (std::size_t i = 0; i < spec.pictures.size(); ++i) {
      const auto& placed = spec.pictures[i];
      const Picture picture = decodePng(placed.png);
      // Only the red byte of each RGBA pixel becomes the grey sample, one byte a pixel, to match
      // /DeviceGray at 8 bits per component; alpha is dropped.
      std::string grey(static_cast<size_t>(picture.width) * picture.height, '\0');
      for (size_t p = 0; p < grey.size(); ++p) grey[p] = static_cast<char>(picture.rgba[p * 4]);
      auto image = QPDFObjectHandle::newStream(&pdf, grey);
      auto dictionary = image.getDict();
      dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
      dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
      dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
      dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      // The numbering restarts on each page, and each page has its own /XObject dictionary, so
      // /Code0, /Code1 and so on resolve within that page.
      const std::string name = "/Code" + std::to_string(i);
      xobjects.replaceKey(name, image);
      std::ostringstream draw;
      // The cm matrix scales the image's unit square to width × height points and moves it to (x,
      // y), e.g. a 100 × 100 picture at (36, 36) draws "q 100 0 0 100 36 36 cm /Code0 Do Q".
      draw << "q " << placed.width << " 0 0 " << placed.height << " " << placed.x << " " << placed.y << " cm " << name << " Do Q\n";
      content += draw.str();
    }
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, spec.width, spec.height}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // With false, addPage appends the page after the existing ones, so pages keep the order of the
    // input vector.
    pageHelper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  return writePdf(pdf);
}

std::vector<uint8_t> mutoolPagePng(std::span<const uint8_t> pdf, int page, int dpi) {
  TempFile input(pdf);
  TempFolder folder;
  const std::string output = (folder.path() / "page.png").string();
  int status = -1;
  // A non-zero exit status throws with the captured output attached.
  const std::string log =
      runProgram({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", output, input.path(), std::to_string(page)}, &status);
  if (status != 0) throw std::runtime_error("mutool draw failed: " + log);
  return util::readWholeFile(output);
}

}  // namespace corvex::testing
