// The outputs that the rigid and the similarity fitter share. Only their own sources include this.
#pragma once

#include <cmath>

#include "motion/fitter/fitter_storage.h"
#include "motion/mvec6_f32.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"

namespace nadrel {

inline constexpr double kMinPlanarPivot = 1e-16;

/// The map (a x - b y, b x + a y) + shift.
struct Similarity {
  double a;
  double b;
  Point2d shift;
};

inline void store(nad_Mvec8Real& out, const Matrix3& motion) { out.m = motion; }

inline void store(nad_Mvec8F32& out, const Matrix3& motion) { out = toMvec8F32(motion); }

inline void store(nad_Mvec6F32& out, const Matrix3& motion) {
  const auto m = toMvec8F32(motion).m;
  out = {m[0], m[1], m[2], m[3], m[4], m[5]};
}

/// Writes the inverse of similarityOf(fitter, image), which is the map from the image into image 0.
template <typename Fitter, typename Mvec>
NAD_NODISCARD nad_Result outputInverse(const Fitter* fitter, Mvec* out, int32_t image,
                                       Similarity (*similarityOf)(const Fitter&, int32_t)) {
  constexpr double kMinSquaredScale = 1e-8;
  if (!out) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  // Fails only for null, and `out` is not.
  if constexpr (std::same_as<Mvec, nad_Mvec8F32>) (void)nad_Mvec8F32_setIdentity(out);

  const auto [a, b, shift] = similarityOf(*fitter, image);
  const double squaredScale = a * a + b * b;
  // Also refuses a NaN, which compares false.
  if (!(squaredScale >= kMinSquaredScale) || !std::isfinite(shift.x) || !std::isfinite(shift.y)) {
    return NADREL_ERROR_GENERAL;
  }
  store(*out, divided({a, b, -(a * shift.x + b * shift.y), -b, a, b * shift.x - a * shift.y, 0, 0, squaredScale},
                      squaredScale));
  return NADREL_OK;
}

/// Defines the exported operations that are the same in both, given a function similarityOf.
#define NAD_DEFINE_PLANAR_FITTER(Name)                                                                   \
  NAD_DEFINE_COMMON_FITTER_OPERATIONS(Name)                                                              \
  NAD_DEFINE_PLAIN_FITTER_LIFECYCLE(Name)                                                                \
  nad_Result nad_##Name##_outputMvec(const nad_##Name* fitter, nad_Mvec6F32* out, int32_t image) {       \
    return outputInverse(fitter, out, image, similarityOf);                                              \
  }                                                                                                      \
  nad_Result nad_##Name##_outputMvec8(const nad_##Name* fitter, nad_Mvec8F32* out, int32_t image) {      \
    return outputInverse(fitter, out, image, similarityOf);                                              \
  }                                                                                                      \
  nad_Result nad_##Name##_outputMvec8Real(const nad_##Name* fitter, nad_Mvec8Real* out, int32_t image) { \
    return outputInverse(fitter, out, image, similarityOf);                                              \
  }

}  // namespace nadrel
