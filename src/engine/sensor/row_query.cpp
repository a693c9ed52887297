// The motion of a single image row: the camera's rotation since the exposure centre, and the optical stabiliser's part.
#include <algorithm>
#include <tuple>
#include <utility>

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
NAD_NODISCARD nad_Result cacheFrame(nad_RvSensorManager& manager, int32_t frame) {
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

/// What every row of a frame starts from, looked up once for all the rows asked together.
struct FrameTimes {
  int64_t center;      ///< The exposure centre.
  int32_t newestSlot;  ///< Of the gyroscope samples that the frame may use.

  FrameTimes(const nad_RvSensorManager& manager, int32_t frame)
      : center(manager.frames[frame].exposureCenter), newestSlot(newestSlotFor(manager, frame)) {}
};

/// The rotation from the cached frame's exposure centre to one row's time, on its way through the stages.
struct RowRotation {
  int64_t time;
  int32_t slot;  ///< Of the first gyroscope sample after `time`.
  bool isBeforeCenter;
  bool hasSamples;               ///< The frame's cache has not run out of them.
  const nad_Quaternion* cached;  ///< The part next to the centre. Null beyond the cache, where a zoomed lens asks.
  UnfinishedIntegral rest;       ///< The other part, forwards in time.
  nad_Quaternion whole;

  /// Finds the row's time and slot, and integrates beyond the cache. What lies within the slot next to a cached part
  /// is left to `withinSlot` and the caller, who does all such rows together; true in that case. `nearSlot` is a guess
  /// at `slot`, which only speeds up finding it.
  bool locate(nad_RvSensorManager& manager, const FrameTimes& frame, int64_t rowOffset, int32_t nearSlot,
              IntegrationWithinSlot& withinSlot) {
    const SampleRing& ring = manager.gyroscope.ring;
    const IntegrationCache& cache = manager.cache;
    const int64_t center = frame.center;
    time = wrappingAdd(center, saturatingCast<int64_t>((1 - manager.rowTimeWeight) * static_cast<double>(rowOffset)));
    isBeforeCenter = time < center;

    slot = firstGyroscopeSlotAfter(manager, time, frame.newestSlot, nearSlot);
    if (isBeforeCenter) {
      const int32_t entry = SampleRing::wrap(cache.centerSlot - slot);
      cached = entry < cache.backwardCount ? &cache.backward[entry] : nullptr;
      if (cached) withinSlot = {time, ring.at(slot).time, slot};
      if (!cached) rest = beginIntegration(manager, time, center, slot, cache.centerSlot);
    } else {
      const int32_t entry = SampleRing::wrap(slot - cache.centerSlot);
      cached = entry < cache.forwardCount ? &cache.forward[entry] : nullptr;
      if (cached) withinSlot = {ring.at(slot - 1).time, time, slot};
      if (!cached) rest = beginIntegration(manager, center, time, cache.centerSlot, slot);
    }
    return cached != nullptr;
  }

  /// Once `rest` has begun.
  void reportSamples(nad_RvSensorManager& manager) {
    // A row past the samples continues the rows before it, so that the grid holds together; it still reports the
    // fault. Rows alone never latch, so that rows asked at once on several threads, in any order, answer alike. Only
    // the latch, set before any row is asked, silences the whole frame.
    if (rest.samplesEnded) reportFailure(manager, kSensorFailureTiming);
    hasSamples = !hasDataEnded(manager);
  }

  /// The two factors of the product with the cached part, given the rotation of `rest` with its last step; any two
  /// without a cached part.
  std::pair<nad_Quaternion, nad_Quaternion> cachedFactors(const nad_Quaternion& ownPart) const {
    if (!cached) return {};
    return isBeforeCenter ? std::pair{*cached, ownPart} : std::pair{ownPart, *cached};
  }

  /// `ownPart` is the rotation of `rest` with its last step, and `withCached` the product of cachedFactors().
  void join(const nad_Quaternion& ownPart, const nad_Quaternion& withCached) {
    whole = cached ? withCached : ownPart;
    if (isBeforeCenter) whole = conjugate(whole);
  }
};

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

/// What the frame's hall sensor read at a row's time; zero without a reading.
NAD_NODISCARD nad_Result hallValueAt(nad_RvSensorManager& manager, int32_t frame, int64_t time, Vector3& hall) {
  const nad_RvSensorManager_FrameTiming& timing = manager.frames[frame];
  return nad_RvSensorManager_interpolateSample(&manager, &manager.currentHall().ring,
                                               timing.lensSwitch ? timing.exposureCenter : time, &hall.x, &hall.y,
                                               &hall.z);
}

/// Adds the optical stabiliser's part to `motion`, and turns `camera`, the camera's rotation, as it asks. False in
/// `keepsMotion` where the row keeps no motion at all.
NAD_NODISCARD nad_Result addStabiliser(nad_RvSensorManager& manager, int32_t frame, const RowRotation& row,
                                       RowMotion& motion, nad_Quaternion& camera, bool& keepsMotion) {
  const HallSensorRecord& sensor = manager.currentHall();
  Vector3 hall{};
  NAD_TRY(hallValueAt(manager, frame, row.time, hall));
  switch (sensor.oisMode) {
    case kOisLensShift:
      motion.shift = {hall.x, hall.y};
      break;
    case kOisRotation:
      camera = quaternionExp({-hall.y, hall.x, 0}) * camera;
      break;
    case kOisSensorTilt:
      motion.ois = mirrorTiltHomography(sensor.positionMatrix.m, hall, manager.focalLength);
      break;
    case kOisRoll:
      motion.ois = sensorRollHomography(hall.z);
      motion.shift = {-hall.x, -hall.y};
      break;
    default:
      keepsMotion = false;
  }
  return NADREL_OK;
}

// The two stages below are kept out of line, so that their arrays and those of their caller do not add up in one
// stack frame.

/// Finishes each row's rotation. Each stage runs over all the rows, so that the vector forms take several at once.
[[gnu::noinline]] void joinRotations(std::span<RowRotation> rotations) {
  const size_t count = rotations.size();
  std::array<Vector3, kRowsAtOnce> lastSteps;
  std::array<nad_Quaternion, kRowsAtOnce> lastTurns, rests, ownParts, lefts, rights, withCached;
  for (size_t row = 0; row < count; ++row) {
    lastSteps[row] = rotations[row].rest.lastStep;
    rests[row] = rotations[row].rest.rotation;
  }
  quaternionExpEach({lastSteps.data(), count}, lastTurns);
  multiplyEach({lastTurns.data(), count}, {rests.data(), count}, ownParts);
  for (size_t row = 0; row < count; ++row)
    std::tie(lefts[row], rights[row]) = rotations[row].cachedFactors(ownParts[row]);
  multiplyEach({lefts.data(), count}, {rights.data(), count}, withCached);
  for (size_t row = 0; row < count; ++row) rotations[row].join(ownParts[row], withCached[row]);
}

/// Answers each row from its rotation, with the homographies taken together.
[[gnu::noinline]] NAD_NODISCARD nad_Result describeRows(nad_RvSensorManager& manager, int32_t frame,
                                                        std::span<const RowRotation> rotations, RowQueries rows) {
  const bool hasHall = manager.currentHall().hasData != 0;
  std::array<nad_Quaternion, kRowsAtOnce> cameras;
  std::array<bool, kRowsAtOnce> keepsMotion;
  for (size_t row = 0; row < rows.size(); ++row) {
    RowMotion& motion = rows[row].motion;
    makeIdentity(motion.ois);
    motion.shift = {};
    cameras[row] = rotations[row].whole;
    keepsMotion[row] = true;
    if (hasHall) NAD_TRY(addStabiliser(manager, frame, rotations[row], motion, cameras[row], keepsMotion[row]));
    keepsMotion[row] = keepsMotion[row] && rotations[row].hasSamples;
    if (!keepsMotion[row]) {
      motion = {};
      cameras[row] = kIdentityQuaternion;
    }
  }
  std::array<nad_Mvec8Real, kRowsAtOnce> homographies;
  homographyEach({cameras.data(), rows.size()}, manager.focalLength, homographies);
  for (size_t row = 0; row < rows.size(); ++row) {
    if (keepsMotion[row]) rows[row].motion.rotation = homographies[row];
  }
  return NADREL_OK;
}

}  // namespace

