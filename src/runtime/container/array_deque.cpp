#include "runtime/container/array_deque.h"

#include "runtime/container/array_list.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

bool isEmpty(const nad_ArrayDeque& deque) { return deque.head == deque.tail; }

NAD_NODISCARD nad_Result growTo(nad_ArrayDeque& deque, int64_t capacity) {
  std::byte* data = allocate<std::byte>(deque.heap, capacity * deque.element.size);
  if (!data) return NADREL_ERROR_MALLOC;

  nad_Result result = NADREL_OK;
  for (int32_t position = deque.head; position < deque.tail; ++position) {
    result |= deque.element.relocate(deque.element.at(data, position % capacity), deque.at(position));
  }
  release(deque.heap, deque.data);
  deque.data = data;
  deque.capacity = static_cast<int32_t>(capacity);
  return result;
}

NAD_NODISCARD nad_Result makeRoom(nad_ArrayDeque& deque) {
  if (deque.tail - deque.head < deque.capacity) return NADREL_OK;
  return growTo(deque, capacityAbove(deque.capacity, deque.minCapacity));
}

void moveHead(nad_ArrayDeque& deque, int32_t step) {
  const int32_t count = deque.tail - deque.head - step;
  deque.head = floorMod(deque.head + step, deque.capacity);
  deque.tail = deque.head + count;
}

}  // namespace

nad_Result nad_construct_ArrayDeque(nad_ArrayDeque* deque, nad_Heap2* heap, uint32_t elementSize) {
  *deque = {.heap = heap, .minCapacity = kDefaultMinCapacity, .element = {elementSize, heap}};
  return NADREL_OK;
}

nad_Result nad_ArrayDeque_setElementFunc(nad_ArrayDeque* deque, void* argument, ElementConstruct construct,
                                         ElementDestruct destruct, ElementCopy copy) {
  return deque->element.setFunctions(argument, construct, destruct, copy);
}

nad_Result nad_ArrayDeque_clear(nad_ArrayDeque* deque) {
  nad_Result result = NADREL_OK;
  while (!isEmpty(*deque)) result |= nad_ArrayDeque_popFirst(deque);
  release(deque->heap, deque->data);
  deque->head = deque->tail = deque->capacity = 0;
  return result;
}

nad_Result nad_ArrayDeque_init(nad_ArrayDeque* deque) { return nad_ArrayDeque_clear(deque); }

nad_Result nad_ArrayDeque_recycle(nad_ArrayDeque* deque) { return nad_ArrayDeque_clear(deque); }

nad_Result nad_destruct_ArrayDeque(nad_ArrayDeque* deque) { return recycleAndClear(deque, nad_ArrayDeque_clear); }

nad_Result nad_ArrayDeque_addFirst(nad_ArrayDeque* deque, const void* element) {
  NAD_TRY(makeRoom(*deque));
  moveHead(*deque, -1);
  return deque->element.createCopy(deque->at(deque->head), element);
}

nad_Result nad_ArrayDeque_addLast(nad_ArrayDeque* deque, const void* element) {
  NAD_TRY(makeRoom(*deque));
  return deque->element.createCopy(deque->at(deque->tail++), element);
}

void* nad_ArrayDeque_getFirst(const nad_ArrayDeque* deque) {
  return isEmpty(*deque) ? nullptr : deque->at(deque->head);
}

void* nad_ArrayDeque_getLast(const nad_ArrayDeque* deque) {
  return isEmpty(*deque) ? nullptr : deque->at(deque->tail - 1);
}

nad_Result nad_ArrayDeque_popFirst(nad_ArrayDeque* deque) {
  if (isEmpty(*deque)) return NADREL_ERROR_STATE;
  const nad_Result destroyed = deque->element.destroy(deque->at(deque->head));
  moveHead(*deque, +1);
  return destroyed;
}

nad_Result nad_ArrayDeque_popLast(nad_ArrayDeque* deque) {
  if (isEmpty(*deque)) return NADREL_ERROR_STATE;
  return deque->element.destroy(deque->at(--deque->tail));
}

nad_Result nad_ArrayDeque_copy(nad_ArrayDeque* destination, const nad_ArrayDeque* source) {
  if (destination->element != source->element) return NADREL_ERROR_PARAM;
  if (destination == source) return NADREL_OK;

  nad_ArrayDeque copy{.heap = destination->heap, .minCapacity = source->minCapacity, .element = source->element};
  if (source->capacity > 0) NAD_TRY(growTo(copy, source->capacity));
  nad_Result result = NADREL_OK;
  for (int32_t position = source->head; position < source->tail; ++position) {
    result |= nad_ArrayDeque_addLast(&copy, source->at(position));
  }
  result |= nad_ArrayDeque_clear(destination);
  *destination = copy;
  return result;
}

}  // namespace nadrel
