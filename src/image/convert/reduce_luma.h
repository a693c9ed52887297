// Small grey images for analysis. A block is sampled, not averaged: at factor 2 its pixel is the truncated mean of the
// two samples on the diagonal, at 3 and 4 that of four samples two apart, and otherwise the top-left sample.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// From 8-bit samples in plane 0.
///@{
NAD_EXPORT LumaReducer nad_ImageUint8_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageYuvPlanarSemiplanar_toYUint8Shrink;
///@}

/// The same, but factors 3 and 4 take a single sample too.
NAD_EXPORT LumaReducer nad_ImageYuv444Planar_toYUint8Shrink;

/// NADREL_ERROR_PARAM for a source of another family. In 4:2:2 the blocks start at the pair that holds the left edge.
///@{
NAD_EXPORT LumaReducer nad_ImageYuv444Interleaved_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageYuv422Interleaved_toYUint8Shrink;
///@}

/// Green stands in for luma.
///@{
NAD_EXPORT LumaReducer nad_ImageRgb565_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageRgb888_toYUint8Shrink;
NAD_EXPORT LumaReducer nad_ImageUint8888_toYUint8Shrink;
///@}

/// The high byte of the mean.
NAD_EXPORT LumaReducer nad_ImageUint16_toYUint8Shrink;

/// The mean, rounded to 8 bits.
NAD_EXPORT LumaReducer nad_ImageYuv10b420Semiplanar_toYUint8Shrink;

/// The mean of samples that were rounded to 8 bits.
NAD_EXPORT LumaReducer nad_ImageYuv16b420Semiplanar_toYUint8Shrink;

}  // namespace nadrel
