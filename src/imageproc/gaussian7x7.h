// A small separable Gaussian that needs only a few rows of heap. Its outermost taps are always 0, so it reaches two
// pixels each way; edge pixels stand in for those beyond the image.
#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Blurs plane 0 as pixels of the type in the function's name; the images' formats are not read. `destination` may be
/// `source`. NADREL_ERROR_PARAM for unequal sizes and for a sigma that is 0 or NaN.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint8(nad_ImageProc2* proc,
                                                                               nad_Image* destination,
                                                                               const nad_Image* source, double sigma);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint16(nad_ImageProc2* proc,
                                                                                nad_Image* destination,
                                                                                const nad_Image* source, double sigma);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint88(nad_ImageProc2* proc,
                                                                                nad_Image* destination,
                                                                                const nad_Image* source, double sigma);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint1616(nad_ImageProc2* proc,
                                                                                  nad_Image* destination,
                                                                                  const nad_Image* source,
                                                                                  double sigma);
///@}

/// Heap bytes for any of the four types, with up to eight workers.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForConvolution(int32_t width, int32_t height);

/// The same for UINT8, UINT16, UINT88 or UINT1616; kInvalidBufferSize for any other format.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForConvolution(int32_t width, int32_t height, int32_t format);

}  // namespace nadrel
