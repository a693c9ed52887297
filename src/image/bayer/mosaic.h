// Samples a colour image through a Bayer filter. The destination's format on entry names the tile order, and it becomes
// an owned image of the source's size, rounded down to even. NADREL_ERROR_PARAM for a destination of another family.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Honour BGR888. BAYER16 receives the bytes unscaled, 0 to 255.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toBayer8;
NAD_EXPORT Converter nad_ImageRgb888_toBayer16;
///@}

/// Takes the bytes as R, G, B, and multiplies them by 256.
NAD_EXPORT Converter nad_Image_conv_Rgb888ToBayer16;

/// Takes the bytes as R, G, B, whichever order the source's format names.
NAD_EXPORT Converter nad_ImageYuv444Interleaved_toBayer8;

}  // namespace nadrel
