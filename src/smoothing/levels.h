// The fix level says how firmly the view is held, and the no-movement level how readily the camera counts as still.
#pragma once

#include "smoothing/core.h"

namespace nadrel {

inline constexpr int32_t kLevelCount = 8;
inline constexpr int32_t kDefaultFixLevel = 4;

template <typename T>
using PerLevel = std::array<T, kLevelCount>;

constexpr bool isValidLevel(int32_t level) { return level >= 0 && level < kLevelCount; }

/// A frame count that is written for 30 fps, at another frame rate.
constexpr double framesAt(double frameRate, int32_t nominalFrames) {
  return frameRate * nominalFrames / kNominalFrameRate;
}

/// Nominal frames over which the spread of the motions is measured.
inline constexpr int32_t kSpreadWindow = 16;

/// The standard deviation of the newest `window` motions. NaN for none.
double spreadOf(const Ring<double>& motions, int32_t window);

/// The spread below which an axis is still, in pixels or radians a frame.
PerAxis<double> stillThresholdsOf(int32_t noMovementLevel, const nad_Deshaker2_Common& core);

/// A camera is nearly still within this many times the thresholds.
inline constexpr double kNearlyStillFactor = 4.0;

/// Whether the `spread` of each filter is below `factor` times its threshold.
template <typename Filter>
bool spreadsAreBelow(const PerAxis<Filter>& filters, const PerAxis<double>& thresholds, double factor) {
  return std::ranges::all_of(kSmootherAxes,
                             [&](size_t axis) { return filters[axis].spread < factor * thresholds[axis]; });
}

}  // namespace nadrel
