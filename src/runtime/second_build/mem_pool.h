#pragma once

#include "runtime/heap/heap.h"
#include "runtime/thread/tagged_index.h"

namespace nadrel {

/// A lock-free pool of equal blocks. Any number of threads may pop and push.
struct nad_com_MemPool {
  nad_Heap2* heap;
  std::byte* memory;
  uint32_t blockSize;  ///< At least 4: a free block holds the index of the next.
  FreeIndexStack freeBlocks;
};

/// The count is 1 to 262,144.
NAD_EXPORT uint32_t nad_com_MemPool_getBufferSize(int32_t blockSize, int32_t count);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_construct_MemPool(nad_com_MemPool* pool, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_MemPool_init(nad_com_MemPool* pool, int32_t blockSize, int32_t count);
/// The block pushed last, at first the lowest; null when none is free.
NAD_EXPORT void* nad_com_MemPool_pop(nad_com_MemPool* pool);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_MemPool_push(nad_com_MemPool* pool, void* block);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_MemPool_recycle(nad_com_MemPool* pool);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_destruct_MemPool(nad_com_MemPool* pool);

}  // namespace nadrel
