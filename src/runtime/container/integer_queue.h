#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// A binary max-heap of integers. A failed call leaves it unchanged. Serves one thread at a time.
template <typename Value>
struct IntegerQueue {
  nad_Heap2* heap;
  Value* data;
  int32_t count;
  int32_t capacity;
};

using nad_PriorityQueueInt32 = IntegerQueue<int32_t>;
using nad_PriorityQueueInt64 = IntegerQueue<int64_t>;

/// init, recycle and clear free the storage. setCapacity only grows it. remove takes out the greatest value, or answers
/// -1 when empty. removeX takes out one occurrence of a value, or answers NADREL_ERROR_NOT_FOUND.
#define NAD_DECLARE_INTEGER_QUEUE(Name, Value)                                          \
  NAD_EXPORT nad_Result nad_construct_##Name(nad_##Name* queue, nad_Heap2* heap);       \
  NAD_EXPORT nad_Result nad_##Name##_init(nad_##Name* queue);                           \
  NAD_EXPORT nad_Result nad_##Name##_recycle(nad_##Name* queue);                        \
  NAD_EXPORT nad_Result nad_##Name##_clear(nad_##Name* queue);                          \
  NAD_EXPORT nad_Result nad_destruct_##Name(nad_##Name* queue);                         \
  NAD_EXPORT nad_Result nad_##Name##_setCapacity(nad_##Name* queue, uint32_t capacity); \
  NAD_EXPORT nad_Result nad_##Name##_add(nad_##Name* queue, Value value);               \
  NAD_EXPORT Value nad_##Name##_remove(nad_##Name* queue);                              \
  NAD_EXPORT nad_Result nad_##Name##_removeX(nad_##Name* queue, Value value)

NAD_DECLARE_INTEGER_QUEUE(PriorityQueueInt32, int32_t);
NAD_DECLARE_INTEGER_QUEUE(PriorityQueueInt64, int64_t);

}  // namespace nadrel
