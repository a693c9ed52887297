#pragma once

#include <cstdint>

#include "motion/mvec6_f32.h"
#include "motion/mvec8_real.h"

// A motion held as a matrix of doubles, re-expressed in other coordinates. The destination may be the source.

namespace nadrel {

/// From an image reduced by `ratio`, whose origin lies at (originX, originY) of the full image, to the full image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_output(nad_Mvec8Real* destination,
                                                                          const nad_Mvec8Real* source, int32_t ratio,
                                                                          int32_t originX, int32_t originY);

/// From the full image to the reduced one: the reverse of output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_input(nad_Mvec8Real* destination,
                                                                         const nad_Mvec8Real* source, int32_t ratio,
                                                                         int32_t originX, int32_t originY);

/// To the next finer pyramid layer.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_upscale(nad_Mvec8Real* destination,
                                                                           const nad_Mvec8Real* source);

/// To the pyramid layer that is `layers` coarser.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_setBase(nad_Mvec8Real* destination,
                                                                           const nad_Mvec8Real* source, int32_t layers);

/// To coordinates measured from (x, y).
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_changeOrigin(nad_Mvec8Real* destination,
                                                                                const nad_Mvec8Real* source, double x,
                                                                                double y);

/// Adds a shift in Q15 pixels to the translation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_shiftF32(nad_Mvec8Real* destination,
                                                                            const nad_Mvec8Real* source, int32_t dx,
                                                                            int32_t dy);

/// The same motion scaled so that its last element is 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_normalize(nad_Mvec8Real* destination,
                                                                             const nad_Mvec8Real* source);

/// The affine part in Q15, truncated; the perspective terms are dropped.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec8Real_toMvec6F32(nad_Mvec6F32* destination,
                                                                              const nad_Mvec8Real* source);

/// The matrix times a Q15 direction, truncated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans3D8Real(const nad_Mvec8Real* value, int32_t* outX,
                                                                           int32_t* outY, int32_t* outZ, int32_t x,
                                                                           int32_t y, int32_t z);

/// Map a point in whole pixels and in Q15 pixels. The image size matters only to a lens, and is ignored.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans8Real(const nad_Mvec8Real* value, int32_t* outX,
                                                                         int32_t* outY, int32_t x, int32_t y,
                                                                         int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans8RealF32(const nad_Mvec8Real* value, int32_t* outX,
                                                                            int32_t* outY, int32_t x, int32_t y,
                                                                            int32_t width, int32_t height);

}  // namespace nadrel
