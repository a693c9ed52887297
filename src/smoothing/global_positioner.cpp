#include "smoothing/global_positioner.h"

#include <cmath>

#include "smoothing/rotation_util.h"

namespace nadrel {
namespace {

constexpr double kEighthTurn = kPi / 4;
constexpr double kJumpsPerFocalLength = 12;
constexpr double kSmoothingFrames = 64;
constexpr int64_t kFramesUntilValid = 30;
/// The stable count that the very first frame starts from: there is no earlier position that it could contradict.
constexpr int64_t kTrustedCount = 1024;

double nearestQuarterTurn(double angle) {
  if (angle >= -kEighthTurn && angle < kEighthTurn) return 0;
  if (angle >= kEighthTurn && angle < 3 * kEighthTurn) return kHalfPi;
  if (angle >= -3 * kEighthTurn && angle < -kEighthTurn) return -kHalfPi;
  return kPi;
}

/// Two quarter turns are enough for a wrapped angle, and an absurd one, which no step would change, cannot hang it.
double foldToEighthTurn(double angle) {
  for (int turns = 0; turns < 2 && std::abs(angle) > kEighthTurn; ++turns) angle -= std::copysign(kHalfPi, angle);
  return angle;
}

/// The quarter turns in an angle of 0 to 2 pi.
int32_t orientationOf(double angle) {
  constexpr double kHalfSector = kEighthTurn + 1e-6;  // The sectors overlap, so rounding leaves no gap between them.
  for (int32_t turns = 0; turns < 4; ++turns, angle -= kHalfPi) {
    if (angle >= -kHalfSector && angle < kHalfSector) return turns;
  }
  return 0;
}

void smoothTiltOffset(nad_Deshaker2_GlobalPositioner& positioner) {
  const double deviation = positioner.tiltOffset - positioner.smoothedTiltOffset;
  if (positioner.stableCount != 0 && !(std::abs(deviation) > positioner.jumpThreshold)) {
    positioner.smoothedTiltOffset += deviation / kSmoothingFrames;
    return;
  }
  positioner.smoothedTiltOffset = positioner.tiltOffset;
  positioner.stableCount = positioner.processCount == 0 ? kTrustedCount : 0;
}

/// Gravity fixes only the axis that points up and down.
void publishTiltOffset(nad_Deshaker2_GlobalPositioner& positioner) {
  const double deviation = positioner.tiltOffset - positioner.smoothedTiltOffset;
  const double offset = positioner.orientation == 0 || positioner.orientation == 3 ? deviation : -deviation;
  GlobalPosition& position = positioner.position;
  (positioner.isSideways() ? position.xOffset : position.yOffset) = offset;
  position.xValid = positioner.isSideways() ? positioner.valid : 0;
  position.yValid = positioner.isSideways() ? 0 : positioner.valid;
}

}  // namespace

nad_Result nad_Deshaker2_GlobalPositioner_init(nad_Deshaker2_GlobalPositioner* positioner, double focalLength) {
  *positioner = {.focalLength = focalLength, .jumpThreshold = focalLength / kJumpsPerFocalLength, .chooseBaseAngle = 1};
  return NADREL_OK;
}

nad_Result nad_Deshaker2_GlobalPositioner_process(nad_Deshaker2_GlobalPositioner* positioner, const double inView[3],
                                                  const double inCamera[3]) {
  const double horizontal = std::hypot(inView[0], inView[1]);
  const double elevation = std::atan2(inView[2], horizontal);
  const double deviceAngle = kPi - std::atan2(inCamera[0], inCamera[1]);

  if (std::exchange(positioner->chooseBaseAngle, 0)) {
    positioner->baseAngle = nearestQuarterTurn(wrapAngle(deviceAngle - kPi));
  }
  const double roll = wrapAngle(-std::atan2(inView[0], inView[1]) - positioner->baseAngle);
  positioner->position.rollOffset = positioner->leveling ? roll : foldToEighthTurn(roll);
  positioner->position.rollValid = 1;

  const int32_t orientation = orientationOf(deviceAngle);
  if (std::abs(elevation) > kEighthTurn || orientation != positioner->orientation) positioner->stableCount = 0;
  positioner->orientation = orientation;

  positioner->tiltOffset = positioner->focalLength * std::tan(elevation);
  smoothTiltOffset(*positioner);
  positioner->valid = positioner->stableCount++ > kFramesUntilValid;
  publishTiltOffset(*positioner);

  positioner->position.tilt = std::atan2(inCamera[2], horizontal);
  ++positioner->processCount;
  return NADREL_OK;
}

}  // namespace nadrel
