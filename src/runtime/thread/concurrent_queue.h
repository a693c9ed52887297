#pragma once

#include "runtime/heap/heap.h"
#include "runtime/thread/tagged_index.h"

namespace nadrel {

/// A bounded lock-free first-in first-out queue of non-zero values (Michael and Scott's), for any number of threads.
struct nad_ConcurrentLinkedQueue {
  nad_Heap2* heap;
  int32_t capacity;
  std::byte* block;
  uint64_t* values;
  TaggedIndex* links;
  FreeIndexStack freeNodes;
  TaggedIndex head;  ///< A dummy node; the oldest value is in the node after it.
  TaggedIndex tail;
  int32_t size;  ///< Atomic.
};

/// The capacity is 1 to 262,144.
NAD_EXPORT uint32_t nad_ConcurrentLinkedQueue_getBufferSize(int32_t capacity);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ConcurrentLinkedQueue(nad_ConcurrentLinkedQueue* queue,
                                                                        nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ConcurrentLinkedQueue_init(nad_ConcurrentLinkedQueue* queue, int32_t capacity);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ConcurrentLinkedQueue_recycle(nad_ConcurrentLinkedQueue* queue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_ConcurrentLinkedQueue(nad_ConcurrentLinkedQueue* queue);

/// 1 when queued; 0 when full, and for the value 0.
NAD_EXPORT int32_t nad_ConcurrentLinkedQueue_offer(nad_ConcurrentLinkedQueue* queue, uint64_t value);
/// The oldest value, or 0 when empty.
NAD_EXPORT uint64_t nad_ConcurrentLinkedQueue_poll(nad_ConcurrentLinkedQueue* queue);
/// Exact only at rest. Both answer -1 for a null queue.
NAD_EXPORT int32_t nad_ConcurrentLinkedQueue_size(const nad_ConcurrentLinkedQueue* queue);
NAD_EXPORT int32_t nad_ConcurrentLinkedQueue_getCapacity(const nad_ConcurrentLinkedQueue* queue);

}  // namespace nadrel
