// Converters from 8-bit YUV 4:4:4 and 4:2:2. RGB is computed with 15 fraction bits and truncated, and chroma is
// repeated, not interpolated. An interleaved source of another family gives NADREL_ERROR_UNSUPPORTED.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Alpha is 255. NADREL_ERROR_UNSUPPORTED for a four-channel destination of another family.
///@{
NAD_EXPORT Converter nad_ImageYuv444Planar_toRgb888;
NAD_EXPORT Converter nad_ImageYuv422Interleaved_toRgb888;
NAD_EXPORT Converter nad_ImageYuv422Interleaved_toUint8888;
NAD_EXPORT Converter nad_ImageYuv422Planar_toRgb888;
NAD_EXPORT Converter nad_ImageYuv422Planar_toUint8888;
NAD_EXPORT Converter nad_ImageYuv422Semiplanar_toRgb888;
NAD_EXPORT Converter nad_ImageYuv422Semiplanar_toUint8888;
NAD_EXPORT Converter nad_ImageYvu422Semiplanar_toRgb888;
NAD_EXPORT Converter nad_ImageYvu422Semiplanar_toUint8888;
///@}

/// Scales the source to the destination's size, by taking the nearest pixel above and to the left, and stores `rect` of
/// that at the destination's origin. Null stands for the source's bounds, and a side of 0 in the destination for that
/// of the rectangle. What of `rect` lies outside that size is left out. NADREL_ERROR_GENERAL if that size is empty;
/// NADREL_ERROR_PARAM if there is something to convert and either image has no pixels.
///@{
NAD_EXPORT RectConverter nad_ImageYuv444Interleaved_toRgb888_withRect;
NAD_EXPORT Converter nad_ImageYuv444Interleaved_toRgb888;
///@}

/// Takes the chroma of the even rows.
NAD_EXPORT Converter nad_ImageYuv422Interleaved_toYuv420Semiplanar;

/// Takes the rounded mean of each two chroma rows.
NAD_EXPORT Converter nad_ImageYuv422Planar_toYuv420Semiplanar;

/// Multiplies by 256.
///@{
NAD_EXPORT Converter nad_ImageYuv444Planar_toYuv16b444Planar;
NAD_EXPORT Converter nad_ImageYuv422Planar_toYuv16b422planar;
///@}

/// Divides by 255, with chroma centred on 0.0.
NAD_EXPORT Converter nad_ImageYuv422Planar_toYuv32f422planar;

}  // namespace nadrel
