#pragma once

// Fills an image that is laid out as the function's name says, whatever its format field holds, and leaves the padding
// of its rows alone: clearing a view fills exactly its rectangle. These cannot fail.

#include <cstdint>

#include "image/descriptor/image.h"

namespace nadrel {

/// Stores the low 8 bits of `value`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8_clear(nad_Image* image, int32_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageInt16_clear(nad_Image* image, int16_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint16_clear(nad_Image* image, uint16_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageInt32_clear(nad_Image* image, int32_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageFloat_clear(nad_Image* image, float value);

/// `first` is the sample at the lower address.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint88_clear(nad_Image* image, uint8_t first, uint8_t second);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint1616_clear(nad_Image* image, uint16_t first, uint16_t second);
///@}

/// The colour, placed in the order of the image's format.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgb888_clear(nad_Image* image, uint8_t red, uint8_t green, uint8_t blue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8888_clear(nad_Image* image, uint8_t blue, uint8_t green, uint8_t red,
                                                            uint8_t alpha);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgba32f_clear(nad_Image* image, float red, float green, float blue,
                                                           float alpha);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgb161616_clear(nad_Image* image, uint16_t red, uint16_t green,
                                                             uint16_t blue);
///@}

/// Stores the low 10 bits of each value.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgb10bPackedXbgr_clear(nad_Image* image, uint16_t blue, uint16_t green,
                                                                    uint16_t red);

/// `value` is the whole word of a pixel.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgb565_clear(nad_Image* image, uint16_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageBayerUnpacked_clear(nad_Image* image, uint16_t value);
///@}

/// The samples of a pixel or pixel pair in the order of memory: U, Y, V, Y for a UYVY image.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_clear_sub(nad_Image* image, uint8_t first,
                                                                         uint8_t second, uint8_t third);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_clear_sub(nad_Image* image, uint8_t first,
                                                                         uint8_t second, uint8_t third, uint8_t fourth);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv10bPacked422Interleaved_clear_sub(nad_Image* image, uint32_t first,
                                                                                  uint32_t second, uint32_t third,
                                                                                  uint32_t fourth);
///@}

/// Fill all three planes, each with the low bits of its value.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv444Planar_clear(nad_Image* image, uint8_t y, uint8_t u, uint8_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv422Planar_clear(nad_Image* image, uint8_t y, uint8_t u, uint8_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv420Planar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv10b422Planar_clear(nad_Image* image, uint16_t y, uint16_t u,
                                                                   uint16_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv16b422Planar_clear(nad_Image* image, uint16_t y, uint16_t u,
                                                                   uint16_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv16b444Planar_clear(nad_Image* image, uint16_t y, uint16_t u,
                                                                   uint16_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv32f422Planar_clear(nad_Image* image, float y, float u, float v);
///@}

/// Fill both planes. `u` goes first in each pair, so exchange `u` and `v` for a YVU image.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv422Semiplanar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv420Semiplanar_clear(nad_Image* image, int32_t y, int32_t u, int32_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv10b420Semiplanar_clear(nad_Image* image, uint16_t y, uint16_t u,
                                                                       uint16_t v);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv16b420Semiplanar_clear(nad_Image* image, uint16_t y, uint16_t u,
                                                                       uint16_t v);
///@}

}  // namespace nadrel
