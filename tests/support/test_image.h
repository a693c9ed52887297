#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "image/descriptor/image.h"
#include "image/descriptor/plane_view.h"

namespace nadrel {

/// An image for tests, outside any nad_Heap2. Its rows are padded, so that code which assumes packed rows goes wrong,
/// and each plane is an allocation of its own that ends with its last row, so that the address sanitiser sees an
/// overrun. Pixels and padding start as kFiller. Copies are deep.
class TestImage {
 public:
  static constexpr uint8_t kFiller = 0xA5;
  static constexpr int32_t kDefaultPadding = 12;

  /// Plane p's pitch is the minimum plus (p + 1) x `padding` bytes. Keep that a multiple of the sample size.
  TestImage(int32_t width, int32_t height, int32_t format, int32_t padding = kDefaultPadding)
      : image_(wrapPlane(nullptr, width, height, 0, format)) {
    for (int plane = 0; plane < planeCount(); ++plane) {
      const int64_t rowLength = layout().minimumPitch(plane, width);
      image_.pitches[plane] = static_cast<int32_t>(rowLength) + (plane + 1) * padding;
      if (rows(plane) > 0) storage_[plane].assign((rows(plane) - 1) * image_.pitches[plane] + rowLength, kFiller);
    }
    pointAtStorage();
  }

  TestImage(const TestImage& other) : image_(other.image_), storage_(other.storage_) { pointAtStorage(); }

  TestImage& operator=(TestImage other) {
    std::swap(image_, other.image_);
    std::swap(storage_, other.storage_);
    return *this;
  }

  /// An image of random bytes (so FLOAT holds NaNs, and 10-bit samples exceed their range), equal for equal seeds.
  static TestImage random(int32_t width, int32_t height, int32_t format, uint32_t seed = 1,
                          int32_t padding = kDefaultPadding) {
    TestImage image(width, height, format, padding);
    image.fillRandom(seed);
    return image;
  }

  void fillRandom(uint32_t seed) {
    std::mt19937 generator(seed);
    fillWith([&] { return static_cast<uint8_t>(generator()); });
  }

  /// Sets every byte of every pixel.
  void fill(uint8_t value) {
    fillWith([=] { return value; });
  }

  nad_Image* get() { return &image_; }
  const nad_Image* get() const { return &image_; }
  const nad_Image* operator->() const { return &image_; }
  nad_Image& operator*() { return image_; }
  const nad_Image& operator*() const { return image_; }

  template <typename T = uint8_t>
  PlaneView<T> plane(int index = 0) {
    return {image_, index};
  }

  template <typename T = uint8_t>
  PlaneView<const T> plane(int index = 0) const {
    return {image_, index};
  }

  /// The image as a host would hand it in.
  nadrel_ImageDataEx record() const {
    const auto& planes = image_.planes;
    const auto& pitches = image_.pitches;
    return {image_.width, image_.height, {planes[0], planes[1], planes[2]}, {pitches[0], pitches[1], pitches[2]}};
  }

  /// Whether nothing was written beyond the minimum pitch of any row.
  testing::AssertionResult paddingIsIntact() const {
    for (int plane = 0; plane < planeCount(); ++plane) {
      const int64_t pitch = image_.pitches[plane];
      for (int64_t y = 0; y + 1 < rows(plane); ++y) {
        for (int64_t x = layout().minimumPitch(plane, image_.width); x < pitch; ++x) {
          if (storage_[plane][y * pitch + x] == kFiller) continue;
          return testing::AssertionFailure() << "padding written: plane " << plane << ", row " << y << ", byte " << x;
        }
      }
    }
    return testing::AssertionSuccess();
  }

 private:
  const FormatLayout& layout() const { return formatInfo(image_.format).layout; }
  int planeCount() const { return layout().planeCount(); }
  int64_t rows(int plane) const { return layout().planes[plane].rows(image_.height); }

  void pointAtStorage() {
    for (int plane = 0; plane < planeCount(); ++plane) image_.planes[plane] = storage_[plane].data();
  }

  template <typename NextByte>
  void fillWith(NextByte nextByte) {
    for (int index = 0; index < planeCount(); ++index) {
      const int64_t rowBytes = layout().planes[index].rowBytes(image_.width);
      for (int64_t y = 0; y < rows(index); ++y) std::generate_n(plane(index).row(y), rowBytes, nextByte);
    }
  }

  nad_Image image_;
  std::array<std::vector<uint8_t>, kMaxPlanes> storage_;
};

/// For EXPECT_TRUE: whether two images agree in size, format and every byte of their pixels, whatever their pitches.
inline testing::AssertionResult samePixels(const nad_Image& actual, const nad_Image& expected) {
  if (!haveSameSize(actual, expected) || actual.format != expected.format) {
    return testing::AssertionFailure() << actual.width << " x " << actual.height << " in format " << actual.format
                                       << ", expected " << expected.width << " x " << expected.height << " in format "
                                       << expected.format;
  }
  const FormatLayout& layout = formatInfo(actual.format).layout;
  for (int plane = 0; plane < layout.planeCount() && !isEmpty(actual); ++plane) {
    const PlaneView<const uint8_t> got(actual, plane);
    const PlaneView<const uint8_t> wanted(expected, plane);
    const int64_t rowBytes = layout.planes[plane].rowBytes(actual.width);
    for (int32_t y = 0; y < got.height(); ++y) {
      const ptrdiff_t x = std::mismatch(got.row(y), got.row(y) + rowBytes, wanted.row(y)).first - got.row(y);
      if (x == rowBytes) continue;
      return testing::AssertionFailure() << "plane " << plane << ", row " << y << ", byte " << x << " is "
                                         << int{got.at(x, y)} << ", expected " << int{wanted.at(x, y)};
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace nadrel
