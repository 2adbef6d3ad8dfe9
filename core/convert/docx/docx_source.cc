/*
 * Gathers the text pieces and images the rendering library reports for one page, and the link and
 * marking annotations the PDF object model holds for the whole file, and turns each into an export
 * model item. Every item gets a 1-based page number and coordinates measured down from the top of
 * its page, flipping the PDF's upward y by the page height. readPageSource works page by page on
 * an open render document. readMarkingAnnotations loads the PDF bytes itself and uses heights the
 * caller collected per page. A failure of one image, or of one page's annotations, becomes a
 * warning rather than an exception.
 */
#include "core/convert/docx/docx_source.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "core/image/jpeg_codec.h"
#include "core/image/png_codec.h"
#include "core/pdf/pdf_document.h"
#include "core/render/page_images.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::convert::docx {
namespace {

// True for an empty string too, so pieces with no characters are dropped along with pieces made
// only of spaces.
bool isBlank(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return util::isWhitespaceCodePoint(c); });
}

std::u32string decodeText(std::string_view utf8) {
  std::u32string text;
  // Malformed UTF-8 becomes U+FFFD rather than being dropped, so the piece keeps a visible mark
  // where a character was.
  for (char32_t c : util::decodeUtf8(utf8)) text.push_back(c == util::INVALID_CODE_POINT ? U'\uFFFD' : c);
  return text;
}

TextItem textItemFrom(const render::TextItem& source, const render::PageTextContent& content, double pageHeight, int pageNumber) {
  // The six entries are the text matrix a b c d e f; (e, f) is the baseline origin, with y counted
  // upward from the page bottom.
  const auto& [a, b, c, d, e, f] = source.transform;
  TextItem item;
  item.text = decodeText(source.str);
  // The rendering library names the font itself ("ABCDEF+Calibri-Bold"), and the font map turns
  // that into a family Word knows; only a font without a name falls back to its generic family.
  const auto style = content.styles.find(source.fontName);
  if (!source.fontName.empty()) {
    item.fontName = source.fontName;
  } else if (style != content.styles.end() && !style->second.fontFamily.empty()) {
    item.fontName = style->second.fontFamily;
  }
  item.realFontName = source.fontName;
  // The size is the longest scale of the matrix, so rotated or skewed text still gets its point
  // size: [12 0 0 12] and the quarter-turned [0 12 -12 0] both give 12.
  item.fontSize = std::max({std::hypot(a, b), std::hypot(c, d), std::abs(d)});
  item.x = e;
  // Flips y so it is measured down from the top: with pageHeight 792 and f 700, the baseline sits
  // at 92.
  item.y = pageHeight - f;
  item.width = source.width;
  item.hasEOL = source.hasEOL;
  item.pageIndex = pageNumber;
  return item;
}

// PNG of the decoded pixels; an image without transparency is written without its alpha channel.
std::vector<uint8_t> pngOf(const render::PageImage& image) {
  // Alpha is every fourth byte, starting at index 3; an empty pixel buffer counts as opaque.
  const bool opaque = [&image] {
    for (size_t i = 3; i < image.rgba.size(); i += 4)
      if (image.rgba[i] != 255) return false;
    return true;
  }();
  image::PngPixels pixels{.width = image.width, .height = image.height, .channels = opaque ? 3 : 4, .samples = {}};
  if (opaque) {
    pixels.samples.reserve(image.rgba.size() / 4 * 3);
    // Copies the first three bytes of each group of four, so the 8 RGBA bytes of a 2x1 image
    // become 6 RGB bytes.
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) pixels.samples.insert(pixels.samples.end(), &image.rgba[i], &image.rgba[i] + 3);
  } else {
    pixels.samples = image.rgba;
  }
  return image::encodePng(pixels);
}

// The image as the document embeds it, or nothing when there are no pixels to write.
std::optional<ImageItem> imageItemFrom(const render::PageImage& image, double pageHeight, int pageNumber) {
  ImageItem item;
  // Stored JPEG data go in as they are, unless they are not JPEG data at all (then the decoded
  // pixels, if any, are written instead).
  if (image::isJpeg(image.jpeg)) {
    item.blob = image.jpeg;
    item.format = ImageFormat::jpeg;
  } else if (image.width > 0 && image.height > 0 &&
             image.rgba.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    item.blob = pngOf(image);
  } else {
    return std::nullopt;
  }
  const auto& [a, b, c, d, e, f] = image.transform;
  // Width and height are the lengths of the matrix's x and y columns in page units, so a rotated
  // image keeps its size.
  item.width = std::hypot(a, b);
  item.height = std::hypot(c, d);
  item.x = e;
  // f is the image's lower edge with y upward, so its top edge measured from the page top is
  // pageHeight - f - height: 792 - 100 - 200 = 492.
  item.y = pageHeight - f - item.height;
  item.pageIndex = pageNumber;
  return item;
}

