// From angular rates to the rotation of the picture, which turns against the camera.
#pragma once

#include <span>

#include "engine/sensor/sensor_manager.h"

namespace nadrel {

/// The slot of the first gyroscope sample after `time`, as the ring stood when `newestSlot` was its newest. It is never
/// that sample itself, which a later arrival may still replace.
inline int32_t firstGyroscopeSlotAfter(const nad_RvSensorManager& manager, int64_t time, int32_t newestSlot) {
  return manager.gyroscope.ring.firstSlotAfter(time, SampleRing::wrap(newestSlot) - 2);
}

/// The same, found faster when the answer lies close to `nearSlot`.
inline int32_t firstGyroscopeSlotAfter(const nad_RvSensorManager& manager, int64_t time, int32_t newestSlot,
                                       int32_t nearSlot) {
  return manager.gyroscope.ring.firstSlotAfter(time, SampleRing::wrap(newestSlot) - 2, nearSlot);
}

/// The rotation from `startTime` to `endTime`, given the slots of the first samples after them. The identity when a
/// sample at either end is missing. When the samples end before `endTime`, the last rate goes on for a while and the
/// rotation is then held; it reports that and sets the latch that silences the rows of the frame.
nad_Quaternion integrateOverSlots(nad_RvSensorManager& manager, int64_t startTime, int64_t endTime, int32_t startSlot,
                                  int32_t endSlot);

/// An integration that has stopped before the exponential of its last step, which is the slow part.
struct UnfinishedIntegral {
  nad_Quaternion rotation;  ///< Up to the last step.
  Vector3 lastStep;         ///< A rotation vector, to be applied after it.
  bool samplesEnded;        ///< Before the end time, so the last step continues the last rate. Neither reported nor
                            ///< latched: the caller decides.
};

/// integrateOverSlots for a caller who finishes several integrations together.
UnfinishedIntegral beginIntegration(nad_RvSensorManager& manager, int64_t startTime, int64_t endTime, int32_t startSlot,
                                    int32_t endSlot);

/// An integration that lies between two neighbouring samples: from `startTime`, or the sample before `slot` if that is
/// later, to `endTime`, which is not after the sample at `slot`.
struct IntegrationWithinSlot {
  int64_t startTime;
  int64_t endTime;
  int32_t slot;
};

/// The most integrations that beginIntegrationsWithinSlots takes at once.
inline constexpr size_t kIntegrationsAtOnce = 16;

/// beginIntegration(manager, startTime, endTime, slot, slot) of each, to the bit. The interpolations and steps of those
/// within two samples are worked out side by side.
void beginIntegrationsWithinSlots(nad_RvSensorManager& manager, std::span<const IntegrationWithinSlot> integrations,
                                  std::span<UnfinishedIntegral> results);

struct GyroscopeIntegral {
  nad_Quaternion rotation;
  bool hasSamples;  ///< In (startTime, endTime].
};

/// As integrateOverSlots, searching for the slots.
GyroscopeIntegral integrateBetween(nad_RvSensorManager& manager, int32_t newestSlot, int64_t startTime,
                                   int64_t endTime);

/// The rotation to the pose at `time` from the one that the camera has been trembling around over all its samples.
/// Nothing if it has not been held still.
std::optional<nad_Quaternion> rotationFromRestingPose(nad_RvSensorManager& manager, int64_t time);

}  // namespace nadrel
