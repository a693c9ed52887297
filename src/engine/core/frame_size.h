#pragma once

#include <cstdint>

#include "motion/mvec8_real.h"

namespace nadrel {

/// The size of an image in pixels.
struct FrameSize {
  int32_t width;
  int32_t height;

  constexpr Point2d center() const { return imageCenter(width, height); }
  /// The bottom-right pixel.
  constexpr Point2d lastPixel() const { return {width - 1.0, height - 1.0}; }
  constexpr bool isEmpty() const { return width < 1 || height < 1; }
  friend constexpr bool operator==(FrameSize, FrameSize) = default;
};

/// Stretches an image of one size to the other, about its top-left corner.
constexpr nad_Mvec8Real scalingBetween(FrameSize from, FrameSize to) {
  return scalingMvec(static_cast<double>(to.width) / from.width, static_cast<double>(to.height) / from.height);
}

/// Magnifies by `factor` and leaves `center` where it is.
constexpr nad_Mvec8Real zoomAbout(Point2d center, double factor) {
  return withOrigin(scalingMvec(factor, factor), -center);
}

/// What is left on each side of `outer` around a centred `inner` that is scaled by `scale`.
constexpr Point2d marginAround(FrameSize inner, double scale, FrameSize outer) {
  return {(outer.width - scale * inner.width) / 2, (outer.height - scale * inner.height) / 2};
}

/// Top left, top right, bottom left, bottom right.
constexpr std::array<Point2d, 4> cornersOf(Point2d topLeft, Point2d bottomRight) {
  return {topLeft, {bottomRight.x, topLeft.y}, {topLeft.x, bottomRight.y}, bottomRight};
}

}  // namespace nadrel
