// The conversions between ByteImages. Each converts `area`, which starts on a whole chroma sample of both images, and
// answers NADREL_ERROR_UNSUPPORTED, before it writes anything, if either layout is unsupported.
#pragma once

#include "image/convert/kernels/byte_image.h"
#include "image/convert/kernels/packed_rgb.h"

namespace nadrel {

/// Moves the samples into another layout of the same colour model. From 4:2:0 to 4:2:2 each chroma row is repeated; the
/// other way, the odd rows are dropped.
NAD_NODISCARD nad_Result repack(const ByteImage& destination, const ByteImage& source, const nad_Rect& area);

/// From 4:2:2 to 4:2:0, with the rounded mean of each two chroma rows.
NAD_NODISCARD nad_Result averageChromaRows(const ByteImage& destination, const ByteImage& source, const nad_Rect& area);

/// Chroma is repeated, not interpolated. 4:2:0 sources convert with 7 fraction bits and rounding, the others as
/// colourOfQ15 does.
NAD_NODISCARD nad_Result yuvToRgb(const ByteImage& destination, const ByteImage& source, const nad_Rect& area);

/// With 15 fraction bits, truncated. Chroma is that of a pixel or a pair; 4:2:0 takes it from the even rows.
NAD_NODISCARD nad_Result rgbToYuv(const ByteImage& destination, const ByteImage& source, const nad_Rect& area);

/// To 4:2:0 with 8 fraction bits, rounded. Chroma is that of the rounded mean of each block of 2 x 2.
NAD_NODISCARD nad_Result rgbToYuvByBlocks(const ByteImage& destination, const ByteImage& source, const nad_Rect& area);

/// As rgbToYuv, to the origin of an interleaved 4:2:2 image. The last pixel of an odd width pairs with its right
/// neighbour in the source, and at the end of the row with itself.
NAD_NODISCARD nad_Result rgbToYuv422Interleaved(nad_Image* destination, const ByteImage& source, nad_Rect area);

/// One pixel with 15 fraction bits, truncated.
constexpr Rgb<uint8_t> colourOfQ15(uint8_t luma, uint8_t u, uint8_t v) {
  const int32_t blueness = u - kChromaOffset8;
  const int32_t redness = v - kChromaOffset8;
  return {clampToByte(luma + (45941 * redness >> 15)), clampToByte(luma - ((23396 * redness + 11272 * blueness) >> 15)),
          clampToByte(luma + (58065 * blueness >> 15))};
}

}  // namespace nadrel
