#include "engine/sensor/sensor_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/sensor/gyro_integration.h"
#include "engine/sensor/sensor_failures.h"
#include "runtime/field_setter.h"
#include "runtime/math/arm_integer.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr uint32_t kRingBytes = 576'512;
constexpr double kDefaultFrameRate = 30;

constexpr Vector3 kUprightGravity = {0, -9.8, 0};
/// A weaker acceleration, in metres per second squared, is too far from gravity to start its estimate with.
constexpr double kLeastInitialGravity = 9;
/// The accelerometer's share in each frame's estimate. The rest is the last estimate, turned by the gyroscope.
constexpr double kAccelerometerWeight = 1.0 / 128;

/// By sensor position.
constexpr std::array<Matrix3, 4> kMirrorsAtRest = {{{1, 0, 0, 0, 0, -1, 0, -1, 0},
                                                    {1, 0, 0, 0, 0, 1, 0, 1, 0},
                                                    {0, 0, 1, 0, 1, 0, 1, 0, 0},
                                                    {0, 0, -1, 0, 1, 0, -1, 0, 0}}};

NAD_NODISCARD nad_Result initGyroscope(GyroscopeRecord& gyroscope, nad_Heap2* heap) {
  gyroscope = {.ring = gyroscope.ring, .timestampOffset = gyroscope.timestampOffset};
  return gyroscope.ring.init(heap);
}

NAD_NODISCARD nad_Result initAccelerometer(AccelerometerRecord& accelerometer, nad_Heap2* heap) {
  accelerometer = {.ring = accelerometer.ring,
                   .timestampOffset = accelerometer.timestampOffset,
                   .gravity = kUprightGravity,
                   .gravityUninitialized = 1};
  return accelerometer.ring.init(heap);
}

NAD_NODISCARD nad_Result initHallSensor(HallSensorRecord& hall, nad_Heap2* heap) {
  hall.hasData = hall.valueFound = 0;
  hall.sampleCount = 0;
  hall.positionMatrix =
      hall.sensorPosition < kMirrorsAtRest.size() ? toMvec(kMirrorsAtRest[hall.sensorPosition]) : kIdentityMvec;
  return hall.ring.init(heap);
}

void releaseRings(nad_RvSensorManager& manager) {
  manager.gyroscope.ring.recycle(manager.heap);
  manager.frames.recycle(manager.heap);
  manager.accelerometer.ring.recycle(manager.heap);
  for (HallSensorRecord& hall : manager.hallSensors) hall.ring.recycle(manager.heap);
}

void reportSampleOutOfOrder(nad_RvSensorManager& manager) {
  reportFailure(manager, kSensorFailureTiming);
  manager.sampleFailures |= kSensorFailureTiming;
}

/// Whether a sample at `time` would be later than all that the record has counted. Reports it otherwise.
template <typename Record>
bool checkOrder(nad_RvSensorManager& manager, const Record& record, int64_t time) {
  const bool isInOrder = record.sampleCount == 0 || time > record.ring.newest().time;
  if (!isInOrder) reportSampleOutOfOrder(manager);
  return isInOrder;
}

/// Held samples that continue among themselves before the newest kept one, as many as show the kept ones stamped after
/// them to be from the future. Three good samples that come late in a row give the held side two, and are taken in
/// their place once the next one comes.
constexpr int32_t kVotesForHeld = 3;
/// Samples after the newest kept one that show the held ones to be late or stale.
constexpr int32_t kVotesForKept = 2;

/// Opens the question over `sample`, which is stamped before the newest kept one.
void holdApart(GyroscopeRecord& gyroscope, const nad_RvSensorManager_Sample& sample) {
  const SampleRing& ring = gyroscope.ring;
  SampleContest& contest = gyroscope.contest;
  contest.contested = ring.countLaterThan(sample.time);
  const nad_RvSensorManager_Sample& before = ring.at(ring.newestSlot() - contest.contested);
  contest.lastUndisputed =
      contest.contested < SampleRing::kCapacity && !before.isEmpty() ? before.time : kNoUndisputedSample;
  contest.firstContested = ring.at(ring.newestSlot() - contest.contested + 1).time;
  contest.heldVotes = contest.keptVotes = 0;
  contest.held.clear();
  contest.held.insert(sample);
}

