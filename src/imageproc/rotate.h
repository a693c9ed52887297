#pragma once

#include "imageproc/image_proc.h"

namespace nadrel {

/// Stores the picture that `source` holds with one EXIF orientation (1 to 8) in `destination` with another. Needs no
/// heap. The chroma of an odd last row or column is left out.
///
/// Both images have the same format: one plane of 1 to 4 bytes a pixel (not UINT1616, Bayer or packed formats),
/// YUV444_PLANAR or 8-bit 4:2:0. NADREL_ERROR_UNSUPPORTED otherwise, and when they share a plane or the destination
/// does not have the turned size. NADREL_ERROR_PARAM for an unknown orientation.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_rotateImageEx(nad_ImageProc2* proc, nad_Image* destination,
                                                                 const nad_Image* source,
                                                                 int32_t destinationOrientation,
                                                                 int32_t sourceOrientation);

}  // namespace nadrel
