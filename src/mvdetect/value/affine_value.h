#pragma once

#include <cstdint>

#include "motion/mvec6_f32.h"
#include "motion/mvec8_real.h"

// A motion held as a Q15 affine map, with products formed in 64 bits. The destination may be one of the sources.

namespace nadrel {

/// `after` applied after `before`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_mult(nad_Mvec6F32* destination,
                                                                       const nad_Mvec6F32* after,
                                                                       const nad_Mvec6F32* before);

/// The inverse; the identity and NADREL_ERROR_PARAM when there is none.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_inv(nad_Mvec6F32* destination,
                                                                      const nad_Mvec6F32* source);

/// Maps a Q15 point.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_transF32(const nad_Mvec6F32* value, int32_t* outX,
                                                                           int32_t* outY, int32_t x, int32_t y);

/// From an image reduced by `ratio`, whose origin lies at (originX, originY) of the full image, to the full image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_output(nad_Mvec6F32* destination,
                                                                         const nad_Mvec6F32* source, int32_t ratio,
                                                                         int32_t originX, int32_t originY);

/// From the full image to the reduced one: the reverse of output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_input(nad_Mvec6F32* destination,
                                                                        const nad_Mvec6F32* source, int32_t ratio,
                                                                        int32_t originX, int32_t originY);

/// To the next finer pyramid layer.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_upscale(nad_Mvec6F32* destination,
                                                                          const nad_Mvec6F32* source);

/// To the pyramid layer that is `layers` coarser.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_setBase(nad_Mvec6F32* destination,
                                                                          const nad_Mvec6F32* source, int32_t layers);

/// To coordinates measured from the Q15 point (x, y).
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_changeOrigin(nad_Mvec6F32* destination,
                                                                               const nad_Mvec6F32* source, int32_t x,
                                                                               int32_t y);

/// Adds a shift in Q15 pixels to the translation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_shiftF32(nad_Mvec6F32* destination,
                                                                           const nad_Mvec6F32* source, int32_t dx,
                                                                           int32_t dy);

/// The same map as a matrix.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec6F32_toMvec8Real(nad_Mvec8Real* destination,
                                                                              const nad_Mvec6F32* source);

/// Projects a Q15 direction onto the image plane and maps that point. Does not write `outZ`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans3D6F32(const nad_Mvec6F32* value, int32_t* outX,
                                                                          int32_t* outY, int32_t* outZ, int32_t x,
                                                                          int32_t y, int32_t z);

/// Map a point in whole pixels and in Q15 pixels. The image size matters only to a lens, and is ignored.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans6F32(const nad_Mvec6F32* value, int32_t* outX,
                                                                        int32_t* outY, int32_t x, int32_t y,
                                                                        int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Mvec_trans6F32F32(const nad_Mvec6F32* value, int32_t* outX,
                                                                           int32_t* outY, int32_t x, int32_t y,
                                                                           int32_t width, int32_t height);

}  // namespace nadrel
