/*
 * Rebuilds a full RGB888 image from a Bayer mosaic by averaging the neighbours that carry each
 * missing colour. One loop walks the pixels for every sample depth and hands each raw colour to a
 * finishing step. For 8-bit samples that step only narrows the values; for deeper ones it applies
 * offset, gain and matrix, the first two computed directly or looked up in tables borrowed from
 * the destination's heap. The entry points check the source and ready the destination first, since
 * the loop itself checks nothing.
 */
#include "image/bayer/demosaic.h"

#include <algorithm>

#include "image/bayer/tile.h"
#include "image/convert/kernels/packed_rgb.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr int kFractionBits = 15;
constexpr int32_t kOne = 1 << kFractionBits;

/// Samples of every depth meet the colour matrix at this one.
constexpr int kWorkingDepth = 10;

constexpr nad_ImageBayer16ConvParam kDefaults = {
    {0, 0, 0}, {kOne, kOne, kOne}, {kOne, kOne, kOne}, {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}};

/// A row of the source between its two neighbours.
template <typename Sample>
struct Neighbourhood {
  const uint8_t* above;
  const uint8_t* row;
  const uint8_t* below;
  // False means that the row's coloured samples are blue.
  bool hasRed;

  /// The raw colour at column x, whose neighbours are the columns `left` and `right`.
  Rgb<int32_t> interpolate(ptrdiff_t left, ptrdiff_t x, ptrdiff_t right, bool isGreen) const {
    const auto at = [](const uint8_t* samples, ptrdiff_t column) -> int32_t {
      return loadSample<Sample>(samples, column);
    };
    const int32_t centre = at(row, x);
    const int32_t across = at(row, left) + at(row, right);
    const int32_t down = at(above, x) + at(below, x);
    const int32_t corners = at(above, left) + at(above, right) + at(below, left) + at(below, right);

    // Half the weight stays on the centre and an eighth goes to each diagonal green: 100 among
    // four 120s becomes (400 + 480) / 8 = 110. Samples of 8 bits keep their own green.
    const int32_t ownGreen = sizeof(Sample) == 1 ? centre : shiftRounded<3>(4 * centre + corners);
    const int32_t green = isGreen ? ownGreen : shiftRounded<2>(across + down);
    // Beside a green sample lies this row's colour, above and below it the other one; at a
    // coloured sample the other colour sits on the corners.
    const int32_t ofThisRow = isGreen ? shiftRounded<1>(across) : centre;
    const int32_t ofOtherRows = isGreen ? shiftRounded<1>(down) : shiftRounded<2>(corners);
    return {hasRed ? ofThisRow : ofOtherRows, green, hasRed ? ofOtherRows : ofThisRow};
  }
};

/// `finish` turns a raw colour into the bytes of a pixel.
template <typename Sample, typename Finish>
NAD_NODISCARD nad_Result demosaic(const nad_Image& destination, const nad_Image& source, Finish finish) {
  const BayerTile tile(source.format);
  const ptrdiff_t lastColumn = source.width - 1;
  const ptrdiff_t lastRow = source.height - 1;
  for (ptrdiff_t y = 0; y <= lastRow; ++y) {
    // Mirroring skips the edge row itself: row 0 takes row 1 as its upper neighbour, since only a
    // row of the other parity has the colours expected there.
    const Neighbourhood<Sample> rows = {rowOf(source, 0, y == 0 ? 1 : y - 1), rowOf(source, 0, y),
                                        rowOf(source, 0, y == lastRow ? y - 1 : y + 1), tile.hasRedInRow(y)};
    uint8_t* const pixels = rowOf(destination, 0, y);
    const auto convert = [&](ptrdiff_t left, ptrdiff_t x, ptrdiff_t right) {
      const Rgb<uint8_t> colour = finish(rows.interpolate(left, x, right, tile.isGreen(x, y)));
      pixels[3 * x] = colour.red;
      pixels[3 * x + 1] = colour.green;
      pixels[3 * x + 2] = colour.blue;
    };
    // The edge columns mirror likewise, outside the loop. This needs two columns: at width 2 the
    // calls are (1, 0, 1) and (0, 1, 0).
    convert(1, 0, 1);
    for (ptrdiff_t x = 1; x < lastColumn; ++x) convert(x - 1, x, x + 1);
    convert(lastColumn - 1, lastColumn, lastColumn - 1);
  }
  return NADREL_OK;
}

/// Takes a raw value of one channel through its offset and gain to the working depth.
int32_t workingValue(const nad_ImageBayer16ConvParam& param, int depth, int channel, int32_t raw) {
  // With 12-bit raw 2112, an offset of 64 and unit gain, 2048 * 32768 is shifted right by 17 to
  // give 512. Under a positive gain, values below the offset turn negative and are clamped to 0.
  const int64_t product = int64_t{param.gain[channel]} * (raw - (param.offset[channel] >> kFractionBits));
  // The limit, far beyond white, keeps the matrix within 64 bits.
  return static_cast<int32_t>(
      std::clamp<int64_t>(product >> (kFractionBits + depth - kWorkingDepth), 0, INT32_MAX / 2));
}

