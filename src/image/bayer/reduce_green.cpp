/*
 * Turns the green samples of a Bayer image into 8-bit grey pixels, one for each block of the
 * source rect. A reducer sets up the destination through prepare, wraps the source in a Greens,
 * whose sampler fetches one sample by column and row, and passes a function for one block to
 * reduceBlocks; factor 1 of unpacked samples has its own loop. Coordinates stay those of the whole
 * source image, because the tile's colours are counted from its corner and not from the rect's.
 * The rect is dereferenced after prepare has succeeded.
 */
#include "image/bayer/reduce_green.h"

#include "image/bayer/tile.h"
#include "image/convert/kernels/block_reduction.h"

namespace nadrel {
namespace {

/// Picks and averages greens. (x, y) is the top-left pixel of a block, and means are truncated.
template <typename Sampler>
class Greens {
 public:
  Greens(const nad_Image& image, Sampler sampler) : sample_(sampler), tile_(image.format), width_(image.width) {}

  /// The green at or after x; at the end of the row, the one before it.
  int32_t next(ptrdiff_t x, ptrdiff_t y) const {
    const ptrdiff_t column = tile_.nextGreen(x, y);
    // When x is the last column and not green, nextGreen gives width_, which is past the row.
    // Colours alternate, so x - 1 is green. An image one pixel wide has no such neighbour, and the
    // max keeps the read at column 0.
    return sample_(column < width_ ? column : std::max<ptrdiff_t>(x - 1, 0), y);
  }

  /// The green of the `pair`th two pixels from x on.
  int32_t ofPair(ptrdiff_t x, ptrdiff_t y, ptrdiff_t pair) const {
    // Greens of a row lie two columns apart and the first is at x or x + 1, so the result stays
    // within the two pixels that start at x + 2 * pair.
    return sample_(tile_.nextGreen(x, y) + 2 * pair, y);
  }

  int32_t meanOf2x2(ptrdiff_t x, ptrdiff_t y) const {
    // Each row of the block holds one green, in opposite columns, so nextGreen is asked once for
    // each row.
    return (sample_(tile_.nextGreen(x, y), y) + sample_(tile_.nextGreen(x, y + 1), y + 1)) >> 1;
  }

  int32_t meanOf3x3(ptrdiff_t x, ptrdiff_t y) const {
    if (tile_.isGreen(x, y)) return meanOfSquare(sample_, x, y);
    // When the corner is not green, neither is the centre, and the greens are the middles of the
    // four edges.
    return (sample_(x + 1, y) + sample_(x, y + 1) + sample_(x + 2, y + 1) + sample_(x + 1, y + 2)) >> 2;
  }

  int32_t meanOf4x4(ptrdiff_t x, ptrdiff_t y) const { return meanOfSquare(sample_, tile_.nextGreen(x, y), y); }

  /// Two greens each from the second and the fourth row, placed so that their mean position is the block's centre.
  /// Where those rows start with a green, that takes one pair from the left and one from the right.
  int32_t meanOf5x5(ptrdiff_t x, ptrdiff_t y) const {
    if (!tile_.isGreen(x, y + 1)) return meanOfSquare(sample_, x + 1, y + 1);
    // Columns 0, 2, 2 and 4 average to 2, the middle of 0 to 4, and so do rows 1, 1, 3 and 3.
    return (sample_(x, y + 1) + sample_(x + 2, y + 1) + sample_(x + 2, y + 3) + sample_(x + 4, y + 3)) >> 2;
  }

  int32_t meanOfAll(ptrdiff_t x, ptrdiff_t y, int32_t side) const {
    int64_t sum = 0;
    for (ptrdiff_t row = y; row < y + side; ++row) {
      for (ptrdiff_t column = tile_.nextGreen(x, row); column < x + side; column += 2) sum += sample_(column, row);
    }
    // With an odd side, a green corner means one green more: side 7 gives (49 + 1) / 2 = 25,
    // otherwise 49 / 2 = 24. With an even side the added 1 is lost in the division: side 6 gives
    // 18 both ways. The side must be at least 2, or the count could be 0.
    const int64_t count = (int64_t{side} * side + (tile_.isGreen(x, y) ? 1 : 0)) / 2;
    return static_cast<int32_t>(sum / count);
  }

