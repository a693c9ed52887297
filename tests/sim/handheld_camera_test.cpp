/*
 * Checks that the simulated camera agrees with itself and with the meter that judges its pictures.
 * The frames are filmed and measured for the path of the picture, which is then compared with the
 * motion that was set or with what the camera's own gyroscope and Hall sensor report.
 */
#include "sim/handheld_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/shake_meter.h"

namespace sim {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

ShakeMeter measure(const HandheldCamera& camera, int frames) {
  ShakeMeter meter;
  for (int frame = 0; frame < frames; ++frame) meter.add(camera.film(frame).lumaView());
  return meter;
}

TEST(HandheldCamera, APanToTheRightTurnsAboutYAndIsNoShake) {
  const HandheldCamera camera({.motion = {.tremor = 0, .panPerSecond = 30}});
  const SensorSample rate = camera.gyroscope(camera.exposureCentre(3), camera.exposureCentre(4)).at(0);
  EXPECT_NEAR(rate.x, 0, 1e-9);
  EXPECT_NEAR(rate.y, 30 * kRadiansPerDegree, 1e-9);
  EXPECT_NEAR(camera.accelerometer(0, 1).at(0).y, -9.8, 1e-9);

  const ShakeMeter meter = measure(camera, 20);
  // Twenty frames have 19 steps between them, of 1 degree each at 30 frames a second. The path
  // adds up these steps and is no single projection: 19 degrees are 0.332 radians, but their
  // tangent is 0.344.
  EXPECT_NEAR(meter.centrePath().back().x, -19 * kRadiansPerDegree * camera.focalLength(), 0.5);
  EXPECT_LT(meter.shake(), 0.02 * kRadiansPerDegree * camera.focalLength());
}

TEST(HandheldCamera, ThePictureMovesAsTheGyroscopeAndTheHallSensorSay) {
  const HandheldCamera camera({.frameRate = 25, .oisShare = 0.4, .motion = {.tremor = 0.5}});
  const std::vector<Point> path = measure(camera, 20).centrePath();
  for (int frame = 1; frame < 20; ++frame) {
    const int64_t begin = camera.exposureCentre(frame - 1);
    const int64_t end = camera.exposureCentre(frame) + 1;
    const std::vector<SensorSample> rates = camera.gyroscope(begin, end);
    const std::vector<SensorSample> hall = camera.hall(begin, end);
    Point expected{hall.back().x - hall.front().x, hall.back().y - hall.front().y};
    for (size_t i = 1; i < rates.size(); ++i) {
      const double scale = camera.focalLength() * static_cast<double>(rates[i].time - rates[i - 1].time) * 1e-9 / 2;
      // Trapezoidal rule: the mean of two neighbouring rates times their distance in seconds, with
      // the halving already in scale. A turn about y moves the picture along x with the opposite
      // sign.
      expected = {expected.x - (rates[i - 1].y + rates[i].y) * scale,
                  expected.y + (rates[i - 1].x + rates[i].x) * scale};
    }
    EXPECT_NEAR(path[frame].x - path[frame - 1].x, expected.x, 0.2) << frame;
    EXPECT_NEAR(path[frame].y - path[frame - 1].y, expected.y, 0.2) << frame;
  }
}

TEST(ShakeMeter, ReportsTheRootMeanSquareOfAKnownWobble) {
  const auto wobble = [](double seconds) { return Vector3{0, std::sin(2 * std::numbers::pi * 4 * seconds), 0}; };
  const HandheldCamera camera({.viewAngle = 20, .readout = 0, .motion = {.tremor = 0, .extra = wobble}});
  // The wobble swings by 1 degree, and the root mean square of a sine is its amplitude divided by
  // the square root of 2.
  const double expected = kRadiansPerDegree * camera.focalLength() / std::numbers::sqrt2;
  EXPECT_NEAR(measure(camera, 29).shake(), expected, 0.02 * expected);
}

}  // namespace
}  // namespace sim
