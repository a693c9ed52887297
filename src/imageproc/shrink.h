#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Reduces `source` to the size of `destination` by averaging over each destination pixel's area, in steps of at most
/// 2:1 through temporaries from the heap.
///
/// Both images have the same format: UINT8, UINT16, INT32, UINT88, or 8-bit 4:2:0 with a destination of even size.
/// NADREL_ERROR_UNSUPPORTED otherwise, and for a destination that is empty, is larger than the source either way, or
/// shares a plane with it. After NADREL_ERROR_MALLOC each plane is either finished or untouched.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_averageShrink(nad_ImageProc2* proc, nad_Image* destination,
                                                                 const nad_Image* source);

/// Heap bytes for a source of this size in any format.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeForAverageShrink(int32_t width, int32_t height);

/// The same for one format; kInvalidBufferSize for an empty size or a format that cannot be resized.
NAD_EXPORT uint32_t nad_ImageProc2_getBufferSizeWithFormatForAverageShrink(int32_t width, int32_t height,
                                                                           int32_t format);

}  // namespace nadrel
