#pragma once

#include "smoothing/levels.h"

namespace nadrel {

/// Moves the view with a share of the mid-range of the recent motions, which is the camera's steady velocity, and
/// follows the drift exponentially harder as it eats up the margin.
struct MidRangeLaw {
  int32_t window;      ///< Frames.
  double coefficient;  ///< Of the exponent.
  double margin;       ///< Pixels or radians; less than 1 counts as 1.
  double decay;        ///< A motion's weight falls by this factor with each frame of age.
  double memory;       ///< The amplitude falls by no more than this factor in a frame.
  double amplitude;
  double midGain;

  /// The result for a frame whose motion is the newest in the ring.
  double step(const Ring<double>& motions, double drift);
};

inline constexpr double kDefaultMidGain = 0.3333;
inline constexpr double kRollMargin = kPi / 16;
/// At 30 fps.
inline constexpr PerLevel<int32_t> kRollWindows = {4, 4, 4, 4, 4, 4, 5, 5};
inline constexpr PerLevel<double> kFollowCoefficients = {1.8, 1.8, 1.8, 1.8, 1.775, 1.75, 1.725, 1.7};
/// Windows grow with the frame rate. This is beyond any camera's, and keeps an absurd rate from stalling each frame.
inline constexpr int32_t kLongestMidRangeWindow = 1 << 16;

/// The least share of the drift that the view follows while the zoom changes, when a slide is hardly seen.
inline double zoomChangePullOf(const nad_Deshaker2_Common& core) { return core.zoomChanged ? 1.0 / 32 : 0; }

}  // namespace nadrel
