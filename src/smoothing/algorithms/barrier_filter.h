// What SuperStable and Expr share: a view that follows its drift with a gain set by a barrier, and the way it lets go
// at fix level 0.
#pragma once

#include "smoothing/core.h"

namespace nadrel {

/// At fix level 0 the view keeps the offset it had, and gives it up as the user zooms out towards 2x.
struct ZoomRelease {
  double zoomLow;   ///< Nothing of the offset is left here.
  double zoomHigh;  ///< All of it is left here. Negative until the next frame has measured it.
  double weight;    ///< The share that is left. At level 0 it never rises.

  void init();
  void noteFixLevel(int32_t oldLevel, int32_t newLevel);
  void update(int32_t fixLevel, double zoomRatio);
};

/// One axis's part in the release.
struct HeldOffset {
  int32_t fixLevel;
  double offset;  ///< Result minus drift of the last frame above level 0.
  double zoomWeight;

  /// `result` above level 0, otherwise the result that keeps what is left of the offset.
  double apply(double result, double drift);
};

/// The x or y axis.
struct BarrierAxis {
  HeldOffset held;
  double drift;
  Ring<double> motions;
  double lastResult;
  double gain;  ///< The share of the drift to follow.
  double averagingWeight;

  /// Takes the frame's motion and drift.
  void record(double motion, double newDrift);
  /// The frame's result.
  double filter();
  /// The sum of the motions up to `oldestAge` frames back.
  double summedMotion(int32_t oldestAge) const;
};

using BarrierAxes = std::array<BarrierAxis, 2>;

/// How many motions are at most `oldestAge` frames old. A test cannot look further back than the ring does.
int32_t motionsUpTo(const Ring<double>& motions, int32_t oldestAge);

/// Whether the camera has ended up within `distance` pixels of where it was before the motion `oldestAge` frames back.
bool stayedWithin(const BarrierAxes& axes, int32_t oldestAge, double distance);

/// The gain at `distance` from the barrier's centre, in the barrier's units: 0 up to `offset`, and at most 1.
double barrierGain(double distance, double offset, double power);

}  // namespace nadrel
