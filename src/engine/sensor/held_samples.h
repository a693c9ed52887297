// Gyroscope samples that contradict the newest kept ones, set apart until the samples after them show which side is
// out of step.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "engine/sensor/sample_ring.h"

namespace nadrel {

/// Samples in rising order of time, however they arrive: a sample before all the others or after them takes one step,
/// so that a block handed newest first costs no more than one handed oldest first. A plain structure: zeroed it is
/// empty.
class HeldSamples {
 public:
  static constexpr int32_t kCapacity = 512;

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kCapacity; }
  int32_t size() const { return count_; }
  /// The `index`-th by time, from 0.
  const nad_RvSensorManager_Sample& operator[](int32_t index) const { return samples_[wrap(start_ + index)]; }
  const nad_RvSensorManager_Sample& first() const { return (*this)[0]; }
  const nad_RvSensorManager_Sample& last() const { return (*this)[count_ - 1]; }

  /// After those of the same time. Not when full.
  void insert(const nad_RvSensorManager_Sample& sample) {
    if (empty() || sample.time >= last().time) {
      samples_[wrap(start_ + count_)] = sample;
    } else if (sample.time < first().time) {
      start_ = wrap(start_ - 1);
      samples_[start_] = sample;
    } else {
      int32_t index = count_;
      for (; (*this)[index - 1].time > sample.time; --index) samples_[wrap(start_ + index)] = (*this)[index - 1];
      samples_[wrap(start_ + index)] = sample;
    }
    ++count_;
  }

  void clear() { start_ = count_ = 0; }

 private:
  static constexpr int32_t wrap(int32_t index) { return index & (kCapacity - 1); }

  std::array<nad_RvSensorManager_Sample, kCapacity> samples_;
  int32_t start_;
  int32_t count_;
};

/// Which of two accounts of the same stretch of time goes on: the samples held apart, or the kept ones stamped after
/// the first of them, the contested ones. Each later sample speaks for the side it continues.
struct SampleContest {
  HeldSamples held;
  int64_t lastUndisputed;  ///< The time of the kept sample before the held ones; the lowest time when there is none.
  int64_t firstContested;  ///< The time of the first kept sample after the first held one.
  int32_t contested;       ///< Kept samples from that one on.
  int32_t heldVotes;       ///< Samples after the newest held one and before the newest kept one.
  int32_t keptVotes;       ///< Samples after the newest kept one.

  bool isOpen() const { return !held.empty(); }
};

inline constexpr int64_t kNoUndisputedSample = std::numeric_limits<int64_t>::min();

}  // namespace nadrel
