#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "runtime/math/rounding.h"

namespace nadrel {

inline constexpr int kMaxPlanes = 3;

/// How one plane of a format stores its samples. All zero for a plane that the format does not have.
struct PlaneLayout {
  uint8_t bytesPerUnit = 0;
  uint8_t pixelsPerUnit = 0;
  uint8_t rowFactor = 0;      ///< 1 when the plane exists.
  uint8_t verticalShift = 0;  ///< 1 when the plane has one row for two rows of the image.

  /// The units that hold `width` pixels.
  constexpr int64_t units(int64_t width) const { return rowFactor ? ceilDiv<int64_t>(width, pixelsPerUnit) : 0; }
  /// The bytes of one row that hold `width` pixels.
  constexpr int64_t rowBytes(int64_t width) const { return bytesPerUnit * units(width); }
  /// The rows that hold `height` rows of the image.
  constexpr int64_t rows(int64_t height) const {
    return rowFactor * ((height + (1 << verticalShift) - 1) >> verticalShift);
  }

  friend constexpr bool operator==(const PlaneLayout&, const PlaneLayout&) = default;
};

/// The planes of a format, and the memory that an image of a given size (at least 0 x 0) takes when it is laid out
/// without padding. Such an image is rounded up to whole groups of pixels in both directions.
struct FormatLayout {
  std::array<PlaneLayout, kMaxPlanes> planes = {};
  uint8_t reservedBeforeAlignment = 0;
  uint8_t widthAlignment = 0;  ///< Widths are rounded up to a multiple of this; 0 for the format without pixels.
  uint8_t reservedBeforeShift = 0;
  uint8_t rowGroupShift = 0;  ///< Heights are rounded up to a multiple of 2 to this power.

  constexpr int planeCount() const { return planes[0].rowFactor + planes[1].rowFactor + planes[2].rowFactor; }

  constexpr int64_t minimumPitch(int plane, int64_t width) const {
    if (widthAlignment == 0) return 0;
    return planes[plane].rowBytes(roundUp<int64_t>(width, widthAlignment));
  }

  constexpr int64_t allocatedRows(int plane, int64_t height) const {
    return planes[plane].rows((height + (1 << rowGroupShift) - 1) >> rowGroupShift << rowGroupShift);
  }

  /// Modulo 2^64: see fitsInt32.
  constexpr uint64_t planeBytes(int plane, int32_t width, int32_t height) const {
    return static_cast<uint64_t>(minimumPitch(plane, width)) * static_cast<uint64_t>(allocatedRows(plane, height));
  }

  /// Modulo 2^64: see fitsInt32.
  constexpr uint64_t imageBytes(int32_t width, int32_t height) const {
    return planeBytes(0, width, height) + planeBytes(1, width, height) + planeBytes(2, width, height);
  }

  /// Whether the pitches and the byte size of such an image are all within int32_t.
  constexpr bool fitsInt32(int32_t width, int32_t height) const {
    constexpr int32_t kLimit = std::numeric_limits<int32_t>::max();
    return std::max(minimumPitch(0, width), minimumPitch(1, width)) <= kLimit && imageBytes(width, height) <= kLimit;
  }
};

/// The resolution of a YUV format's chroma.
enum class Subsampling : uint8_t { k444, k422, k420 };

/// One plane, in which `pixels` pixels take `bytes` bytes.
constexpr FormatLayout interleavedLayout(uint8_t bytes, uint8_t pixels = 1) {
  return {.planes = {{{bytes, pixels, 1, 0}, {}, {}}}, .widthAlignment = pixels};
}

/// Y, U and V in a plane each.
constexpr FormatLayout planarLayout(uint8_t sampleBytes, Subsampling subsampling) {
  const uint8_t across = subsampling == Subsampling::k444 ? 1 : 2;
  const uint8_t shift = subsampling == Subsampling::k420 ? 1 : 0;
  const PlaneLayout chroma = {sampleBytes, across, 1, shift};
  return {.planes = {{{sampleBytes, 1, 1, 0}, chroma, chroma}}, .widthAlignment = across, .rowGroupShift = shift};
}

/// Y in one plane and the chroma pairs in a second.
constexpr FormatLayout semiplanarLayout(uint8_t sampleBytes, Subsampling subsampling) {
  FormatLayout layout = planarLayout(sampleBytes, subsampling);
  layout.planes[1].bytesPerUnit *= 2;
  layout.planes[2] = {};
  return layout;
}

}  // namespace nadrel
