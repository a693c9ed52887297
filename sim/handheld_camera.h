#pragma once

#include <array>
#include <functional>

#include "sim/scene.h"

namespace sim {

// The camera's axes are x right, y down and z forward; rotations follow the right-hand rule. Times are nanoseconds on
// one clock that frames and sensors share.

using Vector3 = std::array<double, 3>;
using Matrix3 = std::array<double, 9>;  ///< Row-major.

struct SensorSample {
  double x;
  double y;
  double z;
  int64_t time;
};

/// How the camera is carried. The parts add up; angles are in degrees.
struct HandMotion {
  double tremor = 0.3;      ///< Root mean square about x and about y, spread over 2 to 8 Hz; half as much about z.
  double walking = 0;       ///< Amplitude of the nod at each step, 1.9 a second, with some sway and roll.
  double panPerSecond = 0;  ///< To the right.
  double tilt = 0;          ///< A constant roll.
  /// Any further pitch, yaw and roll, as a smooth function of the seconds since the first frame.
  std::function<Vector3(double seconds)> extra;
};

struct CameraSettings {
  int width = 640;
  int height = 360;
  double viewAngle = 70;  ///< Degrees across the width, before distortion.
  double frameRate = 30;
  int64_t exposure = 4'000'000;  ///< Only the timestamps depend on it: frames have no motion blur.
  int64_t readout = 20'000'000;  ///< From the first row to the last; 0 for a global shutter.
  int64_t samplePeriod = 2'000'000;
  /// A pixel at radius r shows what a pinhole would show at r (1 + distortion u^2), where u = r / half the diagonal.
  double distortion = 0;
  double oisShare = 0;  ///< The share of the tremor about x and y that the optical stabiliser cancels.
  HandMotion motion;
};

/// A camera that rotates along a known path at the centre of a cylinder papered with a scene, one texel to a pixel.
class HandheldCamera {
 public:
  /// The first frame's exposure centre. Sensors have samples at any time, also before it.
  static constexpr int64_t kStartTime = 10'000'000'000;

  explicit HandheldCamera(CameraSettings settings = {}, Scene scene = Scene());

  const CameraSettings& settings() const { return settings_; }
  /// In pixels.
  double focalLength() const { return focalLength_; }

  /// The middle of the middle row's exposure.
  int64_t exposureCentre(int frame) const;
  /// When the first row's exposure begins.
  int64_t exposureStart(int frame) const;

  /// Each row is seen at its own time. A `zoom` above 1 magnifies about the centre.
  Frame film(int frame, double zoom = 1) const;
  /// The texel that a pixel of a frame shows.
  Point sceneAt(int frame, Point pixel, double zoom = 1) const;
  /// The truth: turns the camera's directions into the world's.
  Matrix3 orientation(int64_t time) const;

  /// Samples at the multiples of the sample period in [begin, end). Rates about the camera's own axes, in rad/s.
  std::vector<SensorSample> gyroscope(int64_t begin, int64_t end) const;
  /// In m/s^2; (0, -9.8, 0) for a level camera.
  std::vector<SensorSample> accelerometer(int64_t begin, int64_t end) const;
  /// How far the optical stabiliser has moved the picture right and down, in pixels.
  std::vector<SensorSample> hall(int64_t begin, int64_t end) const;

 private:
  struct RowPose {
    Matrix3 orientation;
    Point oisShift;
  };

  RowPose poseOfRow(int frame, double row) const;
  Point project(const RowPose& pose, Point pixel, double zoom) const;
  Point oisShift(int64_t time) const;
  std::vector<SensorSample> sampled(int64_t begin, int64_t end, const std::function<Vector3(int64_t)>& valueAt) const;

  CameraSettings settings_;
  Scene scene_;
  double focalLength_;
};

}  // namespace sim
