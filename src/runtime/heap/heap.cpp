/*
 * Serves allocations from one buffer that is tiled with blocks from `first` up to the `end`
 * marker. Every header repeats the size word of the block below, so a release can find both
 * neighbours and merge with the free ones. Free blocks are also linked through their payloads into
 * a circular list, which allocation searches first-fit, splitting a block when the rest is usable.
 * Operations on blocks take the heap's lock, and headers and links are validated on the way, with
 * an abort on any mismatch.
 */
#include "runtime/heap/heap.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/heap/poison.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/spin_lock.h"

namespace nadrel {

/// A block's header. Each size word holds a block's size, header included, with bit 0 set while it is in use.
struct HeapBlock {
  // The size word of the block directly below. When its bit 0 is clear, that block is free and
  // starts this many bytes lower.
  uint32_t belowWord;
  uint32_t word;
};

namespace {

// Bit 0 is available because block sizes are multiples of 16.
constexpr uint32_t kInUse = 1;
constexpr uint32_t kHeaderSize = sizeof(HeapBlock);
// A free block must hold its header and two links: with 8-byte pointers 8 + 16 = 24, rounded up to
// 32.
constexpr uint32_t kMinBlockSize = 32;

alignas(kHeapAlignment) constexpr HeapLinks kEmptyBlock{};

void require(bool invariant) {
  if (!invariant) std::abort();
}

uintptr_t addressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
HeapBlock* blockAt(uintptr_t address) { return reinterpret_cast<HeapBlock*>(address); }
HeapBlock* blockOf(const void* payload) { return blockAt(addressOf(payload) - kHeaderSize); }
HeapLinks* payloadOf(HeapBlock* block) { return reinterpret_cast<HeapLinks*>(block + 1); }

NAD_READS_POISON uint32_t sizeOf(const HeapBlock* block) { return block->word & ~kInUse; }
NAD_READS_POISON bool isInUse(const HeapBlock* block) { return (block->word & kInUse) != 0; }
HeapBlock* blockAbove(const HeapBlock* block) { return blockAt(addressOf(block) + sizeOf(block)); }

NAD_READS_POISON void setSizeWord(HeapBlock* block, uint32_t word) {
  // Must come first, since blockAbove finds the next header through this word.
  block->word = word;
  blockAbove(block)->belowWord = word;
}

bool isHeaderPosition(const nad_Heap2& heap, const HeapBlock* block) {
  // Payloads are the aligned part, so a header lies 8 bytes below a multiple of 16.
  return (addressOf(block) + kHeaderSize) % kHeapAlignment == 0 && block >= heap.first && block <= heap.end;
}

NAD_READS_POISON void checkBlock(const nad_Heap2& heap, const HeapBlock* block) {
  require(isHeaderPosition(heap, block));
  const HeapBlock* above = blockAbove(block);
  // The header above directly follows this block's payload, so a write past the payload's end is
  // likely to break this match.
  require(isHeaderPosition(heap, above) && above->belowWord == block->word);
}

bool isLinkTarget(const nad_Heap2& heap, const HeapLinks* links) {
  return links == &heap.freeList || (isHeaderPosition(heap, blockOf(links)) && blockOf(links) != heap.end);
}

NAD_READS_POISON void checkFreeBlock(const nad_Heap2& heap, HeapBlock* block) {
  checkBlock(heap, block);
  const HeapLinks* links = payloadOf(block);
  // Both targets are checked before the next line reads through them.
  require(isLinkTarget(heap, links->next) && isLinkTarget(heap, links->prev));
  require(links->next->prev == links && links->prev->next == links);
}

NAD_READS_POISON void unlink(HeapBlock* block) {
  const HeapLinks* links = payloadOf(block);
  links->prev->next = links->next;
  links->next->prev = links->prev;
}

NAD_READS_POISON void pushFree(nad_Heap2& heap, HeapBlock* block, uint32_t size) {
  setSizeWord(block, size);
  HeapLinks* links = payloadOf(block);
  links->next = heap.freeList.next;
  links->prev = &heap.freeList;
  // With an empty list `next` is the anchor itself, so no special case is needed.
  links->next->prev = links;
  heap.freeList.next = links;
}

/// The first free block that `accepts`, validating each one on the way.
template <typename Predicate>
NAD_READS_POISON HeapBlock* findFree(nad_Heap2& heap, Predicate accepts) {
  for (const HeapLinks* links = heap.freeList.next; links != &heap.freeList; links = links->next) {
    HeapBlock* block = blockOf(links);
    checkFreeBlock(heap, block);
    if (accepts(block)) return block;
  }
  return nullptr;
}

/// Validates every block and tells whether any is in use.
bool walkBlocks(nad_Heap2& heap) {
  bool anyInUse = false;
  for (HeapBlock* block = heap.first; block < heap.end; block = blockAbove(block)) {
    checkBlock(heap, block);
    // A size of 0 would keep the walk on the same block forever.
    require(sizeOf(block) != 0);
    anyInUse |= isInUse(block);
    // Searches the whole free list for each free block, so the cost grows with the square of their
    // number.
    if (!isInUse(block)) require(findFree(heap, [&](const HeapBlock* entry) { return entry == block; }) != nullptr);
  }
  return anyInUse;
}

// The counters may be read without the lock.
void setUsedSize(nad_Heap2& heap, uint32_t size) {
  atomically(heap.usedSize).store(size, std::memory_order_relaxed);
  if (size > heap.maxUsedSize) atomically(heap.maxUsedSize).store(size, std::memory_order_relaxed);
}

/// Takes a free neighbour off the free list and returns its size.
uint32_t absorb(nad_Heap2& heap, HeapBlock* neighbour) {
  checkFreeBlock(heap, neighbour);
  unlink(neighbour);
  return sizeOf(neighbour);
}

/// Points the ends of a free list at its anchor after the anchor has moved from `oldAnchor`.
NAD_READS_POISON void reanchor(HeapLinks& anchor, const HeapLinks* oldAnchor) {
  // The list was empty, so its anchor must point to itself again. Otherwise the first and last
  // blocks still point to the old address and are redirected. A destructed heap has a null `prev`
  // and is left alone.
  if (anchor.next == oldAnchor) {
    anchor.next = anchor.prev = &anchor;
  } else if (anchor.prev != nullptr) {
    anchor.next->prev = anchor.prev->next = &anchor;
  }
}

}  // namespace

void* allocateFromHeap(nad_Heap2* heap, uint32_t size, const HeapLinks* emptyBlock) {
  if (size == 0) return const_cast<HeapLinks*>(emptyBlock);
  // Computed in 64 bits, so a size near 2^32 cannot wrap to a small one. A size of 20 needs 32
  // bytes, 25 needs 48, and 4 is raised to the minimum of 32.
  const uint64_t needed = std::max<uint64_t>(roundUp(uint64_t{size} + kHeaderSize, kHeapAlignment), kMinBlockSize);

  const SpinGuard guard(heap->lock);
  HeapBlock* block = findFree(*heap, [&](const HeapBlock* entry) { return sizeOf(entry) >= needed; });
  if (!block) return nullptr;

  unlink(block);
  const uint32_t available = sizeOf(block);
  // A rest under 32 bytes could not stand as a block, so it is handed out too: from 96 bytes, a
  // need of 48 leaves 48 free, but a need of 80 takes all 96.
  const uint32_t taken = available - needed >= kMinBlockSize ? static_cast<uint32_t>(needed) : available;
  setSizeWord(block, taken | kInUse);
  // Relies on the new size already being in the header, as blockAbove would otherwise skip the
  // rest.
  if (taken < available) pushFree(*heap, blockAbove(block), available - taken);
  setUsedSize(*heap, heap->usedSize + taken);
  unpoison(payloadOf(block), size);
  return payloadOf(block);
}

NAD_READS_POISON nad_Result releaseToHeap(nad_Heap2* heap, void* memory, const HeapLinks* emptyBlock) {
  if (!memory || memory == emptyBlock) return NADREL_OK;

  const SpinGuard guard(heap->lock);
  HeapBlock* block = blockOf(memory);
  checkBlock(*heap, block);
  // A second free of the same block finds the bit already clear and aborts here.
  require(isInUse(block));
  uint32_t size = sizeOf(block);
  block->word = size;
  setUsedSize(*heap, heap->usedSize - size);
  poison(block, size);

  // Found before a merge below can move `block` down. Free neighbours of 64 and 32 bytes around a
  // block of 48 become one block of 144.
  HeapBlock* above = blockAbove(block);
  if ((block->belowWord & kInUse) == 0) {
    block = blockAt(addressOf(block) - block->belowWord);
    size += absorb(*heap, block);
  }
  if (!isInUse(above)) size += absorb(*heap, above);
  pushFree(*heap, block, size);
  return NADREL_OK;
}

nad_Result destructHeap(nad_Heap2* heap, const HeapLinks* emptyBlock) {
  const SpinGuard guard(heap->lock);
  const bool leaked = walkBlocks(*heap);
  // The buffer goes back to its owner, so all of it, the end marker included, must be accessible
  // again.
  if (heap->first) unpoison(heap->first, addressOf(heap->end + 1) - addressOf(heap->first));

  heap->first = heap->end = nullptr;
  heap->usedSize = heap->maxUsedSize = 0;
  // This link fails validation, so a use after destruction aborts rather than passing for a full heap.
  heap->freeList = {const_cast<HeapLinks*>(emptyBlock), nullptr};
  return leaked ? NADREL_ERROR_STATE : NADREL_OK;
}

void swapHeaps(nad_Heap2& a, nad_Heap2& b) {
  std::swap(a, b);
  reanchor(a.freeList, &b.freeList);
  reanchor(b.freeList, &a.freeList);
}

NAD_READS_POISON nad_Result nad_construct_Heap2(nad_Heap2* heap, void* buffer, uint32_t size) {
  *heap = {.freeList = {&heap->freeList, &heap->freeList}};
  if (!buffer) return size == 0 ? NADREL_OK : NADREL_ERROR_PARAM;

  // For a buffer at 0x1000 of 0x100 bytes, `first` is 0x1008 and `end` 0x10E8, which leaves one
  // free block of 224 bytes.
  const uintptr_t first = roundUp(addressOf(buffer) + kHeaderSize, kHeapAlignment) - kHeaderSize;
  const uintptr_t end = roundDown(addressOf(buffer) + size - kHeaderSize, kHeapAlignment) - kHeaderSize;
  if (end < first + kMinBlockSize) return NADREL_ERROR_PARAM;

  heap->first = blockAt(first);
  heap->end = blockAt(end);
  // Marks the space below the first block as in use, as the end marker does above the last, so
  // merging never leaves the buffer.
  heap->first->belowWord = kInUse;
  heap->end->word = kInUse;
  pushFree(*heap, heap->first, static_cast<uint32_t>(end - first));
  poison(heap->first, end - first + kHeaderSize);
  return NADREL_OK;
}

nad_Result nad_destruct_Heap2(nad_Heap2* heap) { return destructHeap(heap, &kEmptyBlock); }

void* nad_Heap2_malloc(nad_Heap2* heap, uint32_t size) { return allocateFromHeap(heap, size, &kEmptyBlock); }

nad_Result nad_Heap2_free(nad_Heap2* heap, void* memory) { return releaseToHeap(heap, memory, &kEmptyBlock); }

uint32_t nad_Heap2_getUsedSize(const nad_Heap2* heap) {
  return atomically(heap->usedSize).load(std::memory_order_relaxed);
}

uint32_t nad_Heap2_getMaxUsedSize(const nad_Heap2* heap) {
  return atomically(heap->maxUsedSize).load(std::memory_order_relaxed);
}

uint32_t nad_Heap2_getFreeSize(nad_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  uint32_t largest = 0;
  findFree(*heap, [&](const HeapBlock* block) {
    largest = std::max(largest, sizeOf(block) - kHeaderSize);
    // Refusing each block makes findFree visit the whole list.
    return false;
  });
  return largest;
}

int32_t nad_Heap2_checks(nad_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  walkBlocks(*heap);
  return 1;
}

nad_Result nad_Heap2_dump(nad_Heap2* heap) {
  nad_Heap2_checks(heap);
  return NADREL_OK;
}

// nad_Heap2_malloc, nad_Heap2_free and nad_destruct_Heap2 get no alias here, because they depend
// on this build's own address for size 0.
NAD_EXPORT_ALIAS(nad_com_construct_Heap2, nad_construct_Heap2);
NAD_EXPORT_ALIAS(nad_com_Heap2_getUsedSize, nad_Heap2_getUsedSize);
NAD_EXPORT_ALIAS(nad_com_Heap2_getMaxUsedSize, nad_Heap2_getMaxUsedSize);
NAD_EXPORT_ALIAS(nad_com_Heap2_getFreeSize, nad_Heap2_getFreeSize);
NAD_EXPORT_ALIAS(nad_com_Heap2_checks, nad_Heap2_checks);
NAD_EXPORT_ALIAS(nad_com_Heap2_dump, nad_Heap2_dump);

}  // namespace nadrel
