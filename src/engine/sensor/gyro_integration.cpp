#include "engine/sensor/gyro_integration.h"

#include <algorithm>
#include <array>

#include "engine/sensor/sensor_failures.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/vector_loop.h"
#include "runtime/time_units.h"

namespace nadrel {
namespace {

using Sample = nad_RvSensorManager_Sample;

/// A camera that stays within this many radians on every axis counts as held still.
constexpr double kStillSpread = 0.2;
/// Past the last sample the camera is taken to turn on as it last did, for longer than any zoomed readout reaches
/// beyond it; a longer gap is a drop-out, over which the camera is held.
constexpr int64_t kLongestContinuation = 50'000'000;

/// The rotation vector from one sample to the next. trapezoidStepAxis() does its operations in vector lanes, axis by
/// axis.
Vector3 trapezoidStep(const Sample& from, const Sample& to) {
  const auto duration = static_cast<double>(wrappingSub(to.time, from.time));
  return -(from.value + to.value) * duration * 0.5 / kNanosecondsPerSecond;
}

/// The box around a set of rotation vectors. While it is empty, its middle is 0 and its sides are negative.
struct RotationRange {
  static constexpr double kFar = std::numeric_limits<double>::max();

  Vector3 low{kFar, kFar, kFar};
  Vector3 high{-kFar, -kFar, -kFar};

  void include(const Vector3& v) {
    low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
    high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
  }

  double longestSide() const { return std::max({high.x - low.x, high.y - low.y, high.z - low.z}); }
  Vector3 middle() const { return (high + low) / 2; }
};

RotationRange rangeOfStoredPoses(const SampleRing& ring) {
  RotationRange range;
  if (ring.newest().isEmpty()) return range;

  nad_Quaternion pose = kIdentityQuaternion;
  for (int32_t slot = ring.oldestSlot(); slot != ring.newestSlot(); slot = SampleRing::wrap(slot + 1)) {
    pose = quaternionExp(trapezoidStep(ring.at(slot), ring.at(slot + 1))) * pose;
    range.include(quaternionLog(pose));
  }
  return range;
}

/// Goes on from `reached`, once the samples have ended at `last` before `endTime`.
UnfinishedIntegral continuePastSamples(nad_Quaternion rotation, const Sample& reached, const Sample& last,
                                       int64_t endTime) {
  if (reached.time < last.time) rotation = quaternionExp(trapezoidStep(reached, last)) * rotation;
  const int64_t from = std::max(reached.time, last.time);
  const int64_t to = std::min(endTime, wrappingAdd(last.time, kLongestContinuation));
  const double seconds = to > from ? static_cast<double>(to - from) / kNanosecondsPerSecond : 0.0;
  return {rotation, -last.value * seconds, true};
}

}  // namespace

UnfinishedIntegral beginIntegration(nad_RvSensorManager& manager, int64_t startTime, int64_t endTime, int32_t startSlot,
                                    int32_t endSlot) {
  const SampleRing& ring = manager.gyroscope.ring;
  const Sample& before = ring.at(startSlot - 1);
  const Sample& after = ring.at(endSlot);
  // In a full ring the slot before the oldest sample holds the newest, not an earlier one.
  if (before.isEmpty() || &before == &ring.newest() || after.isEmpty()) return {kIdentityQuaternion, {}, false};
  const bool samplesEnded = after.time < endTime;

  Sample reached = before;
  if (before.time < startTime) reached = {interpolate(before, ring.at(startSlot), startTime), startTime};

  nad_Quaternion rotation = kIdentityQuaternion;
  for (int32_t slot = startSlot; SampleRing::wrap(endSlot - slot) != 0; ++slot) {
    rotation = quaternionExp(trapezoidStep(reached, ring.at(slot))) * rotation;
    reached = ring.at(slot);
  }
  if (samplesEnded) return continuePastSamples(rotation, reached, after, endTime);
  if (reached.time >= endTime) return {rotation, {}, false};
  return {rotation, trapezoidStep(reached, {interpolate(ring.at(endSlot - 1), after, endTime), endTime}), false};
}

namespace {

namespace hn = lanes::hn;
using lanes::DoubleLanes;
using lanes::Doubles;
using Batch = lanes::ColumnBatch<kIntegrationsAtOnce>;

/// interpolate() of one axis in every lane, with the weights of each lane's time, operation for operation.
HWY_INLINE Doubles interpolateAxis(Doubles earlier, Doubles later, Doubles earlierWeight, Doubles laterWeight) {
  const Doubles one = hn::Set(DoubleLanes(), 1.0);
  const Doubles weight = hn::Add(earlierWeight, laterWeight);
  // std::max(weight, 1.0), which keeps a NaN in `weight`.
  return hn::Div(hn::Add(hn::Mul(earlier, earlierWeight), hn::Mul(later, laterWeight)),
                 hn::IfThenElse(hn::Lt(weight, one), one, weight));
}

/// trapezoidStep() of one axis in every lane, from the rates `from` and `to` over `duration` nanoseconds, operation
/// for operation.
HWY_INLINE Doubles trapezoidStepAxis(Doubles from, Doubles to, Doubles duration) {
  const DoubleLanes d;
  return hn::Div(hn::Mul(hn::Mul(hn::Neg(hn::Add(from, to)), duration), hn::Set(d, 0.5)),
                 hn::Set(d, kNanosecondsPerSecond));
}

/// What interpolate() and trapezoidStep() need of integrations between two samples, a column for each value, so that
/// the steps are taken in vector lanes: as many lanes as the integrations, rounded up to whole vectors.
struct StepsWithinSlots {
  static constexpr size_t kLanes = Batch::kLanes;
  using Column = Batch::Column;

