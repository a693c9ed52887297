#pragma once

#include <utility>

#include "image/descriptor/image.h"

namespace nadrel {

/// A temporary nad_Image that is destructed, and its block released, at the end of its scope.
///
///     ScopedImage half(heap);
///     NAD_TRY(half.allocate(width / 2, height / 2, kFormatUint8));
class ScopedImage {
 public:
  /// An empty image. One that will only be a view needs no heap.
  explicit ScopedImage(nad_Heap2* heap = nullptr) { image_.heap = heap; }
  // Only a failing release could fail this, and the heap stops the process instead.
  ~ScopedImage() { (void)nad_destruct_Image(&image_); }

  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;

  /// Gives the image uninitialised pixels of its own, as nad_Image_init does.
  NAD_NODISCARD nad_Result allocate(int32_t width, int32_t height, int32_t format) {
    return nad_Image_init(&image_, width, height, nullptr, format);
  }

  void swap(ScopedImage& other) { std::swap(image_, other.image_); }

  nad_Image* get() { return &image_; }
  const nad_Image* get() const { return &image_; }
  nad_Image* operator->() { return &image_; }
  const nad_Image* operator->() const { return &image_; }
  nad_Image& operator*() { return image_; }
  const nad_Image& operator*() const { return image_; }

 private:
  nad_Image image_ = {};
};

}  // namespace nadrel
