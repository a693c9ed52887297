#include "runtime/thread/blocking_queue.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kWaitForever = -1;

bool waitForChange(QueueEnd& end, int32_t milliseconds) {
  if (milliseconds == 0) return false;
  if (milliseconds == kWaitForever) return nad_Condition_await(&end.ready) == NADREL_OK;
  return nad_Condition_awaitMillis(&end.ready, milliseconds) == NADREL_OK;
}

/// Exchanges `item` with the next slot of one end: the back for a non-null item, which is queued, else the front.
bool exchangeItem(nad_LinkedBlockingQueue& queue, void*& item, int32_t milliseconds) {
  const bool adds = item != nullptr;
  QueueEnd& own = adds ? queue.back : queue.front;
  QueueEnd& other = adds ? queue.front : queue.back;
  const int32_t ownLimit = adds ? queue.capacity : 0;
  const int32_t otherLimit = adds ? 0 : queue.capacity;
  const int32_t step = adds ? 1 : -1;

  int32_t countBefore;
  {
    const LockGuard guard(own.lock);
    if (guard.result() != NADREL_OK) return false;
    while (atomically(queue.count) == ownLimit) {
      if (!waitForChange(own, milliseconds)) return false;
    }
    std::swap(queue.items[own.position], item);
    own.position = (own.position + 1) % queue.capacity;
    countBefore = atomically(queue.count).fetch_add(step);
    // Signalling fails only for a condition that init did not make, and the item is moved either way.
    if (countBefore + step != ownLimit) (void)nad_Condition_signal(&own.ready);
  }
  if (countBefore == otherLimit) {
    const LockGuard guard(other.lock);
    (void)nad_Condition_signal(&other.ready);  // As above.
  }
  return true;
}

int32_t enqueue(nad_LinkedBlockingQueue* queue, void* item, int32_t milliseconds) {
  return queue && item && exchangeItem(*queue, item, milliseconds);
}

void* dequeue(nad_LinkedBlockingQueue* queue, int32_t milliseconds) {
  void* item = nullptr;
  if (queue) exchangeItem(*queue, item, milliseconds);
  return item;
}

}  // namespace

uint32_t nad_LinkedBlockingQueue_getBufferSize(uint32_t capacity) {
  constexpr uint32_t kBudgetPerItem = 16;
  return (capacity + 2) * kBudgetPerItem + 2 * (nad_Lock_getBufferSize(kLockMutex) + nad_Condition_getBufferSize());
}

nad_Result nad_construct_LinkedBlockingQueue(nad_LinkedBlockingQueue* queue, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(queue, heap));
  nad_Result result = NADREL_OK;
  for (QueueEnd* end : {&queue->back, &queue->front}) {
    result |= nad_construct_Lock(&end->lock, heap) | nad_construct_Condition(&end->ready, heap);
  }
  return result;
}

nad_Result nad_LinkedBlockingQueue_init(nad_LinkedBlockingQueue* queue, int32_t capacity) {
  if (capacity < 1) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_LinkedBlockingQueue_recycle(queue));
  for (QueueEnd* end : {&queue->back, &queue->front}) {
    NAD_TRY(nad_Lock_init(&end->lock, kLockMutex));
    NAD_TRY(nad_Condition_init(&end->ready, &end->lock));
  }
  NAD_TRY(reallocateZeroed(queue->heap, queue->items, capacity));
  queue->capacity = capacity;
  return NADREL_OK;
}

nad_Result nad_LinkedBlockingQueue_recycle(nad_LinkedBlockingQueue* queue) {
  if (!queue) return NADREL_ERROR_PARAM;
  if (queue->count > 0) return NADREL_ERROR_STATE;
  release(queue->heap, queue->items);
  for (QueueEnd* end : {&queue->back, &queue->front}) {
    NAD_TRY(nad_destruct_Condition(&end->ready));
    NAD_TRY(nad_destruct_Lock(&end->lock));
  }
  return nad_construct_LinkedBlockingQueue(queue, queue->heap);
}

nad_Result nad_destruct_LinkedBlockingQueue(nad_LinkedBlockingQueue* queue) {
  return recycleAndClear(queue, nad_LinkedBlockingQueue_recycle);
}

int32_t nad_LinkedBlockingQueue_put(nad_LinkedBlockingQueue* queue, void* item) {
  return enqueue(queue, item, kWaitForever);
}

int32_t nad_LinkedBlockingQueue_offer(nad_LinkedBlockingQueue* queue, void* item) { return enqueue(queue, item, 0); }

int32_t nad_LinkedBlockingQueue_offerMillis(nad_LinkedBlockingQueue* queue, void* item, int32_t milliseconds) {
  return enqueue(queue, item, std::max(milliseconds, 0));
}

void* nad_LinkedBlockingQueue_take(nad_LinkedBlockingQueue* queue) { return dequeue(queue, kWaitForever); }

void* nad_LinkedBlockingQueue_poll(nad_LinkedBlockingQueue* queue) { return dequeue(queue, 0); }

void* nad_LinkedBlockingQueue_pollMillis(nad_LinkedBlockingQueue* queue, int32_t milliseconds) {
  return dequeue(queue, std::max(milliseconds, 0));
}

int32_t nad_LinkedBlockingQueue_size(const nad_LinkedBlockingQueue* queue) {
  return queue ? atomically(queue->count).load() : -1;
}

int32_t nad_LinkedBlockingQueue_getCapacity(const nad_LinkedBlockingQueue* queue) {
  return queue ? queue->capacity : -1;
}

}  // namespace nadrel
