#include "sim/handheld_camera.h"

#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
constexpr double kNanosPerSecond = 1e9;
constexpr double kGravity = 9.8;
enum Axis { kPitch, kYaw, kRoll };

double secondsAt(int64_t time) { return static_cast<double>(time - HandheldCamera::kStartTime) / kNanosPerSecond; }

double wave(double hertz, double seconds, double phase) {
  return std::sin(2 * std::numbers::pi * hertz * seconds + phase);
}

/// Root mean square 1. The frequencies share no period, and differ between the axes.
double unitTremor(Axis axis, double seconds) {
  struct Tone {
    double hertz;
    double amplitude;
  };
  double sum = 0;
  for (const Tone tone : {Tone{2.3, 1.0}, {3.7, 0.8}, {5.3, 0.5}, {7.1, 0.33}}) {
    sum += tone.amplitude * wave(tone.hertz * (1 + 0.055 * static_cast<int>(axis)), seconds, tone.hertz * (1 + axis));
  }
  return sum;
}

Vector3 anglesInDegrees(const HandMotion& motion, double seconds) {
  constexpr double kStepsPerSecond = 1.9;
  const double nod = motion.walking * wave(kStepsPerSecond, seconds, 0);
  const double sway = motion.walking / 2 * wave(kStepsPerSecond / 2, seconds, 1);
  const Vector3 extra = motion.extra ? motion.extra(seconds) : Vector3{};
  return {motion.tremor * unitTremor(kPitch, seconds) + nod + extra[kPitch],
          motion.tremor * unitTremor(kYaw, seconds) + sway + motion.panPerSecond * seconds + extra[kYaw],
          motion.tremor / 2 * unitTremor(kRoll, seconds) + sway + motion.tilt + extra[kRoll]};
}

Matrix3 product(const Matrix3& a, const Matrix3& b) {
  Matrix3 result{};
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 3; ++k) result[i] += a[i / 3 * 3 + k] * b[k * 3 + i % 3];
  }
  return result;
}

Matrix3 transposed(const Matrix3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

Vector3 rotated(const Matrix3& m, const Vector3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 rotationAbout(Axis axis, double degrees) {
  const int from = (axis + 1) % 3;
  const int to = (axis + 2) % 3;
  Matrix3 m{};
  m[axis * 4] = 1;
  m[from * 4] = m[to * 4] = std::cos(degrees * kRadiansPerDegree);
  m[to * 3 + from] = std::sin(degrees * kRadiansPerDegree);
  m[from * 3 + to] = -m[to * 3 + from];
  return m;
}

}  // namespace

HandheldCamera::HandheldCamera(CameraSettings settings, Scene scene)
    : settings_(std::move(settings)),
      scene_(std::move(scene)),
      focalLength_(settings_.width / (2 * std::tan(settings_.viewAngle * kRadiansPerDegree / 2))) {}

int64_t HandheldCamera::exposureCentre(int frame) const {
  return kStartTime + std::llround(frame * kNanosPerSecond / settings_.frameRate);
}

int64_t HandheldCamera::exposureStart(int frame) const {
  return exposureCentre(frame) - (settings_.readout + settings_.exposure) / 2;
}

Matrix3 HandheldCamera::orientation(int64_t time) const {
  const Vector3 angles = anglesInDegrees(settings_.motion, secondsAt(time));
  return product(rotationAbout(kYaw, angles[kYaw]),
                 product(rotationAbout(kPitch, angles[kPitch]), rotationAbout(kRoll, angles[kRoll])));
}

Point HandheldCamera::oisShift(int64_t time) const {
  const double pixels = settings_.oisShare * settings_.motion.tremor * kRadiansPerDegree * focalLength_;
  return {pixels * unitTremor(kYaw, secondsAt(time)), -pixels * unitTremor(kPitch, secondsAt(time))};
}

HandheldCamera::RowPose HandheldCamera::poseOfRow(int frame, double row) const {
  const double fromMiddle = (row - (settings_.height - 1) / 2.0) / settings_.height;
  const int64_t time = exposureCentre(frame) + std::llround(fromMiddle * static_cast<double>(settings_.readout));
  return {orientation(time), oisShift(time)};
}

Point HandheldCamera::project(const RowPose& pose, Point pixel, double zoom) const {
  const double x = (pixel.x - (settings_.width - 1) / 2.0) / zoom - pose.oisShift.x;
  const double y = (pixel.y - (settings_.height - 1) / 2.0) / zoom - pose.oisShift.y;
  const double halfDiagonalSquared = (settings_.width * settings_.width + settings_.height * settings_.height) / 4.0;
  const double scale = 1 + settings_.distortion * (x * x + y * y) / halfDiagonalSquared;
  const Vector3 ray = rotated(pose.orientation, {x * scale, y * scale, focalLength_});

  // Measured from the direction of the optical axis, so that the cylinder's seam never crosses a row.
  const double heading = std::atan2(pose.orientation[2], pose.orientation[8]);
  const double bearing = heading + std::remainder(std::atan2(ray[0], ray[2]) - heading, 2 * std::numbers::pi);
  return {focalLength_ * bearing, focalLength_ * ray[1] / std::sqrt(ray[0] * ray[0] + ray[2] * ray[2])};
}

Point HandheldCamera::sceneAt(int frame, Point pixel, double zoom) const {
  return project(poseOfRow(frame, pixel.y), pixel, zoom);
}

Frame HandheldCamera::film(int frame, double zoom) const {
  std::vector<RowPose> poses(settings_.height);
  for (int row = 0; row < settings_.height; ++row) poses[row] = poseOfRow(frame, row);
  return scene_.render(settings_.width, settings_.height,
                       [&](Point pixel) { return project(poses[static_cast<size_t>(pixel.y)], pixel, zoom); });
}

std::vector<SensorSample> HandheldCamera::sampled(int64_t begin, int64_t end,
                                                  const std::function<Vector3(int64_t)>& valueAt) const {
  const int64_t period = settings_.samplePeriod;
  std::vector<SensorSample> samples;
  for (int64_t time = (begin + period - 1) / period * period; time < end; time += period) {
    const Vector3 value = valueAt(time);
    samples.push_back({value[0], value[1], value[2], time});
  }
  return samples;
}

std::vector<SensorSample> HandheldCamera::gyroscope(int64_t begin, int64_t end) const {
  return sampled(begin, end, [&](int64_t time) {
    constexpr int64_t kStep = 20'000;
    const Matrix3 turn = product(transposed(orientation(time - kStep / 2)), orientation(time + kStep / 2));
    constexpr double kScale = kNanosPerSecond / (2 * kStep);
    return Vector3{(turn[7] - turn[5]) * kScale, (turn[2] - turn[6]) * kScale, (turn[3] - turn[1]) * kScale};
  });
}

std::vector<SensorSample> HandheldCamera::accelerometer(int64_t begin, int64_t end) const {
  return sampled(begin, end, [&](int64_t time) { return rotated(transposed(orientation(time)), {0, -kGravity, 0}); });
}

std::vector<SensorSample> HandheldCamera::hall(int64_t begin, int64_t end) const {
  return sampled(begin, end, [&](int64_t time) {
    const Point shift = oisShift(time);
    return Vector3{shift.x, shift.y, 0};
  });
}

}  // namespace sim
