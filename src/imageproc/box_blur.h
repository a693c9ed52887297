#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Replaces each pixel by the mean of the `size` x `size` square around it, at a cost that does not grow with `size`;
/// edge pixels stand in for those beyond the image. Integer means use truncated reciprocals and can come out a little
/// dark: a flat 255 gives 253 at size 13. `destination` may be `source`.
///
/// Both images have the same size and format: UINT8, UINT16, INT32, FLOAT, RGB888 or 8-bit semi-planar 4:2:0, whose
/// luma may also go into a UINT8 destination; otherwise NADREL_ERROR_UNSUPPORTED. The chroma of an odd last row or
/// column is left out. NADREL_ERROR_PARAM for an even size or an empty destination.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_boxBlur(nad_ImageProc2* proc, nad_Image* destination,
                                                           const nad_Image* source, uint32_t size);

/// Heap bytes for an image of this size in any format.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForBoxBlur(int32_t width, int32_t height);

/// The same for one format; kInvalidBufferSize for an empty size or a format that is not accepted.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForBoxBlur(int32_t width, int32_t height, int32_t format);

}  // namespace nadrel
