#pragma once

#include "runtime/base.h"

namespace nadrel {

struct HeapBlock;

/// Links of the circular free list. They lie in the payload of each free block, and in the heap as the list's anchor.
struct HeapLinks {
  HeapLinks* next;
  HeapLinks* prev;
};

/// First-fit allocator with boundary tags over one buffer that the caller owns. Any thread may call it.
/// A corrupted block, a foreign pointer or a second free aborts the process.
struct nad_Heap2 {
  uint32_t lock;
  HeapBlock* first;
  HeapBlock* end;  ///< A block of size 0 that is always in use.
  HeapLinks freeList;
  uint32_t usedSize;  ///< Bytes, headers included.
  uint32_t maxUsedSize;
};

inline constexpr uint32_t kHeapAlignment = 16;

/// NADREL_ERROR_PARAM, with the heap empty, if the buffer cannot hold one block; a null buffer of size 0 is accepted.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Heap2(nad_Heap2* heap, void* buffer, uint32_t size);
/// NADREL_ERROR_STATE if a block is still in use. The heap is reset either way.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Heap2(nad_Heap2* heap);

/// 16-byte-aligned memory, or null. A size of 0 gives a shared address that must not be written.
NAD_EXPORT void* nad_Heap2_malloc(nad_Heap2* heap, uint32_t size);
/// Ignores null and the address given for size 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Heap2_free(nad_Heap2* heap, void* memory);

NAD_EXPORT uint32_t nad_Heap2_getUsedSize(const nad_Heap2* heap);
NAD_EXPORT uint32_t nad_Heap2_getMaxUsedSize(const nad_Heap2* heap);
/// The largest request that would succeed now.
NAD_EXPORT uint32_t nad_Heap2_getFreeSize(nad_Heap2* heap);

/// Validates every block and returns 1.
NAD_EXPORT int32_t nad_Heap2_checks(nad_Heap2* heap);
/// Validates every block. Writes nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Heap2_dump(nad_Heap2* heap);

/// The heap calls whose behaviour depends on the address that stands for size 0; each build has its own.
void* allocateFromHeap(nad_Heap2* heap, uint32_t size, const HeapLinks* emptyBlock);
NAD_NODISCARD nad_Result releaseToHeap(nad_Heap2* heap, void* memory, const HeapLinks* emptyBlock);
NAD_NODISCARD nad_Result destructHeap(nad_Heap2* heap, const HeapLinks* emptyBlock);

/// Exchanges two heaps with their buffers. Neither may be in use by another thread.
void swapHeaps(nad_Heap2& a, nad_Heap2& b);

}  // namespace nadrel
