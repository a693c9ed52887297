// Where sensor samples wait, in the camera's axes, for the next frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "engine/core/core.h"
#include "engine/sensor/lost_samples.h"

namespace nadrel {

/// How a sensor's components become the camera's x, y and z: reordered, then multiplied by a sign.
struct SensorAxes {
  uint32_t order;  ///< The order bits of the configuration.
  std::array<uint8_t, 3> source;
  Vector3 sign;

  /// From a nadrel_MovieStabilizer_ImuSensorAxes or nadrel_MovieStabilizer_HallSensorAxesOrder configuration. An
  /// unknown order leaves the components where they are.
  static SensorAxes ofImu(uint32_t config);
  static SensorAxes ofHall(uint32_t config);

  /// The configuration again.
  uint32_t imuConfig() const;
  uint32_t hallConfig() const;

  Vector3 toCamera(const Vector3& given) const {
    const std::array components = {given.x, given.y, given.z};
    return {components[source[0]] * sign.x, components[source[1]] * sign.y, components[source[2]] * sign.z};
  }
};

inline constexpr uint32_t kAxesOrderMask = 0xF0;

/// The newest samples of one sensor.
class SampleQueue {
 public:
  void push(const Vector3& value, int64_t time) {
    Sample& slot = samples_[count_++ % kCapacity];
    if (count_ > kCapacity) lost_.add(slot.time);
    slot = {value, time};
  }
  /// Counts a sample that could not be used.
  void refuse(int64_t time) { lost_.add(time); }

  bool empty() const { return count_ == 0; }
  /// Whether samples were refused, or pushed out by newer ones, since the last drain.
  bool hasLostSamples() const { return !lost_.empty(); }
  /// When they were taken, as the caller gave the times.
  const LostSamples& lostSamples() const { return lost_; }

  /// Empties the queue into take(value, time), oldest first, and returns its first failure.
  template <typename Take>
  NAD_NODISCARD nad_Result drain(Take take) {
    const uint64_t end = std::exchange(count_, 0);
    lost_.clear();
    for (uint64_t index = end - std::min(end, kCapacity); index < end; ++index) {
      const Sample& sample = samples_[index % kCapacity];
      NAD_TRY(take(sample.value, sample.time));
    }
    return NADREL_OK;
  }

 private:
  static constexpr uint64_t kCapacity = 128;

  struct Sample {
    Vector3 value;
    int64_t time;
  };

  std::array<Sample, kCapacity> samples_;
  uint64_t count_;    ///< Pushed since the last drain, dropped ones included.
  LostSamples lost_;  ///< Since the last drain.
};

struct nadrel_MovieStabilizer_SensorBank {
  SampleQueue gyroscope;
  SampleQueue accelerometer;
  std::array<SampleQueue, kMaxLensSlots> hall;
};

}  // namespace nadrel
