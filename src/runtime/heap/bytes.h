#pragma once

#include "runtime/base.h"

namespace nadrel {

/// Copies byte by byte from the lowest address up, also when the areas overlap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_8bit_memcpy(uint8_t* destination, const uint8_t* source, uint32_t size);
/// Fills with the low 8 bits of `value`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_8bit_memset(uint8_t* destination, uint32_t value, uint32_t size);

/// Reverse the order of 2, 4 or 8 bytes in place.
NAD_EXPORT NAD_NODISCARD nad_Result nad_swapbo2(void* bytes);
NAD_EXPORT NAD_NODISCARD nad_Result nad_swapbo4(void* bytes);
NAD_EXPORT NAD_NODISCARD nad_Result nad_swapbo8(void* bytes);

}  // namespace nadrel
