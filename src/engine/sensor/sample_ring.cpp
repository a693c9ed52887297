#include "engine/sensor/sample_ring.h"

#include <algorithm>

#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// The least age from `age` on whose sample is not later than `time` or empty; the capacity if there is none. A `near`
/// age, where the answer is likely to be, lets the search gallop out from it before bisecting; any other value is
/// ignored, and the answer is the same either way.
int32_t ageNotLaterThan(const SampleRing& ring, int64_t time, int32_t age, int32_t near = -1) {
  const auto isLater = [&](int32_t candidate) {
    const nad_RvSensorManager_Sample& sample = ring.at(ring.newestSlot() - candidate);
    return sample.time > time && !sample.isEmpty();
  };

  // Within the stretch that is in order, the samples are later up to the answer and not from it on, so any bracket
  // around it bisects to the same age.
  int32_t end = ring.orderedCount;
  if (near >= age && near < end) {
    int32_t reach = 1;
    if (isLater(near)) {
      age = near + 1;
      for (; near + reach < end && isLater(near + reach); reach *= 2) age = near + reach + 1;
      end = std::min(end, near + reach);
    } else {
      end = near;
      for (; near - reach >= age && !isLater(near - reach); reach *= 2) end = near - reach;
      age = std::max(age, near - reach + 1);
    }
  }
  // The rows of a delayed frame lie hundreds of samples back, so the stretch that is in order is bisected.
  while (age < end) {
    const int32_t middle = (age + end) / 2;
    if (isLater(middle)) {
      age = middle + 1;
    } else {
      end = middle;
    }
  }
  while (age < SampleRing::kCapacity && isLater(age)) ++age;
  return age;
}

}  // namespace

Vector3 interpolate(const nad_RvSensorManager_Sample& earlier, const nad_RvSensorManager_Sample& later, int64_t time) {
  // interpolateAxis() in gyro_integration.cpp does these operations axis by axis in vector lanes. Vector3's operators
  // keep this form short for valueAt(), which takes it in.
  const InterpolationWeights weights = interpolationWeights(earlier.time, later.time, time);
  return (earlier.value * weights.earlier + later.value * weights.later) /
         std::max(weights.earlier + weights.later, 1.0);
}

nad_Result SampleRing::init(nad_Heap2* heap) {
  orderedCount = 0;
  return samples.initFilled(heap, kCapacity, {.time = kNoSampleTime});
}

void SampleRing::recycle(nad_Heap2* heap) {
  samples.recycle(heap);
  orderedCount = 0;
}

void SampleRing::push(const nad_RvSensorManager_Sample& sample) {
  const bool isInOrder = sample.time > newest().time && !sample.isEmpty();
  orderedCount = isInOrder ? std::min(orderedCount + 1, kCapacity) : 1;
  samples.push(sample);
}

void SampleRing::dropNewest() {
  // An older sample was overwritten there, so the slot holds nothing now.
  samples.slots[samples.head].time = kNoSampleTime;
  samples.head = wrap(samples.head - 1);
  --samples.size;
  orderedCount = std::max(orderedCount - 1, 0);
}

int32_t SampleRing::countLaterThan(int64_t time) const { return ageNotLaterThan(*this, time, 0); }

int32_t SampleRing::firstSlotAfter(int64_t time, int32_t fromSlot) const {
  return wrap(newestSlot() - ageNotLaterThan(*this, time, wrap(newestSlot() - fromSlot)) + 1);
}

int32_t SampleRing::firstSlotAfter(int64_t time, int32_t fromSlot, int32_t nearSlot) const {
  const int32_t near = wrap(newestSlot() - nearSlot + 1);
  return wrap(newestSlot() - ageNotLaterThan(*this, time, wrap(newestSlot() - fromSlot), near) + 1);
}

std::optional<Vector3> SampleRing::valueAt(int64_t time) const {
  if (!isAllocated() || newest().isEmpty()) return std::nullopt;
  const int32_t age = ageNotLaterThan(*this, time, 0);
  if (age == kCapacity) return std::nullopt;

  const nad_RvSensorManager_Sample& earlier = at(newestSlot() - age);
  if (age == 0 || earlier.time == time) return earlier.value;
  const nad_RvSensorManager_Sample& later = at(newestSlot() - age + 1);
  return earlier.isEmpty() ? later.value : interpolate(earlier, later, time);
}

}  // namespace nadrel
