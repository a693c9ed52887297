// The cameras that the caller has registered, with their calibration.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "engine/api/sensor_bank.h"
#include "nadrel/movie_stabilizer_types.h"

namespace nadrel {

/// Whether a lens of that many degrees has a focal length: not 0 or 180 or beyond, and finite.
inline bool isViewAngle(double degrees) { return degrees > 0 && degrees < 180; }

/// How the input relates to the sensor mode that the calibration was made on.
struct CalibrationCrop {
  double scale = 1.0;   ///< Input pixels per calibrated pixel.
  double across = 1.0;  ///< The share of the calibrated width that the input shows.
  double down = 1.0;
  double aspect = 0.0;  ///< The calibrated height over the width.
};

/// The settings of one lens slot. Times are in nanoseconds.
struct nadrel_MovieStabilizer_PerCamera {
  SensorAxes hallAxes = {NADREL_MOVIE_STABILIZER_HALL_XY, {0, 1, 2}, {1, 1, 0}};
  uint32_t oisMode = NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT;
  uint32_t prismPosition = 0;
  double viewAngle = kDefaultViewAngle;  ///< Degrees.
  int32_t viewAngleType = NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL;
  int64_t rollingShutterSkew = 26'666'666;
  int64_t imageTimestampOffset = 0;
  int64_t gyroTimestampOffset = 0;
  int64_t hallTimestampOffset = 0;
  bool hasThreeAxisOis = false;
  Vector3 hallCoefficients = {1, 1, 0};
  Vector3 hallConversionFactors = {1, 1, 0};
  std::array<double, 9> distortion = {1.0};  ///< The coefficients of r^0 to r^8.
  CalibrationCrop crop;
  nadrel_MovieStabilizer_DeviceInfo deviceInfo = {};

  /// Rewrites the calibration for the part of the sensor that the input shows.
  void applyCrop();
};

/// Gives each camera id a lens slot: in order of appearance at first, by view angle from start on.
class CameraSet {
 public:
  using Camera = nadrel_MovieStabilizer_PerCamera;

  static constexpr bool isValidId(int32_t cameraId) { return cameraId >= 0 && cameraId < kIdCount; }

  CameraSet() = default;
  /// Copies keep what a refused start must put back.
  CameraSet(const CameraSet& other) { *this = other; }
  CameraSet& operator=(const CameraSet& other) {
    cameras_ = other.cameras_;
    ids_ = other.ids_;
    count_ = other.count_;
    select(other.currentSlot());
    return *this;
  }

  /// Empty for a camera that was never added.
  std::optional<int32_t> slotOf(int32_t cameraId) const;
  /// Gives a new, valid id the next slot. Empty when all are taken.
  std::optional<int32_t> add(int32_t cameraId);
  /// Puts the widest camera into slot 0 and so on. The current camera stays the current one.
  void orderByViewAngle();

  int32_t count() const { return count_; }
  Camera& operator[](int32_t slot) { return cameras_[slot]; }
  const Camera& operator[](int32_t slot) const { return cameras_[slot]; }

  int32_t currentSlot() const { return currentSlot_.load(std::memory_order_relaxed); }
  void select(int32_t slot) { currentSlot_.store(slot, std::memory_order_relaxed); }
  /// Before any camera is added this is the one that the first will become.
  Camera& current() { return cameras_[currentSlot()]; }
  const Camera& current() const { return cameras_[currentSlot()]; }

 private:
  static constexpr int32_t kIdCount = 100;

  std::array<Camera, kMaxLensSlots> cameras_;
  std::array<int32_t, kMaxLensSlots> ids_ = {};
  int32_t count_ = 0;
  std::atomic<int32_t> currentSlot_ = 0;  ///< Sensor threads read it to file hall samples.
};

}  // namespace nadrel
