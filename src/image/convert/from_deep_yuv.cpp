/*
 * Converts images whose YUV samples are 10-bit, 16-bit or floating point to other depths, to
 * packed 10-bit layouts or to RGB. The exported functions pick a kernel, tell it how the source is
 * laid out and pass it a small function to apply per sample or per pixel; that function decides
 * whether lost bits are rounded or cut. The kernel's result is returned as it is, and no state
 * outlives a call.
 */
#include "image/convert/from_deep_yuv.h"

#include "image/convert/channel_order.h"
#include "image/convert/kernels/deep_colour.h"
#include "image/convert/kernels/map_samples.h"
#include "image/convert/kernels/packed_rgb.h"
#include "image/convert/kernels/ten_bit_packing.h"

namespace nadrel {
namespace {

bool storesVFirst(int32_t format) {
  return format == kFormatYvu420Semiplanar || format == kFormatYvu10b420Semiplanar ||
         format == NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR;
}

// Serves 10-bit and 16-bit sources alike, because both keep a sample in two bytes; the difference
// in depth is left to `narrow`.
template <typename Narrow>
NAD_NODISCARD nad_Result narrowSemiplanar(const nad_Image& destination, const nad_Image& source, Narrow narrow) {
  constexpr int32_t kLayout = kFormatYuv10b420Semiplanar;
  const nad_Rect area = boundsOf(source);
  if (storesVFirst(destination.format) == storesVFirst(source.format)) {
    return mapPlanes<uint16_t>(destination, source, kLayout, area, narrow);
  }
  // Luma keeps its order, while a chroma pair is read as one 32-bit word whose low half is, on a
  // little-endian machine, the sample stored first. That sample goes to the high byte and so is
  // stored second: with round10To8 the pair 512, 256 becomes the bytes 64, 128. As | does not
  // short-circuit, both planes are attempted even if one fails.
  return mapPlane<uint16_t>(destination, source, kLayout, 0, area, narrow) |
         mapPlane<uint32_t>(destination, source, kLayout, 1, area, [narrow](uint32_t pair) {
           return static_cast<uint16_t>(narrow(pair & 0xFFFF) << 8 | narrow(pair >> 16));
         });
}

// Fixed-point arithmetic with factors scaled by 2^14: 22970 / 16384 is about 1.402, the red factor
// of the float converter below. One more fraction bit would not fit in int32_t: luma 65535 with U
// 32768 above neutral already brings the blue sum to 2025570304, just under 2^31.
void storeRgb10(uint8_t* row, ptrdiff_t x, uint16_t luma, uint16_t u, uint16_t v) {
  constexpr int kFractionBits = 14;
  constexpr int kShift = kFractionBits + 16 - 10;
  const int32_t blueness = u - kChromaOffset16;
  const int32_t redness = v - kChromaOffset16;
  const int32_t base = (luma << kFractionBits) + (1 << (kShift - 1));
  // Clamping keeps a channel out of its neighbour's bits: luma 65535 at neutral chroma rounds to
  // 1024, which needs an eleventh bit. The unary plus makes the bound an int, since std::clamp
  // wants arguments of one type.
  const auto channel = [base](int32_t sum) { return std::clamp((base + sum) >> kShift, 0, +kMax10Bit); };
  storeSample(
      row, x,
      packRgb10({channel(22970 * redness), channel(-11700 * redness - 5638 * blueness), channel(29032 * blueness)}));
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar(nad_Image* destination,
                                                                         const nad_Image* source) {
  return narrowSemiplanar(*destination, *source, inlined<round10To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b420Semiplanar_toYuv420Semiplanar(nad_Image* destination,
                                                                         const nad_Image* source) {
  return narrowSemiplanar(*destination, *source, inlined<round16To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar(nad_Image* destination,
                                                                                  const nad_Image* source) {
  return pack420<uint16_t>(*destination, *source, inlined<keep10Bits>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar(nad_Image* destination,
                                                                                  const nad_Image* source) {
  return unpack420(*destination, *source, inlined<keep10Bits>);
}

// Cuts where the converter from unpacked 10-bit samples rounds: sample 3 becomes 0 here and 1
// there. Unpacking first and narrowing afterwards can therefore give other bytes.
NAD_NODISCARD nad_Result nad_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar(nad_Image* destination,
                                                                               const nad_Image* source) {
  return unpack420(*destination, *source, inlined<truncate10To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10b422planar_toYuv10bPakced422Interleaved(nad_Image* destination,
                                                                               const nad_Image* source) {
  return pack422(*destination, *source, inlined<keep10Bits>);
}

// Rounding has to saturate before packing, which drops high bits: 65535 rounds to 1024, whose low
// ten bits are 0, so white would turn black.
NAD_NODISCARD nad_Result nad_ImageYuv16b422planar_toYuv10bPakced422Interleaved(nad_Image* destination,
                                                                               const nad_Image* source) {
  return pack422(*destination, *source, inlined<round16To10>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10bPacked422Interleaved_toYuv10b422Planar(nad_Image* destination,
                                                                               const nad_Image* source) {
  return unpack422(*destination, *source, inlined<keep10Bits>);
}

// The shift is 6 bits, so 1023 becomes 65472 and not 65535; round16To10 turns that back into 1023.
NAD_NODISCARD nad_Result nad_ImageYuv10bPacked422Interleaved_toYuv16b422Planar(nad_Image* destination,
                                                                               const nad_Image* source) {
  return unpack422(*destination, *source, inlined<widen10To16>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10b422Planar_toYuv16b422planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, NADREL_IMAGE_FORMAT_YUV10B422_PLANAR, boundsOf(*source),
                             inlined<widen10To16>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b422Planar_toYuv10b422planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, NADREL_IMAGE_FORMAT_YUV16B422_PLANAR, boundsOf(*source),
                             inlined<round16To10>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b422planar_toYuv422Planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, NADREL_IMAGE_FORMAT_YUV16B422_PLANAR, boundsOf(*source),
                             inlined<round16To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b444Planar_toYuv444Planar(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, NADREL_IMAGE_FORMAT_YUV16B444_PLANAR, boundsOf(*source),
                             inlined<round16To8>);
}

// The 2 is the number of columns that share a chroma sample; the 4:4:4 converter passes 1 with the
// same store function.
NAD_NODISCARD nad_Result nad_ImageYuv16b422planar_toRgb10bPackedXbgr(nad_Image* destination, const nad_Image* source) {
  return planarYuvToRgb<uint16_t, 2>(*destination, *source, inlined<storeRgb10>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b444Planar_toRgb10bPackedXbgr(nad_Image* destination, const nad_Image* source) {
  return planarYuvToRgb<uint16_t, 1>(*destination, *source, inlined<storeRgb10>);
}

NAD_NODISCARD nad_Result nad_ImageYuv32f422planar_toYuv422Planar(nad_Image* destination, const nad_Image* source) {
  // Chroma is signed around 0, so it can't use the luma mapping: 0 gives 128, 0.25 gives 191.75
  // and so 192, and 0.5 gives 255.5, which ends at 255.
  const auto mapChroma = [](float chroma) { return roundToByte(chroma * kMax8Bit + kChromaOffset8); };
  return mapPlanes<float>(*destination, *source, NADREL_IMAGE_FORMAT_YUV32F422_PLANAR, boundsOf(*source),
                          inlined<unitTo8Bits>, mapChroma);
}

NAD_NODISCARD nad_Result nad_ImageYuv32f422planar_toRgba32f(nad_Image* destination, const nad_Image* source) {
  const ChannelOrder order = rgba32fOrderOf(destination->format);
  // Indices count floats, not bytes, four to a pixel. Luma 0.5 with v 0.5 stores red as 1.201, so
  // readers must expect values outside 0 to 1.
  const auto store = [order](uint8_t* row, ptrdiff_t x, float luma, float u, float v) {
    storeSample(row, 4 * x + order[kRedChannel], luma + 1.402f * v);
    storeSample(row, 4 * x + order[kGreenChannel], luma - 0.3441363f * u - 0.7141363f * v);
    storeSample(row, 4 * x + order[kBlueChannel], luma + 1.772f * u);
    storeSample(row, 4 * x + order[kAlphaChannel], 1.0f);
  };
  return planarYuvToRgb<float, 2>(*destination, *source, store);
}

}  // namespace nadrel
