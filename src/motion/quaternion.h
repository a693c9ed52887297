// Rotations as quaternions, and their conversions to and from rotation vectors, matrices and homographies.
//
// Homographies here are in pixel coordinates centred on the optical axis, and focal lengths in pixels.
#pragma once

#include <span>

#include "motion/matrix3.h"
#include "motion/mvec8_real.h"
#include "motion/point.h"

namespace nadrel {

/// The rotation by an angle about a unit axis: (axis * sin(angle / 2), cos(angle / 2)).
struct nad_Quaternion {
  double x;
  double y;
  double z;
  double w;

  friend constexpr bool operator==(const nad_Quaternion&, const nad_Quaternion&) = default;
};

inline constexpr nad_Quaternion kIdentityQuaternion = {0, 0, 0, 1};

/// Hamilton's product, in which `b` acts first. Not normalised. multiplyEach has it in vector lanes, term for term: in
/// this form of operators g++ pairs the terms in vectors, and in the calls that a form for both would take it does not.
constexpr nad_Quaternion operator*(const nad_Quaternion& a, const nad_Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

/// lefts[i] * rights[i] into products[i], to the bit, faster than one at a time.
void multiplyEach(std::span<const nad_Quaternion> lefts, std::span<const nad_Quaternion> rights,
                  std::span<nad_Quaternion> products);

/// The inverse of a unit quaternion.
constexpr nad_Quaternion conjugate(const nad_Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

/// The length of `q` as a vector of four.
double norm(const nad_Quaternion& q);

/// The same rotation with norm 1 and w >= 0. The identity when the norm is 1e-8 or less.
nad_Quaternion normalized(const nad_Quaternion& q);

/// The exponential map: the rotation about `rotationVector` by its length. The identity up to 1e-8 radians.
nad_Quaternion quaternionExp(const Vector3& rotationVector);
/// The same for a caller who already has `angle`, the vector's length().
nad_Quaternion quaternionExp(const Vector3& rotationVector, double angle);

/// quaternionExp of each vector into `rotations`, to the bit, faster than one at a time.
void quaternionExpEach(std::span<const Vector3> rotationVectors, std::span<nad_Quaternion> rotations);

/// The logarithm of a unit quaternion: its axis times its angle, the short way round. The angle comes from w alone, so
/// a rotation below about 2e-8 radians gives zero.
Vector3 quaternionLog(const nad_Quaternion& q);

/// The matrix of a quaternion that already has norm 1.
Matrix3 rotationMatrixOf(const nad_Quaternion& unit);

/// K R K^-1 for the rotation of `q`, which is normalised first.
nad_Mvec8Real homographyOf(const nad_Quaternion& q, double focalLength);

/// homographyOf of each rotation into `homographies`, to the bit, faster than one at a time.
void homographyEach(std::span<const nad_Quaternion> rotations, double focalLength,
                    std::span<nad_Mvec8Real> homographies);

/// How quaternionFromMatrix sums the diagonal into four times the square of each component. Near the identity the
/// two round differently, and each caller keeps the one its results were made with.
enum class DiagonalSum {
  kUnitFirst,  ///< 1 + r0 - r4 - r8, 1 - r0 + r4 - r8, ...
  kUnitLast,   ///< r0 - r4 - r8 + 1, r4 - r0 - r8 + 1, ...: the component's own element first, then the others.
};

/// The quaternion of a rotation matrix, from its diagonal, with w >= 0. Components are good to about 1e-8.
nad_Quaternion quaternionFromMatrix(const Matrix3& rotation, DiagonalSum order = DiagonalSum::kUnitFirst);

/// As quaternionFromMatrix, for a multiple of a rotation matrix. The identity unless the determinant is positive.
/// Apply it to toCameraSpace() of a homography that is known to be a rotation.
nad_Quaternion quaternionFromScaledMatrix(const Matrix3& matrix, DiagonalSum order = DiagonalSum::kUnitFirst);

/// The rotation nearest to a small motion that need not be one: a roll as the axes turn, then a tilt as the centre
/// moves. The identity unless the determinant is positive; the tilt is NaN if the centre moves by over a focal length.
nad_Quaternion quaternionFromHomography(const nad_Mvec8Real& homography, double focalLength);

}  // namespace nadrel
