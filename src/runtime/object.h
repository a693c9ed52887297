// The steps that the objects' shared life cycle (construct, init, recycle, destruct) repeats.
#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// Zero-fills the object and gives it its heap. NADREL_ERROR_PARAM for null.
template <typename Object>
NAD_NODISCARD nad_Result constructOnHeap(Object* object, nad_Heap2* heap) {
  if (!object) return NADREL_ERROR_PARAM;
  zeroFill(*object);
  object->heap = heap;
  return NADREL_OK;
}

/// Destructs by way of the object's recycle function, whose failure leaves the object as it is.
template <typename Object>
NAD_NODISCARD nad_Result recycleAndClear(Object* object, nad_Result (*recycle)(Object*)) {
  NAD_TRY(recycle(object));
  zeroFill(*object);
  return NADREL_OK;
}

/// Recycles by way of the destructor and the constructor, keeping the heap. NADREL_ERROR_PARAM for null.
template <typename Object>
NAD_NODISCARD nad_Result reconstruct(Object* object, nad_Result (*destruct)(Object*),
                                     nad_Result (*construct)(Object*, nad_Heap2*)) {
  if (!object) return NADREL_ERROR_PARAM;
  nad_Heap2* const heap = object->heap;
  NAD_TRY(destruct(object));
  return construct(object, heap);
}

/// Calls an operation that init installs. NADREL_ERROR_PARAM for a null object, NADREL_ERROR_STATE for an empty slot.
template <typename Object, typename Operation, typename... Arguments>
NAD_NODISCARD nad_Result callSlot(Object* object, Operation Object::*slot, Arguments... arguments) {
  if (!object) return NADREL_ERROR_PARAM;
  return object->*slot ? (object->*slot)(object, arguments...) : NADREL_ERROR_STATE;
}

}  // namespace nadrel
