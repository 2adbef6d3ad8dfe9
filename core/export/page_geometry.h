#pragma once

// Where the editor's display-frame geometry lands in a page's user space. The display frame is the
// page as the editor shows it after its total rotation: base units (4/3 per point at zoom 1),
// origin at the displayed top-left corner, y downward. User space is the page's own: points,
// origin bottom left, before the page's /Rotate.

#include "core/export/element_records.h"

namespace corvex::exporting {

// The box a page view shows, in user space: its crop box (within the media box), lower-left corner
// (x0, y0), width × height before rotation.
struct PageBox {
  double x0 = 0;
  double y0 = 0;
  double width = 0;
  double height = 0;
};

struct UserPoint {
  double x = 0;
  double y = 0;
};

// An axis-aligned user-space rectangle by its lower-left corner.
struct UserRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Any number of degrees reduced into 0, 90, 180 or 270 (−90 is 270, 450 is 90); degrees between
// quarter turns count as the quarter turn below.
int normalizeRotation(int degrees);

// Points per base unit along the display frame's x and y axes.
struct PointScales {
  double kx = 0.75;
  double ky = 0.75;
};

// Everything the mapping of one output page needs.
struct PageMapping {
  PageBox page{};
  int rotation = 0;  // total rotation, normalised
  PointScales scales{};
};

// kx = displayed width in points ÷ view base width, ky likewise for the height; an unknown view
// size (0) keeps 3/4, the undistorted scale. `rotation` is normalised.
PageMapping pageMapping(const PageBox& page, int rotation, const PageViewSize& view);

// Inverse of the display transform: a display-frame point to user space.
UserPoint displayToUser(const PageMapping& mapping, DisplayPoint point);

// The user-space rectangle spanned by a display rectangle's mapped corners (width and height
// exchange for quarter turns).
UserRect displayRectToUser(const PageMapping& mapping, const DisplayRect& rect);

// Unit vectors in user space of the display frame's rightward ("along the text") and downward
// directions, and the counter-clockwise angle that draws content upright on the displayed page.
struct DisplayAxes {
  UserPoint along{};
  UserPoint down{};
  int contentRotation = 0;
};
DisplayAxes displayAxes(int rotation);

// The rectangle helper of form fields and table cells, in top-left-origin page coordinates: for a
// display rectangle (x, y, w, h) on a displayed page of pw × ph base units it gives
// (y, pw − x − w, h, w) at 90, (pw − x − w, ph − y − h, w, h) at 180, (ph − y − h, x, h, w) at 270
// and the rectangle unchanged for any other value. The caller scales and flips y.
DisplayRect transformCoordinatesForRotation(const DisplayRect& rect, double pageWidth, double pageHeight, int rotation);

// Crop margins of the displayed page (base units of a view of bw × bh) in points of the displayed
// page (W' × H'): left and right × W'/bw, top and bottom × H'/bh. An unknown view size (0) takes
// the margins as points.
CropMargins cropMarginsInPoints(const CropMargins& margins, double displayedWidth, double displayedHeight, const PageViewSize& view);

// The crop box that cuts the given margins (points, as seen on the page displayed at `rotation`)
// from a page whose media box is `media`: each margin clamped so the box stays inside the page and
// at least one point wide and high, mapped back to the unrotated page.
UserRect cropBoxForVisualMargins(const PageBox& media, int rotation, const CropMargins& margins);

}  // namespace corvex::exporting
