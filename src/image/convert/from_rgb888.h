// Converters from three bytes a pixel. They take the bytes as R, G, B, unless they say that they honour BGR888.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Keeps the top bits of each channel. A rectangle goes to the same place in the destination.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toRgb565;
NAD_EXPORT RectConverter nad_ImageRgb888_toRgb565_withRect;
///@}

/// Alpha is 255. A rectangle goes to the same place in the destination. NADREL_ERROR_UNSUPPORTED for a destination of
/// another family.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toUint8888;
NAD_EXPORT RectConverter nad_ImageRgb888_toUint8888_withRect;
///@}

/// Each byte becomes the top bits of its channel.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toRgb161616;
NAD_EXPORT Converter nad_ImageRgb888_toRgb10bPackedXbgr;
///@}

/// With 15 fraction bits, truncated.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toYuv444Planar;
NAD_EXPORT Converter nad_ImageRgb888_toYuv422Planar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYuv422Planar_withRect;
NAD_EXPORT Converter nad_ImageRgb888_toYuv422Semiplanar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYuv422Semiplanar_withRect;
NAD_EXPORT Converter nad_ImageRgb888_toYvu422Semiplanar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYvu422Semiplanar_withRect;
///@}

/// The same, honouring BGR888. A rectangle, which may be null for the whole source, goes to the destination's origin.
/// NADREL_ERROR_UNSUPPORTED for a destination of another family.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toYuv444Interleaved;
NAD_EXPORT Converter nad_ImageRgb888_toYuv422Interleaved;
NAD_EXPORT RectConverter nad_ImageRgb888_toYuv422Interleaved_withRect;
///@}

/// With 8 fraction bits, rounded, and the chroma of each block's mean colour. The two for YVU honour BGR888.
///@{
NAD_EXPORT Converter nad_ImageRgb888_toYuv420Planar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYuv420Planar_withRect;
NAD_EXPORT Converter nad_ImageRgb888_toYuv420Semiplanar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYuv420Semiplanar_withRect;
NAD_EXPORT Converter nad_ImageRgb888_toYvu420Semiplanar;
NAD_EXPORT AligningConverter nad_ImageRgb888_toYvu420Semiplanar_withRect;
///@}

}  // namespace nadrel
