#pragma once

#include "runtime/thread/condition.h"

namespace nadrel {

/// One end of a blocking queue. Each has its own lock, so a producer and a consumer do not hold each other up.
struct QueueEnd {
  nad_Lock lock;
  nad_Condition ready;  ///< There is room, or there is an item.
  int32_t position;
};

/// A bounded first-in first-out queue of non-null pointers for any number of threads.
struct nad_LinkedBlockingQueue {
  nad_Heap2* heap;
  int32_t capacity;
  void** items;
  int32_t count;  ///< Atomic.
  QueueEnd back;
  QueueEnd front;
};

NAD_EXPORT uint32_t nad_LinkedBlockingQueue_getBufferSize(uint32_t capacity);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_LinkedBlockingQueue(nad_LinkedBlockingQueue* queue, nad_Heap2* heap);
/// These three answer NADREL_ERROR_STATE, changing nothing, while the queue holds items.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedBlockingQueue_init(nad_LinkedBlockingQueue* queue, int32_t capacity);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedBlockingQueue_recycle(nad_LinkedBlockingQueue* queue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_LinkedBlockingQueue(nad_LinkedBlockingQueue* queue);

/// 1 when queued, otherwise 0. put waits for room, offer does not, and offerMillis limits each wait.
NAD_EXPORT int32_t nad_LinkedBlockingQueue_put(nad_LinkedBlockingQueue* queue, void* item);
NAD_EXPORT int32_t nad_LinkedBlockingQueue_offer(nad_LinkedBlockingQueue* queue, void* item);
NAD_EXPORT int32_t nad_LinkedBlockingQueue_offerMillis(nad_LinkedBlockingQueue* queue, void* item,
                                                       int32_t milliseconds);

/// The oldest item, or null. take waits for one, poll does not, and pollMillis limits each wait.
NAD_EXPORT void* nad_LinkedBlockingQueue_take(nad_LinkedBlockingQueue* queue);
NAD_EXPORT void* nad_LinkedBlockingQueue_poll(nad_LinkedBlockingQueue* queue);
NAD_EXPORT void* nad_LinkedBlockingQueue_pollMillis(nad_LinkedBlockingQueue* queue, int32_t milliseconds);

/// -1 for a null queue.
NAD_EXPORT int32_t nad_LinkedBlockingQueue_size(const nad_LinkedBlockingQueue* queue);
NAD_EXPORT int32_t nad_LinkedBlockingQueue_getCapacity(const nad_LinkedBlockingQueue* queue);

}  // namespace nadrel
