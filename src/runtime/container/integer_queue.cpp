#include "runtime/container/integer_queue.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr uint32_t kGrowthStep = 4096;

template <typename Value>
NAD_NODISCARD nad_Result clear(IntegerQueue<Value>* queue) {
  release(queue->heap, queue->data);
  return constructOnHeap(queue, queue->heap);
}

template <typename Value>
NAD_NODISCARD nad_Result reserve(IntegerQueue<Value>& queue, uint32_t capacity) {
  if (capacity <= static_cast<uint32_t>(queue.capacity)) return NADREL_OK;
  Value* data = allocate<Value>(queue.heap, capacity);
  if (!data) return NADREL_ERROR_MALLOC;
  std::copy_n(queue.data, queue.count, data);
  release(queue.heap, queue.data);
  queue.data = data;
  queue.capacity = static_cast<int32_t>(capacity);
  return NADREL_OK;
}

template <typename Value>
void siftUp(IntegerQueue<Value>& queue, int32_t hole, Value value) {
  for (; hole > 0 && queue.data[(hole - 1) / 2] <= value; hole = (hole - 1) / 2)
    queue.data[hole] = queue.data[(hole - 1) / 2];
  queue.data[hole] = value;
}

template <typename Value>
NAD_NODISCARD nad_Result add(IntegerQueue<Value>& queue, Value value) {
  if (queue.count == queue.capacity) NAD_TRY(reserve(queue, queue.capacity + kGrowthStep));
  siftUp(queue, queue.count++, value);
  return NADREL_OK;
}

/// Fills the gap with the last value, which may have to sink or to rise.
template <typename Value>
Value removeAt(IntegerQueue<Value>& queue, int32_t index) {
  const Value removed = queue.data[index];
  const Value last = queue.data[--queue.count];
  if (index == queue.count) return removed;

  int32_t hole = index;
  for (int32_t child = 2 * hole + 1; child < queue.count; child = 2 * hole + 1) {
    if (child + 1 < queue.count && queue.data[child + 1] > queue.data[child]) ++child;
    if (queue.data[child] < last) break;
    queue.data[hole] = queue.data[child];
    hole = child;
  }
  queue.data[hole] = last;
  if (hole == index) siftUp(queue, index, last);
  return removed;
}

template <typename Value>
NAD_NODISCARD nad_Result removeValue(IntegerQueue<Value>* queue, Value value) {
  if (!queue) return NADREL_ERROR_PARAM;
  const auto index = static_cast<int32_t>(std::find(queue->data, queue->data + queue->count, value) - queue->data);
  if (index == queue->count) return NADREL_ERROR_NOT_FOUND;
  removeAt(*queue, index);
  return NADREL_OK;
}

}  // namespace

#define NAD_DEFINE_INTEGER_QUEUE(Name, Value)                                                                     \
  nad_Result nad_construct_##Name(nad_##Name* queue, nad_Heap2* heap) { return constructOnHeap(queue, heap); }    \
  nad_Result nad_##Name##_init(nad_##Name* queue) { return clear(queue); }                                        \
  nad_Result nad_##Name##_recycle(nad_##Name* queue) { return clear(queue); }                                     \
  nad_Result nad_##Name##_clear(nad_##Name* queue) { return clear(queue); }                                       \
  nad_Result nad_destruct_##Name(nad_##Name* queue) { return recycleAndClear(queue, clear<Value>); }              \
  nad_Result nad_##Name##_setCapacity(nad_##Name* queue, uint32_t capacity) { return reserve(*queue, capacity); } \
  nad_Result nad_##Name##_add(nad_##Name* queue, Value value) { return add(*queue, value); }                      \
  Value nad_##Name##_remove(nad_##Name* queue) { return queue->count > 0 ? removeAt(*queue, 0) : -1; }            \
  nad_Result nad_##Name##_removeX(nad_##Name* queue, Value value) { return removeValue(queue, value); }

NAD_DEFINE_INTEGER_QUEUE(PriorityQueueInt32, int32_t)
NAD_DEFINE_INTEGER_QUEUE(PriorityQueueInt64, int64_t)

}  // namespace nadrel
