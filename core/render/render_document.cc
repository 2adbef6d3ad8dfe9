/*
 * Implements RenderDocument over one MuPDF context whose memory comes from the document's own
 * RecyclingAllocator. openRenderDocument copies the bytes, opens them as PDF and counts the pages.
 * Each page method loads its page inside fz_try, turns a MuPDF failure into an Error through
 * throwCaught, and drops every page, text page and pixmap it made. loadPage and pageToUser are
 * shared with readingTextContent. pageTextContent cuts lines only where font or size changes, and
 * renderPage turns MuPDF's RGB pixmap into opaque RGBA.
 */
#include "core/render/render_document.h"

#include <cmath>
#include <string>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

void ignoreMessage(void*, const char*) {}

std::string utf8Of(int c) {
  char buffer[8];
  int length = fz_runetochar(buffer, c);
  return std::string(buffer, static_cast<size_t>(length));
}

std::string familyOf(fz_context* ctx, fz_font* font) {
  if (fz_font_is_monospaced(ctx, font)) return "monospace";
  if (fz_font_is_serif(ctx, font)) return "serif";
  return "sans-serif";
}

}  // namespace

// Returns a copy of the stored page; at throws std::out_of_range past the last page.
PageTextContent SuppliedTextItems::pageTextContent(size_t pageIndex) { return pages_.at(pageIndex); }

fz_page* loadPage(RenderDocument::State& state, size_t pageIndex) {
  // The message counts from 1, so index 2 on a two-page document gives "Page 3 does not exist."
  if (pageIndex >= static_cast<size_t>(state.pages)) throw Error("Page " + std::to_string(pageIndex + 1) + " does not exist.");
  fz_context* ctx = state.ctx;
  fz_page* page = nullptr;
  bool failed = false;
  fz_var(page);
  fz_var(failed);
  fz_try(ctx) { page = fz_load_page(ctx, state.document, static_cast<int>(pageIndex)); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);
  return page;
}

fz_matrix pageToUser(fz_context* ctx, fz_page* page) {
  pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
  // A page that is not a PDF page keeps the identity, so its coordinates pass through unchanged.
  if (!pdfPage) return fz_identity;
  fz_matrix ctm = fz_identity;
  bool failed = false;
  fz_var(failed);
  fz_try(ctx) { pdf_page_transform(ctx, pdfPage, nullptr, &ctm); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);
  // pdf_page_transform gives the matrix from user space to MuPDF's page space, so its inverse maps
  // back.
  return fz_invert_matrix(ctm);
}

std::array<double, 2> RenderDocument::pageSize(size_t pageIndex) {
  fz_context* ctx = state_->ctx;
  fz_page* page = loadPage(*state_, pageIndex);
  fz_rect bounds = fz_empty_rect;
  bool failed = false;
  fz_var(failed);
  fz_try(ctx) { bounds = fz_bound_page(ctx, page); }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);
  // Bounds come from MuPDF with the page's rotation applied. A bound of 0..612 by 0..792 gives
  // {612, 792}.
  return {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
}

RenderDocument::RenderDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderDocument::~RenderDocument() = default;

std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes) {
  auto state = std::make_unique<RenderDocument::State>();
  state->bytes.assign(bytes.begin(), bytes.end());
  // Passing the allocator routes every MuPDF allocation of this context through State's allocator,
  // which State declares before ctx.
  const fz_alloc_context allocator = state->allocator.context();
  state->ctx = fz_new_context(&allocator, nullptr, FZ_STORE_DEFAULT);
  if (!state->ctx) throw Error("The rendering library could not start.");
  fz_context* ctx = state->ctx;
  fz_set_warning_callback(ctx, ignoreMessage, nullptr);
  fz_set_error_callback(ctx, ignoreMessage, nullptr);
  fz_stream* stream = nullptr;
  fz_document* document = nullptr;
  int pages = 0;
  bool failed = false;
  fz_var(stream);
  fz_var(document);
  fz_var(pages);
  fz_var(failed);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    stream = fz_open_memory(ctx, state->bytes.data(), state->bytes.size());
    // The handlers must be registered before opening. The type string makes MuPDF pick its PDF
    // handler for the stream.
    document = fz_open_document_with_stream(ctx, "application/pdf", stream);
    pages = fz_count_pages(ctx, document);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) { failed = true; }
  // The document is stored before the failure check, so State's destructor releases it together
  // with the context while the exception leaves.
  state->document = document;
  if (failed) throwCaught(ctx);
  state->pages = pages;
  return std::unique_ptr<RenderDocument>(new RenderDocument(std::move(state)));
}

// pages comes from fz_count_pages.
size_t RenderDocument::pageCount() const { return static_cast<size_t>(state_->pages); }

