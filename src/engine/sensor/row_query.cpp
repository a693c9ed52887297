// The motion of a single image row: the camera's rotation since the exposure centre, and the optical stabiliser's part.
#include <algorithm>

#include "engine/sensor/gyro_integration.h"
#include "engine/sensor/row_motion.h"
#include "engine/sensor/sensor_failures.h"
#include "motion/camera_rotation.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// The rotation between two times in the interval that ends with the sample at `slot`.
nad_Quaternion integrateWithin(nad_RvSensorManager& manager, int32_t slot, int64_t startTime, int64_t endTime) {
  return integrateOverSlots(manager, startTime, endTime, slot, slot);
}

/// The rotation over that whole interval.
nad_Quaternion integrateInterval(nad_RvSensorManager& manager, int32_t slot) {
  const SampleRing& ring = manager.gyroscope.ring;
  return integrateWithin(manager, slot, ring.at(slot - 1).time, ring.at(slot).time);
}

/// The last rows of a frame may be covered only by the samples that came with the next frame.
int32_t newestSlotFor(const nad_RvSensorManager& manager, int32_t frame) {
  return manager.frames[std::max(frame - 1, 0)].newestGyroscopeSlot;
}

/// The entries that one side of the cache gets for the intervals from `firstSlot` to `lastSlot`.
int32_t countEntries(nad_RvSensorManager& manager, int32_t firstSlot, int32_t lastSlot) {
  const int32_t intervals = SampleRing::wrap(lastSlot - firstSlot) + 1;
  if (intervals >= IntegrationCache::kCapacity) reportFailure(manager, kSensorFailureCacheOverflow);
  return std::min(intervals + 1, IntegrationCache::kCapacity);
}

void fillCache(nad_RvSensorManager& manager, int32_t frame) {
  const SampleRing& ring = manager.gyroscope.ring;
  const int64_t center = manager.frames[frame].exposureCenter;
  const int64_t halfSkew = std::abs(static_cast<int32_t>(manager.rollingShutterSkew) / 2);
  const auto slotAfter = [&](int64_t time) {
    return firstGyroscopeSlotAfter(manager, time, newestSlotFor(manager, frame));
  };
  const int32_t slot = slotAfter(center);
  clearFailures(manager);

  IntegrationCache& cache = manager.cache;
  cache.centerSlot = slot;
  cache.forwardCount = countEntries(manager, slot, slotAfter(wrappingAdd(center, halfSkew)));
  cache.forward[0] = conjugate(integrateWithin(manager, slot, ring.at(slot - 1).time, center));
  for (int32_t n = 1; n < cache.forwardCount; ++n) {
    cache.forward[n] = integrateInterval(manager, slot + n - 1) * cache.forward[n - 1];
  }

  cache.backwardCount = countEntries(manager, slotAfter(wrappingSub(center, halfSkew)), slot);
  cache.backward[0] = conjugate(integrateWithin(manager, slot, center, ring.at(slot).time));
  for (int32_t n = 1; n < cache.backwardCount; ++n) {
    cache.backward[n] = cache.backward[n - 1] * integrateInterval(manager, slot - n + 1);
  }
}

/// Whichever worker comes first fills the cache; the others wait for it.
nad_Result cacheFrame(nad_RvSensorManager& manager, int32_t frame) {
  const std::atomic_ref cachedFrame(manager.cache.frame);
  if (cachedFrame.load(std::memory_order_acquire) == frame) return NADREL_OK;

  const LockGuard guard(manager.cacheLock);
  NAD_TRY(guard.result());
  if (cachedFrame.load(std::memory_order_relaxed) != frame) {
    fillCache(manager, frame);
    cachedFrame.store(frame, std::memory_order_release);
  }
  return NADREL_OK;
}

/// The rotation from the cached frame's exposure centre to `time`. A zoomed lens asks for times beyond the cache.
nad_Quaternion rotationFromCenter(nad_RvSensorManager& manager, int32_t frame, int64_t time) {
  const SampleRing& ring = manager.gyroscope.ring;
  const IntegrationCache& cache = manager.cache;
  const int64_t center = manager.frames[frame].exposureCenter;
  const int32_t slot = firstGyroscopeSlotAfter(manager, time, newestSlotFor(manager, frame));

  if (time >= center) {
    const int32_t entry = SampleRing::wrap(slot - cache.centerSlot);
    if (entry >= cache.forwardCount) return integrateOverSlots(manager, center, time, cache.centerSlot, slot);
    return integrateWithin(manager, slot, ring.at(slot - 1).time, time) * cache.forward[entry];
  }
  const int32_t entry = SampleRing::wrap(cache.centerSlot - slot);
  if (entry >= cache.backwardCount) return conjugate(integrateOverSlots(manager, time, center, slot, cache.centerSlot));
  return conjugate(cache.backward[entry] * integrateWithin(manager, slot, time, ring.at(slot).time));
}

