// Where sensor samples wait, in the camera's axes, for the next frame.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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

/// The samples of one sensor that arrive between two frames. When more come than it holds, neighbours in step that
/// stand for as many samples each are merged, two into one at the middle of their span with the mean of their values,
/// which integrates to nearly the same rotation over that span: a fast sensor comes out uniformly thinned, down to the
/// rate of a 500 Hz one. Beyond that, and for samples out of step, which cannot be merged, the oldest are pushed out,
/// and those count as lost.
class SampleQueue {
 public:
  void push(const Vector3& value, int64_t time) {
    if (size_ == kCapacity) makeRoom();
    at(size_++) = {value, time, 1};
  }
  /// Counts a sample that could not be used.
  void refuse(int64_t time) { lost_.add(time); }

  bool empty() const { return size_ == 0; }
  /// Whether samples were refused, or pushed out by newer ones, since the last drain.
  bool hasLostSamples() const { return !lost_.empty(); }
  /// When they were taken, as the caller gave the times.
  const LostSamples& lostSamples() const { return lost_; }

  /// Empties the queue into take(value, time), oldest first, and returns its first failure.
  template <typename Take>
  NAD_NODISCARD nad_Result drain(Take take) {
    const int32_t size = std::exchange(size_, 0);
    lost_.clear();
    for (int32_t index = 0; index < size; ++index) {
      const Sample& sample = at(index);
      NAD_TRY(take(sample.value, sample.time));
    }
    start_ = 0;
    return NADREL_OK;
  }

 private:
  static constexpr int32_t kCapacity = 128;
  static_assert(std::has_single_bit(uint32_t{kCapacity}));
  /// Nanoseconds between merged samples at most. Thinner, a hand's tremor would fall between them, costing a fraction
  /// of a pixel in each frame without any sign of it.
  static constexpr int64_t kWidestMergedStep = 2'000'000;

  struct Sample {
    Vector3 value;
    int64_t time;
    int32_t weight;  ///< How many samples that arrived it stands for.
  };

  Sample& at(int32_t index) { return samples_[(start_ + index) & (kCapacity - 1)]; }

  /// Merges the lightest neighbours in step, or failing that any of equal weight, else pushes the oldest out.
  void makeRoom();
  /// Merges each pair of neighbours in step of equal weight, only of `weight` unless it is 0, oldest first, and says
  /// whether any were.
  bool mergeNeighbours(int32_t weight);

  std::array<Sample, kCapacity> samples_;
  int32_t start_;     ///< Of the oldest sample.
  int32_t size_;      ///< Samples held.
  LostSamples lost_;  ///< Since the last drain.
};

struct nadrel_MovieStabilizer_SensorBank {
  SampleQueue gyroscope;
  SampleQueue accelerometer;
  std::array<SampleQueue, kMaxLensSlots> hall;
};

}  // namespace nadrel
