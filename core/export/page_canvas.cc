/*
 * Collects drawing operators for one output page and names the objects they use in that page's
 * resources. nameIn is the one path shared by fonts, images and graphics states. It creates
 * /Resources and the category dictionary when either is missing, reuses the name an indirect
 * object already has there, and otherwise adds it under a fresh name. finish must run after all
 * drawing to write the operators into the page. drawAlone wraps each element's drawing so that a
 * throw takes back only that element's operators.
 */
#include "core/export/page_canvas.h"

#include "core/pdf/pdf_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvex::exporting {
namespace {

// A box's corners may come in any order. With min and abs, [612 792 0 0] gives x0 0, y0 0, width
// 612 and height 792.
PageBox normalised(const QPDFObjectHandle::Rectangle& box) {
  return {.x0 = std::min(box.llx, box.urx),
          .y0 = std::min(box.lly, box.ury),
          .width = std::abs(box.urx - box.llx),
          .height = std::abs(box.ury - box.lly)};
}

}  // namespace

PageBox mediaBoxOf(QPDFPageObjectHelper& page) { return normalised(page.getMediaBox(false).getArrayAsRectangle()); }

PageBox shownBoxOf(QPDFPageObjectHelper& page) { return normalised(page.getCropBox(false, false).getArrayAsRectangle()); }

int ownRotationOf(QPDFPageObjectHelper& page) {
  auto rotate = page.getAttribute("/Rotate", false);
  // A missing or non-integer /Rotate reads as 0.
  return rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
}

std::string pdfNumber(double value) { return pdf::formatPdfNumber(value); }

PageCanvas::PageCanvas(QPDF& pdf, QPDFPageObjectHelper page) : pdf_(&pdf), page_(std::move(page)) {}

std::string PageCanvas::nameIn(const char* category, const char* prefix, QPDFObjectHandle object) {
  auto page = page_.getObjectHandle();
  auto resources = page.getKey("/Resources");
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
  }
  auto group = resources.getKey(category);
  if (!group.isDictionary()) {
    group = QPDFObjectHandle::newDictionary();
    resources.replaceKey(category, group);
  } else if (group.isIndirect()) {
    // A group shared with other pages is copied before this page adds to it.
    group = group.shallowCopy();
    resources.replaceKey(category, group);
  }
  // Only indirect objects are matched, so each call with a direct object adds a new entry.
  if (object.isIndirect()) {
    for (const auto& [name, value] : group.getDictAsMap()) {
      if (value.isIndirect() && value.getObjGen() == object.getObjGen()) return name;
    }
  }
  int suffix = 1;
  // The name is made unique against this page's resources, starting from prefix plus 1.
  const auto name = resources.getUniqueResourceName(prefix, suffix);
  group.replaceKey(name, object);
  return name;
}

std::string PageCanvas::fontName(QPDFObjectHandle font) { return nameIn("/Font", "/CvxF", std::move(font)); }

std::string PageCanvas::imageName(QPDFObjectHandle image) { return nameIn("/XObject", "/CvxIm", std::move(image)); }

std::string PageCanvas::opacityName(double fillOpacity, double strokeOpacity) {
  // The key is built from the numbers as they will be written, so opacities that differ only
  // beyond four decimals share one graphics state on this canvas.
  const auto key = pdfNumber(fillOpacity) + " " + pdfNumber(strokeOpacity);
  for (const auto& [known, name] : opacityNames_) {
    if (known == key) return name;
  }
  auto state = QPDFObjectHandle::newDictionary();
  state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  state.replaceKey("/ca", QPDFObjectHandle::newReal(fillOpacity, 4));
  state.replaceKey("/CA", QPDFObjectHandle::newReal(strokeOpacity, 4));
  // A new indirect dictionary is created for each distinct pair; repeated pairs are caught by
  // opacityNames_ before this point.
  auto name = nameIn("/ExtGState", "/CvxGS", pdf_->makeIndirectObject(state));
  opacityNames_.emplace_back(key, name);
  return name;
}

void PageCanvas::append(std::string_view operators) {
  operators_.append(operators);
  operators_.push_back('\n');
}

void PageCanvas::finish() {
  // With nothing drawn, the page's contents are left exactly as they were.
  if (operators_.empty()) return;
  // The "q" goes before the page's own streams, and the appended stream closes it with Q before
  // opening a fresh q for the drawing. The leading line feed keeps that Q apart from the last
  // token of the previous stream.
  page_.addPageContents(QPDFObjectHandle::newStream(pdf_, "q\n"), true);
  page_.addPageContents(QPDFObjectHandle::newStream(pdf_, "\nQ\nq\n" + operators_ + "Q\n"), false);
  operators_.clear();
}

bool drawAlone(PageCanvas& canvas, std::vector<std::string>& warnings, std::string_view failurePrefix, const std::function<void()>& draw) {
  // The length before this element is drawn is the point that truncate returns to.
  const auto mark = canvas.operators().size();
  try {
    draw();
    return true;
  } catch (const std::exception& e) {
    // Only the operators are taken back; any resource names the element already added stay in the
    // page's resources.
    canvas.truncate(mark);
    warnings.push_back(std::string(failurePrefix) + " " + e.what());
    return false;
  }
}

}  // namespace corvex::exporting
