#pragma once

#include "runtime/container/element_type.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// A growable array. Callers read `data` and `count` directly. A failed call leaves the contents as they were.
/// An element passed in must not lie in the list itself, as the storage may move. Serves one thread at a time.
struct nad_ArrayList {
  nad_Heap2* heap;
  void* data;
  int32_t count;
  int32_t capacity;
  int32_t minCapacity;
  ElementType element;

  std::byte* at(int32_t index) const { return element.at(data, index); }
};

inline constexpr int32_t kDefaultMinCapacity = 4;

/// The least power of two above `count`, but at least `minCapacity`.
int64_t capacityAbove(int32_t count, int32_t minCapacity);

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ArrayList(nad_ArrayList* list, nad_Heap2* heap, uint32_t elementSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_setElementFunc(nad_ArrayList* list, void* argument,
                                                                 ElementConstruct construct, ElementDestruct destruct,
                                                                 ElementCopy copy);
/// These three destruct the elements and free the storage.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_init(nad_ArrayList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_recycle(nad_ArrayList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_clear(nad_ArrayList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_ArrayList(nad_ArrayList* list);

/// The storage doubles as needed, and shrinks when less than a quarter of it is used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_resize(nad_ArrayList* list, int32_t count);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_add(nad_ArrayList* list, const void* element);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_insert(nad_ArrayList* list, int32_t index, const void* element);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_erase(nad_ArrayList* list, int32_t index);
/// NADREL_ERROR_PARAM unless both lists have the same element type.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ArrayList_copy(nad_ArrayList* destination, const nad_ArrayList* source);

}  // namespace nadrel
