#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "motion/matrix3.h"

namespace nadrel {

inline void expectNear(const Matrix3& actual, const Matrix3& expected, double tolerance) {
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

/// Two maps, whatever their scale, move the corners of the square from (0, 0) to (extent, extent) alike.
inline void expectSameMap(const Matrix3& actual, const Matrix3& expected, double pixels, double extent = 100) {
  for (const Point2d corner : {Point2d{0, 0}, {extent, 0}, {0, extent}, {extent, extent}}) {
    const Point2d miss = mapPoint(actual, corner) - mapPoint(expected, corner);
    EXPECT_LE(std::hypot(miss.x, miss.y), pixels) << "at " << corner.x << ", " << corner.y;
  }
}

/// The textbook rotations, from the C library.
inline Matrix3 aboutX(double t) { return {1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)}; }
inline Matrix3 aboutY(double t) { return {std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)}; }
inline Matrix3 aboutZ(double t) { return {std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1}; }

/// K R K^-1, up to scale, for the camera with a diagonal view angle in degrees.
inline Matrix3 seenByCamera(const Matrix3& rotation, int width, int height, double viewAngle) {
  const double focal = 0.5 * std::hypot(width, height) / std::tan(viewAngle * kPi / 360);
  const Matrix3 camera = {focal, 0, 0.5 * width, 0, focal, 0.5 * height, 0, 0, 1};
  return multiply(multiply(camera, rotation), adjugate(camera));
}

}  // namespace nadrel
