#pragma once

#include "image/descriptor/image.h"
#include "motion/mvec8_real.h"

namespace nadrel {

/// Fills `destination` pixel by pixel from where `warp` points in `source`: bilinear luma, nearest chroma, edges
/// repeated. Both are of one 8-bit 4:2:0 format, else NADREL_ERROR_UNSUPPORTED. Plain rather than fast.
NAD_NODISCARD nad_Result renderByMatrix(const nad_Image& destination, const nad_Image& source,
                                        const nad_Mvec8Real& warp);

}  // namespace nadrel
