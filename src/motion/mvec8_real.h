// The frame transform of the whole library: a projective map in doubles.
//
// The exported operations answer NADREL_ERROR_PARAM to a null pointer, and their destination may be one of their
// sources. The value helpers below them compute the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "motion/matrix3.h"
#include "motion/point.h"
#include "runtime/base.h"

namespace nadrel {

/// Maps (x, y) to (m0 x + m1 y + m2, m3 x + m4 y + m5) / (m6 x + m7 y + m8). Every non-zero multiple of the matrix is
/// the same map, and nothing keeps m8 at 1 unless it says so.
struct nad_Mvec8Real {
  Matrix3 m;
  std::array<double, 3> extra;  ///< Not part of the map: side data that travels with a copy of the record.

  constexpr double& operator[](size_t index) { return m[index]; }
  constexpr const double& operator[](size_t index) const { return m[index]; }
  friend constexpr bool operator==(const nad_Mvec8Real&, const nad_Mvec8Real&) = default;
};

/// A matrix whose determinant is smaller than this in magnitude counts as singular, whatever its scale.
inline constexpr double kSingularDeterminant = 1e-16;

/// Sets the identity and clears the side data.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_setIdentity(nad_Mvec8Real* mvec);

/// Maps a whole pixel and rounds halves away from zero, saturating.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_trans2D(const nad_Mvec8Real* mvec, int32_t* outX, int32_t* outY,
                                                          int32_t x, int32_t y);

/// As nad_Mvec8Real_trans2D, with Q15 coordinates in and out.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_trans2DF32(const nad_Mvec8Real* mvec, int32_t* outX, int32_t* outY,
                                                             int32_t x, int32_t y);

/// Maps a point. One on the horizon comes out infinite or NaN.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_trans2DReal(const nad_Mvec8Real* mvec, double* outX, double* outY,
                                                              double x, double y);

/// The matrix times a vector, without the projective division.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_trans3DReal(const nad_Mvec8Real* mvec, double* outX, double* outY,
                                                              double* outZ, double x, double y, double z);

/// The inverse; `dst` keeps its side data. A singular matrix gives the identity and NADREL_ERROR_GENERAL.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_inv(nad_Mvec8Real* dst, const nad_Mvec8Real* src);

/// a x b, in which `b` acts first. Clears the side data.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_mult(nad_Mvec8Real* dst, const nad_Mvec8Real* a,
                                                       const nad_Mvec8Real* b);

/// Scales the matrix so that its diagonal has length 1; `dst` keeps its side data.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8Real_normalize(nad_Mvec8Real* dst, const nad_Mvec8Real* src);

/// A record of `matrix` without side data.
constexpr nad_Mvec8Real toMvec(const Matrix3& matrix) { return {matrix, {}}; }

inline constexpr nad_Mvec8Real kIdentityMvec = toMvec(kIdentityMatrix3);

/// `mvec = kIdentityMvec` in plain stores. Given the whole record, mostly zeros, g++ clears it with a string
/// instruction, which takes longer to start than the stores take on a row that is asked about in a grid's every node.
constexpr void makeIdentity(nad_Mvec8Real& mvec) {
  mvec.m = kIdentityMatrix3;
  mvec.extra = {};
}

constexpr nad_Mvec8Real translationMvec(Point2d shift) { return toMvec({1, 0, shift.x, 0, 1, shift.y, 0, 0, 1}); }

/// Scales about the origin, then shifts.
constexpr nad_Mvec8Real scalingMvec(double scaleX, double scaleY, Point2d shift = {}) {
  return toMvec({scaleX, 0, shift.x, 0, scaleY, shift.y, 0, 0, 1});
}

/// a x b, in which `b` acts first.
constexpr nad_Mvec8Real operator*(const nad_Mvec8Real& a, const nad_Mvec8Real& b) { return toMvec(multiply(a.m, b.m)); }

/// The inverse, or the identity for a singular matrix. Call nad_Mvec8Real_inv to learn which.
inline nad_Mvec8Real inverse(const nad_Mvec8Real& mvec) {
  nad_Mvec8Real result{};
  (void)nad_Mvec8Real_inv(&result, &mvec);  // A singular matrix leaves the identity, as said.
  return result;
}

constexpr Point2d mapPoint(const nad_Mvec8Real& mvec, Point2d point) { return mapPoint(mvec.m, point); }

/// The same motion in coordinates measured from `origin`: T(-origin) x (mvec x T(origin)).
constexpr nad_Mvec8Real withOrigin(const nad_Mvec8Real& mvec, Point2d origin) {
  return translationMvec(-origin) * (mvec * translationMvec(origin));
}

}  // namespace nadrel
