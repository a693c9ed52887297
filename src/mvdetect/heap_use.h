// What the detector's parts share in how they budget and give back their memory.
#pragma once

#include <span>

#include "runtime/heap/buffer_size.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {

/// What each part adds to its buffer size for the heap's block headers and alignment.
inline constexpr uint32_t kHeapSlack = 128;

/// Destructs the `count` objects of an array, which may be null, and frees it. Stops at the first failure.
template <typename Object>
NAD_NODISCARD nad_Result destructArray(nad_Heap2* heap, Object*& array, int32_t count,
                                       nad_Result (*destruct)(Object*)) {
  for (Object& object : std::span(array, array ? count : 0)) NAD_TRY(destruct(&object));
  release(heap, array);
  return NADREL_OK;
}

}  // namespace nadrel
