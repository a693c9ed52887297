#include "engine/core/face_peg.h"

#include <algorithm>

#include "motion/quaternion.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/rounding.h"
#include "smoothing/core.h"

namespace nadrel {
namespace {

/// At the nominal frame rate.
constexpr double kHoldFrames = 8;
constexpr double kLeastMotion = 0.0001;
/// The weight rises from 0 to 1 while the face's distance goes from this many times its motion to twice as many.
constexpr double kSteadyRatio = 6;

}  // namespace

void FacePeg::request(Point2d face, Point2d newStrength) {
  strength = newStrength;
  if (!(face.x >= 0 && face.y >= 0)) return;
  if (!isActive || restart) previous = face;
  current = face;
  restart = false;
  isActive = isNew = true;
}

nad_Mvec8Real FacePeg::follow(const nad_Mvec8Real& rotation, Point2d center, double focalLength, double frameRate) {
  if (isNew) {
    offset = offset + ((current - center) - mapPoint(rotation, previous - center));
    smoothedMotion = (length(previous - current) + smoothedMotion) / 2;
    smoothedDistance = (length(center - mapPoint(rotation, previous)) + smoothedDistance) / 2;
    holdFrames = saturatingCast(frameRate * kHoldFrames / kNominalFrameRate);
  } else if (holdFrames > 0) {
    --holdFrames;
  }
  previous = current;
  restart = !std::exchange(isNew, false);

  const Point2d followed = {offset.x * strength.x, offset.y * strength.y};
  offset = offset - followed;
  // The smoother works on rotations, so the shift becomes the nearest one.
  return homographyOf(quaternionFromHomography(translationMvec(followed) * rotation, focalLength), focalLength);
}

double FacePeg::rowTimeWeight() const {
  const double ratio = smoothedDistance * holdFrames / std::max(smoothedMotion, kLeastMotion) / kHoldFrames;
  return clampNumber(ratio - kSteadyRatio, 0, kSteadyRatio) / kSteadyRatio;
}

}  // namespace nadrel
