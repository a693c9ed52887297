#include "runtime/container/array_list.h"

#include <algorithm>
#include <bit>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

NAD_NODISCARD nad_Result moveToCapacity(nad_ArrayList& list, int64_t capacity) {
  if (capacity == list.capacity) return NADREL_OK;
  std::byte* data = allocate<std::byte>(list.heap, capacity * list.element.size);
  if (!data) return NADREL_ERROR_MALLOC;

  nad_Result result = NADREL_OK;
  for (int32_t index = 0; index < list.count; ++index) {
    result |= list.element.relocate(list.element.at(data, index), list.at(index));
  }
  release(list.heap, list.data);
  list.data = data;
  list.capacity = static_cast<int32_t>(capacity);
  return result;
}

NAD_NODISCARD nad_Result truncate(nad_ArrayList& list, int32_t count) {
  nad_Result result = NADREL_OK;
  for (int32_t index = count; index < list.count; ++index) result |= list.element.destroy(list.at(index));
  list.count = std::min(list.count, count);
  return result;
}

}  // namespace

int64_t capacityAbove(int32_t count, int32_t minCapacity) {
  return std::max<int64_t>(minCapacity, std::bit_ceil(static_cast<uint32_t>(count) + 1));
}

nad_Result nad_construct_ArrayList(nad_ArrayList* list, nad_Heap2* heap, uint32_t elementSize) {
  *list = {.heap = heap, .minCapacity = kDefaultMinCapacity, .element = {elementSize, heap}};
  return NADREL_OK;
}

nad_Result nad_ArrayList_setElementFunc(nad_ArrayList* list, void* argument, ElementConstruct construct,
                                        ElementDestruct destruct, ElementCopy copy) {
  return list->element.setFunctions(argument, construct, destruct, copy);
}

nad_Result nad_ArrayList_clear(nad_ArrayList* list) {
  const nad_Result destroyed = truncate(*list, 0);
  release(list->heap, list->data);
  list->capacity = 0;
  return destroyed;
}

nad_Result nad_ArrayList_init(nad_ArrayList* list) { return nad_ArrayList_clear(list); }

nad_Result nad_ArrayList_recycle(nad_ArrayList* list) { return nad_ArrayList_clear(list); }

nad_Result nad_destruct_ArrayList(nad_ArrayList* list) { return recycleAndClear(list, nad_ArrayList_clear); }

nad_Result nad_ArrayList_resize(nad_ArrayList* list, int32_t count) {
  if (count < 0) return NADREL_ERROR_PARAM;
  nad_Result result = truncate(*list, count);
  if (list->capacity < count) {
    NAD_TRY(moveToCapacity(*list, capacityAbove(count, list->minCapacity)));
  } else if (list->capacity > 4 * int64_t{count}) {
    // Without a smaller block the larger storage still serves; the elements' own failures count.
    const nad_Result moved = moveToCapacity(*list, capacityAbove(count, list->minCapacity));
    if (moved != NADREL_ERROR_MALLOC) result |= moved;
  }
  for (; list->count < count; ++list->count) result |= list->element.create(list->at(list->count));
  return result;
}

nad_Result nad_ArrayList_add(nad_ArrayList* list, const void* element) {
  return nad_ArrayList_insert(list, list->count, element);
}

nad_Result nad_ArrayList_insert(nad_ArrayList* list, int32_t index, const void* element) {
  if (index < 0 || index > list->count) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_ArrayList_resize(list, list->count + 1));
  nad_Result result = NADREL_OK;
  for (int32_t slot = list->count - 1; slot > index; --slot) {
    result |= list->element.assign(list->at(slot), list->at(slot - 1));
  }
  return result | list->element.assign(list->at(index), element);
}

nad_Result nad_ArrayList_erase(nad_ArrayList* list, int32_t index) {
  if (index < 0 || index >= list->count) return NADREL_ERROR_PARAM;
  nad_Result result = NADREL_OK;
  for (int32_t slot = index; slot + 1 < list->count; ++slot) {
    result |= list->element.assign(list->at(slot), list->at(slot + 1));
  }
  return result | nad_ArrayList_resize(list, list->count - 1);
}

nad_Result nad_ArrayList_copy(nad_ArrayList* destination, const nad_ArrayList* source) {
  if (destination->element != source->element) return NADREL_ERROR_PARAM;
  destination->minCapacity = source->minCapacity;
  NAD_TRY(nad_ArrayList_resize(destination, source->count));
  nad_Result result = NADREL_OK;
  for (int32_t index = 0; index < source->count; ++index) {
    result |= source->element.assign(destination->at(index), source->at(index));
  }
  return result;
}

}  // namespace nadrel
