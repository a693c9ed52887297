#include "imageproc/bilinear.h"

#include <hwy/highway.h>

#include <array>

#include "imageproc/heap_need.h"
#include "imageproc/sample_sum.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Positions in the source have 15 fraction bits.
constexpr int kPositionBits = 15;
constexpr int32_t kOnePixel = 1 << kPositionBits;
constexpr int32_t kFractionMask = kOnePixel - 1;

// Where speed matters most, groups of eight pixels use only the upper seven of those bits.
constexpr int kGroupSize = 8;
constexpr int kCoarseBits = 7;
constexpr int kDroppedBits = kPositionBits - kCoarseBits;

// Chroma pairs carry this many fraction bits into the vertical blend.
constexpr int kFineBits = 5;

/// How a format keeps a source row that is already resampled across.
template <typename SampleType, int kChannelCount>
struct RowFormat {
  using Sample = SampleType;
  static constexpr int kChannels = kChannelCount;
  static constexpr int kExtraBits = kChannels == 2 ? kFineBits : 0;
  static constexpr bool kHasCoarseColumns = kExtraBits == 0 && std::is_unsigned_v<Sample>;
  using Value = std::conditional_t<kExtraBits == 0, Sample, SampleSum<Sample>>;
};

/// Where the destination's columns lie in a source row. They fall into four runs: copies of the first pixel, whole
/// groups at coarse positions, columns at exact positions, and copies of the last pixel.
struct ColumnMap {
  int64_t start;
  int64_t step;
  int32_t sourceWidth;
  int32_t coarseBegin;
  int32_t exactBegin;
  int32_t exactEnd;
  int32_t width;

  int64_t position(int32_t x) const { return start + x * step; }
  int64_t coarsePosition(int32_t group) const { return position(group) >> kDroppedBits << kDroppedBits; }
  int64_t coarseOffset(int lane) const { return shiftRounded<kDroppedBits>(lane * step) << kDroppedBits; }

  int32_t firstColumnFrom(int64_t sourcePosition) const {
    if (sourcePosition <= start) return 0;
    return step == 0 ? width : static_cast<int32_t>(std::min<int64_t>(ceilDiv(sourcePosition - start, step), width));
  }
};

ColumnMap mapColumns(int32_t width, int32_t sourceWidth, bool hasCoarseColumns) {
  ColumnMap map = {.start = int64_t{sourceWidth - width} * kOnePixel / (int64_t{2} * width),
                   .step = int64_t{sourceWidth} * kOnePixel / width,
                   .sourceWidth = sourceWidth,
                   .width = width};
  map.coarseBegin = map.exactBegin = map.firstColumnFrom(0);
  if (hasCoarseColumns && sourceWidth <= width && map.step > 0) {
    // Groups start at least eight source pixels before the end of the row, so that none reaches its last pixel.
    const int32_t groupLimit = width - kGroupSize * kOnePixel / static_cast<int32_t>(map.step);
    map.exactBegin += roundUp(std::max(groupLimit - map.coarseBegin, 0), kGroupSize);
  }
  map.exactEnd = std::max(map.firstColumnFrom(int64_t{sourceWidth - 1} * kOnePixel), map.exactBegin);
  return map;
}

/// left + (right - left) x fraction / 2^15, rounded to `kExtraBits` fraction bits.
template <int kExtraBits = 0, typename Sample>
auto interpolate(Sample left, Sample right, int32_t fraction) {
  using Sum = std::conditional_t<std::is_signed_v<Sample>, int64_t, uint32_t>;
  return shiftRounded<kPositionBits - kExtraBits>(Sum(left) * (kOnePixel - fraction) + Sum(right) * fraction);
}

template <typename Format>
void interpolatePixel(typename Format::Value* out, const typename Format::Sample* row, int64_t position) {
  const auto* left = row + (position >> kPositionBits) * Format::kChannels;
  const int32_t fraction = position & kFractionMask;
  for (int channel = 0; channel < Format::kChannels; ++channel) {
    out[channel] = static_cast<typename Format::Value>(
        interpolate<Format::kExtraBits>(left[channel], left[channel + Format::kChannels], fraction));
  }
}

