// The image half of the gyroscope detector: predict the motion from the sensors, measure it in the reduced frames, and
// weigh the two against each other.
#pragma once

#include "engine/detector/gyroscope_detector.h"

namespace nadrel {

/// The frames that a block matcher must have seen since it was switched on, before the one that it measures.
inline constexpr int64_t kMatcherWarmUp = 2;

/// The heap bytes of whatever measures in the reduced images.
uint32_t measurementBytes(const ReducedSize& size, uint32_t mode, uint32_t options);

/// Builds what the detector's mode and options need.
NAD_NODISCARD nad_Result initImageStage(nad_RvMotionDetector_Gyroscope& detector);

/// Gives one of the detector's block matchers its settings.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvMotionDetector_Gyroscope_configureMvecDetect(
    const nad_RvMotionDetector_Gyroscope* detector, nad_MvecDetectMulti2* matcher);

/// Completes the delayed frame's record, equalises its image and hands that, with the gyroscope's prediction, to
/// whatever measures in the detector's mode. The sensor manager must have processed the frame.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_RvMotionDetector_Gyroscope_detectImageMotion(nad_RvMotionDetector_Gyroscope* detector);

/// Goes from the gyroscope's rotation vector to the image's as the match's reliability rises from 60 to 100. Without
/// `withRoll`, z stays the gyroscope's.
Vector3 blendRotations(const Vector3& gyroscope, const Vector3& image, int32_t reliability, bool withRoll);

/// Replaces the gyroscope's frame rotation by what detectImageMotion measured, as far as that can be trusted.
NAD_NODISCARD nad_Result fuseImageMotion(nad_RvMotionDetector_Gyroscope& detector);

}  // namespace nadrel
