#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/handheld_camera.h"

namespace sim {

/// One lens of a calibration file, laid out as the file stores it. Times are nanoseconds.
struct LensCalibration {
  static constexpr int64_t kNoOis = -1;
  static constexpr int64_t kLensShiftOis = 0;

  int64_t lensId = 0;
  int64_t stampsEndOfScan = 0;  ///< 0 when a frame's timestamp is the start of its first row's exposure.
  int64_t oisMode = kNoOis;
  int64_t width = 0;  ///< The image size that the lens was measured at.
  int64_t height = 0;
  int64_t imuAxes = 0;  ///< 0 when the sensor's axes are the camera's.
  int64_t hallAxes = 0;
  double hallCoeffX = 0;
  double hallCoeffY = 0;
  double viewAngle = 0;  ///< Degrees that the width really spans, distortion included.
  std::array<double, 4> distortion{};
  int64_t readout = 0;
  int64_t imageTimeOffset = 0;
  int64_t hallTimeOffset = 0;
  int64_t gyroTimeOffset = 0;
};

/// What calibrating the simulated camera would find, for frames stamped with HandheldCamera::exposureStart.
LensCalibration calibrationOf(const CameraSettings& camera, int64_t lensId = 0);

/// The bytes of a calibration file.
std::string calibrationFileOf(const std::vector<LensCalibration>& lenses);

/// Throws when the file cannot be written.
void writeCalibrationFile(const std::filesystem::path& path, const std::vector<LensCalibration>& lenses);

}  // namespace sim
