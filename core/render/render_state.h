#pragma once

// Inside the rendering library's document: what the render module's files share. Nothing outside
// core/render includes this header.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::render {

// MuPDF signals errors by longjmp; every call into it goes through a fz_try block that holds no
// C++ object, and the message is turned into an exception afterwards.
[[noreturn]] inline void throwCaught(fz_context* ctx) { throw Error(fz_caught_message(ctx)); }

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

// Loads page `pageIndex` (0-based) or throws "Page N does not exist."; the caller drops it.
fz_page* loadPage(RenderDocument::State& state, size_t pageIndex);

// From MuPDF's page space (y down, the page's rotation applied) to the page's PDF user space.
fz_matrix pageToUser(fz_context* ctx, fz_page* page);

}  // namespace corvex::render
