/*
 * Reduces the filled and stroked paths of a page's contents to rectangles and straight segments.
 * pagePathPieces runs the contents through a device whose fill and stroke hooks pass each path to
 * walk. walk stores the path's transform and width on the shared PathCollector and feeds MuPDF's
 * path walker into it. The collector gathers each subpath's corners and turns them into pieces
 * when the subpath ends. An exception inside a callback becomes a MuPDF error while the page runs,
 * then std::bad_alloc afterwards.
 */
#include "core/render/page_paths.h"

#include <new>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Collects the pieces of the paths the device is shown. Its member functions are called from
// inside MuPDF and never throw: a failure is remembered and raised as a MuPDF error instead.
struct PathCollector {
  std::vector<PathPiece> pieces;
  // walk sets these before each path, so every piece added while walking it carries that path's
  // transform and width.
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
  std::optional<double> lineWidth;
  // The subpath being walked: its corners from the move, and whether a curve was among its sides.
  std::vector<Point> corners;
  // A curved subpath never becomes a rectangle, even when its four corners are axis-aligned.
  bool curved = false;
  bool failed = false;

  void add(PathPieceKind kind, Point from, Point to) {
    pieces.push_back(
        PathPiece{.kind = kind, .x0 = from.x, .y0 = from.y, .x1 = to.x, .y1 = to.y, .transform = transform, .lineWidth = lineWidth});
  }

  static bool axisAligned(const std::vector<Point>& p) {
    // Accepts both windings, first side horizontal or first side vertical; for corners (0,0),
    // (10,0), (10,5), (0,5) the first test holds.
    return (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x) ||
           (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y);
  }

  // Ends the subpath: a closed axis-aligned four-corner shape is one rectangle, anything else one
  // segment per side (the closing side is not drawn as a segment).
  void finishSubpath(bool closed) {
    std::vector<Point>& p = corners;
    // An explicit return to the start counts as closing: m 0 0, l 10 0, l 10 5, l 0 5, l 0 0 gives
    // five corners with the last equal to the first, so it is dropped and the four left make the
    // rectangle (0,0)–(10,5).
    if (!curved && p.size() == 5 && p[4] == p[0]) {
      p.pop_back();
      closed = true;
    }
    if (!curved && closed && p.size() == 4 && axisAligned(p)) {
      add(PathPieceKind::rectangle, p[0], p[2]);
    } else {
      // A lone corner, a move with no sides, adds nothing.
      for (size_t i = 1; i < p.size(); ++i) add(PathPieceKind::segment, p[i - 1], p[i]);
    }
    const Point start = p.empty() ? Point{} : p.front();
    p.clear();
    curved = false;
    if (closed) p.push_back(start);  // a side drawn after closing starts where the subpath began
  }

  void moveTo(Point point) {
    // A new move ends the open subpath unclosed.
    if (!corners.empty()) finishSubpath(false);
    corners.assign(1, point);
  }
  void lineTo(Point point, bool curve) {
    // With no current point the side starts at its own end, which gives a zero-length segment.
    if (corners.empty()) corners.push_back(point);
    if (curve) curved = true;
    corners.push_back(point);
  }
  void rectTo(Point from, Point to) {
    // An open subpath with sides is finished first; a lone move point is dropped, and the
    // rectangle leaves no current point behind.
    if (corners.size() > 1) finishSubpath(false);
    corners.clear();
    add(PathPieceKind::rectangle, from, to);
  }
};

// Runs one collector step; an exception is kept and turned into a MuPDF error outside the try.
template <typename Step>
void guarded(fz_context* ctx, void* arg, Step step) {
  auto* collector = static_cast<PathCollector*>(arg);
  // A C++ exception must not unwind through MuPDF's C frames, so it is caught here and raised as a
  // MuPDF error only after the try has ended.
  try {
    step(*collector);
  } catch (...) {
    collector->failed = true;
  }
  // This tests the flag, not just this step's outcome, so after one failure every later step
  // throws as well.
  if (collector->failed) fz_throw(ctx, FZ_ERROR_GENERIC, "Could not read the page's paths.");
}

