/*
 * Converts deep RGB pixels by pairing a loader, which turns one packed pixel into an Rgb of
 * integers or floats, with a function that narrows a channel or a struct of luma, u and v
 * formulas. toRgb888 stores three narrowed channels for each pixel, while rgbToPlanarYuv is told
 * the formulas and how many pixels across share a chroma sample. The chroma formulas take a sum of
 * colours and its number of pixels, so the average is taken in the same step as the scaling.
 */
#include "image/convert/from_deep_rgb.h"

#include "image/convert/channel_order.h"
#include "image/convert/kernels/deep_colour.h"
#include "image/convert/kernels/map_samples.h"
#include "image/convert/kernels/packed_rgb.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// 15 fraction bits less the 6 that the samples gain leave a shift by 9. No 10-bit colour exceeds the 16-bit range.
struct Rgb10ToYuv16 {
  // The weights add up to 32768, or 1.0 with 15 fraction bits, so white gives 1023 * 32768 >> 9 =
  // 65472. The sum before the shift is at most 33521664, well inside an int32_t.
  static uint16_t luma(Rgb<int32_t> colour) {
    return scale(9798 * colour.red + 19235 * colour.green + 3735 * colour.blue, 1, 0);
  }
  // The weights add up to 0, here and in v, so a grey leaves just the offset.
  static uint16_t u(Rgb<int32_t> sum, int pixels) {
    return scale(-5529 * sum.red - 10855 * sum.green + 16384 * sum.blue, pixels, kChromaOffset16);
  }
  static uint16_t v(Rgb<int32_t> sum, int pixels) {
    return scale(16384 * sum.red - 13720 * sum.green - 2664 * sum.blue, pixels, kChromaOffset16);
  }

  // A shift by 10 also halves the sum of two pixels, with a single rounding. Any count but 1 takes
  // that path, so `pixels` must be 1 or 2. The offset is added last, when the sum has its final
  // scale.
  static uint16_t scale(int32_t sum, int pixels, int32_t offset) {
    return static_cast<uint16_t>((pixels == 1 ? shiftRounded<9>(sum) : shiftRounded<10>(sum)) + offset);
  }
};

struct FloatToFloatYuv {
  static float luma(Rgb<float> colour) { return colour.red * 0.299f + colour.green * 0.587f + colour.blue * 0.114f; }
  static float u(Rgb<float> sum, int pixels) {
    // Floating-point sums depend on their order, so rearranging the terms can change the last
    // bits.
    return (sum.green * -0.3312641f + sum.red * -0.16873589f + sum.blue * 0.5f) / static_cast<float>(pixels);
  }
  static float v(Rgb<float> sum, int pixels) {
    return (sum.red * 0.5f + sum.green * -0.41868758f + sum.blue * -0.08131241f) / static_cast<float>(pixels);
  }
};

// Adding 0.5 moves chroma from -0.5 to 0.5 up to 0.0 to 1.0. Without it, the clamp would flatten
// negative chroma to 0.
struct FloatToYuv10 {
  static uint16_t luma(Rgb<float> colour) { return unitTo10Bits(FloatToFloatYuv::luma(colour)); }
  static uint16_t u(Rgb<float> sum, int pixels) { return unitTo10Bits(FloatToFloatYuv::u(sum, pixels) + 0.5f); }
  static uint16_t v(Rgb<float> sum, int pixels) { return unitTo10Bits(FloatToFloatYuv::v(sum, pixels) + 0.5f); }
};

Rgb<int32_t> loadRgb10(const uint8_t* row, ptrdiff_t x) { return unpackRgb10(loadSample<uint32_t>(row, x)); }

auto floatLoaderFor(const nad_Image& image) {
  // The order is looked up once for the image and captured by value. With red in position 2, pixel
  // 3 has its red in float 4 * 3 + 2 = 14.
  return [order = rgba32fOrderOf(image.format)](const uint8_t* row, ptrdiff_t x) {
    const auto load = [&](RgbChannel channel) { return loadSample<float>(row, 4 * x + order[channel]); };
    return Rgb<float>{load(kRedChannel), load(kGreenChannel), load(kBlueChannel)};
  };
}

template <typename Load, typename Narrow>
NAD_NODISCARD nad_Result toRgb888(const nad_Image& destination, const nad_Image& source, Load load, Narrow narrow) {
  const auto convert = [=](uint8_t* to, const uint8_t* from, ptrdiff_t x) {
    const auto colour = load(from, x);
    to[3 * x] = narrow(colour.red);
    to[3 * x + 1] = narrow(colour.green);
    to[3 * x + 2] = narrow(colour.blue);
  };
  return forEachPosition(destination, source, 0, source.width, source.height, convert);
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageRgb10bPackedXbgr_toRgb888(nad_Image* destination, const nad_Image* source) {
  return toRgb888(*destination, *source, inlined<loadRgb10>, inlined<round10To8>);
}

NAD_NODISCARD nad_Result nad_ImageRgb10bPackedXbgr_toYuv16b444Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToPlanarYuv<Rgb10ToYuv16, 1>(*destination, *source, inlined<loadRgb10>);
}

NAD_NODISCARD nad_Result nad_ImageRgb10bPackedXbgr_toYuv16b422Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToPlanarYuv<Rgb10ToYuv16, 2>(*destination, *source, inlined<loadRgb10>);
}

NAD_NODISCARD nad_Result nad_ImageRgb161616_toRgb888(nad_Image* destination, const nad_Image* source) {
  return mapPlanes<uint16_t>(*destination, *source, NADREL_IMAGE_FORMAT_RGB161616, boundsOf(*destination),
                             inlined<truncate16To8>);
}

NAD_NODISCARD nad_Result nad_ImageRgba32f_toRgb888(nad_Image* destination, const nad_Image* source) {
  // The channel order comes from the source's format field, so that must hold an RGBA32F family
  // member even on a direct call.
  return toRgb888(*destination, *source, floatLoaderFor(*source), inlined<unitTo8Bits>);
}

NAD_NODISCARD nad_Result nad_ImageRgba32f_toYuv10b422Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToPlanarYuv<FloatToYuv10, 2>(*destination, *source, floatLoaderFor(*source));
}

NAD_NODISCARD nad_Result nad_ImageRgba32f_toYuv32f422Planar(nad_Image* destination, const nad_Image* source) {
  return rgbToPlanarYuv<FloatToFloatYuv, 2>(*destination, *source, floatLoaderFor(*source));
}

}  // namespace nadrel
