#pragma once

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {

/// The latest `capacity` records of a sequence, in heap memory. A plain structure: zeroed it is empty, and a copy
/// shares its records. Every index is taken modulo the capacity, negative ones too.
template <typename T>
struct Ring {
  T* slots;
  int32_t capacity;
  int32_t head;  ///< The slot of the newest record.
  int32_t size;  ///< Records pushed so far, up to the capacity.

  /// Drops any earlier records and allocates `count` zeroed ones.
  [[nodiscard]] nad_Result init(nad_Heap2* heap, int32_t count) {
    recycle(heap);
    NAD_TRY(reallocateZeroed(heap, slots, count));
    capacity = count;
    return NADREL_OK;
  }

  /// As init, with every slot a copy of `record`.
  [[nodiscard]] nad_Result initFilled(nad_Heap2* heap, int32_t count, const T& record) {
    NAD_TRY(init(heap, count));
    std::fill_n(slots, count, record);
    return NADREL_OK;
  }

  void recycle(nad_Heap2* heap) {
    release(heap, slots);
    *this = {};
  }

  /// Forgets the records without touching them.
  void clear() { head = size = 0; }

  /// Makes the oldest slot the newest and returns it, contents unchanged.
  T& advance() {
    head = floorMod(head + 1, capacity);
    size = std::min(size + 1, capacity);
    return slots[head];
  }

  void push(const T& record) { advance() = record; }

  /// The record pushed `age` pushes ago; 0 is the newest.
  T& operator[](int32_t age) const {
    if (age < 0 || age >= capacity) return slot(int64_t{head} - age);
    return slots[age <= head ? head - age : head - age + capacity];  // The usual case needs no division.
  }

  /// The record at a position, for callers that count frames themselves.
  T& slot(int64_t position) const { return slots[floorMod(position, int64_t{capacity})]; }

  /// All slots, in memory order.
  std::span<T> storage() const { return {slots, static_cast<size_t>(capacity)}; }
};

}  // namespace nadrel
