#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Scales `source` to the size of `destination`, which must not overlap it (NADREL_ERROR_PARAM). Averages 2 x 2 blocks
/// when the destination is half the source, give or take a pixel each way, and interpolates bilinearly between pixel
/// centres otherwise.
///
/// Both images have the same format: UINT8, UINT16, INT32, UINT88, UINT1616, RGB888, 8-bit 4:2:0 or 10-bit semi-planar
/// 4:2:0; otherwise NADREL_ERROR_UNSUPPORTED. Images of equal size are copied, whatever their format. The chroma of an
/// odd last row or column is left out. After NADREL_ERROR_MALLOC the luma may already be written.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_resizeImage(nad_ImageProc2* proc, nad_Image* destination,
                                                               const nad_Image* source);

/// As nad_ImageProc2_resizeImage, but interpolates at every ratio.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_resizeImageBilinear(nad_ImageProc2* proc, nad_Image* destination,
                                                                       const nad_Image* source);

/// Heap bytes for a destination of this width in any format, with at most one worker per processor.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForResizeImage(int32_t width, int32_t height);

/// The same for one format; kInvalidBufferSize for a format that cannot be resized.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForResizeImage(int32_t width, int32_t height, int32_t format);

}  // namespace nadrel