/// interpolatePixel for eight 8-bit samples at a time, whose neighbours are looked up in sixteen bytes of the row.
/// Does as many of `columns` as it can from their start, and returns the first that it left.
template <typename Format, bool kCoarse>
int32_t interpolateVectors(typename Format::Value* out, const uint8_t* row, const ColumnMap map, Band columns) {
  constexpr int kChannels = Format::kChannels;
  constexpr int kPixels = kGroupSize / kChannels;
  const hn::Full128<uint8_t> bytes;
  const hn::Full128<uint16_t> words;
  const hn::Full128<int16_t> values;
  if (map.step > 2 * kOnePixel) return columns.begin;

  // An index with its top bit set looks up 0, which widens each sample to its lane.
  constexpr uint16_t kZeroHighByte = 0x8000;
  std::array<uint16_t, kGroupSize> indices;
  std::array<uint16_t, kGroupSize> fractions;
  for (int lane = 0; lane < kGroupSize; ++lane) {
    const int64_t offset = kCoarse ? map.coarseOffset(lane) : lane / kChannels * map.step;
    indices[lane] = kZeroHighByte | ((offset >> kPositionBits) * kChannels + lane % kChannels);
    fractions[lane] = offset & kFractionMask;
  }
  const auto laneIndices = hn::LoadU(words, indices.data());
  const auto laneFractions = hn::LoadU(words, fractions.data());

  int32_t x = columns.begin;
  for (; x + kPixels <= columns.end; x += kPixels) {
    const int64_t position = kCoarse ? map.coarsePosition(x) : map.position(x);
    if ((position >> kPositionBits) + 2 * kPixels > map.sourceWidth) break;
    const auto window = hn::LoadU(bytes, row + (position >> kPositionBits) * kChannels);
    const auto lookUp = [&](auto index) {
      return hn::BitCast(values, hn::TableLookupBytesOr0(window, hn::BitCast(bytes, index)));
    };

    const auto offsets = hn::Add(laneFractions, hn::Set(words, position & kFractionMask));
    const auto index = hn::Add(laneIndices, hn::Mul(hn::ShiftRight<kPositionBits>(offsets), hn::Set(words, kChannels)));
    const auto left = hn::ShiftLeft<Format::kExtraBits>(lookUp(index));
    const auto right = hn::ShiftLeft<Format::kExtraBits>(lookUp(hn::Add(index, hn::Set(words, kChannels))));
    const auto fraction = hn::BitCast(values, hn::And(offsets, hn::Set(words, kFractionMask)));
    const auto result = hn::Add(left, hn::MulFixedPoint15(hn::Sub(right, left), fraction));
    if constexpr (kChannels == 1) {
      hn::StoreU(hn::DemoteTo(hn::Full64<uint8_t>(), result), hn::Full64<uint8_t>(), out + x);
    } else {
      hn::StoreU(hn::BitCast(words, result), words, out + ptrdiff_t{x} * kChannels);
    }
  }
  return x;
}

template <typename Format>
void repeatPixel(typename Format::Value* out, const typename Format::Sample* pixel, Band columns) {
  for (ptrdiff_t x = columns.begin; x < columns.end; ++x) {
    for (int channel = 0; channel < Format::kChannels; ++channel) {
      out[x * Format::kChannels + channel] = pixel[channel] << Format::kExtraBits;
    }
  }
}

template <typename Format>
void resampleRow(typename Format::Value* __restrict out, const typename Format::Sample* row, const ColumnMap map) {
  constexpr ptrdiff_t kChannels = Format::kChannels;
  constexpr bool kHasVectors = sizeof(*row) == 1 && kChannels <= 2;
  repeatPixel<Format>(out, row, {0, map.coarseBegin});

  int32_t x = map.coarseBegin;
  if constexpr (Format::kHasCoarseColumns) {
    if constexpr (kHasVectors) x = interpolateVectors<Format, true>(out, row, map, {x, map.exactBegin});
    for (; x < map.exactBegin; x += kGroupSize) {
      for (int lane = 0; lane < kGroupSize; ++lane) {
        interpolatePixel<Format>(out + (x + lane) * kChannels, row, map.coarsePosition(x) + map.coarseOffset(lane));
      }
    }
  }
  if constexpr (kHasVectors) x = interpolateVectors<Format, false>(out, row, map, {x, map.exactEnd});
  for (; x < map.exactEnd; ++x) interpolatePixel<Format>(out + x * kChannels, row, map.position(x));

  repeatPixel<Format>(out, row + (map.sourceWidth - 1) * kChannels, {map.exactEnd, map.width});
}

/// The vertical blend of values with extra fraction bits: 14-bit weights, each product truncated by itself.
template <typename Sample, typename Value>
void blendFineRows(Sample* __restrict out, const Value* upper, const Value* lower, ptrdiff_t count, int32_t fraction) {
  // Doubled, so that a product is the upper half of a multiplication. It comes out one fraction bit short of its value.
  constexpr int kProductBits = kFineBits - 1;
  const auto lowerWeight = static_cast<uint16_t>(2 * shiftRounded<1>(fraction));
  const auto upperWeight = static_cast<uint16_t>(kOnePixel - lowerWeight);
  const auto weigh = [](Value value, uint16_t weight) {
    if constexpr (sizeof(Value) == 2)
      return multiplyHigh(value, weight);
    else
      return static_cast<Value>(uint64_t{value} * weight >> 16);
  };
  for (ptrdiff_t i = 0; i < count; ++i) {
    const Value sum = weigh(upper[i], upperWeight) + weigh(lower[i], lowerWeight);
    out[i] = static_cast<Sample>(shiftRounded<kProductBits>(sum));
  }
}

