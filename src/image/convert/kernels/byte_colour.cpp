// The loops over the arrays are written for the compiler to vectorise. Sums that fit 16 bits are cast to 16 bits,
// which lets it keep twice as many in a vector.

#include "image/convert/kernels/byte_colour.h"

#include <algorithm>

#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

using Weights = Rgb<int32_t>;

// The luma weights add up to 32768, so white gives 255 * 32768 >> 15 = 255 with no clamp. A change
// to one weight has to be balanced by another to keep this.
constexpr Weights kLumaQ15 = {9798, 19235, 3735};
constexpr Weights kUQ15 = {-5538, -10846, 16384};
constexpr Weights kVQ15 = {16384, -13730, -2654};

// The same scheme in 256ths: 77 + 150 + 29 = 256, and each chroma row adds up to 0, so grey gives
// exactly neutral chroma.
constexpr Weights kLumaQ8 = {77, 150, 29};
constexpr Weights kUQ8 = {-43, -85, 128};
constexpr Weights kVQ8 = {128, -107, -21};

template <typename Value>
constexpr int32_t weigh(Weights weights, Rgb<Value> colour) {
  return weights.red * colour.red + weights.green * colour.green + weights.blue * colour.blue;
}

// The largest product is 227 * 128 = 29056, so each sum fits 16 signed bits. The clamp is needed
// because luma and chroma together can pass either end. With luma 100, u 128 and v 228, red is 100
// + 17900 / 128, rounded to 240, and green is 100 - 71 = 29.
constexpr Rgb<uint8_t> colourOfQ7(uint8_t luma, uint8_t u, uint8_t v) {
  const int32_t blueness = u - kChromaOffset8;
  const int32_t redness = v - kChromaOffset8;
  const auto channel = [luma](int32_t sum) {
    return clampToByte(static_cast<int16_t>(luma + shiftRounded<7>(static_cast<int16_t>(sum))));
  };
  return {channel(179 * redness), channel(-44 * blueness - 91 * redness), channel(227 * blueness)};
}

// The weights of luma sum to one and those of chroma to zero, so only a rounded result can leave its range.

constexpr uint8_t lumaQ15(Rgb<uint8_t> colour) { return static_cast<uint8_t>(weigh(kLumaQ15, colour) >> 15); }

// The sum reaches 256 * 255 = 65280, which fits 16 bits only if unsigned. Rounding adds 128 and
// still does not overflow, and the result is at most 255.
constexpr uint8_t lumaQ8(Rgb<uint8_t> colour) { return shiftRounded<8>(static_cast<uint16_t>(weigh(kLumaQ8, colour))); }

constexpr uint8_t chromaQ8(Weights weights, Rgb<uint16_t> mean) {
  // Pure blue or red weighs 128 * 255 = 32640, and the 128 added for rounding would pass
  // INT16_MAX. Capped at 32639 it shifts to 127 and gives 255; uncapped it would round to 128, and
  // 256 does not fit a byte.
  constexpr int16_t kLargestSum = INT16_MAX - 128;
  const int16_t sum = std::min(static_cast<int16_t>(weigh(weights, mean)), kLargestSum);
  return static_cast<uint8_t>(shiftRounded<8>(sum) + kChromaOffset8);
}

// The formula is a template argument, so that it can be inlined into the loop. The output must not
// overlap the input, as __restrict promises.
template <auto kColourOf>
void computeColours(StripBuffer& __restrict rgb, StripChannels yuv, ptrdiff_t count) {
  for (ptrdiff_t x = 0; x < count; ++x) {
    const Rgb<uint8_t> colour = kColourOf(yuv[kLumaChannel][x], yuv[kUChannel][x], yuv[kVChannel][x]);
    rgb[kRedChannel][x] = colour.red;
    rgb[kGreenChannel][x] = colour.green;
    rgb[kBlueChannel][x] = colour.blue;
  }
}

template <auto kLumaOf>
void computeLuma(uint8_t* __restrict luma, StripChannels rgb, ptrdiff_t count) {
  const auto [red, green, blue] = rgb;
  for (ptrdiff_t x = 0; x < count; ++x) luma[x] = kLumaOf({red[x], green[x], blue[x]});
}

/// The sum of the `kSharing` samples that chroma site `site` covers.
template <int kSharing>
uint16_t sumAt(const uint8_t* samples, ptrdiff_t site) {
  if constexpr (kSharing == 1) return samples[site];
  // Loads two neighbouring bytes as one word and adds its halves, so the byte order does not
  // matter: 10 and 20 give 30. Site s reads samples 2s and 2s + 1, so an odd strip needs the
  // repeated last sample that readStrip adds.
  const auto pair = loadSample<uint16_t>(samples, site);
  return (pair & 0xFF) + (pair >> 8);
}

