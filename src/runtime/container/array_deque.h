#pragma once

#include "runtime/container/element_type.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// A double-ended queue in a growable ring. A failed call leaves the contents as they were. An element passed in must
/// not lie in the deque itself. Serves one thread at a time.
struct nad_ArrayDeque {
  nad_Heap2* heap;
  void* data;
  int32_t head;  ///< In [0, capacity).
  int32_t tail;  ///< head + count; positions are taken modulo the capacity.
  int32_t capacity;
  int32_t minCapacity;
  ElementType element;

  std::byte* at(int32_t position) const { return element.at(data, position % capacity); }
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ArrayDeque(nad_ArrayDeque* deque, nad_Heap2* heap,
                                                             uint32_t elementSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_setElementFunc(nad_ArrayDeque* deque, void* argument,
                                                                  ElementConstruct construct, ElementDestruct destruct,
                                                                  ElementCopy copy);
/// These three destruct the elements and free the storage.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_init(nad_ArrayDeque* deque);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_recycle(nad_ArrayDeque* deque);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_clear(nad_ArrayDeque* deque);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_ArrayDeque(nad_ArrayDeque* deque);

NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_addFirst(nad_ArrayDeque* deque, const void* element);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_addLast(nad_ArrayDeque* deque, const void* element);
/// Null when empty.
NAD_EXPORT void* nad_ArrayDeque_getFirst(const nad_ArrayDeque* deque);
NAD_EXPORT void* nad_ArrayDeque_getLast(const nad_ArrayDeque* deque);
/// NADREL_ERROR_STATE when empty.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_popFirst(nad_ArrayDeque* deque);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_popLast(nad_ArrayDeque* deque);
/// NADREL_ERROR_PARAM unless both deques have the same element type.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayDeque_copy(nad_ArrayDeque* destination, const nad_ArrayDeque* source);

}  // namespace nadrel
