/*
 * Applies, inverts, multiplies and rescales projective maps held in doubles. Each operation checks
 * its pointers first, then hands the arithmetic to the matrix helpers. The 2D mappings share
 * mapPoint and differ only in how coordinates are converted on the way in and out.
 */
#include "motion/mvec8_real.h"

#include <cmath>

#include "runtime/math/fixed_point.h"

namespace nadrel {

nad_Result nad_Mvec8Real_setIdentity(nad_Mvec8Real* mvec) {
  if (!mvec) return NADREL_ERROR_PARAM;
  *mvec = kIdentityMvec;
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_trans2D(const nad_Mvec8Real* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  if (!mvec || !outX || !outY) return NADREL_ERROR_PARAM;
  const Point2d mapped = mapPoint(*mvec, {static_cast<double>(x), static_cast<double>(y)});
  *outX = roundToInt32(mapped.x);
  *outY = roundToInt32(mapped.y);
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_trans2DF32(const nad_Mvec8Real* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  if (!mvec || !outX || !outY) return NADREL_ERROR_PARAM;
  const Point2d mapped = mapPoint(*mvec, {fromQ15(x), fromQ15(y)});
  *outX = roundToQ15(mapped.x);
  *outY = roundToQ15(mapped.y);
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_trans2DReal(const nad_Mvec8Real* mvec, double* outX, double* outY, double x, double y) {
  if (!mvec || !outX || !outY) return NADREL_ERROR_PARAM;
  const Point2d mapped = mapPoint(*mvec, {x, y});
  *outX = mapped.x;
  *outY = mapped.y;
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_trans3DReal(const nad_Mvec8Real* mvec, double* outX, double* outY, double* outZ, double x,
                                     double y, double z) {
  if (!mvec || !outX || !outY || !outZ) return NADREL_ERROR_PARAM;
  const Vector3 mapped = multiply(mvec->m, Vector3{x, y, z});
  *outX = mapped.x;
  *outY = mapped.y;
  *outZ = mapped.z;
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_inv(nad_Mvec8Real* dst, const nad_Mvec8Real* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  const double det = determinant(src->m);
  // The determinant grows with the cube of the matrix's scale, so 1e-6 times the identity, at
  // 1e-18, counts as singular. This path overwrites the whole record, side data included. A NaN
  // determinant fails the comparison and goes on to the division.
  if (std::abs(det) < kSingularDeterminant) {
    *dst = kIdentityMvec;
    return NADREL_ERROR_GENERAL;
  }
  // Only the matrix is assigned, which is how `dst` keeps its side data.
  dst->m = scaled(adjugate(src->m), 1 / det);
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_mult(nad_Mvec8Real* dst, const nad_Mvec8Real* a, const nad_Mvec8Real* b) {
  if (!dst || !a || !b) return NADREL_ERROR_PARAM;
  *dst = *a * *b;
  return NADREL_OK;
}

nad_Result nad_Mvec8Real_normalize(nad_Mvec8Real* dst, const nad_Mvec8Real* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  // The divisor is the root of m0^2 + m4^2 + m8^2, so the diagonal must not be all zeros. The
  // identity is divided by sqrt(3), and its ones become about 0.577.
  dst->m = divided(src->m, length({src->m[0], src->m[4], src->m[8]}));
  return NADREL_OK;
}

}  // namespace nadrel