template <int kSharing>
void computeChromaQ15(uint8_t* __restrict u, uint8_t* __restrict v, StripChannels rgb, ptrdiff_t sites) {
  // The sum of a pair is twice its mean, so one more bit of shift halves it, and truncation
  // happens once. The weighted extremes shift to -128 and 127, which the offset moves to 0 and
  // 255.
  constexpr int kShift = kSharing == 1 ? 15 : 16;
  const auto [red, green, blue] = rgb;
  for (ptrdiff_t site = 0; site < sites; ++site) {
    const Rgb<uint16_t> sum = {sumAt<kSharing>(red, site), sumAt<kSharing>(green, site), sumAt<kSharing>(blue, site)};
    u[site] = static_cast<uint8_t>((weigh(kUQ15, sum) >> kShift) + kChromaOffset8);
    v[site] = static_cast<uint8_t>((weigh(kVQ15, sum) >> kShift) + kChromaOffset8);
  }
}

void computeBlockChroma(uint8_t* __restrict u, uint8_t* __restrict v, StripChannels upper, StripChannels lower,
                        ptrdiff_t sites) {
  for (ptrdiff_t site = 0; site < sites; ++site) {
    const auto meanOf = [&](RgbChannel channel) -> uint16_t {
      // Four samples add up to at most 1020. For example 10, 11, 12 and 12 give 45, and (45 + 2)
      // >> 2 = 11.
      return shiftRounded<2>(static_cast<uint16_t>(sumAt<2>(upper[channel], site) + sumAt<2>(lower[channel], site)));
    };
    const Rgb<uint16_t> mean = {meanOf(kRedChannel), meanOf(kGreenChannel), meanOf(kBlueChannel)};
    u[site] = chromaQ8(kUQ8, mean);
    v[site] = chromaQ8(kVQ8, mean);
  }
}

void computeMeans(uint8_t* __restrict means, const uint8_t* upper, const uint8_t* lower, ptrdiff_t count) {
  // The bytes are added as int, so 255 + 255 does not wrap. A half rounds up: 10 and 11 give 11.
  for (ptrdiff_t x = 0; x < count; ++x) means[x] = static_cast<uint8_t>(shiftRounded<1>(upper[x] + lower[x]));
}

/// Runs `convert(strip)` over every `rowStep`th row of the area.
template <typename Convert>
NAD_NODISCARD nad_Result forEachStrip(const ByteImage& destination, const ByteImage& source, const nad_Rect& area,
                                      int rowStep, Convert convert) {
  constexpr auto kUnsupported = ByteImage::Packing::kUnsupported;
  // This check precedes the first strip, so a refused call leaves the destination untouched. An
  // empty area with supported layouts succeeds without a strip.
  if (destination.packing == kUnsupported || source.packing == kUnsupported) return NADREL_ERROR_UNSUPPORTED;
  for (int64_t y = area.top; y < area.bottom; y += rowStep) {
    // The 64-bit counter can step past the right edge without overflow. kMaxStripLength has to be
    // even, or a later strip would start in the middle of a chroma pair.
    for (int64_t x = area.left; x < area.right; x += kMaxStripLength) {
      const int64_t length = std::min<int64_t>(area.right - x, kMaxStripLength);
      convert(Strip{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(length)});
    }
  }
  return NADREL_OK;
}

/// Runs `convert(upperStrip, lowerStrip)` over each two rows of the area. A lone last row is both.
template <typename Convert>
NAD_NODISCARD nad_Result forEachStripPair(const ByteImage& destination, const ByteImage& source, const nad_Rect& area,
                                          Convert convert) {
  return forEachStrip(destination, source, area, 2, [&](const Strip& upper) {
    // For rows 0 to 4 the pairs are (0, 1), (2, 3) and (4, 4).
    convert(upper, Strip{upper.x, std::min(upper.y + 1, area.bottom - 1), upper.length});
  });
}

}  // namespace

nad_Result repack(const ByteImage& destination, const ByteImage& source, const nad_Rect& area) {
  StripBuffer buffer;
  return forEachStrip(destination, source, area, 1,
                      [&](const Strip& strip) { writeStrip(destination, strip, readStrip(source, strip, buffer)); });
}

