// The older interface under the nad_com_ prefix. It knows four formats fewer, and closes the gaps, so from 51 on a
// value means another format than in the engine: an image cannot pass between the builds as it is. It has no aliases
// for format names. Apart from that, each function behaves as its namesake without `com_`.
#pragma once

#include <array>

#include "image/descriptor/image_build.h"
#include "image/descriptor/image_interface.h"

namespace nadrel {

// Length of both tables below, so valid indices run from 0 to 86. Raising it without adding
// entries still compiles, because std::array fills the rest with null names and value-initialised
// layouts. A format inserted or removed before the end shifts every value after it, and images
// that hold the old numbers then change their meaning.
inline constexpr int32_t kComFormatCount = 87;

/// The build behind the nad_com_Image_ functions.
extern const ImageBuild kComImageBuild;

/// The name and the layout of each format, in order of value.
///@{
NAD_EXPORT const std::array<const char*, kComFormatCount> nad_com_Image_formatNameTable;
// Shares its index with the name table, so both have to list the formats in the same order. The
// compiler rejects too many entries but notices neither a missing nor a swapped one.
NAD_EXPORT const std::array<FormatLayout, kComFormatCount> nad_com_Image_planeLayoutTable;
///@}

NAD_EXPORT decltype(nad_Image_getSize) nad_com_Image_getSize;
// Borrowing the type with decltype keeps each signature here equal to the engine's: a parameter
// changed there changes the declaration here too. A definition still has to spell out its
// parameters, since C++ does not let a function be defined through such a type. Default arguments
// are not part of a type and do not carry over.
NAD_EXPORT decltype(nad_Image_getImageFormat) nad_com_Image_getImageFormat;
NAD_EXPORT decltype(nad_Image_getImageFormatStr) nad_com_Image_getImageFormatStr;
// An image of this build has to be asked through these predicates. The engine's would read its
// format 51 as a different format, while 50 still means the same in both.
NAD_EXPORT decltype(nad_Image_isRgb) nad_com_Image_isRgb;
NAD_EXPORT decltype(nad_Image_isUint8888) nad_com_Image_isUint8888;
NAD_EXPORT decltype(nad_Image_isYuv) nad_com_Image_isYuv;
NAD_EXPORT decltype(nad_Image_isYuv444Interleaved) nad_com_Image_isYuv444Interleaved;
NAD_EXPORT decltype(nad_Image_isYuv444) nad_com_Image_isYuv444;
NAD_EXPORT decltype(nad_Image_isYuv422Interleaved) nad_com_Image_isYuv422Interleaved;
NAD_EXPORT decltype(nad_Image_isYuv422) nad_com_Image_isYuv422;
NAD_EXPORT decltype(nad_Image_isYvu422) nad_com_Image_isYvu422;
NAD_EXPORT decltype(nad_Image_isYuv420) nad_com_Image_isYuv420;
NAD_EXPORT decltype(nad_Image_isYvu420) nad_com_Image_isYvu420;
NAD_EXPORT decltype(nad_Image_isYuvPlanar) nad_com_Image_isYuvPlanar;
NAD_EXPORT decltype(nad_Image_isYuvSemiplanar) nad_com_Image_isYuvSemiplanar;
NAD_EXPORT decltype(nad_Image_isYvuSemiplanar) nad_com_Image_isYvuSemiplanar;
NAD_EXPORT decltype(nad_Image_isYuv10b420Semiplanar) nad_com_Image_isYuv10b420Semiplanar;
NAD_EXPORT decltype(nad_Image_isYuv10bPacked420Semiplanar) nad_com_Image_isYuv10bPacked420Semiplanar;
NAD_EXPORT decltype(nad_Image_isYuv10bPacked422Interleaved) nad_com_Image_isYuv10bPacked422Interleaved;
NAD_EXPORT decltype(nad_Image_isBayer8) nad_com_Image_isBayer8;
NAD_EXPORT decltype(nad_Image_isBayer10Unpacked) nad_com_Image_isBayer10Unpacked;
NAD_EXPORT decltype(nad_Image_isBayer10M8L2Packed) nad_com_Image_isBayer10M8L2Packed;
NAD_EXPORT decltype(nad_Image_isBayer12Unpacked) nad_com_Image_isBayer12Unpacked;
NAD_EXPORT decltype(nad_Image_isBayer16) nad_com_Image_isBayer16;
NAD_EXPORT decltype(nad_Image_isBayerUnpacked) nad_com_Image_isBayerUnpacked;

NAD_EXPORT decltype(nad_construct_Image) nad_com_construct_Image;
NAD_EXPORT decltype(nad_destruct_Image) nad_com_destruct_Image;
// Format numbers given to this group follow this build's numbering, so an engine constant from 51
// on would set up another layout than the one intended.
NAD_EXPORT decltype(nad_Image_initWithPitch) nad_com_Image_initWithPitch;
NAD_EXPORT decltype(nad_Image_init) nad_com_Image_init;
NAD_EXPORT decltype(nad_Image_initByBuffer) nad_com_Image_initByBuffer;
NAD_EXPORT decltype(nad_Image_initSubImage) nad_com_Image_initSubImage;
NAD_EXPORT decltype(nad_Image_initSubImageY) nad_com_Image_initSubImageY;
NAD_EXPORT decltype(nad_Image_initSubImageU) nad_com_Image_initSubImageU;
NAD_EXPORT decltype(nad_Image_initSubImageV) nad_com_Image_initSubImageV;
NAD_EXPORT decltype(nad_Image_initSubImageUV) nad_com_Image_initSubImageUV;
// Both images have to carry this build's format numbers; equal numbers from different builds need
// not mean equal formats.
NAD_EXPORT decltype(nad_Image_copy) nad_com_Image_copy;
NAD_EXPORT decltype(nad_Image_partialCopy) nad_com_Image_partialCopy;

NAD_EXPORT decltype(nad_IF_getImageSize) nad_com_IF_getImageSize;
NAD_EXPORT decltype(nad_IF_getImageSizeY) nad_com_IF_getImageSizeY;
NAD_EXPORT decltype(nad_IF_getImageSizeU) nad_com_IF_getImageSizeU;
NAD_EXPORT decltype(nad_IF_getImageSizeV) nad_com_IF_getImageSizeV;
NAD_EXPORT decltype(nad_IF_getImageSizeUV) nad_com_IF_getImageSizeUV;
NAD_EXPORT decltype(nad_IF_getImageLines) nad_com_IF_getImageLines;
NAD_EXPORT decltype(nad_IF_getImageLinesY) nad_com_IF_getImageLinesY;
NAD_EXPORT decltype(nad_IF_getImageLinesU) nad_com_IF_getImageLinesU;
NAD_EXPORT decltype(nad_IF_getImageLinesV) nad_com_IF_getImageLinesV;
NAD_EXPORT decltype(nad_IF_getImageLinesUV) nad_com_IF_getImageLinesUV;
NAD_EXPORT decltype(nad_IF_getDisplayMode) nad_com_IF_getDisplayMode;
NAD_EXPORT decltype(nad_IF_getPixelSize) nad_com_IF_getPixelSize;
NAD_EXPORT decltype(nad_IF_isAvailableImage) nad_com_IF_isAvailableImage;
NAD_EXPORT decltype(nad_IF_isAvailableImageEx) nad_com_IF_isAvailableImageEx;

}  // namespace nadrel
