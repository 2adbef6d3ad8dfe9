/*
 * Draws one page into a white RGB buffer sized from the page's bounds and the requested
 * resolution, and MuPDF's draw device writes straight into the returned vector.
 */
#include "core/render/page_raster.h"

#include <cmath>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

constexpr double MAX_PIXELS = 400e6;

}  // namespace

RgbRaster renderPageRaster(RenderDocument& document, std::size_t pageIndex, double dpi) {
  // The negated test also rejects NaN.
  if (!(dpi > 0) || dpi > 4800) throw Error("The rendering resolution is out of range.");
  RenderDocument::State& state = document.internals();
  fz_context* ctx = state.ctx;
  fz_page* page = loadPage(state, pageIndex);
  fz_rect bounds = fz_empty_rect;
  bool failed = false;
  fz_var(failed);
  fz_try(ctx) { bounds = fz_bound_page(ctx, page); }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    fz_drop_page(ctx, page);
    throwCaught(ctx);
  }

  // The page's size times dpi / 72, rounded up; multiplied first, so that whole sizes stay whole.
  const double scale = dpi / 72.0;
  const double width = std::ceil(static_cast<double>(bounds.x1 - bounds.x0) * dpi / 72.0);
  const double height = std::ceil(static_cast<double>(bounds.y1 - bounds.y0) * dpi / 72.0);
  // A 612 × 792 page at 4800 dpi would need 40800 × 52800, about 2.15 billion pixels, so it is
  // refused; empty or NaN bounds fail the ≥ 1 tests.
  if (!(width >= 1) || !(height >= 1) || width * height > MAX_PIXELS) {
    fz_drop_page(ctx, page);
    throw Error("The page is too large to render at " + std::to_string(static_cast<int>(dpi)) + " dots per inch.");
  }
  RgbRaster raster;
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  try {
    // Filled with 255 so the page is drawn over white, because the pixmap has no alpha and nothing
    // clears it.
    raster.rgb.assign(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height) * 3, 255);
  } catch (...) {
    fz_drop_page(ctx, page);
    throw;
  }

  // Moves the top-left corner of the bounds to pixel (0, 0) before scaling.
  const fz_matrix ctm = fz_pre_translate(fz_scale(static_cast<float>(scale), static_cast<float>(scale)), -bounds.x0, -bounds.y0);
  fz_pixmap* pixmap = nullptr;
  fz_device* device = nullptr;
  fz_var(pixmap);
  fz_var(device);
  fz_try(ctx) {
    // The pixmap borrows raster.rgb (stride width × 3, no alpha), so dropping it leaves the
    // samples to the returned raster.
    pixmap = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), raster.width, raster.height, nullptr, 0, raster.width * 3, raster.rgb.data());
    device = fz_new_draw_device(ctx, fz_identity, pixmap);
    fz_run_page(ctx, page, device, ctm, nullptr);
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);
  return raster;
}

}  // namespace corvex::render
