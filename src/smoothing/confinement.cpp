/*
 * Checks whether the corrected output stays within the input, and if not, moves the correction
 * back until it does. The searches work on poses of two shifts and a roll, and each attempt is
 * written to the core's correctionWithSat, from which the fit and the margins are then read. The
 * general search heads for a safe pose derived from the unstabilised view; the directional one
 * only slides along a given line. The plain correction is derived from the result at the end.
 */
#include "smoothing/confinement.h"

#include <cmath>
#include <optional>

namespace nadrel {
namespace {

constexpr int kSearchRounds = 128;
/// From this round on every axis gives way, whether or not its margins are at fault.
constexpr int kPatientRounds = 64;
constexpr double kShrinkFactor = 0.99;

// Each output vertex may lie in either the input rectangle or the input polygon; the first that
// lies in neither settles it. The mapped points keep their order, so they form the output's
// outline for the second test.
bool fits(const nad_Deshaker2_Common& core, const nad_Mvec8Real& matrix) {
  std::array<Point2d, nad_Deshaker2_Polygon::kCapacity> mapped;
  size_t count = 0;
  for (const Point2d vertex : core.outputPolygon.vertices()) {
    const Point2d point = mapPoint(matrix, vertex);
    if (!core.inputRect.contains(point) && !encloses(core.inputPolygon, point)) return false;
    mapped[count++] = point;
  }
  // An outline of more than four vertices can bulge into the output between two of its corners.
  const std::span outline = core.inputPolygon.vertices();
  return outline.size() <= 4 || std::ranges::none_of(outline, [&](Point2d vertex) {
           return encloses({mapped.data(), count}, vertex);
         });
}

// The attempt stays in the core even when it does not fit, and axesAtFault relies on that to judge
// the latest pose.
bool tryPose(nad_Deshaker2_Common& core, const PerAxis<double>& pose) {
  core.correctionWithSat = composeRotation(core, pose);
  return isConfined(core);
}

/// The unstabilised view, shrunk towards the centre if even that does not fit.
std::optional<PerAxis<double>> safePose(const nad_Deshaker2_Common& core) {
  nad_Mvec8Real view = core.delayedFrame().noStabilization;
  // Each pose is tested before it shrinks, so the one returned is the one that fitted. The last
  // test sees about 28% of the original shifts and roll, as 0.99^128 is 0.276.
  for (int round = 0; round <= kSearchRounds; ++round) {
    PerAxis<double> pose = decomposeRotation(core, view);
    if (fits(core, view)) return pose;
    for (double& value : pose) value *= kShrinkFactor;
    view = composeRotation(core, pose);
  }
  return std::nullopt;
}

/// The nearest angle to `roll` at which the output covers the same pixels as at `target`: upside down will do.
double nearestEquivalentRoll(double target, double roll) {
  // For a target of 170 degrees and a roll of 10, the difference of 160 is more than a quarter
  // turn, so it becomes -20 and the result is -10, half a turn from the target.
  const double difference = wrapAngle(target - roll);
  return roll + (std::abs(difference) > kHalfPi ? wrapAngle(difference + kPi) : difference);
}

/// A shift is at fault when one of its sides is outside, the roll when two opposite ones are.
PerAxis<bool> axesAtFault(const nad_Deshaker2_Common& core) {
  // With left at -3 and right at 10 a shift can help, so only x is at fault. With both negative
  // the view is too wide for any shift, and the roll is at fault as well.
  const auto [left, top, right, bottom] = croppingMargins(core);
  return {left < 0 || right < 0, top < 0 || bottom < 0, (left < 0 && right < 0) || (top < 0 && bottom < 0)};
}

bool retreat(nad_Deshaker2_Common& core, PerAxis<double> target, bool leveling, double step) {
  PerAxis<double> pose = decomposeRotation(core, core.correctionWithSat);
  target[kAxisRoll] = nearestEquivalentRoll(target[kAxisRoll], pose[kAxisRoll]);
  const auto giveWay = [&](size_t axis) { approach(pose[axis], target[axis], step); };

  // When leveling, the loops stop short of the roll, which gives way only after the shifts have
  // reached their target.
  const size_t freeAxes = leveling ? kAxisRoll : kAxisCount;
  for (int round = 0; round < kSearchRounds - 1; ++round) {
    const PerAxis<bool> atFault = axesAtFault(core);
    for (size_t axis = 0; axis < freeAxes; ++axis) {
      // The margins come from the rectangles while the fit also looks at the polygons, so a pose
      // can fail with no axis at fault. Nothing would then move until the patient rounds are over.
      if (atFault[axis] || round >= kPatientRounds) giveWay(axis);
    }
    if (tryPose(core, pose)) return true;
  }
  // Small steps may not have arrived by now, so the free axes jump onto the target itself.
  std::copy_n(target.begin(), freeAxes, pose.begin());
  if (tryPose(core, pose)) return true;

  for (int round = 0; leveling && round < kSearchRounds; ++round) {
    giveWay(kAxisRoll);
    if (tryPose(core, pose)) return true;
  }
  return false;
}

// The sat was applied from the left, so its inverse goes there too. If it cannot be inverted, the
// correction is left as it was.
NAD_NODISCARD nad_Result takeSatOutOfCorrection(nad_Deshaker2_Common& core) {
  nad_Mvec8Real inverseSat = {};
  NAD_TRY(nad_Mvec8Real_inv(&inverseSat, &core.delayedFrame().sat));
  core.correction = inverseSat * core.correctionWithSat;
  return NADREL_OK;
}

}  // namespace

bool isConfined(const nad_Deshaker2_Common& core) { return fits(core, core.correctionWithSat); }

CroppingMargins croppingMargins(const nad_Deshaker2_Common& core) {
  CroppingMargins margins = {};
  (void)nad_Deshaker2_Common_calcPseudoCroppingMargin(&core, margins.data());  // Refuses only a null matrix.
  return margins;
}

nad_Result nad_Deshaker2_Common_isConfinedBy(const nad_Deshaker2_Common* core, uint32_t* confined,
                                             const nad_Mvec8Real* matrix) {
  *confined = fits(*core, *matrix);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_isConfined(const nad_Deshaker2_Common* core, uint32_t* confined) {
  return nad_Deshaker2_Common_isConfinedBy(core, confined, &core->correctionWithSat);
}

nad_Result nad_Deshaker2_Common_calcPseudoCroppingMargin(const nad_Deshaker2_Common* core,
                                                         double margins[kMarginCount]) {
  return nad_Deshaker2_Util_Mvec8Real_calcCroppingMargin(&core->correctionWithSat, &core->inputRect, &core->outputRect,
                                                         margins);
}

nad_Result nad_Deshaker2_Common_confineMode(nad_Deshaker2_Common* core, uint32_t leveling, double step) {
  if (!isConfined(*core)) {
    core->failureCode |= kDeshakerConfined;
    const auto target = safePose(*core);
    // A reset still returns NADREL_OK, so only the failure code tells the caller that the
    // correction was dropped.
    if (!target || !retreat(*core, *target, leveling != 0, step)) {
      core->correction = core->correctionWithSat = kIdentityMvec;
      core->failureCode |= kDeshakerReset;
      return NADREL_OK;
    }
  }
  return takeSatOutOfCorrection(*core);
}

nad_Result nad_Deshaker2_Common_confine(nad_Deshaker2_Common* core, double step) {
  return nad_Deshaker2_Common_confineMode(core, 0, step);
}

nad_Result nad_Deshaker2_Common_confineForLeveling(nad_Deshaker2_Common* core, double step) {
  return nad_Deshaker2_Common_confineMode(core, 1, step);
}

nad_Result nad_Deshaker2_Common_confineToward(nad_Deshaker2_Common* core, int32_t steps, double directionX,
                                              double directionY) {
  if (isConfined(*core)) return NADREL_OK;
  core->failureCode |= kDeshakerConfined;

  const double length = std::hypot(directionX, directionY);
  if (length > 0) {
    const auto [x, y, roll] = decomposeRotation(*core, core->correctionWithSat);
    const Point2d start = {x, y};
    const Point2d direction = Point2d{directionX, directionY} / length;
    // Only the part of the way to the unstabilised view that lies along the direction is used: a
    // gap of (10, 0) and a direction of (0.6, 0.8) give a path of (3.6, 4.8). Reversing the
    // direction gives the same path.
    const Point2d path = direction * dot(direction, displacementOf(core->delayedFrame().noStabilization) - start);
    for (int32_t done = 0; done < steps; ++done) {
      const Point2d point = start + path * (done + 1) / steps;
      // Stops at the first point that fits, the least movement among those tried. If none does,
      // the end of the path remains, so a caller that depends on the fit must test for it.
      if (tryPose(*core, {point.x, point.y, roll})) break;
    }
  }
  return takeSatOutOfCorrection(*core);
}

}  // namespace nadrel
