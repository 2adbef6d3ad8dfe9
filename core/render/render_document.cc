#include "core/render/render_document.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util/error.h"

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

// MuPDF signals errors by longjmp; every call into it goes through a fz_try block that holds no
// C++ object, and the message is turned into an exception afterwards.
[[noreturn]] void throwCaught(fz_context* ctx) { throw Error(fz_caught_message(ctx)); }

// MuPDF's memory for one document. Small blocks that MuPDF frees are kept for its next requests
// instead of going back to the C library: the text of a page is built from many small blocks
// and freed at once, and handing that memory back to the system only to fault it in again for
// the next page cost a third of reading a long document's text. Everything goes when the
// document closes.
class RecyclingAllocator {
 public:
  RecyclingAllocator() = default;
  RecyclingAllocator(const RecyclingAllocator&) = delete;
  RecyclingAllocator& operator=(const RecyclingAllocator&) = delete;
  ~RecyclingAllocator() {
    for (auto& list : free_)
      for (void* block : list) std::free(block);
  }

  fz_alloc_context context() { return {this, allocate, reallocate, release}; }

 private:
  // Every block starts with a header of one alignment unit: its size class, or LARGE and its size.
  static constexpr size_t HEADER = 16;
  static constexpr size_t SMALLEST = 16;
  static constexpr size_t CLASSES = 13;  // 16 bytes to 64 KiB
  static constexpr size_t LARGE = CLASSES;

  struct Header {
    size_t sizeClass;
    size_t size;  // capacity of the block
  };
  static_assert(sizeof(Header) <= HEADER);

  static Header* headerOf(void* pointer) { return reinterpret_cast<Header*>(static_cast<unsigned char*>(pointer) - HEADER); }

  static void* allocate(void* user, size_t size) {
    auto* self = static_cast<RecyclingAllocator*>(user);
    size_t sizeClass = 0;
    while (sizeClass < CLASSES && (SMALLEST << sizeClass) < size) ++sizeClass;
    void* block = nullptr;
    size_t capacity = sizeClass < CLASSES ? SMALLEST << sizeClass : size;
    if (sizeClass < CLASSES && !self->free_[sizeClass].empty()) {
      block = self->free_[sizeClass].back();
      self->free_[sizeClass].pop_back();
    } else {
      block = std::malloc(HEADER + capacity);
      if (!block) return nullptr;
    }
    auto* header = static_cast<Header*>(block);
    header->sizeClass = sizeClass < CLASSES ? sizeClass : LARGE;
    header->size = capacity;
    return static_cast<unsigned char*>(block) + HEADER;
  }

  static void release(void* user, void* pointer) {
    if (!pointer) return;
    auto* self = static_cast<RecyclingAllocator*>(user);
    Header* header = headerOf(pointer);
    if (header->sizeClass == LARGE) {
      std::free(header);
      return;
    }
    try {
      self->free_[header->sizeClass].push_back(header);
    } catch (...) {
      std::free(header);  // no room to remember it: give it back instead
    }
  }

  static void* reallocate(void* user, void* pointer, size_t size) {
    if (!pointer) return allocate(user, size);
    const size_t capacity = headerOf(pointer)->size;
    if (size <= capacity) return pointer;
    void* moved = allocate(user, size);
    if (!moved) return nullptr;
    std::memcpy(moved, pointer, capacity);
    release(user, pointer);
    return moved;
  }

  std::array<std::vector<void*>, CLASSES> free_;
};

}  // namespace

struct RenderDocument::State {
  std::vector<uint8_t> bytes;    // MuPDF reads from these for the document's lifetime
  RecyclingAllocator allocator;  // outlives the context, which allocates through it
  fz_context* ctx = nullptr;
  fz_document* document = nullptr;
  int pages = 0;

  ~State() {
    if (ctx) {
      fz_drop_document(ctx, document);
      fz_drop_context(ctx);
    }
  }
};

RenderDocument::RenderDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderDocument::~RenderDocument() = default;

std::unique_ptr<RenderDocument> openRenderDocument(std::span<const uint8_t> bytes) {
  auto state = std::make_unique<RenderDocument::State>();
  state->bytes.assign(bytes.begin(), bytes.end());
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
    document = fz_open_document_with_stream(ctx, "application/pdf", stream);
    pages = fz_count_pages(ctx, document);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) { failed = true; }
  state->document = document;
  if (failed) throwCaught(ctx);
  state->pages = pages;
  return std::unique_ptr<RenderDocument>(new RenderDocument(std::move(state)));
}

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
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    fz_drop_page(ctx, page);
    throwCaught(ctx);
  }

  PageTextContent content;
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      fz_point dir = fz_transform_vector(line->dir, toUser);
      double length = std::hypot(dir.x, dir.y);
      if (length == 0) continue;
      const double dx = dir.x / length;
      const double dy = dir.y / length;
      fz_stext_char* runStart = line->first_char;
      while (runStart) {
        fz_stext_char* runEnd = runStart;
        TextItem item;
        while (runEnd && runEnd->font == runStart->font && runEnd->size == runStart->size) {
          item.str += utf8Of(runEnd->c);
          if (!runEnd->next || runEnd->next->font != runStart->font || runEnd->next->size != runStart->size) break;
          runEnd = runEnd->next;
        }
        fz_point origin = fz_transform_point(runStart->origin, toUser);
        for (fz_stext_char* c = runStart;; c = c->next) {
          const fz_point at = fz_transform_point(c->origin, toUser);
          item.characterOffsets.push_back((at.x - origin.x) * dx + (at.y - origin.y) * dy);
          if (c == runEnd) break;
        }
        fz_point endPoint = fz_transform_point(
            fz_make_point((runEnd->quad.lr.x + runEnd->quad.ur.x) / 2, (runEnd->quad.lr.y + runEnd->quad.ur.y) / 2), toUser);
        const double size = runStart->size;
        item.transform = {size * dx, size * dy, -size * dy, size * dx, origin.x, origin.y};
        item.width = std::max(0.0, (endPoint.x - origin.x) * dx + (endPoint.y - origin.y) * dy);
        item.height = size;
        item.characterOffsets.push_back(item.width);
        item.fontName = fz_font_name(ctx, runStart->font);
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
  if (!(scale > 0) || scale > 64) throw Error("The rendering scale is out of range.");
  fz_page* page = nullptr;
  fz_pixmap* pixmap = nullptr;
  bool failed = false;
  fz_var(page);
  fz_var(pixmap);
  fz_var(failed);
  fz_try(ctx) {
    page = fz_load_page(ctx, state_->document, static_cast<int>(pageIndex));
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
    const unsigned char* row = samples + y * stride;
    for (int x = 0; x < raster.width; ++x) {
      const unsigned char* pixel = row + x * components;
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
