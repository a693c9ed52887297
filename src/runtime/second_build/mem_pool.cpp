#include "runtime/second_build/mem_pool.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

bool isValidShape(int32_t blockSize, int32_t count) {
  return blockSize >= 1 && count >= 1 && count <= TaggedIndex::kMaxNodes;
}

int64_t paddedSize(int32_t blockSize) { return std::max<int64_t>(blockSize, sizeof(int32_t)); }

std::byte* blockAt(const nad_com_MemPool& pool, int32_t index) { return pool.memory + int64_t{index} * pool.blockSize; }

// This races with a thread that has just popped the block and is filling it. The tag has then moved on, and what was
// read is dropped.
__attribute__((no_sanitize("thread"))) int32_t readLink(const std::byte* block) {
  int32_t next;
  __builtin_memcpy(&next, block, sizeof next);
  return next;
}

}  // namespace

uint32_t nad_com_MemPool_getBufferSize(int32_t blockSize, int32_t count) {
  if (!isValidShape(blockSize, count)) return kInvalidBufferSize;
  return static_cast<uint32_t>(std::min<int64_t>(paddedSize(blockSize) * count, kInvalidBufferSize));
}

nad_Result nad_com_construct_MemPool(nad_com_MemPool* pool, nad_Heap2* heap) { return constructOnHeap(pool, heap); }

nad_Result nad_com_MemPool_init(nad_com_MemPool* pool, int32_t blockSize, int32_t count) {
  if (!isValidShape(blockSize, count)) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_com_MemPool_recycle(pool));
  pool->memory = allocate<std::byte>(pool->heap, paddedSize(blockSize) * count);
  if (!pool->memory) return NADREL_ERROR_MALLOC;

  pool->blockSize = static_cast<uint32_t>(paddedSize(blockSize));
  pool->freeBlocks.top.set(TaggedIndex::kNone);
  nad_Result result = NADREL_OK;
  for (int32_t index = count - 1; index >= 0; --index) result |= nad_com_MemPool_push(pool, blockAt(*pool, index));
  return result;
}

void* nad_com_MemPool_pop(nad_com_MemPool* pool) {
  if (!pool || !pool->memory) return nullptr;
  const int32_t index = pool->freeBlocks.pop([&](int32_t top) { return readLink(blockAt(*pool, top)); });
  return index == TaggedIndex::kNone ? nullptr : blockAt(*pool, index);
}

nad_Result nad_com_MemPool_push(nad_com_MemPool* pool, void* block) {
  if (!pool || !block) return NADREL_ERROR_PARAM;
  if (!pool->memory) return NADREL_ERROR_STATE;
  const auto index = static_cast<int32_t>((static_cast<std::byte*>(block) - pool->memory) / pool->blockSize);
  pool->freeBlocks.push(index, [&](int32_t next) { std::memcpy(block, &next, sizeof next); });
  return NADREL_OK;
}

nad_Result nad_com_MemPool_recycle(nad_com_MemPool* pool) {
  if (!pool) return NADREL_ERROR_PARAM;
  release(pool->heap, pool->memory);
  return NADREL_OK;
}

nad_Result nad_com_destruct_MemPool(nad_com_MemPool* pool) { return recycleAndClear(pool, nad_com_MemPool_recycle); }

}  // namespace nadrel
