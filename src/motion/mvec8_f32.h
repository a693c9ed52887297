// A projective map in Q15, the fixed-point output of the multi-image fitters. No operation checks its pointers.
#pragma once

#include <array>
#include <cstdint>

#include "motion/matrix3.h"
#include "runtime/base.h"

namespace nadrel {

/// The matrix of a nad_Mvec8Real times 32768, row by row.
struct nad_Mvec8F32 {
  std::array<int32_t, 9> m;

  friend constexpr bool operator==(const nad_Mvec8F32&, const nad_Mvec8F32&) = default;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8F32_setIdentity(nad_Mvec8F32* mvec);

/// Maps a whole pixel and rounds halves away from zero, saturating.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8F32_trans2D(const nad_Mvec8F32* mvec, int32_t* outX, int32_t* outY,
                                                         int32_t x, int32_t y);

/// As nad_Mvec8F32_trans2D, with Q15 coordinates in and out.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8F32_trans2DF32(const nad_Mvec8F32* mvec, int32_t* outX, int32_t* outY,
                                                            int32_t x, int32_t y);

/// Maps a point without rounding.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8F32_trans2DReal(const nad_Mvec8F32* mvec, double* outX, double* outY,
                                                             double x, double y);

/// The inverse, scaled so that its last element is 1. `dst` may be `src`. NADREL_ERROR_GENERAL, with `dst` untouched,
/// when the upper left 2 x 2 block is singular.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Mvec8F32_inv(nad_Mvec8F32* dst, const nad_Mvec8F32* src);

/// Rounds each element to Q15, halves away from zero.
nad_Mvec8F32 toMvec8F32(const Matrix3& matrix);

/// The exact values of the elements.
Matrix3 toMatrix(const nad_Mvec8F32& mvec);

}  // namespace nadrel