PageTextContent RenderDocument::pageTextContent(size_t pageIndex) {
  fz_context* ctx = state_->ctx;
  if (pageIndex >= pageCount()) throw Error("Page " + std::to_string(pageIndex + 1) + " does not exist.");
  fz_page* page = nullptr;
  fz_stext_page* text = nullptr;
  fz_matrix toUser = fz_identity;
  bool failed = false;
  fz_var(page);
  fz_var(text);
  fz_var(toUser);
  fz_var(failed);
  fz_try(ctx) {
    page = fz_load_page(ctx, state_->document, static_cast<int>(pageIndex));
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    if (pdfPage) {
      fz_matrix ctm;
      pdf_page_transform(ctx, pdfPage, nullptr, &ctm);
      toUser = fz_invert_matrix(ctm);
    }
    fz_stext_options options = {};
    // INHIBIT_SPACES keeps MuPDF from inventing spaces for gaps, so each item holds only the
    // characters the page draws.
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    // page is null when loading failed; text was never made when the failure came before it.
    fz_drop_page(ctx, page);
    throwCaught(ctx);
  }

  PageTextContent content;
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      fz_point dir = fz_transform_vector(line->dir, toUser);
      double length = std::hypot(dir.x, dir.y);
      // A line whose direction has no length is skipped, since its unit vector cannot be formed.
      if (length == 0) continue;
      const double dx = dir.x / length;
      const double dy = dir.y / length;
      fz_stext_char* runStart = line->first_char;
      while (runStart) {
        fz_stext_char* runEnd = runStart;
        TextItem item;
        // runEnd stops on the last character before the font or size changes. For "ab" in font A
        // followed by "c" in font B, this gives the items "ab" and "c".
        while (runEnd && runEnd->font == runStart->font && runEnd->size == runStart->size) {
          item.str += utf8Of(runEnd->c);
          if (!runEnd->next || runEnd->next->font != runStart->font || runEnd->next->size != runStart->size) break;
          runEnd = runEnd->next;
        }
        fz_point origin = fz_transform_point(runStart->origin, toUser);
        for (fz_stext_char* c = runStart;; c = c->next) {
          const fz_point at = fz_transform_point(c->origin, toUser);
          // Each offset is the character origin projected on the unit direction, so the first is
          // 0. Origins at x 100, 106, 112 on a horizontal line give 0, 6, 12.
          item.characterOffsets.push_back((at.x - origin.x) * dx + (at.y - origin.y) * dy);
          if (c == runEnd) break;
        }
        fz_point endPoint = fz_transform_point(
            fz_make_point((runEnd->quad.lr.x + runEnd->quad.ur.x) / 2, (runEnd->quad.lr.y + runEnd->quad.ur.y) / 2), toUser);
        const double size = runStart->size;
        // Size times the line's rotation, translated to the run origin. A horizontal line at size
        // 12 gives {12, 0, -0, 12, ox, oy}.
        item.transform = {size * dx, size * dy, -size * dy, size * dx, origin.x, origin.y};
        item.width = std::max(0.0, (endPoint.x - origin.x) * dx + (endPoint.y - origin.y) * dy);
        item.height = size;
        item.characterOffsets.push_back(item.width);
        item.fontName = fz_font_name(ctx, runStart->font);
        // try_emplace keeps the family of the first font met under a given name.
        content.styles.try_emplace(item.fontName, TextStyle{familyOf(ctx, runStart->font)});
        content.items.push_back(std::move(item));
        runStart = runEnd->next;
      }
    }
  }
  fz_drop_stext_page(ctx, text);
  fz_drop_page(ctx, page);
  return content;
}

RgbaRaster RenderDocument::renderPage(size_t pageIndex, double scale) {
  fz_context* ctx = state_->ctx;
  if (pageIndex >= pageCount()) throw Error("Page " + std::to_string(pageIndex + 1) + " does not exist.");
  // The condition !(scale > 0) also rejects NaN; accepted scales lie in (0, 64].
  if (!(scale > 0) || scale > 64) throw Error("The rendering scale is out of range.");
  fz_page* page = nullptr;
  fz_pixmap* pixmap = nullptr;
  bool failed = false;
  fz_var(page);
  fz_var(pixmap);
  fz_var(failed);
  fz_try(ctx) {
    page = fz_load_page(ctx, state_->document, static_cast<int>(pageIndex));
    // The last argument asks for no alpha channel.
    pixmap = fz_new_pixmap_from_page(ctx, page, fz_scale(static_cast<float>(scale), static_cast<float>(scale)), fz_device_rgb(ctx), 0);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);

  RgbaRaster raster;
  raster.width = fz_pixmap_width(ctx, pixmap);
  raster.height = fz_pixmap_height(ctx, pixmap);
  const int components = fz_pixmap_components(ctx, pixmap);
  const ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
  const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
  raster.rgba.resize(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) * 4);
  size_t out = 0;
  for (int y = 0; y < raster.height; ++y) {
    // Rows are addressed through the stride, which may be longer than width × components.
    const unsigned char* row = samples + y * stride;
    for (int x = 0; x < raster.width; ++x) {
      const unsigned char* pixel = row + x * components;
      // Only the first three components are copied and alpha is fixed at 255, so the raster is
      // opaque.
      raster.rgba[out++] = pixel[0];
      raster.rgba[out++] = pixel[1];
      raster.rgba[out++] = pixel[2];
      raster.rgba[out++] = 255;
    }
  }
  fz_drop_pixmap(ctx, pixmap);
  return raster;
}

}  // namespace corvex::render
