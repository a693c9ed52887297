#pragma once

#include <cstdint>

#include "motion/mvec8_real.h"
#include "motion/quaternion.h"

namespace nadrel {

/// A rotation with its matrix at hand. In every operation the destination may be one of the sources.
struct nad_MvecDetectMulti2_Quat {
  nad_Quaternion quaternion;  ///< As last stored: not normalised.
  nad_Mvec8Real matrix;       ///< Of the normalised quaternion.
};

/// No rotation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_setIdentity(nad_MvecDetectMulti2_Quat* value);

/// Stores `quaternion` as it is. One whose norm is about 0 has the identity for its matrix.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_set(nad_MvecDetectMulti2_Quat* value,
                                                                  const nad_Quaternion* quaternion);

/// The rotation of which `matrix` is a positive multiple; the identity when its determinant is not positive.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_setFromMvec8Real(nad_MvecDetectMulti2_Quat* value,
                                                                               const nad_Mvec8Real* matrix);

/// The conjugate.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_inv(nad_MvecDetectMulti2_Quat* destination,
                                                                  const nad_MvecDetectMulti2_Quat* source);

/// `after` applied after `before`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_mult(nad_MvecDetectMulti2_Quat* destination,
                                                                   const nad_MvecDetectMulti2_Quat* after,
                                                                   const nad_MvecDetectMulti2_Quat* before);

/// Both NADREL_ERROR_UNSUPPORTED: a rotation maps image points only through a lens.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_trans(const nad_MvecDetectMulti2_Quat* value,
                                                                    int32_t* outX, int32_t* outY, int32_t x, int32_t y,
                                                                    int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_transF32(const nad_MvecDetectMulti2_Quat* value,
                                                                       int32_t* outX, int32_t* outY, int32_t x,
                                                                       int32_t y, int32_t width, int32_t height);

/// Rotates a Q15 direction.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Quat_trans3DF32(const nad_MvecDetectMulti2_Quat* value,
                                                                         int32_t* outX, int32_t* outY, int32_t* outZ,
                                                                         int32_t x, int32_t y, int32_t z);

}  // namespace nadrel
