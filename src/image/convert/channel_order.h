// Where each channel lies in a pixel of an interleaved format. The format's name spells it, lowest address first.
#pragma once

#include <array>
#include <cstdint>

#include "image/descriptor/image.h"

namespace nadrel {

/// The position of each channel, counted in samples from the start of its pixel or pixel pair.
using ChannelOrder = std::array<uint8_t, 4>;

/// Indices into a ChannelOrder.
///@{
enum RgbChannel : uint8_t { kRedChannel, kGreenChannel, kBlueChannel, kAlphaChannel };
enum YuvChannel : uint8_t { kLumaChannel, kUChannel, kVChannel, kSecondLumaChannel };
///@}

inline constexpr ChannelOrder kNaturalOrder = {0, 1, 2, 3};

/// The order that `format` spells; all zero for one that spells none.
ChannelOrder channelOrderOf(int32_t format);

/// The order of BGR888, and for every other format that of RGB888.
ChannelOrder rgb888OrderOf(int32_t format);

/// The order of a four-channel 8-bit format, and for every other format that of BGRA8888.
ChannelOrder uint8888OrderOf(int32_t format);

/// The order of a float RGBA format; all zero for every other format.
ChannelOrder rgba32fOrderOf(int32_t format);

/// For a format outside the family, these answer NADREL_ERROR_UNSUPPORTED and zeros.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgb888_getRgbIndex(const nad_Image* image, int32_t* red, int32_t* green,
                                                                int32_t* blue);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageRgba32f_getIndex(int32_t* red, int32_t* green, int32_t* blue,
                                                              int32_t* alpha, int32_t format);
///@}

/// For a format outside the family, these answer NADREL_ERROR_UNSUPPORTED and write nothing.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8888_getUint8888Index(int32_t* blue, int32_t* green, int32_t* red,
                                                                       int32_t* alpha, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_getYuvIndex(uint32_t* y, uint32_t* u, uint32_t* v,
                                                                           int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_getYuvIndex(uint32_t* firstLuma, uint32_t* secondLuma,
                                                                           uint32_t* u, uint32_t* v, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageYuv10bPacked422Interleaved_getYuvIndex(uint32_t* firstLuma,
                                                                                    uint32_t* secondLuma, uint32_t* u,
                                                                                    uint32_t* v, int32_t format);
///@}

}  // namespace nadrel
