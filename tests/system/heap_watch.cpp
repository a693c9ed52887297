#include "system/heap_watch.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NADREL_SANITIZER_OWNS_MALLOC
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

/// The wrapper adds 10 MiB to what the engine asks for, and allocates nothing else of that order.
constexpr size_t kLeastWorkBufferSize = 10 << 20;
/// The heap marks the end of its buffer.
constexpr size_t kEndMarkSize = 64;

std::atomic<bool> isWatching = false;
std::span<uint8_t> workBuffer;

__attribute__((no_sanitize("thread"))) void noteAllocation(void* block, size_t size) {
  if (!block || size < kLeastWorkBufferSize || !isWatching.exchange(false)) return;
  workBuffer = {static_cast<uint8_t*>(std::memset(block, 0, size)), size};
}

/// The heap has told the sanitiser that its free blocks are out of bounds.
__attribute__((no_sanitize("address", "thread"))) size_t reachOf(const uint8_t* buffer, size_t size) {
  size_t reach = size > kEndMarkSize ? size - kEndMarkSize : 0;
  while (reach > 0 && buffer[reach - 1] == 0) --reach;
  return reach;
}

}  // namespace

#ifdef NADREL_SANITIZER_OWNS_MALLOC

extern "C" void __sanitizer_malloc_hook(const volatile void* block, size_t size) {
  noteAllocation(const_cast<void*>(block), size);
}

static size_t systemBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }

#else

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) noexcept {
  void* block = __libc_malloc(size);
  noteAllocation(block, size);
  return block;
}

static size_t systemBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

#endif

namespace nadrel {

HeapWatch::HeapWatch() { isWatching = true; }

HeapWatch::~HeapWatch() {
  isWatching = false;
  workBuffer = {};
}

HeapUse HeapWatch::use() const { return {systemBytesInUse(), reachOf(workBuffer.data(), workBuffer.size())}; }

}  // namespace nadrel
