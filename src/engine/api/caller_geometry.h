#pragma once

#include "engine/core/frame_size.h"
#include "motion/mvec8_real.h"

namespace nadrel {

/// An image of the caller's own, of another size than the input, in whose pixels it gives or wants warps.
struct CallerGeometry {
  FrameSize input;
  FrameSize size;

  Point2d toCaller(Point2d point) const {
    return {point.x * size.width / input.width, point.y * size.height / input.height};
  }
  Point2d toInput(Point2d point) const {
    return {point.x * input.width / size.width, point.y * input.height / size.height};
  }

  /// The same warp in the other image's pixels.
  nad_Mvec8Real toCaller(const nad_Mvec8Real& warp) const {
    return scalingBetween(input, size) * warp * scalingBetween(size, input);
  }
  nad_Mvec8Real toInput(const nad_Mvec8Real& warp) const { return CallerGeometry{size, input}.toCaller(warp); }
};

}  // namespace nadrel
