/*
 * Keeps projective maps in Q15 but calculates in doubles. To map a point, the matrix is widened
 * into a temporary nad_Mvec8Real, whose function does the mapping and rounding. The inverse is
 * worked out here and rounded back to Q15.
 */
#include "motion/mvec8_f32.h"

#include <algorithm>

#include "motion/mvec8_real.h"
#include "runtime/math/fixed_point.h"

namespace nadrel {

nad_Mvec8F32 toMvec8F32(const Matrix3& matrix) {
  nad_Mvec8F32 mvec{};
  std::ranges::transform(matrix, mvec.m.begin(), roundToQ15);
  return mvec;
}

Matrix3 toMatrix(const nad_Mvec8F32& mvec) {
  Matrix3 matrix{};
  std::ranges::transform(mvec.m, matrix.begin(), fromQ15);
  return matrix;
}

nad_Result nad_Mvec8F32_setIdentity(nad_Mvec8F32* mvec) {
  *mvec = toMvec8F32(kIdentityMatrix3);
  return NADREL_OK;
}

nad_Result nad_Mvec8F32_trans2D(const nad_Mvec8F32* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  const nad_Mvec8Real real = toMvec(toMatrix(*mvec));
  return nad_Mvec8Real_trans2D(&real, outX, outY, x, y);
}

nad_Result nad_Mvec8F32_trans2DF32(const nad_Mvec8F32* mvec, int32_t* outX, int32_t* outY, int32_t x, int32_t y) {
  const nad_Mvec8Real real = toMvec(toMatrix(*mvec));
  return nad_Mvec8Real_trans2DF32(&real, outX, outY, x, y);
}

nad_Result nad_Mvec8F32_trans2DReal(const nad_Mvec8F32* mvec, double* outX, double* outY, double x, double y) {
  const nad_Mvec8Real real = toMvec(toMatrix(*mvec));
  return nad_Mvec8Real_trans2DReal(&real, outX, outY, x, y);
}

nad_Result nad_Mvec8F32_inv(nad_Mvec8F32* dst, const nad_Mvec8F32* src) {
  const Matrix3 back = adjugate(toMatrix(*src));
  // The last adjugate element is m0 m4 - m1 m3, so dividing by it leaves 1 there. For diag(65536,
  // 65536, 32768) the adjugate is diag(2, 2, 4), and the result is stored as diag(16384, 16384,
  // 32768).
  if (back[8] == 0) return NADREL_ERROR_GENERAL;
  *dst = toMvec8F32(scaled(back, 1 / back[8]));
  return NADREL_OK;
}

}  // namespace nadrel
