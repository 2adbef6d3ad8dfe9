/*
 * Turns paragraphs and images into the Word document's paragraph list. Each paragraph and image
 * becomes an Element that points back at its source. The Elements are stably sorted by page, then
 * y, then x, and walked once. Page breaks are emitted as the page index advances, text paragraphs
 * are built from their runs, and pictures are sized in pixels. Image blobs move out of the
 * by-value images vector into picture paragraphs.
 */
#include "core/convert/docx/docx_assembly.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace corvex::convert::docx {
namespace {

// 96 pixels per inch over 72 points per inch: a 72-point-wide image is 96 pixels wide.
constexpr double PIXELS_PER_POINT = 96.0 / 72.0;
constexpr ParagraphSpacing TEXT_SPACING{.before = 120, .after = 200, .line = 276};
constexpr ParagraphSpacing LIST_SPACING{.before = 60, .after = 60, .line = 240};
constexpr ParagraphSpacing PICTURE_SPACING{.before = 240, .after = 240, .line = 240};

// Halves go up for negatives too: -2.5 gives -2, where std::round would give -3.
int roundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// The pointers do not own; they point into paragraphs and images, and neither vector is resized
// after elements is filled.
struct Element {
  int pageIndex;
  double y;
  double x;
  const ParagraphBlock* paragraph;  // one of the two is set
  ImageItem* image;
};

ListKind listKindOf(ParagraphType type) {
  switch (type) {
    case ParagraphType::bulletItem:
      return ListKind::bullet;
    case ParagraphType::numberedItem:
      return ListKind::numbered;
    case ParagraphType::paragraph:
      break;
  }
  return ListKind::none;
}

}  // namespace

// Example: 720×360 points give 960×480 pixels; 960 exceeds 624, so the height becomes
// round(480×624/960) = 312 and the width 624.
PixelSize imagePixelSize(double widthPoints, double heightPoints) {
  PixelSize size{roundHalfUp(widthPoints * PIXELS_PER_POINT), roundHalfUp(heightPoints * PIXELS_PER_POINT)};
  if (size.width > LARGEST_IMAGE_WIDTH) {
    size.height = roundHalfUp(static_cast<double>(size.height) * LARGEST_IMAGE_WIDTH / size.width);
    size.width = LARGEST_IMAGE_WIDTH;
  }
  return size;
}

AssembledDocument assembleDocument(const std::vector<ParagraphBlock>& paragraphs, std::vector<ImageItem> images, int pageCount,
                                   std::vector<std::string>& warnings) {
  std::vector<Element> elements;
  elements.reserve(paragraphs.size() + images.size());
  for (const ParagraphBlock& paragraph : paragraphs)
    elements.push_back({paragraph.pageIndex, paragraph.y, paragraph.x, &paragraph, nullptr});
  for (ImageItem& image : images) elements.push_back({image.pageIndex, image.y, image.x, nullptr, &image});
  // On an exact tie of page, y and x, the stable sort keeps paragraphs before images because
  // paragraphs were pushed first.
  std::stable_sort(elements.begin(), elements.end(),
                   [](const Element& a, const Element& b) { return std::tie(a.pageIndex, a.y, a.x) < std::tie(b.pageIndex, b.y, b.x); });

  AssembledDocument document;
  // Room for every element plus one break per page; a negative pageCount counts as zero.
  document.paragraphs.reserve(elements.size() + static_cast<size_t>(std::max(0, pageCount)));
  // page is the page the output has reached. breakUntil adds one break per page passed, so content
  // on page 3 right after page 1 adds two breaks, and empty pages still get theirs.
  int page = 1;
  auto breakUntil = [&document, &page](int pageIndex) {
    for (; page < pageIndex; ++page) document.paragraphs.emplace_back(PageBreakParagraph{});
  };
  for (Element& element : elements) {
    breakUntil(element.pageIndex);
    if (element.paragraph) {
      std::vector<Run> runs = buildRunsForParagraph(*element.paragraph);
      // A paragraph with no runs, such as one holding only its list marker, is dropped without a
      // warning.
      if (runs.empty()) continue;
      const ListKind list = listKindOf(element.paragraph->type);
      document.paragraphs.emplace_back(
          TextParagraph{.runs = std::move(runs), .list = list, .spacing = list == ListKind::none ? TEXT_SPACING : LIST_SPACING});
      continue;
    }
    const PixelSize size = imagePixelSize(element.image->width, element.image->height);
    // A size that rounds to zero or below, or an empty blob, drops the image with a warning.
    if (size.width <= 0 || size.height <= 0 || element.image->blob.empty()) {
      warnings.push_back("Failed to add image to DOCX");
      continue;
    }
    document.paragraphs.emplace_back(PictureParagraph{.blob = std::move(element.image->blob),
                                                      .format = element.image->format,
                                                      .widthPixels = size.width,
                                                      .heightPixels = size.height,
                                                      .spacing = PICTURE_SPACING});
    ++document.images;
  }
  // Pads with breaks up to the last page, so trailing pages without content still count.
  breakUntil(pageCount);
  return document;
}

}  // namespace corvex::convert::docx