template <typename Format, typename Sample = typename Format::Sample, typename Value = typename Format::Value>
void blendRows(Sample* __restrict out, const Value* upper, const Value* lower, ptrdiff_t width, int32_t fraction) {
  const ptrdiff_t count = width * Format::kChannels;
  if constexpr (Format::kExtraBits > 0) {
    blendFineRows(out, upper, lower, count, fraction);
  } else {
    const ptrdiff_t coarseCount = sizeof(Sample) == 1 ? roundDown(width, kGroupSize) * Format::kChannels : 0;
    const auto lowerWeight = static_cast<uint8_t>(shiftRounded<kDroppedBits>(fraction));
    const auto upperWeight = static_cast<uint8_t>((1 << kCoarseBits) - lowerWeight);
    for (ptrdiff_t i = 0; i < coarseCount; ++i) {
      out[i] =
          static_cast<Sample>(shiftRounded<kCoarseBits, uint16_t>(upper[i] * upperWeight + lower[i] * lowerWeight));
    }
    for (ptrdiff_t i = coarseCount; i < count; ++i)
      out[i] = static_cast<Sample>(interpolate(upper[i], lower[i], fraction));
  }
}

/// The source position of the centre of destination row y, truncated toward zero.
int64_t rowPosition(int64_t y, int64_t height, int64_t sourceHeight) {
  const int64_t numerator = sourceHeight - height + 2 * sourceHeight * y;
  const int64_t denominator = 2 * height;
  return numerator / denominator * kOnePixel + numerator % denominator * kOnePixel / denominator;
}

/// `buffer` holds two resampled rows. Neighbouring source rows never compete for one of them, so each is resampled
/// once for the whole band.
template <typename Format>
void resizeBand(const PlanePair& planes, const ColumnMap& map, Band rows, typename Format::Value* buffer) {
  const PlaneView<typename Format::Sample> destination(planes.destination);
  const PlaneView<const typename Format::Sample> source(planes.source);
  std::array<int64_t, 2> bufferedRows = {-1, -1};
  const auto resampled = [&](int64_t row) {
    row = std::clamp<int64_t>(row, 0, source.height() - 1);
    auto* values = buffer + row % 2 * map.width * Format::kChannels;
    if (std::exchange(bufferedRows[row % 2], row) != row) resampleRow<Format>(values, source.row(row), map);
    return values;
  };

  for (int32_t y = rows.begin; y < rows.end; ++y) {
    const int64_t position = rowPosition(y, destination.height(), source.height());
    const auto* upper = resampled(position >> kPositionBits);
    const auto* lower = resampled((position >> kPositionBits) + 1);
    blendRows<Format>(destination.row(y), upper, lower, map.width, position & kFractionMask);
  }
}

}  // namespace

template <typename Sample, int kChannels>
nad_Result resizeBilinear(const nad_ImageProc2& proc, const PlanePair& planes) {
  using Format = RowFormat<Sample, kChannels>;
  const int32_t bandCount = runningPoolOrNull(proc.pel) ? kBilinearBandsPerWorker * workersWithBuffers(proc.pel) : 1;
  const int64_t valuesPerBand = int64_t{2} * planes.destination.width * kChannels;
  const HeapArray<typename Format::Value> buffers(proc.heap, valuesPerBand * bandCount);
  if (!buffers) return NADREL_ERROR_MALLOC;

  const ColumnMap map = mapColumns(planes.destination.width, planes.source.width, Format::kHasCoarseColumns);
  return forEachBand(proc.pel, planes.destination.height, bandCount, [&](Band rows, int32_t band) {
    resizeBand<Format>(planes, map, rows, &buffers[band * valuesPerBand]);
  });
}

template nad_Result resizeBilinear<uint8_t, 1>(const nad_ImageProc2&, const PlanePair&);
template nad_Result resizeBilinear<uint8_t, 2>(const nad_ImageProc2&, const PlanePair&);
template nad_Result resizeBilinear<uint8_t, 3>(const nad_ImageProc2&, const PlanePair&);
template nad_Result resizeBilinear<uint16_t, 1>(const nad_ImageProc2&, const PlanePair&);
template nad_Result resizeBilinear<uint16_t, 2>(const nad_ImageProc2&, const PlanePair&);
template nad_Result resizeBilinear<int32_t, 1>(const nad_ImageProc2&, const PlanePair&);

}  // namespace nadrel
