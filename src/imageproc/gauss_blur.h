#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Blurs with a Gaussian of `sigma` pixels, at least 1e-16; edge pixels stand in for those beyond the image. The kernel
/// ends at 100 pixels or at half the image's smaller side. `destination` may be `source`.
///
/// Both images have the same size and format (else NADREL_ERROR_PARAM): UINT8, UINT16, UINT88, UINT1616 or 8-bit
/// semi-planar 4:2:0 (else NADREL_ERROR_UNSUPPORTED). The chroma of an odd last row or column is left out.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_gaussBlur(nad_ImageProc2* proc, nad_Image* destination,
                                                             const nad_Image* source, double sigma);

/// Approximates nad_ImageProc2_gaussBlur on a pyramid of halved images, at a cost that does not grow with sigma. Also
/// takes 10-bit semi-planar 4:2:0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_pgaussBlur(nad_ImageProc2* proc, nad_Image* destination,
                                                              const nad_Image* source, double sigma);

/// Heap bytes for an image of this size. For nad_ImageProc2_gaussBlur of UINT1616 with sigma above 1.8, add 4 bytes a
/// pixel.
///@{
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForGaussBlur(int32_t width, int32_t height);
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForPgaussBlur(int32_t width, int32_t height);
///@}

/// The same for UINT8, UINT16 or 8-bit semi-planar 4:2:0; kInvalidBufferSize for any other format or an empty size.
///@{
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForGaussBlur(int32_t width, int32_t height, int32_t format);
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur(int32_t width, int32_t height, int32_t format);
///@}

}  // namespace nadrel
