/*
 * Builds a new PDF out of pictures of rendered pages. The source is loaded only so that its /Info
 * strings can be copied. An empty output document then receives one page per picture, in the order
 * of the vector, and is saved without object streams. Each page's only content is its embedded
 * PNG, scaled to fill the whole MediaBox.
 */
#include "core/export/xfa_raster_flatten.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <array>

#include "core/export/image_embedding.h"
#include "core/export/page_canvas.h"
#include "core/pdf/pdf_document.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// The document information carried over to the assembled document.
constexpr std::array<const char*, 8> INFORMATION_KEYS{"/Title",    "/Author",  "/Subject",      "/Keywords",
                                                      "/Producer", "/Creator", "/CreationDate", "/ModDate"};

// Copies only the string values of INFORMATION_KEYS. Each one is rebuilt as a new string in the
// output rather than by referring to the source's object. A source without an /Info dictionary, or
// with none of those keys as strings, leaves the output without /Info.
void copyDocumentInformation(QPDF& source, QPDF& output) {
  auto info = source.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return;
  auto copied = QPDFObjectHandle::newDictionary();
  for (const char* key : INFORMATION_KEYS) {
    auto value = info.getKey(key);
    if (value.isString()) copied.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
  }
  // An empty dictionary would only add an /Info with nothing in it, so none is written.
  if (copied.getKeys().empty()) return;
  output.getTrailer().replaceKey("/Info", output.makeIndirectObject(copied));
}

// A page of the picture's size in points with the picture drawn over all of it.
void addPicturePage(QPDF& output, const RasterPage& page) {
  // Written as !(x > 0) so that a NaN size, which fails every comparison, is rejected along with
  // zero and negative sizes.
  if (!(page.width > 0) || !(page.height > 0)) throw Error("A rendered XFA page has no size.");
  const auto image = embedPng(output, page.png);
  auto xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im1", image);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  // Image space is the unit square, so the cm matrix scales the picture to the page. For a 612 by
  // 792 page the matrix is "612 0 0 792 0 0", which stretches the picture over the whole MediaBox
  // whatever its pixel size.
  const auto content = "q\n" + pdfNumber(page.width) + " 0 0 " + pdfNumber(page.height) + " 0 0 cm\n/Im1 Do\nQ\n";
  auto dictionary = QPDFObjectHandle::newDictionary();
  dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  dictionary.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, page.width, page.height}));
  dictionary.replaceKey("/Resources", resources);
  dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&output, content));
  // False appends the page after those already added, so pages keep the order of `pages`.
  QPDFPageDocumentHelper(output).addPage(QPDFPageObjectHelper(output.makeIndirectObject(dictionary)), false);
}

}  // namespace

std::vector<uint8_t> assembleRasterPages(std::span<const uint8_t> source, const std::vector<RasterPage>& pages) {
  if (source.empty()) throw Error("XFA flatten requires PDF bytes.");
  if (pages.empty()) throw Error("XFA flatten received no rendered pages.");
  // Only the loaded source's trailer /Info is read below; its pages, fields and annotations are
  // not carried over.
  auto original = pdf::loadPdfDocument(source);
  pdf::PdfDocument output{.bytes = std::make_unique<std::vector<uint8_t>>(), .qpdf = QPDF::create()};
  // emptyPDF gives the output a catalog and an empty page tree, which addPage then appends to.
  output.qpdf->emptyPDF();
  copyDocumentInformation(*original.qpdf, *output.qpdf);
  for (const auto& page : pages) addPicturePage(*output.qpdf, page);
  return pdf::saveZidOrozDocument(output, {.useObjectStreams = false});
}

}  // namespace corvex::exporting
