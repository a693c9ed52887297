// Converters from YUV of more than 8 bits a sample. Unless said otherwise, depth is lost by rounding halves up, with
// saturation, and gained by a shift. Every pixel of an odd width or height is converted, and nothing beyond it.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// U and V change places if the two formats name opposite orders.
///@{
NAD_EXPORT Converter nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar;
NAD_EXPORT Converter nad_ImageYuv16b420Semiplanar_toYuv420Semiplanar;
///@}

/// Packing drops the bits above the tenth.
///@{
NAD_EXPORT Converter nad_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar;
NAD_EXPORT Converter nad_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar;
///@}

/// Keeps the top 8 bits, without rounding.
NAD_EXPORT Converter nad_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar;

/// NADREL_ERROR_UNSUPPORTED unless the packed image is in the order UYVY.
///@{
NAD_EXPORT Converter nad_ImageYuv10b422planar_toYuv10bPakced422Interleaved;
NAD_EXPORT Converter nad_ImageYuv16b422planar_toYuv10bPakced422Interleaved;
NAD_EXPORT Converter nad_ImageYuv10bPacked422Interleaved_toYuv10b422Planar;
NAD_EXPORT Converter nad_ImageYuv10bPacked422Interleaved_toYuv16b422Planar;
///@}

/// Only the depth changes.
///@{
NAD_EXPORT Converter nad_ImageYuv10b422Planar_toYuv16b422planar;
NAD_EXPORT Converter nad_ImageYuv16b422Planar_toYuv10b422planar;
NAD_EXPORT Converter nad_ImageYuv16b422planar_toYuv422Planar;
NAD_EXPORT Converter nad_ImageYuv16b444Planar_toYuv444Planar;
///@}

/// With 14 fraction bits, rounded.
///@{
NAD_EXPORT Converter nad_ImageYuv16b422planar_toRgb10bPackedXbgr;
NAD_EXPORT Converter nad_ImageYuv16b444Planar_toRgb10bPackedXbgr;
///@}

/// Multiplies by 255, centres chroma on 128, clamps, and rounds with halves to even. NaN gives 0.
NAD_EXPORT Converter nad_ImageYuv32f422planar_toYuv422Planar;

/// Nothing is clamped, and alpha is 1.0.
NAD_EXPORT Converter nad_ImageYuv32f422planar_toRgba32f;

}  // namespace nadrel
