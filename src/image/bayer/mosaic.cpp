/*
 * Makes a Bayer mosaic from three-byte pixels by keeping, at each position, only the channel that
 * the destination's pattern puts there. The destination's format is therefore an input: it must be
 * set to a Bayer format of the right sample size before the call, and it picks the tile. The entry
 * points differ only in sample size, channel order and shift.
 */
#include "image/bayer/mosaic.h"

#include "image/bayer/tile.h"
#include "image/convert/channel_order.h"
#include "image/convert/kernels/samples.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

template <typename Sample>
NAD_NODISCARD nad_Result mosaic(nad_Image* destination, const nad_Image& source, const ChannelOrder& order, int shift) {
  constexpr FormatFamily kFamily = sizeof(Sample) == 1 ? FormatFamily::kBayer8 : FormatFamily::kBayer16;
  if (!isInFamily(destination->format, kFamily)) return NADREL_ERROR_PARAM;
  // Only whole tiles are made: a 641 x 481 source gives 640 x 480, without its last column and
  // row.
  const int32_t width = roundDown(source.width, 2);
  NAD_TRY(nad_Image_init(destination, width, roundDown(source.height, 2), nullptr, destination->format));

  const BayerTile tile(destination->format);
  for (ptrdiff_t y = 0; y < destination->height; ++y) {
    uint8_t* const samples = rowOf(*destination, 0, y);
    const uint8_t* const pixels = rowOf(source, 0, y);
    // The pattern repeats every two columns, so two look-ups serve the whole row.
    const int evenPosition = order[tile.channelAt(0, y)];
    const int oddPosition = order[tile.channelAt(1, y)];
    for (ptrdiff_t x = 0; x < width; x += 2) {
      storeSample(samples, x, static_cast<Sample>(pixels[3 * x + evenPosition] << shift));
      storeSample(samples, x + 1, static_cast<Sample>(pixels[3 * (x + 1) + oddPosition] << shift));
    }
  }
  return NADREL_OK;
}

}  // namespace

NAD_NODISCARD nad_Result nad_ImageRgb888_toBayer8(nad_Image* destination, const nad_Image* source) {
  return mosaic<uint8_t>(destination, *source, rgb888OrderOf(source->format), 0);
}

NAD_NODISCARD nad_Result nad_ImageRgb888_toBayer16(nad_Image* destination, const nad_Image* source) {
  return mosaic<uint16_t>(destination, *source, rgb888OrderOf(source->format), 0);
}

NAD_NODISCARD nad_Result nad_Image_conv_Rgb888ToBayer16(nad_Image* destination, const nad_Image* source) {
  // The shift moves each byte to the top of its 16 bits, so 200 is stored as 51,200;
  // nad_ImageRgb888_toBayer16 stores 200.
  return mosaic<uint16_t>(destination, *source, kNaturalOrder, 8);
}

NAD_NODISCARD nad_Result nad_ImageYuv444Interleaved_toBayer8(nad_Image* destination, const nad_Image* source) {
  return mosaic<uint8_t>(destination, *source, kNaturalOrder, 0);
}

}  // namespace nadrel
