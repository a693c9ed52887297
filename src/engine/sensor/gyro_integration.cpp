#include "engine/sensor/gyro_integration.h"

#include <algorithm>

#include "engine/sensor/sensor_failures.h"
#include "runtime/math/arm_integer.h"
#include "runtime/time_units.h"

namespace nadrel {
namespace {

using Sample = nad_RvSensorManager_Sample;

/// A camera that stays within this many radians on every axis counts as held still.
constexpr double kStillSpread = 0.2;
/// Past the last sample the camera is taken to turn on as it last did, for longer than any zoomed readout reaches
/// beyond it; a longer gap is a drop-out, over which the camera is held.
constexpr int64_t kLongestContinuation = 50'000'000;

/// The rotation vector from one sample to the next.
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