nad_Result averageChromaRows(const ByteImage& destination, const ByteImage& source, const nad_Rect& area) {
  // Each row has its own input buffer, because the upper strip's channels may point into its
  // buffer and are still needed after the lower one is read.
  StripBuffer upperInput, lowerInput, means;
  return forEachStripPair(destination, source, area, [&](const Strip& upperStrip, const Strip& lowerStrip) {
    const StripChannels upper = readStrip(source, upperStrip, upperInput);
    const StripChannels lower = readStrip(source, lowerStrip, lowerInput);
    for (const int channel : {kUChannel, kVChannel}) {
      computeMeans(means[channel], upper[channel], lower[channel], source.chromaCount(upperStrip.length));
    }
    writeStrip(destination, upperStrip, {upper[kLumaChannel], means[kUChannel], means[kVChannel]});
    // Both rows are offered the same means; a 4:2:0 destination stores them with the even row and
    // skips them for the odd one. A lone last row is averaged with itself, which changes nothing.
    writeStrip(destination, lowerStrip, {lower[kLumaChannel], means[kUChannel], means[kVChannel]});
  });
}

nad_Result yuvToRgb(const ByteImage& destination, const ByteImage& source, const nad_Rect& area) {
  const auto compute =
      source.subsampling == Subsampling::k420 ? computeColours<colourOfQ7> : computeColours<colourOfQ15>;
  StripBuffer input, repeated, rgb;
  return forEachStrip(destination, source, area, 1, [&](const Strip& strip) {
    StripChannels yuv = readStrip(source, strip, input);
    if (source.subsampling != Subsampling::k444) {
      for (const int channel : {kUChannel, kVChannel}) {
        // The chroma goes to a buffer of its own, since yuv may point straight into the source's
        // planes. An odd length yields one sample more than needed: 5 pixels have 3 sites and give
        // 6 samples, of which compute reads 5.
        repeatSamples(repeated[channel], yuv[channel], source.chromaCount(strip.length));
        yuv[channel] = repeated[channel];
      }
    }
    compute(rgb, yuv, strip.length);
    writeStrip(destination, strip, rgb.channels());
  });
}

nad_Result rgbToYuv(const ByteImage& destination, const ByteImage& source, const nad_Rect& area) {
  const auto computeChroma = destination.subsampling == Subsampling::k444 ? computeChromaQ15<1> : computeChromaQ15<2>;
  StripBuffer input, yuv;
  return forEachStrip(destination, source, area, 1, [&](const Strip& strip) {
    const StripChannels rgb = readStrip(source, strip, input);
    computeLuma<lumaQ15>(yuv[kLumaChannel], rgb, strip.length);
    // On a row whose chroma is not stored, yuv still holds that of an earlier strip. This does no
    // harm, because writePlanes tests the same condition and ignores it.
    if (destination.takesChromaAt(strip.y)) {
      computeChroma(yuv[kUChannel], yuv[kVChannel], rgb, destination.chromaCount(strip.length));
    }
    writeStrip(destination, strip, yuv.channels());
  });
}

nad_Result rgbToYuvByBlocks(const ByteImage& destination, const ByteImage& source, const nad_Rect& area) {
  StripBuffer upperInput, lowerInput, yuv;
  // A partial block at an odd edge counts its pixels twice, which leaves their rounded mean as it is.
  return forEachStripPair(destination, source, area, [&](const Strip& upperStrip, const Strip& lowerStrip) {
    const StripChannels upper = readStrip(source, upperStrip, upperInput);
    const StripChannels lower = readStrip(source, lowerStrip, lowerInput);
    // Chroma is computed once for the block and stays in yuv while the luma array is filled twice,
    // so the upper strip must be written before the lower luma replaces it.
    computeBlockChroma(yuv[kUChannel], yuv[kVChannel], upper, lower, destination.chromaCount(upperStrip.length));
    computeLuma<lumaQ8>(yuv[kLumaChannel], upper, upperStrip.length);
    writeStrip(destination, upperStrip, yuv.channels());
    computeLuma<lumaQ8>(yuv[kLumaChannel], lower, lowerStrip.length);
    writeStrip(destination, lowerStrip, yuv.channels());
  });
}

nad_Result rgbToYuv422Interleaved(nad_Image* destination, const ByteImage& source, nad_Rect area) {
  // Columns 0 to 4 of a source 8 wide become 0 to 5, so pixel 4 pairs with pixel 5. At the
  // source's right edge the width stays odd, and readStrip repeats the last pixel. The destination
  // gets 3 pairs either way.
  if (!area.isEmpty() && area.width() % 2 != 0 && area.right < source.image->width) ++area.right;
  return rgbToYuv(asYuv422Interleaved(destination).placedAt(area), source, area);
}

}  // namespace nadrel
