#pragma once

#include "runtime/container/array_list.h"

namespace nadrel {

/// A binary max-heap. Without a compare function it orders by each element's first word, as a signed integer.
struct nad_PriorityQueue : nad_ArrayList {
  ElementCompare compare;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_PriorityQueue(nad_PriorityQueue* queue, nad_Heap2* heap,
                                                                uint32_t elementSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_setElementFunc(nad_PriorityQueue* queue, void* argument,
                                                                     ElementConstruct construct,
                                                                     ElementDestruct destruct, ElementCopy copy,
                                                                     ElementCompare compare);
/// These three destruct the elements and free the storage.
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_init(nad_PriorityQueue* queue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_recycle(nad_PriorityQueue* queue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_clear(nad_PriorityQueue* queue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_PriorityQueue(nad_PriorityQueue* queue);

/// An element equal to the front stays behind it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_add(nad_PriorityQueue* queue, const void* element);
/// The greatest element. Meaningful only while `count` is at least 1.
NAD_EXPORT void* nad_PriorityQueue_front(const nad_PriorityQueue* queue);
/// Removes the front. NADREL_ERROR_STATE when empty.
NAD_EXPORT NAD_NODISCARD nad_Result nad_PriorityQueue_pop(nad_PriorityQueue* queue);

}  // namespace nadrel