  /// The rates of the samples on either side, x, y and z.
  std::array<Column, 3> earlier, later;
  /// interpolate()'s weights at the start and at the end.
  Column startEarlierWeight, startLaterWeight, endEarlierWeight, endLaterWeight;
  Column duration;
  Column startsBetween;  ///< 1 after the earlier sample, whose rate is then interpolated; else 0.

  /// Makes a lane that is not taken harmless.
  void clear(size_t lane) {
    for (Column* column : {&earlier[0], &earlier[1], &earlier[2], &later[0], &later[1], &later[2], &startEarlierWeight,
                           &startLaterWeight, &endEarlierWeight, &endLaterWeight, &duration, &startsBetween}) {
      (*column)[lane] = 0;
    }
  }

  /// Takes in `lane` the integration from `start` to `end` between the samples `before` and `after`, from
  /// `reached`: the start, or the earlier sample where the start lies before it.
  void fill(size_t lane, const Sample& before, const Sample& after, int64_t start, int64_t end, int64_t reached) {
    earlier[0][lane] = before.value.x;
    earlier[1][lane] = before.value.y;
    earlier[2][lane] = before.value.z;
    later[0][lane] = after.value.x;
    later[1][lane] = after.value.y;
    later[2][lane] = after.value.z;
    startsBetween[lane] = before.time < start ? 1 : 0;
    const InterpolationWeights atStart = interpolationWeights(before.time, after.time, start);
    const InterpolationWeights atEnd = interpolationWeights(before.time, after.time, end);
    startEarlierWeight[lane] = atStart.earlier;
    startLaterWeight[lane] = atStart.later;
    endEarlierWeight[lane] = atEnd.earlier;
    endLaterWeight[lane] = atEnd.later;
    duration[lane] = static_cast<double>(wrappingSub(end, reached));
  }

