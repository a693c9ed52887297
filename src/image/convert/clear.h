#pragma once

// Fills plane 0 of an image, whatever its format field says, and leaves the padding of its rows alone: clearing a view
// fills exactly its rectangle. These cannot fail.

#include <cstdint>

#include "image/descriptor/image.h"

namespace nadrel {

/// Stores the low 8 bits of `value`.
NAD_EXPORT nad_Result nad_ImageUint8_clear(nad_Image* image, int32_t value);
NAD_EXPORT nad_Result nad_ImageInt16_clear(nad_Image* image, int16_t value);
NAD_EXPORT nad_Result nad_ImageUint16_clear(nad_Image* image, uint16_t value);
NAD_EXPORT nad_Result nad_ImageInt32_clear(nad_Image* image, int32_t value);
NAD_EXPORT nad_Result nad_ImageFloat_clear(nad_Image* image, float value);

/// `first` is the sample at the lower address.
///@{
NAD_EXPORT nad_Result nad_ImageUint88_clear(nad_Image* image, uint8_t first, uint8_t second);
NAD_EXPORT nad_Result nad_ImageUint1616_clear(nad_Image* image, uint16_t first, uint16_t second);
///@}

}  // namespace nadrel
