// Sensor samples on their way from any thread, through the banks, into the core.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/api/call_checks.h"
#include "engine/api/frame_step.h"
#include "engine/core/core_settings.h"

namespace nadrel {
namespace {

using Bank = nadrel_MovieStabilizer_SensorBank;

/// Radians per second. Nothing that a hand does is faster, so more is a glitch.
constexpr double kMaxRate = 10.0;
/// Radians per second: 4,000 degrees a second, the widest full scale of a phone's gyroscope. A reading beyond it is not
/// a fast turn but garbage, and goes as a NaN does.
constexpr double kWidestGyroscopeRange = 4000 * std::numbers::pi / 180;

/// The rate as it is kept, or nothing for one that no gyroscope can have measured.
std::optional<Vector3> limitRate(const Vector3& rate) {
  const auto isMeasurable = [](double component) { return std::abs(component) <= kWidestGyroscopeRange; };
  if (!isMeasurable(rate.x) || !isMeasurable(rate.y) || !isMeasurable(rate.z)) return std::nullopt;
  const auto limit = [](double component) { return std::clamp(component, -kMaxRate, kMaxRate); };
  return Vector3{limit(rate.x), limit(rate.y), limit(rate.z)};
}

/// A single NaN or infinity would stay in the estimate of gravity, or in the smoother's path, for good.
std::optional<Vector3> finite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? std::optional(v) : std::nullopt;
}

/// Queues a sample, or counts it as lost when there is none.
void pushKnown(SampleQueue& queue, const std::optional<Vector3>& value, int64_t time) {
  if (value) {
    queue.push(*value, time);
  } else {
    queue.refuse(time);
  }
}

/// Whether an optical stabiliser can have reported `value`, in the core's units for `oisMode`: none moves the picture
/// by its own size, nor turns it by half a turn. A reading beyond is garbage, as a NaN is, which would throw the grid
/// out of any picture.
bool isWithinStabilizerRange(const Vector3& value, uint32_t oisMode, double pictureSize) {
  const auto within = [](double component, double limit) { return std::abs(component) <= limit; };
  constexpr double kHalfTurn = std::numbers::pi;
  switch (oisMode) {
    case NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT:
      return within(value.x, pictureSize) && within(value.y, pictureSize);
    case NADREL_MOVIE_STABILIZER_OIS_ROTATION:
    case NADREL_MOVIE_STABILIZER_OIS_PRISM_TILT:
      return within(value.x, kHalfTurn) && within(value.y, kHalfTurn);
    case NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL:
      return within(value.x, pictureSize) && within(value.y, pictureSize) && within(value.z, kHalfTurn);
    default:
      return std::isfinite(value.x) && std::isfinite(value.y);
  }
}

/// Only the shift and roll mode reads a hall sensor's z, so elsewhere whatever it holds is of no account.
Vector3 usedHallAxes(const Vector3& value, uint32_t oisMode) {
  return oisMode == NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL ? value : Vector3{value.x, value.y, 0};
}

/// Runs store(bank) on the bank that is being filled.
template <typename Store>
NAD_NODISCARD nad_Result withWriteBank(SensorBanks& sensors, Store store) {
  const LockGuard guard(sensors.lock);
  NAD_TRY(guard.result());
  store(sensors.banks[sensors.writeBank]);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result addHallSample(EngineState& state, int32_t slot, int32_t loggedCamera, const Vector3& given,
                                       int64_t time) {
  const CallStamp stamp = CallStamp::now(state.frameIndex);
  const nadrel_MovieStabilizer_PerCamera& camera = state.cameras[slot];
  const Vector3 value = usedHallAxes(camera.hallAxes.toCamera(given), camera.oisMode);
  NAD_TRY(withWriteBank(state.sensors, [&](Bank& bank) { pushKnown(bank.hall[slot], finite(value), time); }));
  logHallSample(state.inputLog, stamp, given, time, loggedCamera);
  return NADREL_OK;
}

/// Tells the sensor manager, if the detector has one, of the samples that were lost on their way, while the sensor
/// whose clock their times are on is selected.
class LossReport {
 public:
  explicit LossReport(nad_RvMotionDetector& detector)
      : sensors_(detector.usesGyroscope() ? &detector.gyroscope.sensors : nullptr) {}

  void operator()(SampleSource source, const LostSamples& lost) const {
    if (sensors_ && !lost.empty()) reportLostSamples(*sensors_, source, lost);
  }

 private:
  nad_RvSensorManager* sensors_;
};

/// Hands a lens slot's samples to the core in its units, and counts those that no stabiliser can have reported as lost.
NAD_NODISCARD nad_Result deliverHallSamples(EngineState& state, int32_t slot, SampleQueue& samples,
                                            const LossReport& report) {
  if (samples.empty() && !samples.hasLostSamples()) return NADREL_OK;
  const nadrel_MovieStabilizer_PerCamera& camera = state.cameras[slot];
  const Vector3 coefficients = camera.hallCoefficients;
  const Vector3 factors = camera.hallConversionFactors;
  const Vector3 scale = {coefficients.x * factors.x, coefficients.y * factors.y, coefficients.z * factors.z};
  const FrameSize& input = state.setup.input;
  const double pictureSize = std::max(input.width, input.height);
  NAD_TRY(nad_MovieStab6_setCameraId(&state.core, slot));
  LostSamples lost = samples.lostSamples();
  NAD_TRY(samples.drain([&](const Vector3& value, int64_t time) {
    const Vector3 scaled = {value.x * scale.x, value.y * scale.y, value.z * scale.z};
    if (!isWithinStabilizerRange(scaled, camera.oisMode, pictureSize)) {
      lost.add(time);
      return NADREL_OK;
    }
    return nad_MovieStab6_addHallSensorData3(&state.core, scaled.x, scaled.y, scaled.z, time);
  }));
  report(SampleSource::kSelectedHall, lost);
  return NADREL_OK;
}

}  // namespace

nad_Result deliverSensorSamples(EngineState& state) {
  Bank* filled = nullptr;
  NAD_TRY(withWriteBank(state.sensors, [&](Bank& bank) {
    filled = &bank;
    state.sensors.writeBank ^= 1;
  }));
  const LossReport report(state.core.detector);
  for (int32_t slot = 0; slot < state.cameras.count(); ++slot) {
    NAD_TRY(deliverHallSamples(state, slot, filled->hall[slot], report));
  }
  NAD_TRY(nad_MovieStab6_setCameraId(&state.core, state.cameras.currentSlot()));
  report(SampleSource::kGyroscope, filled->gyroscope.lostSamples());
  NAD_TRY(filled->gyroscope.drain([&](const Vector3& rate, int64_t time) {
    return nad_MovieStab6_addGyroscopeData(&state.core, rate.x, rate.y, rate.z, time);
  }));
  report(SampleSource::kAccelerometer, filled->accelerometer.lostSamples());
  return filled->accelerometer.drain([&](const Vector3& force, int64_t time) {
    return nad_MovieStab6_addAccelerometerData(&state.core, force.x, force.y, force.z, time);
  });
}

}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_addGyroData(nadrel_MovieStabilizer* stabilizer, double x, double y, double z,
                                              int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  EngineState& state = *stabilizer->state;
  const CallStamp stamp = CallStamp::now(state.frameIndex);
  const Vector3 rate = state.settings.imuAxes.toCamera({x, y, z});
  NAD_TRY(withWriteBank(state.sensors, [&](Bank& bank) { pushKnown(bank.gyroscope, limitRate(rate), time); }));
  logImuSample(state.inputLog, stamp, "G", {x, y, z}, time);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_addAccelerometerData(nadrel_MovieStabilizer* stabilizer, double x, double y, double z,
                                                       int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  EngineState& state = *stabilizer->state;
  const CallStamp stamp = CallStamp::now(state.frameIndex);
  const Vector3 force = state.settings.imuAxes.toCamera({x, y, z});
  NAD_TRY(withWriteBank(state.sensors, [&](Bank& bank) { pushKnown(bank.accelerometer, finite(force), time); }));
  logImuSample(state.inputLog, stamp, "A", {x, y, z}, time);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_addHallData(nadrel_MovieStabilizer* stabilizer, double x, double y, double z,
                                              int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  const int32_t slot = stabilizer->state->cameras.currentSlot();
  return addHallSample(*stabilizer->state, slot, slot, {x, y, z}, time);
}

nad_Result nadrel_MovieStabilizer_addHallDataEx(nadrel_MovieStabilizer* stabilizer, int32_t cameraId, double x,
                                                double y, double z, int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  const std::optional<int32_t> slot = stabilizer->state->cameras.slotOf(cameraId);
  if (!slot) {
    NAD_ENGINE_ERROR("the camera (id = %d) is not initialized", cameraId);
    return NADREL_ERROR_PARAM;
  }
  return addHallSample(*stabilizer->state, *slot, cameraId, {x, y, z}, time);
}
