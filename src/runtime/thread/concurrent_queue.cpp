#include "runtime/thread/concurrent_queue.h"

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Queue = nad_ConcurrentLinkedQueue;
constexpr int32_t kNone = TaggedIndex::kNone;

void freeNode(Queue& queue, int32_t node) {
  queue.freeNodes.push(node, [&](int32_t next) { queue.links[node].set(next); });
}

int32_t newNode(Queue& queue, uint64_t value) {
  const int32_t node = queue.freeNodes.pop([&](int32_t index) { return queue.links[index].load().index(); });
  if (node == kNone) return kNone;
  atomically(queue.values[node]) = value;
  queue.links[node].set(kNone);
  return node;
}

}  // namespace

uint32_t nad_ConcurrentLinkedQueue_getBufferSize(int32_t capacity) {
  if (capacity < 1 || capacity > TaggedIndex::kMaxNodes) return kInvalidBufferSize;
  return (capacity + 1) * (sizeof(uint64_t) + sizeof(TaggedIndex));
}

nad_Result nad_construct_ConcurrentLinkedQueue(Queue* queue, nad_Heap2* heap) { return constructOnHeap(queue, heap); }

nad_Result nad_ConcurrentLinkedQueue_init(Queue* queue, int32_t capacity) {
  const uint32_t size = nad_ConcurrentLinkedQueue_getBufferSize(capacity);
  if (size == kInvalidBufferSize) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_ConcurrentLinkedQueue_recycle(queue));
  NAD_TRY(reallocateZeroed(queue->heap, queue->block, size));

  queue->capacity = capacity;
  queue->values = reinterpret_cast<uint64_t*>(queue->block);
  queue->links = reinterpret_cast<TaggedIndex*>(queue->values + capacity + 1);
  queue->freeNodes.top.set(kNone);
  for (int32_t node = capacity; node >= 0; --node) freeNode(*queue, node);
  queue->head.set(newNode(*queue, 0));
  queue->tail = queue->head;
  return NADREL_OK;
}

nad_Result nad_ConcurrentLinkedQueue_recycle(Queue* queue) {
  if (!queue) return NADREL_ERROR_PARAM;
  release(queue->heap, queue->block);
  return constructOnHeap(queue, queue->heap);
}

nad_Result nad_destruct_ConcurrentLinkedQueue(Queue* queue) {
  return recycleAndClear(queue, nad_ConcurrentLinkedQueue_recycle);
}

int32_t nad_ConcurrentLinkedQueue_offer(Queue* queue, uint64_t value) {
  const int32_t node = queue && queue->block && value != 0 ? newNode(*queue, value) : kNone;
  if (node == kNone) return 0;
  for (;;) {
    const TaggedIndex tail = queue->tail.load();
    const TaggedIndex next = queue->links[tail.index()].load();
    if (tail != queue->tail.load()) continue;
    if (next.index() != kNone) {
      queue->tail.exchange(tail, next.index());  // Another producer is half way; finish its step.
    } else if (queue->links[tail.index()].exchange(next, node)) {
      ++atomically(queue->size);
      queue->tail.exchange(tail, node);
      return 1;
    }
  }
}

uint64_t nad_ConcurrentLinkedQueue_poll(Queue* queue) {
  if (!queue || !queue->block) return 0;
  for (;;) {
    const TaggedIndex head = queue->head.load();
    const TaggedIndex tail = queue->tail.load();
    const int32_t next = queue->links[head.index()].load().index();
    if (head != queue->head.load()) continue;
    if (next == kNone) return 0;
    if (head.index() == tail.index()) {
      queue->tail.exchange(tail, next);
    } else if (const uint64_t value = atomically(queue->values[next]); queue->head.exchange(head, next)) {
      --atomically(queue->size);
      freeNode(*queue, head.index());
      return value;
    }
  }
}

int32_t nad_ConcurrentLinkedQueue_size(const Queue* queue) { return queue ? atomically(queue->size).load() : -1; }

int32_t nad_ConcurrentLinkedQueue_getCapacity(const Queue* queue) { return queue ? queue->capacity : -1; }

}  // namespace nadrel
