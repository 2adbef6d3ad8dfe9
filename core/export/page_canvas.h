#pragma once

// Drawing appended to one output page. Operators are collected as text and written as one new
// content stream after the page's own content, which is wrapped in q … Q so that a graphics state
// the page leaves changed cannot move or recolour what is drawn over it. Fonts, images and
// graphics states are named in the page's own resources.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/page_geometry.h"

namespace corvex::exporting {

// A page's media box, and the box a page view shows (its crop box, the media box when there is
// none), normalised to lower-left corner and size.
PageBox mediaBoxOf(QPDFPageObjectHelper& page);
PageBox shownBoxOf(QPDFPageObjectHelper& page);
// The page's own /Rotate (inherited from the page tree when the page has none), 0 when absent.
int ownRotationOf(QPDFPageObjectHelper& page);

// A number as content-stream text: at most four decimals, no trailing zeros, never "-0".
std::string pdfNumber(double value);

class PageCanvas {
 public:
  PageCanvas(QPDF& pdf, QPDFPageObjectHelper page);

  QPDF& pdf() { return *pdf_; }
  QPDFPageObjectHelper& page() { return page_; }

  // Resource names ("/F1", "/Im2", "/GS3") for objects this canvas draws with; the same object
  // keeps its name on the page.
  std::string fontName(QPDFObjectHandle font);
  std::string imageName(QPDFObjectHandle image);
  // An ExtGState with fill (ca) and stroke (CA) opacity.
  std::string opacityName(double fillOpacity, double strokeOpacity);

  // Appends operators (each call's text is separated from the next by a line feed).
  void append(std::string_view operators);
  const std::string& operators() const { return operators_; }
  // Takes back everything appended after the first `size` characters.
  void truncate(std::size_t size) { operators_.resize(size); }

  // Writes the collected operators into the page; nothing happens when none were appended.
  void finish();

 private:
  std::string nameIn(const char* category, const char* prefix, QPDFObjectHandle object);

  QPDF* pdf_;
  QPDFPageObjectHelper page_;
  std::string operators_{};
  std::vector<std::pair<std::string, std::string>> opacityNames_{};
};

// Runs one element's drawing so that it fails alone: on an exception the operators it appended are
// taken back and `failurePrefix` + the reason goes to `warnings`; the export goes on.
bool drawAlone(PageCanvas& canvas, std::vector<std::string>& warnings, std::string_view failurePrefix, const std::function<void()>& draw);

}  // namespace corvex::exporting
