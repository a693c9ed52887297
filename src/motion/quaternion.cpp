#include "motion/quaternion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "motion/camera_rotation.h"
#include "runtime/math/elementary.h"
#include "runtime/math/lookup_table.h"
#include "runtime/math/raw_double.h"

namespace nadrel {
namespace {

/// A vector or quaternion no longer than this has no direction to speak of.
constexpr double kNegligibleLength = 1e-8;

/// Every node of a warp grid normalises a quaternion whose squared length is 1 but for rounding. These are the roots
/// of the doubles next to 1, in their order, just as nad_RawDouble_sqrt computes them.
constexpr size_t kSquaresNearOne = 128;
constexpr uint64_t kFirstSquareNearOne = double_bits::toBits(1.0) - kSquaresNearOne / 2;
constexpr auto kRootsNearOne = makeLookupTable<double, kSquaresNearOne>(
    [](int index) { return elementary::sqrt(double_bits::fromBits(kFirstSquareNearOne + index)); });

nad_Quaternion aboutAxis(const Vector3& unitAxis, double angle) {
  const Vector3 imaginary = unitAxis * nad_RawDouble_sin(angle / 2);
  return {imaginary.x, imaginary.y, imaginary.z, nad_RawDouble_cos(angle / 2)};
}

/// The multiple of `matrix` with determinant 1, unless it mirrors or is singular.
std::optional<Matrix3> withUnitDeterminant(const Matrix3& matrix) {
  const double det = determinant(matrix);
  if (!(det > 0)) return std::nullopt;
  return divided(matrix, nad_RawDouble_incomplete_pow(det, 1.0 / 3));
}

/// The rotation about an axis in the image plane that carries the optical axis to `direction`.
nad_Quaternion tiltToward(const Vector3& direction) {
  const Point2d offset = Point2d{direction.x, direction.y} / direction.z;
  const double distance = nad_RawDouble_sqrt(dot(offset, offset));
  if (!(distance > 0)) return kIdentityQuaternion;
  return aboutAxis({-offset.y / distance, offset.x / distance, 0}, nad_RawDouble_asin(distance));
}

}  // namespace

double norm(const nad_Quaternion& q) {
  const double square = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  const uint64_t index = double_bits::toBits(square) - kFirstSquareNearOne;
  return index < kSquaresNearOne ? kRootsNearOne[index] : nad_RawDouble_sqrt(square);
}

nad_Quaternion normalized(const nad_Quaternion& q) {
  const double size = norm(q);
  if (!(size > kNegligibleLength)) return kIdentityQuaternion;
  const double divisor = q.w > 0 ? size : -size;
  return {q.x / divisor, q.y / divisor, q.z / divisor, q.w / divisor};
}

nad_Quaternion quaternionExp(const Vector3& rotationVector) {
  return quaternionExp(rotationVector, length(rotationVector));
}

nad_Quaternion quaternionExp(const Vector3& rotationVector, double angle) {
  return angle > kNegligibleLength ? aboutAxis(rotationVector / angle, angle) : kIdentityQuaternion;
}

Vector3 quaternionLog(const nad_Quaternion& q) {
  const double sineSquared = 1 - q.w * q.w;
  if (!(sineSquared > 0)) return {};
  const double sine = nad_RawDouble_sqrt(sineSquared);
  const double angle = 2 * nad_RawDouble_asin(sine);
  return Vector3{q.x, q.y, q.z} * (q.w < 0 ? -angle : angle) / sine;
}

Matrix3 rotationMatrixOf(const nad_Quaternion& unit) {
  const auto [x, y, z, w] = unit;
  // clang-format off
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  // clang-format on
}

nad_Mvec8Real homographyOf(const nad_Quaternion& q, double focalLength) {
  return toMvec(toPixelSpace(rotationMatrixOf(normalized(q)), focalLength));
}

nad_Quaternion quaternionFromMatrix(const Matrix3& rotation, DiagonalSum order) {
  const auto component = [](double fourSquares, bool negative) {
    const double magnitude = 0.5 * nad_RawDouble_sqrt(std::max(0.0, fourSquares));
    return negative ? -magnitude : magnitude;
  };
  const Matrix3& r = rotation;
  const std::array<double, 4> squares =
      order == DiagonalSum::kUnitFirst
          ? std::array{1 + r[0] - r[4] - r[8], 1 - r[0] + r[4] - r[8], 1 - r[0] - r[4] + r[8], 1 + r[0] + r[4] + r[8]}
          : std::array{r[0] - r[4] - r[8] + 1, r[4] - r[0] - r[8] + 1, r[8] - r[0] - r[4] + 1, r[0] + r[4] + r[8] + 1};
  return {component(squares[0], r[7] < r[5]), component(squares[1], r[2] < r[6]), component(squares[2], r[3] < r[1]),
          component(squares[3], false)};
}

nad_Quaternion quaternionFromScaledMatrix(const Matrix3& matrix, DiagonalSum order) {
  const auto rotation = withUnitDeterminant(matrix);
  return rotation ? quaternionFromMatrix(*rotation, order) : kIdentityQuaternion;
}

nad_Quaternion quaternionFromHomography(const nad_Mvec8Real& homography, double focalLength) {
  const auto motion = withUnitDeterminant(toCameraSpace(homography.m, focalLength));
  if (!motion) return kIdentityQuaternion;

  const nad_Quaternion tilt = tiltToward(columnOf(*motion, 2));
  const Vector3 xAxis = columnOf(*motion, 0);
  const Vector3 yAxis = columnOf(*motion, 1);
  const double roll = nad_RawDouble_atan2(xAxis.y / length(xAxis), yAxis.y / length(yAxis));
  return std::abs(roll) > kNegligibleLength ? tilt * aboutAxis({0, 0, 1}, roll) : tilt;
}

}  // namespace nadrel
