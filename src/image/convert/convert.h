// Conversion by format: these choose the converter from the formats of the two images. The pairs that have one are
// listed in convert.cpp; equal formats are copied, and any other pair gives NADREL_ERROR_UNSUPPORTED. Sizes and planes
// are not checked.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// To any destination that has a dispatcher below, except the four-channel 8-bit and the Bayer formats.
NAD_EXPORT Converter nad_Image_convert;

/// One dispatcher for each destination; NADREL_ERROR_PARAM for a destination of another format or family. That for
/// BAYER16 also copies the unpacked 10-bit and 12-bit formats.
///@{
NAD_EXPORT Converter nad_Image_conv_toUint8;
NAD_EXPORT Converter nad_Image_conv_toUint16;
NAD_EXPORT Converter nad_Image_conv_toInt32;
NAD_EXPORT Converter nad_Image_conv_toRgb565;
NAD_EXPORT Converter nad_Image_conv_toRgb888;
NAD_EXPORT Converter nad_Image_conv_toRgb10bPackedXbgr;
NAD_EXPORT Converter nad_Image_conv_toRgb161616;
NAD_EXPORT Converter nad_Image_conv_toRgba32f;
NAD_EXPORT Converter nad_Image_conv_toUint8888;
NAD_EXPORT Converter nad_Image_conv_toYuv444Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv422Interleaved;
NAD_EXPORT Converter nad_Image_conv_toYuv422Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv422Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYvu422Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYuv420Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv420Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYvu420Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYuv10b422Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv10b420Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYvu10b420Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYuv10bPacked422Interleaved;
NAD_EXPORT Converter nad_Image_conv_toYuv10bPacked420Semiplanar;
NAD_EXPORT Converter nad_Image_conv_toYuv16b444Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv16b422Planar;
NAD_EXPORT Converter nad_Image_conv_toYuv32f422Planar;
NAD_EXPORT Converter nad_Image_conv_toBayer8;
NAD_EXPORT Converter nad_Image_conv_toBayer16;
///@}

/// The same, handing `rect` on to the converters from RGB888, from 4:2:0 to RGB888, and between planar and semi-planar
/// 4:2:0. Each of those says what it does with it. All other pairs convert the whole image, as does a null `rect`.
///@{
NAD_EXPORT AligningConverter nad_Image_conv_toRgb565_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toRgb888_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toUint8888_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYuv422Interleaved_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYuv422Planar_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYuv422Semiplanar_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYvu422Semiplanar_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYuv420Planar_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYuv420Semiplanar_withRect;
NAD_EXPORT AligningConverter nad_Image_conv_toYvu420Semiplanar_withRect;
///@}

/// Chooses the reducer by the source's format; NADREL_ERROR_UNSUPPORTED if it has none.
NAD_EXPORT LumaReducer nad_Image_toYUint8Shrink;

}  // namespace nadrel
