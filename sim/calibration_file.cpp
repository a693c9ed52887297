#include "sim/calibration_file.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace sim {
namespace {

static_assert(sizeof(LensCalibration) == 144 && std::endian::native == std::endian::little);

template <typename T>
void append(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// The length, then the text with its terminating zero.
template <size_t kLength>
void appendText(std::string& bytes, const char (&text)[kLength]) {
  append(bytes, int32_t{kLength});
  append(bytes, text);
}

double spannedAngleOf(const CameraSettings& camera) {
  constexpr double kHalfAngleInRadians = std::numbers::pi / 360;
  const double edge = camera.width / std::hypot(camera.width, camera.height);
  const double stretch = 1 + camera.distortion * edge * edge;
  return std::atan(stretch * std::tan(camera.viewAngle * kHalfAngleInRadians)) / kHalfAngleInRadians;
}

}  // namespace

LensCalibration calibrationOf(const CameraSettings& camera, int64_t lensId) {
  return {
      .lensId = lensId,
      .oisMode = camera.oisShare != 0 ? LensCalibration::kLensShiftOis : LensCalibration::kNoOis,
      .width = camera.width,
      .height = camera.height,
      .hallCoeffX = 1,
      .hallCoeffY = 1,
      .viewAngle = spannedAngleOf(camera),
      .distortion = {camera.distortion},
      .readout = camera.readout,
  };
}

std::string calibrationFileOf(const std::vector<LensCalibration>& lenses) {
  std::string bytes;
  appendText(bytes, "NadrelVideoStabilizer");
  appendText(bytes, "simulated");
  append(bytes, static_cast<int32_t>(lenses.size()));
  for (const LensCalibration& lens : lenses) append(bytes, lens);
  return bytes;
}

void writeCalibrationFile(const std::filesystem::path& path, const std::vector<LensCalibration>& lenses) {
  std::ofstream file(path, std::ios::binary);
  file << calibrationFileOf(lenses) << std::flush;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace sim