/// Light is reflected by the tilted mirror, and the picture is read as if the mirror were at rest.
nad_Mvec8Real mirrorTiltHomography(const Matrix3& mirrorAtRest, const Vector3& hall, double focalLength) {
  const Matrix3 tilt = rotationMatrixOf(quaternionExp({-hall.y / 2, 0, 0}) * quaternionExp({0, hall.x, 0}));
  const Matrix3 deflection = multiply(multiply(multiply(mirrorAtRest, transposed(tilt)), mirrorAtRest), tilt);
  return toMvec(toPixelSpace(deflection, focalLength));
}

nad_Mvec8Real sensorRollHomography(double roll) {
  const double cosine = nad_RawDouble_cos(roll);
  const double sine = nad_RawDouble_sin(roll);
  return toMvec({cosine, sine, 0, -sine, cosine, 0, 0, 0, 1});
}

RowMotion withOpticalStabilizer(const nad_Quaternion& camera, const HallSensorRecord& sensor, const Vector3& hall,
                                double focalLength) {
  switch (sensor.oisMode) {
    case kOisLensShift:
      return {.rotation = homographyOf(camera, focalLength), .shift = {hall.x, hall.y}};
    case kOisRotation:
      return {.rotation = homographyOf(quaternionExp({-hall.y, hall.x, 0}) * camera, focalLength)};
    case kOisSensorTilt:
      return {homographyOf(camera, focalLength), mirrorTiltHomography(sensor.positionMatrix.m, hall, focalLength)};
    case kOisRoll:
      return {homographyOf(camera, focalLength), sensorRollHomography(hall.z), {-hall.x, -hall.y}};
    default:
      return {};
  }
}

RowMotion motionOfRow(nad_RvSensorManager& manager, int32_t frame, int64_t rowOffset) {
  const nad_RvSensorManager_FrameTiming& timing = manager.frames[frame];
  const auto weightedOffset = saturatingCast<int64_t>((1 - manager.rowTimeWeight) * static_cast<double>(rowOffset));
  const int64_t time = wrappingAdd(timing.exposureCenter, weightedOffset);
  const nad_Quaternion camera = rotationFromCenter(manager, frame, time);

  const HallSensorRecord& sensor = manager.currentHall();
  if (!sensor.hasData) return {.rotation = homographyOf(camera, manager.focalLength)};

  Vector3 hall{};
  nad_RvSensorManager_interpolateSample(&manager, &sensor.ring, timing.lensSwitch ? timing.exposureCenter : time,
                                        &hall.x, &hall.y, &hall.z);
  return withOpticalStabilizer(camera, sensor, hall, manager.focalLength);
}

}  // namespace

nad_Result nad_RvSensorManager_calcMotionFromCenter(nad_RvSensorManager* manager, int64_t rowOffset, int32_t frame,
                                                    nad_Mvec8Real* rotation, nad_Mvec8Real* ois, double* shiftX,
                                                    double* shiftY) {
  if (frame < 0 || frame >= nad_RvSensorManager::kFrameHistory) return NADREL_ERROR_PARAM;
  if (!manager->frames.slots) return NADREL_ERROR_STATE;
  NAD_TRY(cacheFrame(*manager, frame));

  const RowMotion motion = motionOfRow(*manager, frame, rowOffset);
  return (hasDataEnded(*manager) ? RowMotion{} : motion).writeTo(rotation, ois, shiftX, shiftY);
}

nad_Result nad_RvSensorManager_getMvec8RealForOISCancelation(nad_RvSensorManager* manager, nad_Mvec8Real* cancelation,
                                                             double scale) {
  RowMotion motion;
  NAD_TRY(nad_RvSensorManager_calcMotionFromCenter(manager, 0, 0, &motion.rotation, &motion.ois, &motion.shift.x,
                                                   &motion.shift.y));
  if (!cancelation) return NADREL_ERROR_PARAM;
  *cancelation = motion.combined(scale);
  return nad_Mvec8Real_inv(cancelation, cancelation);
}

}  // namespace nadrel