nad_Result findRowMotions(nad_RvSensorManager& manager, int32_t frame, RowQueries rows) {
  if (frame < 0 || frame >= nad_RvSensorManager::kFrameHistory) return NADREL_ERROR_PARAM;
  if (!manager.frames.slots) return NADREL_ERROR_STATE;
  NAD_TRY(cacheFrame(manager, frame));

  std::array<RowRotation, kRowsAtOnce> storage;
  const std::span rotations(storage.data(), rows.size());
  // The rows lie within the readout around the cached exposure centre, and those asked together mostly close to each
  // other.
  const FrameTimes times(manager, frame);
  static_assert(kIntegrationsAtOnce >= kRowsAtOnce);
  std::array<IntegrationWithinSlot, kRowsAtOnce> withinSlots;
  std::array<size_t, kRowsAtOnce> rowsWithinSlots;
  size_t withinSlotCount = 0;
  for (size_t row = 0; row < rows.size(); ++row) {
    const int32_t nearSlot = row > 0 ? rotations[row - 1].slot : manager.cache.centerSlot;
    if (rotations[row].locate(manager, times, rows[row].rowOffset, nearSlot, withinSlots[withinSlotCount])) {
      rowsWithinSlots[withinSlotCount++] = row;
    }
  }
  std::array<UnfinishedIntegral, kRowsAtOnce> integrals;
  beginIntegrationsWithinSlots(manager, {withinSlots.data(), withinSlotCount}, integrals);
  for (size_t within = 0; within < withinSlotCount; ++within)
    rotations[rowsWithinSlots[within]].rest = integrals[within];
  for (RowRotation& rotation : rotations) rotation.reportSamples(manager);
  joinRotations(rotations);
  return describeRows(manager, frame, rotations, rows);
}

nad_Result nad_RvSensorManager_calcMotionFromCenter(nad_RvSensorManager* manager, int64_t rowOffset, int32_t frame,
                                                    nad_Mvec8Real* rotation, nad_Mvec8Real* ois, double* shiftX,
                                                    double* shiftY) {
  RowQuery row = {rowOffset, {}};
  NAD_TRY(findRowMotions(*manager, frame, {&row, 1}));
  return row.motion.writeTo(rotation, ois, shiftX, shiftY);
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
