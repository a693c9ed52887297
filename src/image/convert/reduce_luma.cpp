/*
 * Shrinks the luma of a rectangle by a whole factor into an 8-bit image. Each entry point first
 * has prepareReduction accept the arguments, then describes its format as a sampler that yields
 * luma at a pixel position. The shared template chooses by factor how many samples make up an
 * output pixel, and reduceBlocks applies that choice over the rectangle. For RGB sources the green
 * channel serves as luma, so no colour matrix is involved.
 */
#include "image/convert/reduce_luma.h"

#include <functional>

#include "image/convert/channel_order.h"
#include "image/convert/kernels/block_reduction.h"
#include "image/convert/kernels/packed_rgb.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// `sample(x, y)` yields the source's luma, and `narrow` takes a mean of such samples to 8 bits.
template <typename Sampler, typename Narrow = std::identity>
NAD_NODISCARD nad_Result reduce(const nad_Image& destination, const nad_Rect& rect, int32_t factor, Sampler sample,
                                Narrow narrow = {}) {
  const auto corner = [=](ptrdiff_t x, ptrdiff_t y) -> uint8_t { return narrow(sample(x, y)); };
  // Two samples on the diagonal touch both rows and both columns of a 2x2 block at half the reads.
  // The halving drops the remainder: 100 and 103 give 101. Narrowing comes after the mean, so low
  // bits still count: 16-bit samples 511 and 1 average to 256, which truncates to 1, whereas
  // truncating each first would give 0.
  const auto diagonal = [=](ptrdiff_t x, ptrdiff_t y) -> uint8_t {
    return narrow((sample(x, y) + sample(x + 1, y + 1)) >> 1);
  };
  const auto square = [=](ptrdiff_t x, ptrdiff_t y) -> uint8_t { return narrow(meanOfSquare(sample, x, y)); };
  // Only factors 2 to 4 average. From 5 on a block is represented by a single sample, which keeps
  // the cost per output pixel constant but lets fine detail alias.
  switch (factor) {
    case 1:
      return reduceBlocks(destination, rect, kFixedFactor<1>, corner);
    case 2:
      return reduceBlocks(destination, rect, kFixedFactor<2>, diagonal);
    case 3:
      return reduceBlocks(destination, rect, factor, square);
    case 4:
      return reduceBlocks(destination, rect, kFixedFactor<4>, square);
    default:
      return reduceBlocks(destination, rect, factor, corner);
  }
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageUint8_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                       const nad_Rect* rect, int32_t factor) {
  // Has to precede the dereferencing of the three pointers below; the other entry points keep the
  // same order.
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  return reduce(*destination, *rect, factor, ChannelSampler<uint8_t>(*source));
}

NAD_NODISCARD nad_Result nad_ImageYuvPlanarSemiplanar_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                     const nad_Rect* rect, int32_t factor) {
  // Chroma lies in planes of its own, so the luma plane can be read as if it were a plain 8-bit
  // image.
  return nad_ImageUint8_toYUint8Shrink(destination, source, rect, factor);
}

NAD_NODISCARD nad_Result nad_ImageYuv444Planar_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                              const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  const ChannelSampler<uint8_t> luma(*source);
  // Above factor 2 the sampler itself is the block function, so factors 3 and 4 take one sample
  // here where the shared template would average a square.
  return factor <= 2 ? reduce(*destination, *rect, factor, luma) : reduceBlocks(*destination, *rect, factor, luma);
}

NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                   const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  // The byte order looked up next is only meaningful for a format of this family, so others are
  // refused before it is used.
  if (!nad_Image_isYuv444Interleaved(source->format)) return NADREL_ERROR_PARAM;
  const int position = channelOrderOf(source->format)[kLumaChannel];
  return reduce(*destination, *rect, factor, ChannelSampler<uint8_t, 3>(*source, position));
}

NAD_NODISCARD nad_Result nad_ImageYuv422Interleaved_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                   const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  if (!nad_Image_isYuv422Interleaved(source->format)) return NADREL_ERROR_PARAM;
  const ChannelSampler<uint8_t> bytes(*source);
  // Four bytes hold two pixels, so the byte column is four times the pair's index plus the place
  // of the wanted luma. In UYVY order, x = 5 is the second pixel of pair 2 and reads byte 4 * 2 +
  // 3 = 11.
  const auto luma = [bytes, order = channelOrderOf(source->format)](ptrdiff_t x, ptrdiff_t y) {
    return bytes(4 * (x >> 1) + order[x & 1 ? kSecondLumaChannel : kLumaChannel], y);
  };
  // Moves an odd left edge back to the first pixel of its pair, so 5 becomes 4; an even edge
  // stays. The other three edges are passed on unchanged.
  const nad_Rect fromPair = {roundDown(rect->left, 2), rect->top, rect->right, rect->bottom};
  return reduce(*destination, fromPair, factor, luma);
}

NAD_NODISCARD nad_Result nad_ImageRgb565_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                        const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  const ChannelSampler<uint16_t> words(*source);
  // Green has the most bits of the three fields. It comes back in the top six bits of a byte, so
  // the brightest result is 252, not 255.
  return reduce(*destination, *rect, factor,
                [words](ptrdiff_t x, ptrdiff_t y) { return unpackRgb565(words(x, y)).green; });
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                        const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  // Green is the middle byte in both RGB and BGR order, so one position serves the two. A source
  // of any other format is sampled at the first byte of each three.
  const bool isRgb = source->format == kFormatRgb888 || source->format == kFormatBgr888;
  return reduce(*destination, *rect, factor, ChannelSampler<uint8_t, 3>(*source, isRgb ? kGreenChannel : 0));
}

NAD_NODISCARD nad_Result nad_ImageUint8888_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                          const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  // Green's place among the four bytes varies with the format, hence the lookup.
  const int position = uint8888OrderOf(source->format)[kGreenChannel];
  return reduce(*destination, *rect, factor, ChannelSampler<uint8_t, 4>(*source, position));
}

NAD_NODISCARD nad_Result nad_ImageUint16_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                        const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  // The mean is formed at 16 bits and then loses its low byte without rounding: 511 becomes 1.
  return reduce(*destination, *rect, factor, ChannelSampler<uint16_t>(*source), inlined<truncate16To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv10b420Semiplanar_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                     const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  // Rounds the mean to the nearest 8-bit value and saturates: 1023 would round to 256 and is held
  // at 255.
  return reduce(*destination, *rect, factor, ChannelSampler<uint16_t>(*source), inlined<round10To8>);
}

NAD_NODISCARD nad_Result nad_ImageYuv16b420Semiplanar_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                     const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepareReduction(destination, source, rect, factor));
  const ChannelSampler<uint16_t> luma(*source);
  // Here each sample is rounded to 8 bits before any averaging, unlike in the 10-bit case. At
  // factor 2, samples 127 and 383 become 0 and 1 and average to 0, while rounding their mean of
  // 255 would give 1. Moving the rounding into the narrowing step would therefore change the
  // output.
  return reduce(*destination, *rect, factor, [luma](ptrdiff_t x, ptrdiff_t y) { return round16To8(luma(x, y)); });
}

}  // namespace nadrel
