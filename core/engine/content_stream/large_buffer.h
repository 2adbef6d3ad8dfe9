#pragma once

// An allocator for the token and operation lists of large streams. A 50 MB stream has tens of
// millions of tokens; faulting their memory in 4 KiB pages costs more than tokenizing, so large
// buffers are mapped directly and offered to the kernel for transparent huge pages.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace corvex::engine {

// Offers the whole 2 MiB pages inside a large, freshly reserved buffer (a std::string's, say)
// to the kernel for transparent huge pages before it is written.
inline void adviseHugePages(void* buffer, size_t bytes) {
  constexpr uintptr_t HUGE_PAGE = uintptr_t{1} << 21;
  const auto begin = (reinterpret_cast<uintptr_t>(buffer) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  static constexpr size_t MAPPED_THRESHOLD = size_t{1} << 21;

  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < MAPPED_THRESHOLD) return std::allocator<T>().allocate(count);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* pointer, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < MAPPED_THRESHOLD) {
      std::allocator<T>().deallocate(pointer, count);
    } else {
      munmap(pointer, bytes);
    }
  }

  template <class U>
  bool operator==(const LargeBufferAllocator<U>&) const {
    return true;
  }
};

}  // namespace corvex::engine
