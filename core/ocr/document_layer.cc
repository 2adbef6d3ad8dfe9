#include "core/ocr/document_layer.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <optional>
#include <string>

#include "core/ocr/text_layer.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::ocr {
namespace {

struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
};

std::optional<Box> boxOf(QPDFObjectHandle value) {
  if (!value.isRectangle()) return std::nullopt;
  const auto r = value.getArrayAsRectangle();
  return Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// The box viewers show: the crop box within the media box, the media box without a crop box.
Box shownBox(QPDFPageObjectHelper& page) {
  const auto media = boxOf(page.getAttribute("/MediaBox", false)).value_or(Box{0, 0, 612, 792});
  const auto crop = boxOf(page.getAttribute("/CropBox", false));
  if (!crop) return media;
  const Box shown{std::max(crop->left, media.left), std::max(crop->bottom, media.bottom), std::min(crop->right, media.right),
                  std::min(crop->top, media.top)};
  return shown.right > shown.left && shown.top > shown.bottom ? shown : media;
}

// /Rotate as viewers take it: a quarter turn clockwise, 0, 90, 180 or 270.
int rotationOf(QPDFPageObjectHelper& page) {
  auto value = page.getAttribute("/Rotate", false);
  if (!value.isInteger()) return 0;
  const auto degrees = static_cast<int>(value.getIntValue() % 360);
  return (degrees + 360) % 360 / 90 * 90;
}

// The page's own resource dictionary, so names added to it reach no other page: inherited or
// shared dictionaries are copied onto the page, and the category dictionary likewise.
QPDFObjectHandle ownCategory(QPDFPageObjectHelper& page, const char* category) {
  auto dict = page.getObjectHandle();
  auto resources = page.getAttribute("/Resources", false);
  resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Resources", resources);
  auto named = resources.getKey(category);
  named = named.isDictionary() ? named.shallowCopy() : QPDFObjectHandle::newDictionary();
  resources.replaceKey(category, named);
  return named;
}

// A name for `object` under `category` that the page does not use yet.
std::string addResource(QPDFPageObjectHelper& page, const char* category, const std::string& prefix, QPDFObjectHandle object) {
  auto named = ownCategory(page, category);
  std::string name = prefix;
  for (int n = 1; named.hasKey(name); ++n) name = prefix + std::to_string(n);
  named.replaceKey(name, object);
  return name;
}

}  // namespace

std::vector<uint8_t> addTextLayers(std::span<const uint8_t> bytes, const PageLayers& layers) {
  auto document = pdf::loadPdfDocument(bytes);
  auto& pdf = *document.qpdf;
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (const auto& [index, blocks] : layers)
    if (index >= pages.size()) throw Error("Page " + std::to_string(index + 1) + " does not exist.");

  std::optional<QPDFObjectHandle> font, invisible;
  bool changed = false;
  for (const auto& [index, blocks] : layers) {
    auto& page = pages[index];
    const auto box = shownBox(page);
    const auto placement = placementOfShownPage(box.left, box.bottom, box.right - box.left, box.top - box.bottom, rotationOf(page));
    // Names are checked against the page's resources before anything is added to them.
    if (textLayerOperators(blocks, placement, "/F", "/GS").empty()) continue;
    if (!font) {
      font = makeGlyphlessFont(pdf);
      invisible = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /ca 0 >>"));
    }
    const auto fontName = addResource(page, "/Font", "/OcrFont", *font);
    const auto stateName = addResource(page, "/ExtGState", "/OcrInvisible", *invisible);
    const auto operators = textLayerOperators(blocks, placement, fontName, stateName);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    page.addPageContents(pdf::newFlateStream(pdf, "Q\n" + operators), false);
    changed = true;
  }
  if (!changed) return {bytes.begin(), bytes.end()};
  return pdf::saveZidOrozDocument(document);
}

}  // namespace corvex::ocr