/// `toWorking(channel, raw)` is workingValue, or a table of it.
template <typename ToWorking>
NAD_NODISCARD nad_Result demosaicDeep(const nad_Image& destination, const nad_Image& source,
                                      const nad_ImageBayer16ConvParam& param, int depth, ToWorking toWorking) {
  // The cap keeps stray high bits of a sample from reaching past the end of a channel's table.
  const int32_t highest = (1 << depth) - 1;
  return demosaic<uint16_t>(destination, source, [=](Rgb<int32_t> raw) {
    const int64_t red = toWorking(kRedChannel, std::min(raw.red, highest));
    const int64_t green = toWorking(kGreenChannel, std::min(raw.green, highest));
    const int64_t blue = toWorking(kBlueChannel, std::min(raw.blue, highest));
    const auto mix = [&](RgbChannel channel) {
      const int32_t* const weights = param.matrix[channel];
      // Drops the weights' 15 fraction bits and two more to go from 10 bits to 8: under the
      // identity matrix 512 becomes 128 and 1023 becomes 255.
      return clampToByte((weights[0] * red + weights[1] * green + weights[2] * blue) >>
                         (kFractionBits + kWorkingDepth - 8));
    };
    return Rgb<uint8_t>{mix(kRedChannel), mix(kGreenChannel), mix(kBlueChannel)};
  });
}

bool canDemosaic(const nad_Image& source) { return source.planes[0] && source.width >= 2 && source.height >= 2; }

bool holdsResult(const nad_Image& destination, const nad_Image& source) {
  return destination.format == kFormatRgb888 && destination.planes[0] && haveSameSize(destination, source);
}

int depthOf(int32_t format) {
  // 16 is what remains, so the format must already be known as unpacked Bayer.
  return nad_Image_isBayer10Unpacked(format) ? 10 : nad_Image_isBayer12Unpacked(format) ? 12 : 16;
}

}  // namespace

nad_Result nad_ImageBayer16ConvParam_init(nad_ImageBayer16ConvParam* param) {
  *param = kDefaults;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_ImageBayer8_toRgb888(nad_Image* destination, const nad_Image* source) {
  // A source given as its own destination would be initialised as RGB888 before it was read.
  if (!nad_Image_isBayer8(source->format) || !canDemosaic(*source) || destination == source) return NADREL_ERROR_PARAM;
  if (!holdsResult(*destination, *source)) {
    NAD_TRY(nad_Image_init(destination, source->width, source->height, nullptr, kFormatRgb888));
  }
  // Averages of 8-bit samples stay within 0 to 255, so the casts lose nothing.
  return demosaic<uint8_t>(*destination, *source, [](Rgb<int32_t> raw) {
    return Rgb<uint8_t>{static_cast<uint8_t>(raw.red), static_cast<uint8_t>(raw.green), static_cast<uint8_t>(raw.blue)};
  });
}

nad_Result nad_ImageBayer16_toRgb888WithParam(nad_Image* destination, const nad_Image* source,
                                              const nad_ImageBayer16ConvParam* param) {
  if (!nad_Image_isBayerUnpacked(source->format) || !canDemosaic(*source) || destination == source) {
    return NADREL_ERROR_PARAM;
  }
  const nad_ImageBayer16ConvParam settings = param ? *param : kDefaults;
  const int depth = depthOf(source->format);
  const auto compute = [&](int channel, int32_t raw) { return workingValue(settings, depth, channel, raw); };
  if (!destination->heap && holdsResult(*destination, *source)) {
    return demosaicDeep(*destination, *source, settings, depth, compute);
  }

  const int32_t levels = 1 << depth;
  // Taken before the destination changes, so a shortfall leaves it as it was. 10-bit samples need
  // 3 * 1024 entries, or 12,288 bytes.
  const HeapArray<int32_t> tables(destination->heap, 3 * levels);
  if (!tables) return NADREL_ERROR_MALLOC;
  // As the 8-bit demosaic does: a destination that can hold the result keeps its planes, the caller's included.
  if (!holdsResult(*destination, *source)) {
    NAD_TRY(nad_Image_init(destination, source->width, source->height, nullptr, kFormatRgb888));
  }
  // Each channel has its own run of levels: at 10 bits, channel 2 and raw 5 meet at entry 2053.
  for (int channel = 0; channel < 3; ++channel) {
    for (int32_t raw = 0; raw < levels; ++raw) tables[channel * levels + raw] = compute(channel, raw);
  }
  const auto lookUp = [values = tables.data(), levels](int channel, int32_t raw) {
    return values[channel * levels + raw];
  };
  return demosaicDeep(*destination, *source, settings, depth, lookUp);
}

NAD_NODISCARD nad_Result nad_ImageBayer16_toRgb888(nad_Image* destination, const nad_Image* source) {
  return nad_ImageBayer16_toRgb888WithParam(destination, source, nullptr);
}

NAD_EXPORT_ALIAS(nad_com_ImageBayer16ConvParam_init, nad_ImageBayer16ConvParam_init);

}  // namespace nadrel
