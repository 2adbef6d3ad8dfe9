/*
 * Prepares and runs the export's redaction. redactionsForBlackBoxes opens the working bytes with
 * qpdf only to read each page's shown box and own /Rotate. It builds a page mapping from those and
 * the request, and turns each box into user-space bounds. redactBlackBoxes gives those pages to
 * the redaction engine together with the total box count. If the engine fails, it rethrows the
 * failure with a prefix and keeps the run's report.
 */
#include "core/export/redaction_step.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/export/export_document.h"
#include "core/export/page_canvas.h"
#include "core/export/page_geometry.h"

namespace corvex::exporting {
namespace {

namespace redaction = engine::redaction;

// The box's corners turned about its centre as the view shows it (positive degrees turn clockwise
// on screen, whose y axis points down).
std::array<DisplayPoint, 4> turnedCorners(const RedactionBox& record) {
  const auto& [x, y, width, height] = record.box;
  // Converts degrees to radians; a 90-degree turn gives cosine 0 and sine 1.
  const double radians = record.rotation * std::numbers::pi / 180;
  const double cosine = std::cos(radians), sine = std::sin(radians);
  const double cx = x + width / 2, cy = y + height / 2;
  std::array<DisplayPoint, 4> corners{{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}};
  for (auto& corner : corners) {
    const double dx = corner.x - cx, dy = corner.y - cy;
    // Rotates each corner about the centre. For box (0, 0, 10, 2) turned 90 degrees, the centre is
    // (5, 1) and the corner (0, 0) moves to (6, −4).
    corner = {.x = cx + dx * cosine - dy * sine, .y = cy + dx * sine + dy * cosine};
  }
  return corners;
}

redaction::RedactionBox userBoundsOf(const PageMapping& mapping, const RedactionBox& record) {
  // The bounds start at ±infinity so the first mapped corner sets all four.
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& corner : turnedCorners(record)) {
    const auto point = displayToUser(mapping, corner);
    minX = std::min(minX, point.x), maxX = std::max(maxX, point.x);
    minY = std::min(minY, point.y), maxY = std::max(maxY, point.y);
  }
  // The bounds can be larger than the box: a square turned 45 degrees gives bounds about 1.41
  // times its side.
  return {.x = minX, .y = minY, .width = maxX - minX, .height = maxY - minY};
}

size_t boxCount(const std::vector<redaction::PageRedaction>& redactions) {
  size_t count = 0;
  for (const auto& page : redactions) count += page.boxes.size();
  return count;
}

}  // namespace

std::vector<redaction::PageRedaction> redactionsForBlackBoxes(std::span<const uint8_t> bytes, const ExportRequest& request) {
  std::vector<redaction::PageRedaction> redactions;
  const auto& boxes = request.elements.blackBoxes;
  // When no page has any box, the document is not parsed at all.
  if (std::ranges::all_of(boxes, [](const auto& entry) { return entry.second.empty(); })) return redactions;
  QPDF pdf;
  // Warnings are silenced; parse errors still throw out of processMemoryFile.
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("working document", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (const auto& [original, records] : boxes) {
    // Pages numbered below 1 or beyond the document's page count are skipped without an error.
    if (records.empty() || original < 1 || original > static_cast<int>(pages.size())) continue;
    auto& page = pages[static_cast<size_t>(original - 1)];
    // A page with no rotation in the request uses 0, and one with no view size uses the default
    // scales.
    const int userRotation = request.pageRotations.contains(original) ? request.pageRotations.at(original) : 0;
    const auto view = request.pageViews.contains(original) ? request.pageViews.at(original) : PageViewSize{};
    // The page's own rotation and the request's rotation are combined by finalRotation before the
    // mapping is built.
    const auto mapping = pageMapping(shownBoxOf(page), finalRotation(ownRotationOf(page), userRotation), view);
    redaction::PageRedaction entry{.page = original, .pageHeight = mapping.page.height, .boxes = {}};
    for (const auto& record : records) entry.boxes.push_back(userBoundsOf(mapping, record));
    redactions.push_back(std::move(entry));
  }
  return redactions;
}

std::optional<redaction::ReportedRedaction> redactBlackBoxes(std::span<const uint8_t> bytes, const ExportRequest& request) {
  const auto redactions = redactionsForBlackBoxes(bytes, request);
  // With no boxes on any existing page, the engine is never called.
  if (redactions.empty()) return std::nullopt;
  try {
    return redaction::redactWithReport(bytes, redactions, boxCount(redactions));
  } catch (const redaction::RedactionFailure& e) {
    // The new failure keeps the engine's report so callers still receive it.
    throw redaction::RedactionFailure("Redaction Worker Error: " + std::string(e.what()), e.report());
  }
}

}  // namespace corvex::exporting