// The leading slash of each name is dropped when the name is stored as the annotation's subtype.
const char* const MARKING_SUBTYPES[] = {"/Link", "/Highlight", "/Underline", "/StrikeOut"};

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 gives 128.
int colorByte(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

// /C as "rgb(r, g, b)": grey and CMYK turned into RGB; none for an empty or odd array.
std::optional<std::string> colorOf(QPDFObjectHandle annotation) {
  QPDFObjectHandle array = annotation.getKey("/C");
  if (!array.isArray()) return std::nullopt;
  std::vector<double> values;
  for (auto& component : array.getArrayAsVector()) {
    if (!component.isNumber()) return std::nullopt;
    values.push_back(component.getNumericValue());
  }
  std::array<double, 3> rgb{};
  if (values.size() == 1) {
    rgb = {values[0], values[0], values[0]};
  } else if (values.size() == 3) {
    rgb = {values[0], values[1], values[2]};
  } else if (values.size() == 4) {
    // CMYK becomes RGB as (1 - component) x (1 - black): cyan 0, magenta 1, yellow 1 and black 0
    // give rgb(255, 0, 0).
    const double black = 1 - std::clamp(values[3], 0.0, 1.0);
    for (size_t i = 0; i < 3; ++i) rgb[i] = (1 - std::clamp(values[i], 0.0, 1.0)) * black;
  } else {
    return std::nullopt;
  }
  return "rgb(" + std::to_string(colorByte(rgb[0])) + ", " + std::to_string(colorByte(rgb[1])) + ", " + std::to_string(colorByte(rgb[2])) +
         ")";
}

std::string linkTarget(QPDFObjectHandle annotation) {
  QPDFObjectHandle action = annotation.getKey("/A");
  // Only URI actions give a target; any other action, or no action at all, yields an empty string.
  if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/URI")) return {};
  QPDFObjectHandle uri = action.getKey("/URI");
  return uri.isString() ? uri.getUTF8Value() : std::string();
}

void readPageAnnotations(QPDFObjectHandle page, double pageHeight, int pageNumber, std::vector<AnnotationItem>& out) {
  QPDFObjectHandle annotations = page.getKey("/Annots");
  if (!annotations.isArray()) return;
  for (auto& annotation : annotations.getArrayAsVector()) {
    if (!annotation.isDictionary()) continue;
    QPDFObjectHandle subtype = annotation.getKey("/Subtype");
    // Finds the first listed name that matches the subtype; an annotation with any other subtype
    // is skipped.
    const auto kind = std::find_if(std::begin(MARKING_SUBTYPES), std::end(MARKING_SUBTYPES),
                                   [&subtype](const char* name) { return subtype.isNameAndEquals(name); });
    if (kind == std::end(MARKING_SUBTYPES) || !annotation.getKey("/Rect").isRectangle()) continue;
    // Corners may come in either order, so min and max normalise them before y is flipped: [100
    // 700 200 720] on a 792-high page gives y1 72 and y2 92.
    const QPDFObjectHandle::Rectangle rect = annotation.getKey("/Rect").getArrayAsRectangle();
    out.push_back(AnnotationItem{.subtype = std::string(*kind + 1),
                                 .x1 = std::min(rect.llx, rect.urx),
                                 .y1 = pageHeight - std::max(rect.lly, rect.ury),
                                 .x2 = std::max(rect.llx, rect.urx),
                                 .y2 = pageHeight - std::min(rect.lly, rect.ury),
                                 .url = subtype.isNameAndEquals("/Link") ? linkTarget(annotation) : std::string(),
                                 .color = colorOf(annotation),
                                 .pageIndex = pageNumber});
  }
}

}  // namespace

PageSource readPageSource(render::RenderDocument& document, std::size_t pageIndex) {
  PageSource source;
  // Text and image positions on this page are all flipped by this one height, so they share the
  // same top edge.
  const double pageHeight = source.pageHeight = document.pageSize(pageIndex)[1];
  const int pageNumber = static_cast<int>(pageIndex) + 1;
  const render::PageTextContent content = document.readingTextContent(pageIndex);
  source.items.reserve(content.items.size());
  for (const render::TextItem& piece : content.items) {
    TextItem item = textItemFrom(piece, content, pageHeight, pageNumber);
    if (!isBlank(item.text)) source.items.push_back(std::move(item));
  }
  for (const render::PageImage& image : render::collectPageImages(document, pageIndex)) {
    // The image reader reports its own failures as text; such images are skipped with a warning
    // and no encoding is tried.
    if (!image.failure.empty()) {
      source.warnings.push_back("Error processing image: " + image.failure);
      continue;
    }
    // An encoding error costs only this image; an error while reading the text content above is
    // not caught here and leaves the call.
    try {
      if (auto item = imageItemFrom(image, pageHeight, pageNumber)) source.images.push_back(std::move(*item));
    } catch (const Error& e) {
      source.warnings.push_back(std::string("Error processing image: ") + e.what());
    }
  }
  return source;
}

std::vector<AnnotationItem> readMarkingAnnotations(std::span<const uint8_t> pdf, std::span<const double> pageHeights,
                                                   std::vector<std::string>& warnings) {
  std::vector<AnnotationItem> annotations;
  std::vector<QPDFPageObjectHelper> pages;
  // Held outside the try so the loaded document stays alive through the loop that reads the page
  // handles taken from it.
  std::optional<pdf::PdfDocument> document;
  try {
    document = pdf::loadPdfDocument(pdf);
    pages = QPDFPageDocumentHelper(*document->qpdf).getAllPages();
  } catch (const std::exception& e) {
    warnings.push_back(std::string("Error extracting annotations: ") + e.what());
    return annotations;
  }
  // Stops when either the file's pages or the given heights run out, so pages beyond the heights
  // are never read.
  for (size_t i = 0; i < pages.size() && i < pageHeights.size(); ++i) {
    const size_t before = annotations.size();
    try {
      readPageAnnotations(pages[i].getObjectHandle(), pageHeights[i], static_cast<int>(i) + 1, annotations);
    } catch (const std::exception& e) {
      // Drops whatever this page added before it failed, so each page contributes all of its
      // annotations or none.
      annotations.resize(before);
      warnings.push_back(std::string("Error extracting annotations: ") + e.what());
    }
  }
  return annotations;
}

}  // namespace corvex::convert::docx
