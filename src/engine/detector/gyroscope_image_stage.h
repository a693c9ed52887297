// The image half of the gyroscope detector: predict the motion from the sensors, measure it in the reduced frames, and
// weigh the two against each other.
#pragma once

#include "engine/detector/gyroscope_detector.h"

namespace nadrel {

/// The heap bytes of the reducer, the reduced images and whatever measures in them.
uint32_t imageStageBytes(int32_t width, int32_t height, const ReducedSize& size, uint32_t mode, uint32_t options);

/// Builds what the detector's mode and options need.
nad_Result initImageStage(nad_RvMotionDetector_Gyroscope& detector);

/// Gives one of the detector's block matchers its settings.
NAD_EXPORT nad_Result nad_RvMotionDetector_Gyroscope_configureMvecDetect(const nad_RvMotionDetector_Gyroscope* detector,
                                                                         nad_MvecDetectMulti2* matcher);

/// Completes the delayed frame's record, equalises its image and hands that, with the gyroscope's prediction, to
/// whatever measures in the detector's mode. The sensor manager must have processed the frame.
NAD_EXPORT nad_Result nad_RvMotionDetector_Gyroscope_detectImageMotion(nad_RvMotionDetector_Gyroscope* detector);

/// Replaces the gyroscope's frame rotation by what detectImageMotion measured, as far as that can be trusted.
nad_Result fuseImageMotion(nad_RvMotionDetector_Gyroscope& detector);

}  // namespace nadrel