/// Whether the held samples can take their place below the contested ones: those must be few, and read by no frame
/// yet, whose record points at its newest slot.
bool canTakeHeldInPlace(const nad_RvSensorManager& manager) {
  const GyroscopeRecord& gyroscope = manager.gyroscope;
  const SampleContest& contest = gyroscope.contest;
  if (contest.held.size() < 2 || contest.held.last().time >= contest.firstContested) return false;
  if (contest.contested > HeldSamples::kCapacity) return false;
  const int32_t sinceFrame = SampleRing::wrap(gyroscope.ring.newestSlot() - manager.frames[0].newestGyroscopeSlot);
  return manager.frameCount == 0 || sinceFrame >= contest.contested;
}

void takeHeldInPlace(GyroscopeRecord& gyroscope) {
  SampleContest& contest = gyroscope.contest;
  gyroscope.ring.insertBeforeNewest(contest.contested, contest.held);
  contest.held.clear();
}

/// The contested samples were from the future.
void keepHeld(GyroscopeRecord& gyroscope) {
  SampleContest& contest = gyroscope.contest;
  for (int32_t dropped = 0; dropped < contest.contested; ++dropped) gyroscope.ring.dropNewest();
  for (int32_t index = 0; index < contest.held.size(); ++index) gyroscope.ring.push(contest.held[index]);
  contest.held.clear();
}

/// The held samples were late or stale. Those that were good leave a gap that no later sample fills.
void dropHeld(nad_RvSensorManager& manager) {
  HeldSamples& held = manager.gyroscope.contest.held;
  for (int32_t index = 0; index < held.size(); ++index) manager.lostSamples.add(held[index].time);
  held.clear();
}

void keepGyroscopeSample(nad_RvSensorManager& manager, const nad_RvSensorManager_Sample& sample) {
  GyroscopeRecord& gyroscope = manager.gyroscope;
  SampleRing& ring = gyroscope.ring;
  SampleContest& contest = gyroscope.contest;
  if (ring.newest().isEmpty() || sample.time >= ring.newest().time) {
    ring.push(sample);
    if (!contest.isOpen()) return;
    ++contest.contested;
    ++contest.keptVotes;
    if (canTakeHeldInPlace(manager)) {
      takeHeldInPlace(gyroscope);
    } else if (contest.keptVotes >= kVotesForKept) {
      dropHeld(manager);
    }
    return;
  }
  if (!contest.isOpen()) {
    holdApart(gyroscope, sample);
    return;
  }
  if (sample.time <= contest.lastUndisputed || contest.held.full()) {
    manager.lostSamples.add(sample.time);
    return;
  }
  if (sample.time > contest.held.last().time) ++contest.heldVotes;
  contest.held.insert(sample);
  if (contest.heldVotes >= kVotesForHeld) keepHeld(gyroscope);
}

/// Before a frame is processed: held samples that can take their place do, since no later sample will come in time for
/// it; otherwise a frame whose motion reaches past the last undisputed sample may rest on samples from the future.
void settleBeforeFrame(nad_RvSensorManager& manager, int64_t spanEnd) {
  const SampleContest& contest = manager.gyroscope.contest;
  if (!contest.isOpen()) return;
  if (canTakeHeldInPlace(manager)) {
    takeHeldInPlace(manager.gyroscope);
  } else if (spanEnd > contest.lastUndisputed) {
    reportFailure(manager, kSensorFailureTiming);
  }
}

/// Frames in a row whose stamps agree with each other and not with the centre kept before them, after which the stamps
/// are believed again: it was that centre's stamp that was wrong.
constexpr int32_t kFramesToReanchor = 3;

/// The time span that a frame's motion covers.
struct FrameSpan {
  int64_t begin;   ///< The previous frame's exposure centre.
  int64_t center;  ///< The middle of the middle row's exposure.
  int64_t end;     ///< The end of the last row's exposure.
};

