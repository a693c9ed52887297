// The simulated camera's motion in the engine's terms, to judge measurements by.
#pragma once

#include <algorithm>
#include <cmath>

#include "motion/camera_rotation.h"
#include "sim/handheld_camera.h"

namespace nadrel {

inline constexpr int64_t kMillisecond = 1'000'000;

/// How the centred picture of a pinhole moves from one time to another.
inline nad_Mvec8Real trueMotion(const sim::HandheldCamera& camera, int64_t from, int64_t to) {
  const Matrix3 rotation = multiply(transposed(camera.orientation(to)), camera.orientation(from));
  return toMvec(toPixelSpace(rotation, camera.focalLength()));
}

inline nad_Mvec8Real trueMotionInto(const sim::HandheldCamera& camera, int frame) {
  return trueMotion(camera, camera.exposureCentre(frame - 1), camera.exposureCentre(frame));
}

inline double distanceBetween(Point2d a, Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// The pixels by which two maps disagree at worst, over the corners of a rectangle. Infinite for a NaN.
inline double disagreement(const nad_Mvec8Real& a, const nad_Mvec8Real& b, Point2d topLeft = {-200, -110},
                           Point2d bottomRight = {200, 110}) {
  double worst = 0;
  for (const double y : {topLeft.y, bottomRight.y}) {
    for (const double x : {topLeft.x, bottomRight.x}) {
      const double distance = distanceBetween(mapPoint(a, {x, y}), mapPoint(b, {x, y}));
      worst = std::isnan(distance) ? HUGE_VAL : std::max(worst, distance);
    }
  }
  return worst;
}

}  // namespace nadrel