  /// trapezoidStep() from the rate at the start to that at the end, in every lane from `first`, as each lane's
  /// Vector3 operations work along each axis.
  void stepFrom(size_t first, std::array<Column, 3>& steps) const {
    const DoubleLanes d;
    const auto interpolated = [&](Doubles e, Doubles l, const Column& earlierWeights, const Column& laterWeights) {
      return interpolateAxis(e, l, hn::LoadU(d, &earlierWeights[first]), hn::LoadU(d, &laterWeights[first]));
    };
    const auto interpolatesStart = hn::Ne(hn::LoadU(d, &startsBetween[first]), hn::Zero(d));
    // The rows after the exposure centre start at a sample, and skip the start's three divisions.
    const bool anyInterpolatesStart = !hn::AllFalse(d, interpolatesStart);
    const auto frames = hn::LoadU(d, &duration[first]);
    for (size_t axis = 0; axis < steps.size(); ++axis) {
      const auto e = hn::LoadU(d, &earlier[axis][first]);
      const auto l = hn::LoadU(d, &later[axis][first]);
      const auto start =
          anyInterpolatesStart
              ? hn::IfThenElse(interpolatesStart, interpolated(e, l, startEarlierWeight, startLaterWeight), e)
              : e;
      const auto end = interpolated(e, l, endEarlierWeight, endLaterWeight);
      hn::StoreU(trapezoidStepAxis(start, end, frames), d, &steps[axis][first]);
    }
  }
};

/// Whether the integration runs from `reached` to `end` between two samples, neither the newest, that the vector lanes
/// take; beginIntegration() keeps the other cases.
bool liesBetweenSamples(const SampleRing& ring, const Sample& before, const Sample& after, int64_t reached,
                        int64_t end) {
  return !(before.isEmpty() || &before == &ring.newest() || after.isEmpty()) && !(after.time < end) && reached < end;
}

}  // namespace

void beginIntegrationsWithinSlots(nad_RvSensorManager& manager, std::span<const IntegrationWithinSlot> integrations,
                                  std::span<UnfinishedIntegral> results) {
  const SampleRing& ring = manager.gyroscope.ring;
  const size_t lanes = Batch::lanesFor(integrations.size());
  StepsWithinSlots steps;
  std::array<bool, StepsWithinSlots::kLanes> isBetween{};
  for (size_t i = 0; i < lanes; ++i) {
    if (i >= integrations.size()) {
      steps.clear(i);
      continue;
    }
    const auto [startTime, endTime, slot] = integrations[i];
    const Sample& before = ring.at(slot - 1);
    const Sample& after = ring.at(slot);
    const int64_t reachedTime = before.time < startTime ? startTime : before.time;
    isBetween[i] = liesBetweenSamples(ring, before, after, reachedTime, endTime);
    if (isBetween[i]) {
      steps.fill(i, before, after, startTime, endTime, reachedTime);
    } else {
      results[i] = beginIntegration(manager, startTime, endTime, slot, slot);
      steps.clear(i);
    }
  }
  std::array<StepsWithinSlots::Column, 3> lastSteps;
  Batch::forEachVector(lanes, [&](size_t first) { steps.stepFrom(first, lastSteps); });
  for (size_t i = 0; i < integrations.size(); ++i) {
    if (isBetween[i]) results[i] = {kIdentityQuaternion, {lastSteps[0][i], lastSteps[1][i], lastSteps[2][i]}, false};
  }
}

nad_Quaternion integrateOverSlots(nad_RvSensorManager& manager, int64_t startTime, int64_t endTime, int32_t startSlot,
                                  int32_t endSlot) {
  const UnfinishedIntegral integral = beginIntegration(manager, startTime, endTime, startSlot, endSlot);
  if (integral.samplesEnded && !hasDataEnded(manager)) {
    setSharedFlag(manager.dataEnded, true);
    reportFailure(manager, kSensorFailureTiming);
  }
  return quaternionExp(integral.lastStep) * integral.rotation;
}

GyroscopeIntegral integrateBetween(nad_RvSensorManager& manager, int32_t newestSlot, int64_t startTime,
                                   int64_t endTime) {
  const int32_t endSlot = firstGyroscopeSlotAfter(manager, endTime, newestSlot);
  const int32_t startSlot = manager.gyroscope.ring.firstSlotAfter(startTime, endSlot - 1);
  return {integrateOverSlots(manager, startTime, endTime, startSlot, endSlot), startSlot != endSlot};
}

std::optional<nad_Quaternion> rotationFromRestingPose(nad_RvSensorManager& manager, int64_t time) {
  const SampleRing& ring = manager.gyroscope.ring;
  const RotationRange range = rangeOfStoredPoses(ring);
  if (range.longestSide() >= kStillSpread) return std::nullopt;

  const GyroscopeIntegral sinceOldest =
      integrateBetween(manager, ring.newestSlot(), ring.at(ring.oldestSlot()).time, time);
  if (!sinceOldest.hasSamples) return std::nullopt;
  return sinceOldest.rotation * conjugate(quaternionExp(range.middle()));
}

nad_Result nad_RvSensorManager_integrateGyroscope(nad_RvSensorManager* manager, int32_t newestSlot, int64_t startTime,
                                                  int64_t endTime, int32_t startSlot, int32_t endSlot,
                                                  nad_Quaternion* rotation, uint32_t* hasSamples) {
  if (!manager->gyroscope.ring.isAllocated()) return NADREL_ERROR_STATE;
  if (startSlot != kSlotNotGiven && endSlot != kSlotNotGiven) {
    *rotation =
        integrateOverSlots(*manager, startTime, endTime, SampleRing::wrap(startSlot), SampleRing::wrap(endSlot));
    return NADREL_OK;
  }

  const GyroscopeIntegral integral = integrateBetween(*manager, newestSlot, startTime, endTime);
  *rotation = integral.rotation;
  if (hasSamples) *hasSamples = integral.hasSamples;
  return NADREL_OK;
}

}  // namespace nadrel
