// The detector's Q15 pixel coordinates. Their conversions wrap rather than overflow.
#pragma once

#include "runtime/math/fixed_point.h"

namespace nadrel {

struct PointQ15 {
  int32_t x;
  int32_t y;
};

/// A ray from the camera; z is 32768 for a plain point of the image.
struct DirectionQ15 {
  int32_t x;
  int32_t y;
  int32_t z;
};

/// The nearest whole pixel, halves up.
constexpr int32_t nearestPixel(int32_t q15) { return wrappingAdd(q15, kQ15Half) >> kQ15Shift; }

constexpr int32_t pixelToQ15(int32_t pixel) { return wrappingShl(pixel, kQ15Shift); }

/// The Q15 factor between two extents, rounded down; 0 when the second is 0.
constexpr int32_t ratioInQ15(int32_t to, int32_t from) { return armDiv(pixelToQ15(to), from); }

/// Half a width or height, in Q15 pixels.
constexpr int32_t centreInQ15(int32_t extent) { return wrappingMul(extent, kQ15Half); }

/// The x or y of a Q15 direction where it meets the image plane z = 1, truncated. Saturates for z = 0.
constexpr int32_t ontoImagePlane(int32_t coordinate, int32_t z) {
  return saturatingCast(static_cast<double>(coordinate) * kQ15One / z);
}

}  // namespace nadrel
