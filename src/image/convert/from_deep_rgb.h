// Converters from RGB of more than 8 bits a channel. In 4:2:2, the last pixel of an odd width has chroma of its own.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Rounds each channel.
NAD_EXPORT Converter nad_ImageRgb10bPackedXbgr_toRgb888;

/// With 15 fraction bits, rounded. White has a luma of 65472.
///@{
NAD_EXPORT Converter nad_ImageRgb10bPackedXbgr_toYuv16b444Planar;
NAD_EXPORT Converter nad_ImageRgb10bPackedXbgr_toYuv16b422Planar;
///@}

/// Keeps the high byte of each channel.
NAD_EXPORT Converter nad_ImageRgb161616_toRgb888;

/// Results are clamped to the range that 0.0 to 1.0 spans and rounded with halves to even. NaN gives 0.
///@{
NAD_EXPORT Converter nad_ImageRgba32f_toRgb888;
NAD_EXPORT Converter nad_ImageRgba32f_toYuv10b422Planar;
///@}

/// Nothing is clamped, and chroma is centred on 0.0.
NAD_EXPORT Converter nad_ImageRgba32f_toYuv32f422Planar;

}  // namespace nadrel
