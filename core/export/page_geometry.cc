/*
 * Maps the editor's display-frame geometry into a page's user space. normalizeRotation reduces any
 * angle to a quarter turn. pageMapping combines the page box, that turn and the
 * points-per-base-unit scales, which displayToUser and displayRectToUser then read. displayAxes
 * gives unit directions for drawing along the displayed page. The crop helpers turn margins seen
 * on the displayed page into a crop box on the unrotated media box.
 */
#include "core/export/page_geometry.h"

#include <algorithm>
#include <cmath>

namespace corvex::exporting {
namespace {

bool quarterTurned(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

int normalizeRotation(int degrees) {
  // The second modulo makes negatives positive: −90 % 360 is −90, plus 360 gives 270. The next
  // line rounds down to a quarter turn, so 135 becomes 90.
  const int reduced = ((degrees % 360) + 360) % 360;
  return reduced - reduced % 90;
}

PageMapping pageMapping(const PageBox& page, int rotation, const PageViewSize& view) {
  const int normalised = normalizeRotation(rotation);
  // A quarter turn swaps the sides, so a 612 × 792 page at 90 is shown 792 wide and 612 high.
  const double displayedWidth = quarterTurned(normalised) ? page.height : page.width;
  const double displayedHeight = quarterTurned(normalised) ? page.width : page.height;
  PointScales scales;
  // A page shown 792 points wide in a view 1056 base units wide gives kx = 0.75; a zero view size
  // keeps the default.
  if (view.baseWidth > 0) scales.kx = displayedWidth / view.baseWidth;
  if (view.baseHeight > 0) scales.ky = displayedHeight / view.baseHeight;
  return PageMapping{.page = page, .rotation = normalised, .scales = scales};
}

UserPoint displayToUser(const PageMapping& mapping, DisplayPoint point) {
  const auto& [x0, y0, w, h] = mapping.page;
  const double across = point.x * mapping.scales.kx;  // along the display's x axis, in points
  const double down = point.y * mapping.scales.ky;
  // At 0 the display's y runs down from the top edge. On a 612 × 792 page at scale 0.75, the
  // display point (100, 100) maps to (75, 717).
  switch (mapping.rotation) {
    case 90:
      return {.x = x0 + down, .y = y0 + across};
    case 180:
      return {.x = x0 + w - across, .y = y0 + down};
    case 270:
      return {.x = x0 + w - down, .y = y0 + h - across};
    default:
      return {.x = x0 + across, .y = y0 + h - down};
  }
}

UserRect displayRectToUser(const PageMapping& mapping, const DisplayRect& rect) {
  // Two opposite corners are enough because every mapping is a quarter turn; min and abs then
  // restore the lower-left corner and a positive size.
  const auto a = displayToUser(mapping, {.x = rect.x, .y = rect.y});
  const auto b = displayToUser(mapping, {.x = rect.x + rect.width, .y = rect.y + rect.height});
  return {.x = std::min(a.x, b.x), .y = std::min(a.y, b.y), .width = std::abs(a.x - b.x), .height = std::abs(a.y - b.y)};
}

DisplayAxes displayAxes(int rotation) {
  switch (normalizeRotation(rotation)) {
    case 90:
      return {.along = {0, 1}, .down = {1, 0}, .contentRotation = 90};
    case 180:
      return {.along = {-1, 0}, .down = {0, 1}, .contentRotation = 180};
    case 270:
      return {.along = {0, -1}, .down = {-1, 0}, .contentRotation = 270};
    default:
      return {.along = {1, 0}, .down = {0, -1}, .contentRotation = 0};
  }
}

DisplayRect transformCoordinatesForRotation(const DisplayRect& rect, double pageWidth, double pageHeight, int rotation) {
  const auto& [x, y, w, h] = rect;
  // The rotation is compared as given, not normalised, so only exactly 90, 180 or 270 changes the
  // rectangle.
  switch (rotation) {
    case 90:
      return {.x = y, .y = pageWidth - x - w, .width = h, .height = w};
    case 180:
      return {.x = pageWidth - x - w, .y = pageHeight - y - h, .width = w, .height = h};
    case 270:
      return {.x = pageHeight - y - h, .y = x, .width = h, .height = w};
    default:
      return rect;
  }
}

CropMargins cropMarginsInPoints(const CropMargins& margins, double displayedWidth, double displayedHeight, const PageViewSize& view) {
  // A zero view size falls back to a scale of 1, which leaves the margins unchanged.
  const double sx = view.baseWidth > 0 ? displayedWidth / view.baseWidth : 1;
  const double sy = view.baseHeight > 0 ? displayedHeight / view.baseHeight : 1;
  return {.top = margins.top * sy, .right = margins.right * sx, .bottom = margins.bottom * sy, .left = margins.left * sx};
}

UserRect cropBoxForVisualMargins(const PageBox& media, int rotation, const CropMargins& margins) {
  const int rho = normalizeRotation(rotation);
  const double width = media.width;
  const double height = media.height;
  const double shownWidth = quarterTurned(rho) ? height : width;
  const double shownHeight = quarterTurned(rho) ? width : height;
  // The left and bottom margins are clamped first, and the opposite ones may only take what
  // remains. With a shown width of 600, left 500 and right 200, right becomes 100 and the width 0.
  const double left = std::clamp(margins.left, 0.0, shownWidth);
  const double right = std::clamp(margins.right, 0.0, shownWidth - left);
  const double bottom = std::clamp(margins.bottom, 0.0, shownHeight);
  const double top = std::clamp(margins.top, 0.0, shownHeight - bottom);
  const UserRect shown{
      .x = left, .y = bottom, .width = std::max(0.0, shownWidth - left - right), .height = std::max(0.0, shownHeight - top - bottom)};
  UserRect box = shown;
  // The rectangle is measured on the displayed page, and each case turns it back into the
  // unrotated page's coordinates.
  switch (rho) {
    case 90:
      box = {.x = width - shown.y - shown.height, .y = shown.x, .width = shown.height, .height = shown.width};
      break;
    case 180:
      box = {.x = width - shown.x - shown.width, .y = height - shown.y - shown.height, .width = shown.width, .height = shown.height};
      break;
    case 270:
      box = {.x = shown.y, .y = height - shown.x - shown.width, .width = shown.height, .height = shown.width};
      break;
    default:
      break;
  }
  // The box is kept within the media box's extent, and its size is raised to at least one point.
  box.x = std::clamp(box.x, 0.0, width);
  box.y = std::clamp(box.y, 0.0, height);
  // Never empty: one point even where the margins leave nothing.
  box.width = std::max(1.0, std::min(box.width, width - box.x));
  box.height = std::max(1.0, std::min(box.height, height - box.y));
  // All work above is relative to the media box, so its lower-left corner is added back at the
  // end.
  return {.x = media.x0 + box.x, .y = media.y0 + box.y, .width = box.width, .height = box.height};
}

}  // namespace corvex::exporting
