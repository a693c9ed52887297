#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Replaces each sample by the largest of its channel in the 3 x 3 pixels around it (grey dilation); edge pixels stand
/// in for those beyond the image. The call is in place when both images share plane 0; they must not overlap otherwise.
///
/// UINT8, UINT16, INT32, FLOAT and RGB888 are filtered into their own format. Of the 8-bit YUV formats (except the
/// 4:2:2 orders with adjacent luma bytes) only the luma is filtered: in place, where the chroma stays, or into a UINT8
/// destination. NADREL_ERROR_UNSUPPORTED for any other pair, and for empty or unequal sizes. Only a call in place needs
/// heap; NADREL_ERROR_MALLOC leaves the image unchanged.
///
/// Whether a NaN spreads, and which zero wins, depends on the column: see row_kernels.cpp.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterMax3x3(nad_ImageProc2* proc, nad_Image* destination,
                                                                const nad_Image* source);

/// The same with the smallest sample (grey erosion).
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_filterMin3x3(nad_ImageProc2* proc, nad_Image* destination,
                                                                const nad_Image* source);

/// Heap bytes for filtering in place at this width in any format, with at most one worker per processor.
NAD_EXPORT int32_t nad_ImageProc2_getBufferSizeForFilter3x3(int32_t width);

/// The same for one format, accepted or not, without a margin for the heap's own use. -1 for an empty size.
NAD_EXPORT int32_t nad_ImageProc2_getBufferSizeWithFormatForFilter3x3(int32_t width, int32_t height, int32_t format);

}  // namespace nadrel
