// Least-squares fits of the motion between two images, from matches in whole pixels.
//
// Each family has the same four operations, none of which allocates, checks its pointers or fails:
//
//   init           Forgets all matches.
//   add            One match: (x1, y1) in the first image is (x2, y2) in the second. The sums wrap at 32 bits unless
//                  they are declared wider, so keep coordinates and weights small.
//   solve          The map from the first image to the second, in software doubles. Falls back on solveLowerDOF when
//                  the matches do not determine it.
//   solveLowerDOF  The mean translation, or the identity when no weight was added.
#pragma once

#include <array>

#include "motion/mvec6_f32.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec_rolling.h"
#include "runtime/math/soft_double.h"

namespace nadrel {

/// A pivot strictly between these abandons the solve.
struct PivotWindow {
  SoftDouble lower;
  SoftDouble upper;
};

/// The weighted sums of a fit with rotation and zoom.
struct SimilaritySums {
  int32_t squares;  ///< x1^2 + y1^2
  int32_t x1, y1;
  int32_t weight;
  int32_t dot;    ///< x2 x1 + y2 y1
  int32_t cross;  ///< x2 y1 - y2 x1
  int32_t x2, y2;
};

/// No motion: both solves give the identity.
struct nad_Lsm0 {};

/// Translation. Its solveLowerDOF gives the identity.
struct nad_Lsm2 {
  int32_t weight;
  int32_t x1, y1, x2, y2;
};

/// Rotation, zoom and translation, from five matches or more.
struct nad_Lsm4 {
  SimilaritySums sums;
  int32_t count;  ///< Of the matches with a positive weight.
  PivotWindow pivots;
};

/// Zoom and translation, from five matches or more.
using nad_Lsm3S = nad_Lsm4;

/// Rotation and translation, from five matches or more: the fit of nad_Lsm4 with its zoom taken out about the centroid.
struct nad_Lsm3R {
  SimilaritySums sums;
  int32_t totalX1, totalY1;  ///< Unweighted, over the matches with a positive weight.
  int32_t count;             ///< Of those.
  PivotWindow pivots;
};

/// An affine map. Each term is a 32-bit product.
struct nad_Lsm6 {
  int64_t x1x1, y1y1, weight, x1y1, y1, x1;
  std::array<int64_t, 3> x2Terms;  ///< x2 times x1, y1 and 1.
  std::array<int64_t, 3> y2Terms;  ///< The same for y2.
  PivotWindow pivots;
};

/// The motion of a rolling shutter. The arrays run from the highest power of y1 down to 1.
struct nad_LsmRolling {
  std::array<int64_t, 5> rowPowers;
  std::array<int64_t, 3> shiftTerms;  ///< Times x2 - x1.
  std::array<int64_t, 3> rowTerms;    ///< Times y2.
};

/// A homography, fitted in hardware doubles. Unlike the others it keeps its result for outputMvec.
struct nad_Lsm8 {
  std::array<double, 23> sums;
  Matrix3 homography;
};

/// Declares the four operations of a family.
#define NAD_DECLARE_PAIR_FITTER(Fitter, Motion)                                                                       \
  NAD_EXPORT nad_Result Fitter##_init(Fitter* fitter);                                                                \
  NAD_EXPORT nad_Result Fitter##_add(Fitter* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2, int32_t y2); \
  NAD_EXPORT nad_Result Fitter##_solve(const Fitter* fitter, Motion* out);                                            \
  NAD_EXPORT nad_Result Fitter##_solveLowerDOF(const Fitter* fitter, Motion* out)

NAD_DECLARE_PAIR_FITTER(nad_Lsm0, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_Lsm2, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_Lsm3S, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_Lsm3R, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_Lsm4, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_Lsm6, nad_Mvec6F32);
NAD_DECLARE_PAIR_FITTER(nad_LsmRolling, nad_MvecRolling);

#undef NAD_DECLARE_PAIR_FITTER

NAD_EXPORT NAD_NODISCARD nad_Result nad_Lsm8_init(nad_Lsm8* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lsm8_add(nad_Lsm8* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                                 int32_t y2);
/// Gives the identity when the matches do not determine a homography.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lsm8_solve(nad_Lsm8* fitter);
/// The result of the last solve; the identity before the first.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lsm8_outputMvec(const nad_Lsm8* fitter, nad_Mvec8F32* out);

}  // namespace nadrel
