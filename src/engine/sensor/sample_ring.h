#pragma once

#include <algorithm>
#include <limits>
#include <optional>

#include "motion/point.h"
#include "runtime/container/ring.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {

/// The time of a slot that was never written.
inline constexpr int64_t kNoSampleTime = std::numeric_limits<int64_t>::max();

/// One reading of a sensor.
struct nad_RvSensorManager_Sample {
  Vector3 value;  ///< A hall sensor of two axes has z = 0.
  int64_t time;   ///< Nanoseconds, with the sensor's timestamp offset added.

  bool isEmpty() const { return time == kNoSampleTime; }
};

/// How much the earlier and the later of two samples count for at a time: the nanoseconds from it to the other sample.
struct InterpolationWeights {
  double earlier;
  double later;
};

/// The weights at `time` of the samples taken at `earlierTime` and `laterTime`; negative beyond them.
inline InterpolationWeights interpolationWeights(int64_t earlierTime, int64_t laterTime, int64_t time) {
  return {static_cast<double>(wrappingSub(laterTime, time)), static_cast<double>(wrappingSub(time, earlierTime))};
}

/// The value at `time` on the line through two samples. Beyond them it extrapolates.
Vector3 interpolate(const nad_RvSensorManager_Sample& earlier, const nad_RvSensorManager_Sample& later, int64_t time);

/// The latest samples of one sensor, in the order of their arrival, which need not be that of their times. A plain
/// structure: zeroed it has no storage. Slots are taken modulo the capacity, negative ones too.
struct SampleRing {
  static constexpr int32_t kCapacity = 2048;

  Ring<nad_RvSensorManager_Sample> samples;
  int32_t orderedCount;  ///< How many of the newest samples are in strictly rising order of time.

  static constexpr int32_t wrap(int32_t slot) { return slot & (kCapacity - 1); }

  /// Allocates empty slots. The first sample goes to slot 1.
  [[nodiscard]] nad_Result init(nad_Heap2* heap);
  void recycle(nad_Heap2* heap);
  bool isAllocated() const { return samples.slots != nullptr; }

  void push(const nad_RvSensorManager_Sample& sample);
  /// Takes the newest sample back, and leaves its slot empty.
  void dropNewest();
  /// Puts `added`, which has size() and operator[], in rising order of time, before the newest `count` samples, which
  /// move up by as many slots.
  template <typename Samples>
  void insertBeforeNewest(int32_t count, const Samples& added);

  int32_t newestSlot() const { return samples.head; }
  /// Slot 1 until the ring has wrapped.
  int32_t oldestSlot() const { return at(samples.head + 1).isEmpty() ? 1 : wrap(samples.head + 1); }
  const nad_RvSensorManager_Sample& at(int32_t slot) const { return samples.slots[wrap(slot)]; }
  const nad_RvSensorManager_Sample& newest() const { return at(samples.head); }

  /// How many of the newest samples are later than `time`, up to the first empty slot.
  int32_t countLaterThan(int64_t time) const;

  /// Goes back from `fromSlot` to the first sample that is not later than `time`, and returns the slot after it: the
  /// oldest one when every sample is later.
  int32_t firstSlotAfter(int64_t time, int32_t fromSlot) const;
  /// The same, found faster when the answer lies close to `nearSlot`.
  int32_t firstSlotAfter(int64_t time, int32_t fromSlot, int32_t nearSlot) const;

  /// The value at `time`, interpolated between samples and held beyond the newest and before the first. Nothing
  /// without samples, or when those around `time` have been overwritten.
  std::optional<Vector3> valueAt(int64_t time) const;
};

template <typename Samples>
void SampleRing::insertBeforeNewest(int32_t count, const Samples& added) {
  const int32_t inserted = added.size();
  const int32_t head = newestSlot();
  for (int32_t age = 0; age < count; ++age) samples.slots[wrap(head + inserted - age)] = at(head - age);
  for (int32_t index = 0; index < inserted; ++index) samples.slots[wrap(head - count + 1 + index)] = added[index];
  samples.head = wrap(head + inserted);
  samples.size = std::min(samples.size + inserted, kCapacity);
  // The stretch in order reaches through the inserted samples when they lie between their neighbours, as the callers'
  // do; it is counted again otherwise.
  int32_t ordered = 1;
  while (ordered < count + inserted + 1 && ordered < kCapacity && !at(head + inserted - ordered).isEmpty() &&
         at(head + inserted - ordered).time < at(head + inserted - ordered + 1).time) {
    ++ordered;
  }
  orderedCount =
      ordered == count + inserted + 1 && orderedCount > count ? std::min(orderedCount + inserted, kCapacity) : ordered;
}

}  // namespace nadrel
