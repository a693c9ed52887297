#include "engine/sensor/sample_ring.h"

#include <algorithm>

#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// The least age from `age` on whose sample is not later than `time` or empty; the capacity if there is none.
int32_t ageNotLaterThan(const SampleRing& ring, int64_t time, int32_t age) {
  const auto isLater = [&](int32_t candidate) {
    const nad_RvSensorManager_Sample& sample = ring.at(ring.newestSlot() - candidate);
    return sample.time > time && !sample.isEmpty();
  };

  // The rows of a delayed frame lie hundreds of samples back, so the stretch that is in order is bisected.
  for (int32_t end = ring.orderedCount; age < end;) {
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
  const auto earlierWeight = static_cast<double>(wrappingSub(later.time, time));
  const auto laterWeight = static_cast<double>(wrappingSub(time, earlier.time));
  return (earlier.value * earlierWeight + later.value * laterWeight) / std::max(earlierWeight + laterWeight, 1.0);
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
  samples.head = wrap(samples.head - 1);
  --samples.size;
  orderedCount = std::max(orderedCount - 1, 0);
}

int32_t SampleRing::firstSlotAfter(int64_t time, int32_t fromSlot) const {
  return wrap(newestSlot() - ageNotLaterThan(*this, time, wrap(newestSlot() - fromSlot)) + 1);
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
