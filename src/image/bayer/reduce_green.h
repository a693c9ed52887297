// Small grey images from the green samples of a Bayer image. At factor 1 a pixel is the nearest green, at 2 to 4 the
// mean of two or four greens around the centre of its block, and beyond that the mean of all greens of the block.
// Unlike the other reducers, these accept a factor of 0, which gives an empty image. NADREL_ERROR_PARAM for a source of
// another family.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// At factor 5, too, takes only four greens.
NAD_EXPORT LumaReducer nad_ImageBayer8_toYUint8Shrink;

/// The top 8 bits of the mean.
///@{
NAD_EXPORT LumaReducer nad_ImageBayer10Unpacked_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageBayer12Unpacked_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageBayer16_toYUint8Shrink;
///@}

/// Reads only the top 8 bits of each sample. From factor 5 on, takes the first green of each block.
NAD_EXPORT LumaReducer nad_ImageBayer10M8L2Packed_toYUint8Shrink;

}  // namespace nadrel
