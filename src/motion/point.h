// Points of the image plane and vectors of the camera's space: x to the right, y down, z along the optical axis.
#pragma once

#include "runtime/math/raw_double.h"

namespace nadrel {

/// A position or displacement in pixels.
struct Point2d {
  double x;
  double y;

  friend constexpr bool operator==(Point2d, Point2d) = default;
};

constexpr Point2d operator+(Point2d a, Point2d b) { return {a.x + b.x, a.y + b.y}; }
constexpr Point2d operator-(Point2d a, Point2d b) { return {a.x - b.x, a.y - b.y}; }
constexpr Point2d operator-(Point2d p) { return {-p.x, -p.y}; }
constexpr Point2d operator*(Point2d p, double factor) { return {p.x * factor, p.y * factor}; }
constexpr Point2d operator/(Point2d p, double divisor) { return {p.x / divisor, p.y / divisor}; }
constexpr double dot(Point2d a, Point2d b) { return a.x * b.x + a.y * b.y; }
inline double length(Point2d p) { return nad_RawDouble_hypot(p.x, p.y); }
/// The signed area of the parallelogram from `a` to `b`.
constexpr double cross(Point2d a, Point2d b) { return a.x * b.y - a.y * b.x; }

/// The middle of an image whose top left pixel lies at (0, 0).
constexpr Point2d imageCenter(double width, double height) { return {(width - 1) / 2, (height - 1) / 2}; }

/// A direction, a homogeneous point, an angular rate or a rotation vector (the axis times the angle in radians).
struct Vector3 {
  double x;
  double y;
  double z;

  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(const Vector3& v) { return {-v.x, -v.y, -v.z}; }
constexpr Vector3 operator*(const Vector3& v, double factor) { return {v.x * factor, v.y * factor, v.z * factor}; }
constexpr Vector3 operator/(const Vector3& v, double divisor) { return {v.x / divisor, v.y / divisor, v.z / divisor}; }
constexpr double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(const Vector3& v) { return nad_RawDouble_sqrt(dot(v, v)); }

}  // namespace nadrel