/// Keeps the centres rising over a stamp out of order, and follows the stamps again once several agree without it.
FrameSpan nextExposureCenter(nad_RvSensorManager& manager, int64_t timestamp) {
  const int64_t start = wrappingAdd(timestamp, manager.imageTimestampOffset);
  const int64_t exposure = exposureWithinFrame(manager.exposureTime, manager.frameRate);
  const int64_t halfExposure = wrappingAdd(exposure, manager.rollingShutterSkew) / 2;
  const int64_t stamped = wrappingAdd(start, halfExposure);
  const int64_t previous = manager.frames[0].exposureCenter;
  const int64_t previousStamped = std::exchange(manager.stampedCenter, stamped);
  const auto spanOf = [&](int64_t begin, int64_t center) {
    return FrameSpan{begin, center, wrappingAdd(center, std::max<int64_t>(halfExposure, 0))};
  };
  if (manager.frameCount == 0 || stamped > previous) {
    manager.refusedStamps = 0;
    return spanOf(previous, stamped);
  }

  reportFailure(manager, kSensorFailureTiming);
  const bool agreesWithLast = manager.refusedStamps > 0 && stamped > previousStamped;
  manager.refusedStamps = agreesWithLast ? manager.refusedStamps + 1 : 1;
  if (manager.refusedStamps < kFramesToReanchor) return spanOf(previous, wrappingAdd(previous, 1));
  manager.refusedStamps = 0;
  return spanOf(previousStamped, stamped);
}

/// Whether the gyroscope's samples up to `time` have all been overwritten by later ones.
bool wereOverwritten(const GyroscopeRecord& gyroscope, int64_t time) {
  const SampleRing& ring = gyroscope.ring;
  if (gyroscope.sampleCount < SampleRing::kCapacity) return false;
  const nad_RvSensorManager_Sample& before = ring.at(ring.firstSlotAfter(time, ring.newestSlot()) - 1);
  return before.isEmpty() || before.time > time;
}

/// Whether the frame needed a sample that was lost on its way or overwritten since: a host whose samples run too far
/// ahead loses them either way. The samples lost before its centre no later frame needs.
void checkLostSamples(nad_RvSensorManager& manager, const FrameSpan& span) {
  const bool hasLost = manager.lostSamples.overlaps(span.begin, span.end) ||
                       (manager.frameCount > 0 && wereOverwritten(manager.gyroscope, span.begin));
  if (hasLost) reportFailure(manager, kSensorFailureTiming);
  manager.lostSamples.forgetBefore(span.center);
}

Vector3 rotated(const Vector3& v, const nad_Quaternion& rotation) {
  const nad_Quaternion result = rotation * nad_Quaternion{v.x, v.y, v.z, 0} * conjugate(rotation);
  return {result.x, result.y, result.z};
}

NAD_NODISCARD nad_Result trackGravity(nad_RvSensorManager& manager, int64_t time) {
  AccelerometerRecord& accelerometer = manager.accelerometer;
  Vector3 measured{};
  NAD_TRY(nad_RvSensorManager_interpolateSample(&manager, &accelerometer.ring, time, &measured.x, &measured.y,
                                                &measured.z));

  // In a drop-out the frame's rotation only extrapolates the last two samples, and spins faster with every frame.
  const Vector3 predicted =
      manager.gyroscope.hasFrameData ? rotated(accelerometer.gravity, manager.frameRotation) : accelerometer.gravity;
  const double strengthSquared = dot(measured, measured);
  if (!std::isfinite(strengthSquared)) {
    // The filter would never forget a NaN, so the gyroscope alone carries the estimate over this frame.
    accelerometer.gravity = predicted;
  } else if (accelerometer.gravityUninitialized && strengthSquared > kLeastInitialGravity * kLeastInitialGravity) {
    accelerometer.gravity = measured;
    accelerometer.gravityUninitialized = 0;
  } else {
    accelerometer.gravity = predicted + (measured - predicted) * kAccelerometerWeight;
  }
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvSensorManager_getBufferSize() { return kRingBytes + nad_Lock_getBufferSize(kLockSpin); }

nad_Result nad_construct_RvSensorManager(nad_RvSensorManager* manager, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(manager, heap));
  manager->frameRate = kDefaultFrameRate;
  manager->hallCount = 1;
  manager->cache.frame = IntegrationCache::kNoFrame;
  return nad_construct_Lock(&manager->cacheLock, heap);
}

