// Converters from the twelve four-channel 8-bit orders. Any other format counts as BGRA8888, and alpha is never read.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// RGB565 keeps the top bits of each channel.
///@{
NAD_EXPORT Converter nad_ImageUint8888_toRgb888;
NAD_EXPORT Converter nad_ImageUint8888_toRgb565;
///@}

/// With 15 fraction bits, truncated. 4:2:0 takes its chroma from the even rows alone.
///@{
NAD_EXPORT Converter nad_ImageUint8888_toYuv444Planar;
NAD_EXPORT Converter nad_ImageUint8888_toYuv422Planar;
NAD_EXPORT Converter nad_ImageUint8888_toYuv422Semiplanar;
NAD_EXPORT Converter nad_ImageUint8888_toYvu422Semiplanar;
NAD_EXPORT Converter nad_ImageUint8888_toYuv420Planar;
NAD_EXPORT Converter nad_ImageUint8888_toYuv420Semiplanar;
NAD_EXPORT Converter nad_ImageUint8888_toYvu420Semiplanar;
///@}

/// The same. The rectangle, which may be null for the whole source, goes to the destination's origin.
/// NADREL_ERROR_UNSUPPORTED for a destination of another family.
///@{
NAD_EXPORT Converter nad_ImageUint8888_toYuv444Interleaved;
NAD_EXPORT RectConverter nad_ImageUint8888_toYuv422Interleaved;
///@}

}  // namespace nadrel
