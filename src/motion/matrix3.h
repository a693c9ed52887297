#pragma once

#include <array>
#include <cstddef>

#include "motion/point.h"

namespace nadrel {

/// A 3 x 3 matrix, row by row.
using Matrix3 = std::array<double, 9>;

inline constexpr Matrix3 kIdentityMatrix3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/// Copies nine doubles, row by row.
constexpr Matrix3 matrixFrom(const double* m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }

constexpr Vector3 rowOf(const Matrix3& m, size_t row) { return {m[3 * row], m[3 * row + 1], m[3 * row + 2]}; }
constexpr Vector3 columnOf(const Matrix3& m, size_t column) { return {m[column], m[3 + column], m[6 + column]}; }

/// a x b, in which `b` acts first.
constexpr Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 product{};
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) product[3 * row + column] = dot(rowOf(a, row), columnOf(b, column));
  }
  return product;
}

constexpr Vector3 multiply(const Matrix3& m, const Vector3& v) {
  return {dot(rowOf(m, 0), v), dot(rowOf(m, 1), v), dot(rowOf(m, 2), v)};
}

constexpr Matrix3 scaled(Matrix3 m, double factor) {
  for (double& element : m) element *= factor;
  return m;
}

constexpr Matrix3 divided(Matrix3 m, double divisor) {
  for (double& element : m) element /= divisor;
  return m;
}

constexpr Matrix3 transposed(const Matrix3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

constexpr double determinant(const Matrix3& m) {
  return (m[0] * m[4] - m[1] * m[3]) * m[8] + m[2] * (m[3] * m[7] - m[4] * m[6]) + m[5] * (m[1] * m[6] - m[0] * m[7]);
}

/// The inverse times the determinant. As a projective map it is the inverse.
constexpr Matrix3 adjugate(const Matrix3& m) {
  return {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
          m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
          m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
}

/// The projective map of a point. A point on the horizon comes out infinite or NaN. mapPointOf() in
/// motion/projective_map.h has the same operations for vector lanes.
constexpr Point2d mapPoint(const Matrix3& m, Point2d point) {
  const Vector3 mapped = multiply(m, Vector3{point.x, point.y, 1});
  return {mapped.x / mapped.z, mapped.y / mapped.z};
}

}  // namespace nadrel
