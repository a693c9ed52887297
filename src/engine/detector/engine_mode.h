#pragma once

#include <cstdint>

namespace nadrel {

/// How the camera's motion is measured. The first four are the gyroscope detector's.
enum EngineMode : uint32_t {
  kEngineModeGyroscope = 0,
  kEngineModeBlockMatching = 1,   ///< The gyroscope, refined by block matching.
  kEngineModeBlockMatching2 = 2,  ///< Measures just as kEngineModeBlockMatching does.
  kEngineModeShiftDetector = 3,   ///< The gyroscope, refined by nad_RvShiftDetector.
  kEngineModeSoftgyro = 4,        ///< Images alone, by nad_RvMotionDetector_Softgyro.
  kEngineModeSoftgyro2 = 5,       ///< Images alone, by nad_RvMotionDetector_Softgyro2.
};

/// A failure bit beside the SensorFailure bits: the delayed frame's picture gave no measure (a blank wall, a covered
/// lens), so its rotation is the gyroscope's alone.
inline constexpr uint32_t kDetectorFailureImageMotion = 0x100;

enum DetectorOption : uint32_t {
  kDetectorOptionSmoothZoom = 1,  ///< A second block matcher measures the frames on which the lens changes.
  kDetectorOptionOpenLoop = 2,    ///< In kEngineModeGyroscope, nad_RvOpenLoopCompensator follows the picture's scale.
};

}  // namespace nadrel