nad_Result nad_destruct_RvSensorManager(nad_RvSensorManager* manager) {
  NAD_TRY(nad_destruct_Lock(&manager->cacheLock));
  releaseRings(*manager);
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_init(nad_RvSensorManager* manager, uint32_t width, uint32_t height) {
  manager->width = width;
  manager->height = height;
  NAD_TRY(nad_Lock_init(&manager->cacheLock, kLockSpin));

  ScopeGuard undo([&] { releaseRings(*manager); });
  NAD_TRY(initGyroscope(manager->gyroscope, manager->heap));
  NAD_TRY(manager->frames.init(manager->heap, nad_RvSensorManager::kFrameHistory));
  NAD_TRY(initAccelerometer(manager->accelerometer, manager->heap));
  for (int32_t id = 0; id < manager->hallCount; ++id) NAD_TRY(initHallSensor(manager->hallSensors[id], manager->heap));
  undo.dismiss();

  manager->initialOrientation = kIdentityMvec;
  manager->rowTimeWeight = 0;
  manager->cache.frame = IntegrationCache::kNoFrame;
  manager->frameCount = 0;
  manager->stampedCenter = 0;
  manager->refusedStamps = 0;
  clearFailures(*manager);
  manager->sampleFailures = 0;
  manager->lostSamples.clear();
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_calcFocalLength(double* focalLength, double viewAngle, double width) {
  *focalLength = width / nad_RawDouble_tan(degreesToRadians(viewAngle) * 0.5) * 0.5;
  return NADREL_OK;
}

NAD_FIELD_SETTER(nad_RvSensorManager, setPel, nad_Pel*, pool)
NAD_FIELD_SETTER(nad_RvSensorManager, setFocalLength, double, focalLength)
NAD_FIELD_SETTER(nad_RvSensorManager, setRollingShutterSkew, int64_t, rollingShutterSkew)
NAD_FIELD_SETTER(nad_RvSensorManager, setExposureTime, int64_t, exposureTime)
NAD_FIELD_SETTER(nad_RvSensorManager, setFrameRate, double, frameRate)
NAD_FIELD_SETTER(nad_RvSensorManager, setImageTimestampOffset, int64_t, imageTimestampOffset)
NAD_FIELD_SETTER(nad_RvSensorManager, setGyroscopeTimestampOffset, int64_t, gyroscope.timestampOffset)
NAD_FIELD_SETTER(nad_RvSensorManager, setAccelerometerTimestampOffset, int64_t, accelerometer.timestampOffset)
NAD_FIELD_SETTER(nad_RvSensorManager, setHallSensorTimestampOffset, int64_t, currentHall().timestampOffset)
NAD_FIELD_SETTER(nad_RvSensorManager, setOisMode, uint32_t, currentHall().oisMode)
NAD_FIELD_SETTER(nad_RvSensorManager, setSensorPosition, uint32_t, currentHall().sensorPosition)

nad_Result nad_RvSensorManager_setHallSensorId(nad_RvSensorManager* manager, int32_t id) {
  if (id < 0 || id >= kMaxHallSensors) return NADREL_ERROR_PARAM;
  // Records beyond the count are still as construction zeroed them: no offset, and kOisLensShift.
  manager->hallId = id;
  manager->hallCount = std::max(manager->hallCount, id + 1);
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_addGyroscopeData(nad_RvSensorManager* manager, double x, double y, double z,
                                                int64_t time) {
  GyroscopeRecord& gyroscope = manager->gyroscope;
  if (!gyroscope.ring.isAllocated()) return NADREL_ERROR_STATE;

  time = wrappingAdd(time, gyroscope.timestampOffset);
  checkOrder(*manager, gyroscope, time);
  keepGyroscopeSample(*manager, {{x, y, z}, time});
  ++gyroscope.sampleCount;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_addAccelerometerData(nad_RvSensorManager* manager, double x, double y, double z,
                                                    int64_t time) {
  AccelerometerRecord& accelerometer = manager->accelerometer;
  if (!accelerometer.ring.isAllocated()) return NADREL_ERROR_STATE;

  time = wrappingAdd(time, accelerometer.timestampOffset);
  checkOrder(*manager, accelerometer, time);
  accelerometer.ring.push({{x, y, z}, time});
  accelerometer.hasData = 1;
  ++accelerometer.sampleCount;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_addHallSensorData(nad_RvSensorManager* manager, double x, double y, int64_t time) {
  return nad_RvSensorManager_addHallSensorData3(manager, x, y, 0, time);
}

nad_Result nad_RvSensorManager_addHallSensorData3(nad_RvSensorManager* manager, double x, double y, double z,
                                                  int64_t time) {
  HallSensorRecord& hall = manager->currentHall();
  if (!hall.ring.isAllocated()) return NADREL_ERROR_STATE;

  time = wrappingAdd(time, hall.timestampOffset);
  if (checkOrder(*manager, hall, time)) {
    hall.hasData = 1;
    ++hall.sampleCount;
  }
  hall.ring.push({{x, y, z}, time});
  return NADREL_OK;
}

void reportLostSamples(nad_RvSensorManager& manager, SampleSource source, const LostSamples& lost) {
  const int64_t offsets[] = {manager.gyroscope.timestampOffset, manager.accelerometer.timestampOffset,
                             manager.currentHall().timestampOffset};
  reportSampleOutOfOrder(manager);
  manager.lostSamples.add(lost.shiftedBy(offsets[static_cast<int>(source)]));
}

nad_Result nad_RvSensorManager_interpolateSample(nad_RvSensorManager* manager, const SampleRing* ring, int64_t time,
                                                 double* x, double* y, double* z) {
  const std::optional<Vector3> found = ring->valueAt(time);
  const bool isAccelerometer = ring == &manager->accelerometer.ring;
  setSharedFlag(isAccelerometer ? manager->accelerometer.valueFound : manager->currentHall().valueFound,
                found.has_value());
  if (!found) reportFailure(*manager, kSensorFailureTiming);

  const Vector3 value = found.value_or(Vector3{});
  *x = value.x;
  *y = value.y;
  if (z) *z = value.z;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_process(nad_RvSensorManager* manager, int64_t timestamp) {
  if (!manager->frames.slots) return NADREL_ERROR_STATE;
  clearFailures(*manager);
  manager->sampleFailures = 0;

  const FrameSpan span = nextExposureCenter(*manager, timestamp);
  const int64_t previousCenter = span.begin;
  const int64_t center = span.center;
  settleBeforeFrame(*manager, span.end);
  checkLostSamples(*manager, span);
  const int32_t newestSlot = manager->gyroscope.ring.newestSlot();
  manager->frames.push({center, newestSlot, manager->lensSwitch});

  const GyroscopeIntegral sinceLastFrame = integrateBetween(*manager, newestSlot, previousCenter, center);
  manager->frameRotation = sinceLastFrame.rotation;
  manager->gyroscope.hasFrameData = sinceLastFrame.hasSamples;

  if (manager->frameCount > 0) {
    manager->frameInterval = wrappingSub(center, previousCenter);
  } else if (const std::optional<nad_Quaternion> fromRest = rotationFromRestingPose(*manager, center)) {
    manager->initialOrientation = homographyOf(*fromRest, manager->focalLength);
  }
  if (manager->accelerometer.hasData) NAD_TRY(trackGravity(*manager, center));

  manager->cache.frame = IntegrationCache::kNoFrame;
  ++manager->frameCount;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_getRotation(const nad_RvSensorManager* manager, nad_Mvec8Real* rotation) {
  *rotation =
      manager->gyroscope.hasFrameData ? homographyOf(manager->frameRotation, manager->focalLength) : kIdentityMvec;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_convertFromRotationToMvec8Real(const nad_RvSensorManager* manager, nad_Mvec8Real* result,
                                                              const nad_Mvec8Real* centered) {
  if (!result || !centered) return NADREL_ERROR_PARAM;
  *result = withOrigin(*centered, -imageCenter(manager->width, manager->height));
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_getReferenceVector(const nad_RvSensorManager* manager, double vector[3]) {
  const Vector3& gravity = manager->accelerometer.gravity;
  std::ranges::copy(std::array{-gravity.x, -gravity.y, -gravity.z}, vector);
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_getFailureCode(const nad_RvSensorManager* manager, uint32_t* bits) {
  *bits = manager->failureBits;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_isGyroscopeDataAvailable(const nad_RvSensorManager* manager, uint32_t* available) {
  *available = manager->gyroscope.hasFrameData;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_isAccelerometerDataAvailable(const nad_RvSensorManager* manager, uint32_t* available) {
  *available = manager->accelerometer.valueFound && !manager->accelerometer.gravityUninitialized;
  return NADREL_OK;
}

nad_Result nad_RvSensorManager_isHallSensorDataAvailable(const nad_RvSensorManager* manager, uint32_t* available) {
  *available = manager->currentHall().valueFound;
  return NADREL_OK;
}

}  // namespace nadrel