void walkMoveTo(fz_context* ctx, void* arg, float x, float y) {
  guarded(ctx, arg, [&](PathCollector& c) { c.moveTo({x, y}); });
}
void walkLineTo(fz_context* ctx, void* arg, float x, float y) {
  guarded(ctx, arg, [&](PathCollector& c) { c.lineTo({x, y}, false); });
}
void walkCurveTo(fz_context* ctx, void* arg, float, float, float, float, float x3, float y3) {
  // Control points are ignored; only the end point becomes a corner, so a curve is one side from
  // its start to its end.
  guarded(ctx, arg, [&](PathCollector& c) { c.lineTo({x3, y3}, true); });
}
void walkQuadTo(fz_context* ctx, void* arg, float, float, float x2, float y2) {
  guarded(ctx, arg, [&](PathCollector& c) { c.lineTo({x2, y2}, true); });
}
void walkClosePath(fz_context* ctx, void* arg) {
  guarded(ctx, arg, [&](PathCollector& c) {
    if (!c.corners.empty()) c.finishSubpath(true);
  });
}
void walkRectTo(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
  guarded(ctx, arg, [&](PathCollector& c) { c.rectTo({x0, y0}, {x1, y1}); });
}

// curvetov and curvetoy stay null; MuPDF's walker then reports those curves through curveto.
const fz_path_walker PATH_WALKER = {
    .moveto = walkMoveTo,
    .lineto = walkLineTo,
    .curveto = walkCurveTo,
    .closepath = walkClosePath,
    .quadto = walkQuadTo,
    .curvetov = nullptr,
    .curvetoy = nullptr,
    .rectto = walkRectTo,
};

struct PathDevice {
  // base must stay the first member: MuPDF passes the callbacks the fz_device pointer, which is
  // cast back to PathDevice.
  fz_device base;
  PathCollector* collector;
};

void walk(fz_context* ctx, fz_device* device, const fz_path* path, fz_matrix ctm, std::optional<double> lineWidth) {
  PathCollector* collector = reinterpret_cast<PathDevice*>(device)->collector;
  collector->transform = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
  collector->lineWidth = lineWidth;
  fz_walk_path(ctx, path, &PATH_WALKER, collector);
  // A path need not end with a move or a close, so its last subpath is finished here; clearing
  // also drops the start that a closing left behind.
  guarded(ctx, collector, [](PathCollector& c) {
    if (!c.corners.empty()) c.finishSubpath(false);
    c.corners.clear();
  });
}

void fillPath(fz_context* ctx, fz_device* device, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*, float,
              fz_color_params) {
  walk(ctx, device, path, ctm, std::nullopt);
}

void strokePath(fz_context* ctx, fz_device* device, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace*,
                const float*, float, fz_color_params) {
  // Without a stroke state the width is taken as 1.
  walk(ctx, device, path, ctm, static_cast<double>(stroke ? stroke->linewidth : 1.0f));
}

}  // namespace

std::vector<PathPiece> pagePathPieces(RenderDocument& document, size_t pageIndex) {
  RenderDocument::State& state = document.internals();
  fz_context* ctx = state.ctx;
  fz_page* page = loadPage(state, pageIndex);
  fz_matrix toUser = fz_identity;
  // pageToUser throws C++ exceptions, so the page is dropped here before rethrowing; after this
  // point fz_always drops it.
  try {
    toUser = pageToUser(ctx, page);
  } catch (...) {
    fz_drop_page(ctx, page);
    throw;
  }
  PathCollector collector;
  PathCollector* collectorPointer = &collector;
  fz_device* device = nullptr;
  bool failed = false;
  fz_var(device);
  fz_var(failed);
  fz_try(ctx) {
    auto* pathDevice = fz_new_derived_device(ctx, PathDevice);
    pathDevice->collector = collectorPointer;
    // Only the fill and stroke hooks are set, so clipping paths reach no callback.
    pathDevice->base.fill_path = fillPath;
    pathDevice->base.stroke_path = strokePath;
    device = &pathDevice->base;
    // Runs only the page's own contents, without its annotations.
    fz_run_page_contents(ctx, page, device, toUser, nullptr);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { failed = true; }
  // A collector failure takes precedence over MuPDF's error and is reported as std::bad_alloc.
  if (collector.failed) throw std::bad_alloc();
  if (failed) throwCaught(ctx);
  return std::move(collector.pieces);
}

}  // namespace corvex::render
