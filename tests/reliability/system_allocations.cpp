/*
 * Puts a counting, failing and recording layer between the program's allocation calls and the real
 * allocator. An allocating wrapper first asks failsNow(), then passes the real result through
 * noted(); a freeing wrapper calls forget() before the real release. SystemAllocations has no data
 * of its own: its constructor resets the globals here and its destructor ends the watching, which
 * is why two must not overlap. The state is atomic because threads may allocate at the same time.
 */
#include "reliability/system_allocations.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
void __real_free(void* block);
// The operators new (size, nothrow) and new[] (size, nothrow), delete, sized delete, delete[] and sized delete[].
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void __real__ZdlPv(void* block);
void __real__ZdlPvm(void* block, size_t size);
void __real__ZdaPv(void* block);
void __real__ZdaPvm(void* block, size_t size);
}

namespace nadrel {
namespace {

std::atomic<bool> isWatching = false;
std::atomic<int64_t> allocations = 0;
std::atomic<int64_t> untilFailure = -1;
std::atomic<bool> isFailing = false;

/// The blocks allocated while watching: an open-addressed set, so that noting one needs no allocation.
constexpr size_t kSlots = 1 << 16;
// Neither value can be the address of an allocated block. A removed slot must differ from an empty
// one, because forget() stops at an empty slot and would miss keys stored beyond it.
constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kRemoved = 1;
std::array<std::atomic<uintptr_t>, kSlots> blocks;
std::atomic<int64_t> liveBlocks = 0;

// The shift by 48 keeps the top 16 bits of the product, exactly the range of kSlots, so the two
// must change together. Block 0x10 gives 1 x the multiplier and so slot 0x9E37.
size_t slotOf(uintptr_t block) { return (block >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void remember(void* block) {
  const auto key = reinterpret_cast<uintptr_t>(block);
  for (size_t probe = 0, slot = slotOf(key); probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
    uintptr_t seen = blocks[slot].load();
    // If another thread takes the slot first, the exchange fails and the probe moves on.
    if ((seen == kEmpty || seen == kRemoved) && blocks[slot].compare_exchange_strong(seen, key)) {
      ++liveBlocks;
      return;
    }
  }
}

void forget(void* block) {
  const auto key = reinterpret_cast<uintptr_t>(block);
  // Null and the case of nothing recorded leave early, without a probe.
  if (key == kEmpty || liveBlocks == 0) return;
  for (size_t probe = 0, slot = slotOf(key); probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
    uintptr_t seen = blocks[slot].load();
    if (seen == kEmpty) return;
    if (seen == key && blocks[slot].compare_exchange_strong(seen, kRemoved)) {
      --liveBlocks;
      return;
    }
  }
}

/// Whether this allocation is the one to fail.
bool failsNow() {
  if (!isWatching) return false;
  ++allocations;
  // Starting from 2, the calls see 2, 1 and 0, so the third fails. A negative start is already
  // past 0.
  return untilFailure.fetch_sub(1) == 0;
}

void* noted(void* block) {
  if (block && isWatching) remember(block);
  return block;
}

}  // namespace

SystemAllocations::SystemAllocations(int64_t failing) {
  for (auto& slot : blocks) slot = kEmpty;
  liveBlocks = 0;
  allocations = 0;
  untilFailure = failing;
  isFailing = failing >= 0;
  // Switched on last, so that no allocation is noted in a half-cleared table.
  isWatching = true;
}

SystemAllocations::~SystemAllocations() { isWatching = false; }

int64_t SystemAllocations::count() const { return allocations; }
// The countdown is also negative when no failure was asked for, hence isFailing.
bool SystemAllocations::failed() const { return isFailing && untilFailure < 0; }
int64_t SystemAllocations::blocksInUse() const { return liveBlocks; }

}  // namespace nadrel

using nadrel::failsNow;
using nadrel::forget;
using nadrel::noted;

extern "C" {
void* __wrap_malloc(size_t size) { return failsNow() ? nullptr : noted(__real_malloc(size)); }
void* __wrap_calloc(size_t count, size_t size) { return failsNow() ? nullptr : noted(__real_calloc(count, size)); }
void* __wrap_realloc(void* block, size_t size) {
  if (failsNow()) return nullptr;
  void* moved = __real_realloc(block, size);
  // A failed realloc leaves the old block in use, so it stays recorded.
  if (moved) forget(block);
  return noted(moved);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  return failsNow() ? nullptr : noted(__real_aligned_alloc(alignment, size));
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  if (failsNow()) return ENOMEM;
  const int error = __real_posix_memalign(block, alignment, size);
  // The pointer is meaningful only on success; errors come back as the result.
  if (error == 0) noted(*block);
  return error;
}
void __wrap_free(void* block) {
  // Must precede the release: afterwards another thread could receive and note the same address,
  // and its entry would be struck out.
  forget(block);
  __real_free(block);
}

void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
  return failsNow() ? nullptr : noted(__real__ZnwmRKSt9nothrow_t(size, tag));
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
  return failsNow() ? nullptr : noted(__real__ZnamRKSt9nothrow_t(size, tag));
}
void __wrap__ZdlPv(void* block) {
  forget(block);
  __real__ZdlPv(block);
}
void __wrap__ZdlPvm(void* block, size_t size) {
  forget(block);
  __real__ZdlPvm(block, size);
}
void __wrap__ZdaPv(void* block) {
  forget(block);
  __real__ZdaPv(block);
}
void __wrap__ZdaPvm(void* block, size_t size) {
  forget(block);
  __real__ZdaPvm(block, size);
}
}
