// Typed allocation from a heap: plain functions for members, HeapArray for temporaries.
#pragma once

#include <concepts>
#include <limits>
#include <span>

#include "runtime/heap/heap.h"

namespace nadrel {

/// Uninitialised room for `count` elements. Null if the heap is null or full, or the count negative or too large.
template <typename T>
[[nodiscard]] T* allocate(nad_Heap2* heap, int64_t count = 1) {
  static_assert(alignof(T) <= kHeapAlignment);
  constexpr int64_t kMaxCount = std::numeric_limits<uint32_t>::max() / sizeof(T);
  if (!heap || count < 0 || count > kMaxCount) return nullptr;
  return static_cast<T*>(nad_Heap2_malloc(heap, static_cast<uint32_t>(count * sizeof(T))));
}

/// As allocate, with every byte zero.
template <typename T>
[[nodiscard]] T* allocateZeroed(nad_Heap2* heap, int64_t count = 1) {
  T* elements = allocate<T>(heap, count);
  if (elements && count > 0) std::memset(static_cast<void*>(elements), 0, count * sizeof(T));
  return elements;
}

/// Frees each block and sets its pointer to null. Null pointers are skipped, so a zeroed object can be released.
template <typename... T>
void release(nad_Heap2* heap, T*&... blocks) {
  // Freeing never fails: the heap stops the process on a block that it did not hand out.
  (((void)nad_Heap2_free(heap, blocks), blocks = nullptr), ...);
}

/// Frees `block`, then points it at `count` zeroed elements. NADREL_ERROR_MALLOC leaves it null.
template <typename T>
[[nodiscard]] nad_Result reallocateZeroed(nad_Heap2* heap, T*& block, int64_t count = 1) {
  release(heap, block);
  block = allocateZeroed<T>(heap, count);
  return block ? NADREL_OK : NADREL_ERROR_MALLOC;
}

/// Owns uninitialised elements for the length of a scope. False when the allocation failed.
template <typename T>
class HeapArray {
 public:
  HeapArray(nad_Heap2* heap, int64_t count) : heap_(heap), data_(allocate<T>(heap, count)), size_(data_ ? count : 0) {}
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { (void)nad_Heap2_free(heap_, data_); }  // Never fails, as for release().

  explicit operator bool() const { return data_ != nullptr; }
  T& operator[](ptrdiff_t index) const { return data_[index]; }
  T* data() const { return data_; }
  size_t size() const { return size_; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  std::span<T> span() const { return {data_, size_}; }

  /// Hands the block over to the caller, who frees it.
  [[nodiscard]] T* detach() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  nad_Heap2* heap_;
  T* data_;
  size_t size_;
};

}  // namespace nadrel
