/*
 * Builds PDF annotation dictionaries with qpdf for the page being drawn: Link annotations carrying
 * a URI action, and closed Text annotations for comments. newAnnotation sets the keys both share,
 * each add function fills in its own keys, and appendAnnotation attaches the result to the page.
 * addLinks and addComments take the records one at a time, each through drawAlone.
 */
#include "core/export/draw_annotations.h"

#include <qpdf/QUtil.hh>

namespace corvex::exporting {
namespace {

// Used as both the width and height of a display box at the comment's position, which
// displayRectToUser then maps into the page's user space.
constexpr double COMMENT_ICON_SIZE = 24;  // base units

// Text as a UTF-16BE string with byte-order mark, so any URL or note survives every reader.
QPDFObjectHandle utf16String(const std::string& utf8) { return QPDFObjectHandle::newString(QUtil::utf8_to_utf16(utf8)); }

// A width/height box becomes PDF corner form: x 10, y 20, width 30, height 40 gives [10 20 40 60].
QPDFObjectHandle rectangleOf(const UserRect& rect) {
  return QPDFObjectHandle::newFromRectangle({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
}

QPDFObjectHandle newAnnotation(const char* subtype, const UserRect& rect) {
  auto annotation = QPDFObjectHandle::newDictionary();
  annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  annotation.replaceKey("/Subtype", QPDFObjectHandle::newName(subtype));
  annotation.replaceKey("/Rect", rectangleOf(rect));
  return annotation;
}

// Appends to the page's own /Annots: created when absent; an array held as its own object (which
// other pages may share) is copied onto the page first.
void appendAnnotation(PageDrawing& drawing, QPDFObjectHandle annotation) {
  auto page = drawing.canvas.page().getObjectHandle();
  annotation.replaceKey("/P", page);
  auto annots = page.getKey("/Annots");
  if (!annots.isArray()) {
    annots = QPDFObjectHandle::newArray();
    page.replaceKey("/Annots", annots);
  } else if (annots.isIndirect()) {
    annots = annots.shallowCopy();
    page.replaceKey("/Annots", annots);
  }
  // The annotation is stored as an indirect object, and the array holds a reference to it.
  annots.appendItem(drawing.canvas.pdf().makeIndirectObject(annotation));
}

void addLink(PageDrawing& drawing, const Link& link) {
  auto annotation = newAnnotation("/Link", displayRectToUser(drawing.mapping, link.box));
  auto border = QPDFObjectHandle::newArray();
  // /Border [0 0 0] gives the clickable box no drawn border.
  for (int i = 0; i < 3; ++i) border.appendItem(QPDFObjectHandle::newInteger(0));
  annotation.replaceKey("/Border", border);
  auto action = QPDFObjectHandle::newDictionary();
  action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
  action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
  action.replaceKey("/URI", utf16String(link.url));
  annotation.replaceKey("/A", action);
  appendAnnotation(drawing, annotation);
}

void addComment(PageDrawing& drawing, const Comment& comment) {
  const DisplayRect icon{.x = comment.position.x, .y = comment.position.y, .width = COMMENT_ICON_SIZE, .height = COMMENT_ICON_SIZE};
  auto annotation = newAnnotation("/Text", displayRectToUser(drawing.mapping, icon));
  annotation.replaceKey("/Contents", utf16String(comment.text));
  annotation.replaceKey("/Name", QPDFObjectHandle::newName("/Comment"));
  annotation.replaceKey("/Open", QPDFObjectHandle::newBool(false));
  // /Open false asks for the note to be shown closed, and /C gives the icon colour as three RGB
  // fractions.
  annotation.replaceKey("/C", QPDFObjectHandle::newArray(
                                  {QPDFObjectHandle::newReal(1, 1), QPDFObjectHandle::newReal(0.8, 1), QPDFObjectHandle::newReal(0, 1)}));
  annotation.replaceKey("/T", utf16String(comment.author.empty() ? "User" : comment.author));
  appendAnnotation(drawing, annotation);
}

}  // namespace

void addLinks(PageDrawing& drawing) {
  // Only records for this drawing's original page are added, each in its own drawAlone call with
  // the link message.
  for (const auto& link : recordsOf(drawing.request.elements.linkAnnotations, drawing.originalPage))
    drawAlone(drawing.canvas, drawing.warnings, "Error adding link:", [&] { addLink(drawing, link); });
}

void addComments(PageDrawing& drawing) {
  for (const auto& comment : recordsOf(drawing.request.elements.comments, drawing.originalPage))
    drawAlone(drawing.canvas, drawing.warnings, "Error adding comment:", [&] { addComment(drawing, comment); });
}

}  // namespace corvex::exporting