 private:
  Sampler sample_;
  BayerTile tile_;
  ptrdiff_t width_;
};

/// As prepareReduction, but a factor of 0 gives an empty image.
NAD_NODISCARD nad_Result prepare(nad_Image* destination, const nad_Image* source, const nad_Rect* rect,
                                 int32_t factor) {
  // Null pointers and a destination that is also the source go on to prepareReduction, even at
  // factor 0.
  if (factor == 0 && source && rect && destination != source) {
    return nad_Image_init(destination, 0, 0, nullptr, kFormatUint8);
  }
  return prepareReduction(destination, source, rect, factor);
}

/// Gives each two pixels the one green among them, shifted right by `shift`.
template <typename Sampler>
NAD_NODISCARD nad_Result spreadGreens(const nad_Image& destination, nad_Rect rect, Greens<Sampler> greens, int shift) {
  const ptrdiff_t width = destination.width;
  for (ptrdiff_t y = rect.top; y < rect.bottom; ++y) {
    uint8_t* const pixels = rowOf(destination, 0, y - rect.top);
    for (ptrdiff_t pair = 0; pair < width / 2; ++pair) {
      pixels[2 * pair] = pixels[2 * pair + 1] = static_cast<uint8_t>(greens.ofPair(rect.left, y, pair) >> shift);
    }
    // An odd width leaves the last column without a partner. If it is not green, next may take the
    // green to its right, which lies outside the rect but still inside the image.
    if (width % 2 != 0) pixels[width - 1] = static_cast<uint8_t>(greens.next(rect.right - 1, y) >> shift);
  }
  return NADREL_OK;
}

/// For factors 2 to 4. Each mean is shifted right by `shift`.
template <typename Sampler>
NAD_NODISCARD nad_Result reduceSmallBlocks(const nad_Image& destination, const nad_Rect& rect, int32_t factor,
                                           Greens<Sampler> greens, int shift) {
  // The mean is truncated before the shift: 10-bit greens 401 and 406 give 403, and a shift of 2
  // makes that 100.
  if (factor == 2) {
    return reduceBlocks(destination, rect, kFixedFactor<2>,
                        [=](auto x, auto y) { return greens.meanOf2x2(x, y) >> shift; });
  }
  if (factor == 3) {
    return reduceBlocks(destination, rect, kFixedFactor<3>,
                        [=](auto x, auto y) { return greens.meanOf3x3(x, y) >> shift; });
  }
  // Factor 0 ends up here as well, with the empty image from prepare as its destination.
  return reduceBlocks(destination, rect, kFixedFactor<4>,
                      [=](auto x, auto y) { return greens.meanOf4x4(x, y) >> shift; });
}

// Chooses the kernel by factor. `shift` is the depth of the samples less 8, which brings each path
// down to 8 bits.
template <typename Sampler>
NAD_NODISCARD nad_Result reduceUnpacked(const nad_Image& destination, const nad_Rect& rect, int32_t factor,
                                        Greens<Sampler> greens, int shift) {
  if (factor == 1) return spreadGreens(destination, rect, greens, shift);
  if (factor <= 4) return reduceSmallBlocks(destination, rect, factor, greens, shift);
  return reduceBlocks(destination, rect, factor,
                      [=](auto x, auto y) { return greens.meanOfAll(x, y, factor) >> shift; });
}

NAD_NODISCARD nad_Result reduceWords(nad_Image* destination, const nad_Image* source, const nad_Rect* rect,
                                     int32_t factor, FormatFamily family, int depth) {
  // The family is tested before prepare, so a source of another family leaves the destination
  // untouched. The null test comes first because source->format is read here.
  if (!source || !isInFamily(source->format, family)) return NADREL_ERROR_PARAM;
  NAD_TRY(prepare(destination, source, rect, factor));
  // Depths of 10, 12 and 16 give shifts of 2, 4 and 8.
  return reduceUnpacked(*destination, *rect, factor, Greens(*source, ChannelSampler<uint16_t>(*source)), depth - 8);
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageBayer8_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                        const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepare(destination, source, rect, factor));
  if (!nad_Image_isBayer8(source->format)) return NADREL_ERROR_PARAM;
  const Greens greens(*source, ChannelSampler<uint8_t>(*source));
  // Without this case, reduceUnpacked would average all 12 or 13 greens of the block.
  if (factor == 5) {
    return reduceBlocks(*destination, *rect, factor, [greens](auto x, auto y) { return greens.meanOf5x5(x, y); });
  }
  return reduceUnpacked(*destination, *rect, factor, greens, 0);
}

NAD_NODISCARD nad_Result nad_ImageBayer10Unpacked_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                 const nad_Rect* rect, int32_t factor) {
  return reduceWords(destination, source, rect, factor, FormatFamily::kBayer10Unpacked, 10);
}

NAD_NODISCARD nad_Result nad_ImageBayer12Unpacked_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                 const nad_Rect* rect, int32_t factor) {
  return reduceWords(destination, source, rect, factor, FormatFamily::kBayer12Unpacked, 12);
}

NAD_NODISCARD nad_Result nad_ImageBayer16_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                         const nad_Rect* rect, int32_t factor) {
  return reduceWords(destination, source, rect, factor, FormatFamily::kBayer16, 16);
}

NAD_NODISCARD nad_Result nad_ImageBayer10M8L2Packed_toYUint8Shrink(nad_Image* destination, const nad_Image* source,
                                                                   const nad_Rect* rect, int32_t factor) {
  NAD_TRY(prepare(destination, source, rect, factor));
  if (!nad_Image_isBayer10M8L2Packed(source->format)) return NADREL_ERROR_PARAM;
  // Four high bytes are followed by one that holds their low bits.
  const ChannelSampler<uint8_t> bytes(*source);
  // Pixel 5 is read from byte 5 + 1 = 6, since byte 4 holds the low bits of pixels 0 to 3.
  const Greens greens(*source, [bytes](ptrdiff_t x, ptrdiff_t y) { return bytes(x + (x >> 2), y); });
  if (factor >= 2 && factor <= 4) return reduceSmallBlocks(*destination, *rect, factor, greens, 0);
  // Factor 1 comes here too, and each pixel looks for its own green instead of sharing one with a
  // partner. With greens in columns 0, 2 and 4, column 1 takes column 2, where spreadGreens,
  // starting at column 0, would give it column 0.
  return reduceBlocks(*destination, *rect, factor, [greens](auto x, auto y) { return greens.next(x, y); });
}

}  // namespace nadrel
