// Converters between the images of one number a pixel.
#pragma once

#include "image/convert/converter.h"

namespace nadrel {

/// Keeps the high byte.
NAD_EXPORT Converter nad_ImageUint16_toUint8;

/// Multiplies by 256.
NAD_EXPORT Converter nad_ImageUint8_toUint16;

/// Each sample x `scale` + `offset`, clamped and rounded with halves to even. NaN gives 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageFloat_toUint8(nad_Image* destination, const nad_Image* source, float scale,
                                                           float offset);

/// Each sample shifted right by 0 to 31 bits, plus `offset`, clamped.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageInt32_toUint8(nad_Image* destination, const nad_Image* source,
                                                           int32_t shift, int32_t offset);

/// Each sample plus `offset`, clamped to what can be shifted left by 1 to 31 bits, and shifted.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8_toInt32(nad_Image* destination, const nad_Image* source,
                                                           int32_t shift, int32_t offset);

}  // namespace nadrel
