#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "image/descriptor/image.h"

namespace nadrel {

/// Typed access to the rows of one plane; `const T` for reading only. It owns and checks nothing, and is cheap to copy.
/// Hot loops should hold one by value: stores of bytes make the compiler reload anything reached through a pointer.
template <typename T>
class PlaneView {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;

 public:
  PlaneView() = default;

  /// `pitch` is in bytes and may be negative.
  PlaneView(T* firstRow, ptrdiff_t pitch, int32_t width, int32_t height)
      : firstRow_(reinterpret_cast<Byte*>(firstRow)), pitch_(pitch), width_(width), height_(height) {}

  /// Plane 0, at the image's size, whatever its format.
  explicit PlaneView(const nad_Image& image)
      : firstRow_(image.planes[0]), pitch_(image.pitches[0]), width_(image.width), height_(image.height) {}

  /// Any plane that the format has. A subsampled plane measures as many chroma positions as cover the image, so odd
  /// sides are rounded up.
  PlaneView(const nad_Image& image, int plane)
      : firstRow_(image.planes[plane]), pitch_(image.pitches[plane]), width_(image.width), height_(image.height) {
    const PlaneLayout& layout = formatInfo(image.format).layout.planes[plane];
    if (plane > 0) width_ = static_cast<int32_t>(layout.units(image.width));
    height_ = static_cast<int32_t>(layout.rows(image.height));
  }

  /// A writable view converts to a read-only one.
  template <typename Writable>
  requires std::is_same_v<const Writable, T> PlaneView(const PlaneView<Writable>& other)
      : PlaneView(other.row(0), other.pitch(), other.width(), other.height()) {}

  /// In pixels, each of which may hold several T.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// Bytes from one row to the next.
  ptrdiff_t pitch() const { return pitch_; }

  T* row(ptrdiff_t y) const { return reinterpret_cast<T*>(firstRow_ + y * pitch_); }
  /// Row y of a plane whose pixels are one T each.
  std::span<T> rowSpan(ptrdiff_t y) const { return {row(y), static_cast<size_t>(width_)}; }
  /// Row y, or the nearest row of the plane.
  T* clampedRow(ptrdiff_t y) const { return row(std::clamp<ptrdiff_t>(y, 0, height_ - 1)); }
  /// The x-th T of row y.
  T& at(ptrdiff_t x, ptrdiff_t y) const { return row(y)[x]; }

  /// A rectangle of a plane whose pixels are one T each.
  PlaneView window(int32_t x, int32_t y, int32_t width, int32_t height) const {
    return {row(y) + x, pitch_, width, height};
  }
  /// The same rows, last first. The plane must not be empty.
  PlaneView upsideDown() const { return {row(height_ - 1), -pitch_, width_, height_}; }

 private:
  Byte* firstRow_ = nullptr;
  ptrdiff_t pitch_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace nadrel
