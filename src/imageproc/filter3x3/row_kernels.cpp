#include "imageproc/filter3x3/row_kernels.h"

#include <algorithm>
#include <array>
#include <bit>

#include <hwy/highway.h>

#include "image/descriptor/format.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// Keeps the first of two equal samples and the second if either is a NaN.
template <Rank kRank>
struct Select {
  template <typename Sample>
  Sample operator()(Sample a, Sample b) const {
    return (kRank == Rank::kMinimum ? a <= b : a >= b) ? a : b;
  }
};

/// IEEE 754-2019 minimum and maximum: a NaN spreads, and -0 is less than +0. Not every CPU has them as instructions.
template <Rank kRank>
struct IeeeSelect {
  float operator()(float a, float b) const { return kRank == Rank::kMinimum ? minimum(a, b) : -minimum(-a, -b); }

  /// The two selections differ only for zeros and NaNs, where joining their bits gives -0 or a NaN.
  static float minimum(float a, float b) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(a < b ? a : b) | std::bit_cast<uint32_t>(b < a ? b : a));
  }

  /// The same on vectors of floats.
  template <typename Vector>
  static Vector minimum(Vector a, Vector b) {
    namespace hn = hwy::HWY_NAMESPACE;
    return hn::Or(hn::IfThenElse(hn::Lt(a, b), a, b), hn::IfThenElse(hn::Lt(b, a), b, a));
  }
};

template <typename Sample>
struct Window {
  Window(const void* aboveRow, const void* centreRow, const void* belowRow)
      : above(static_cast<const Sample*>(aboveRow)),
        centre(static_cast<const Sample*>(centreRow)),
        below(static_cast<const Sample*>(belowRow)) {}

  /// The extreme of the nine samples at three positions, taken in reading order.
  template <typename Pick>
  Sample extreme(Pick pick, ptrdiff_t left, ptrdiff_t middle, ptrdiff_t right) const {
    const auto across = [&](const Sample* row) { return pick(pick(row[left], row[middle]), row[right]); };
    return pick(pick(across(above), across(centre)), across(below));
  }

  const Sample* above;
  const Sample* centre;
  const Sample* below;
};

/// Calls visit(left, middle, right) for the positions [begin, end) of `count` whose neighbours lie `kStride` away. In
/// the first and last pixel a position stands in for its missing neighbour; the positions between them need no
/// clamping and vectorise.
template <ptrdiff_t kStride, typename Visit>
void forEachPosition(ptrdiff_t count, ptrdiff_t begin, ptrdiff_t end, Visit visit) {
  const ptrdiff_t lastPixel = count - kStride;
  const auto visitClamped = [&](ptrdiff_t i) {
    visit(std::max(i - kStride, i % kStride), i, std::min(i + kStride, lastPixel + i % kStride));
  };
  const ptrdiff_t innerBegin = std::clamp(kStride, begin, end);
  const ptrdiff_t innerEnd = std::clamp(lastPixel, innerBegin, end);
  for (ptrdiff_t i = begin; i < innerBegin; ++i) visitClamped(i);
  for (ptrdiff_t i = innerBegin; i < innerEnd; ++i) visit(i - kStride, i, i + kStride);
  for (ptrdiff_t i = innerEnd; i < end; ++i) visitClamped(i);
}

template <ptrdiff_t kStride, typename Visit>
void forEachPosition(ptrdiff_t count, Visit visit) {
  forEachPosition<kStride>(count, 0, count, visit);
}

/// Integers need no order of comparisons, so the extreme of each column of three comes first, in runs that stay in
/// the first-level cache, and then the extreme of three columns: four comparisons a sample rather than eight.
template <Rank kRank, typename Sample, int kChannels = 1>
void filterEverySample(void* out, const void* above, const void* centre, const void* below, ptrdiff_t width) {
  static_assert(std::is_integral_v<Sample>);
  constexpr ptrdiff_t kRunLength = 1024;
  const Window<Sample> window(above, centre, below);
  const Select<kRank> pick;
  const ptrdiff_t count = width * kChannels;
  std::array<Sample, kRunLength + 2 * kChannels> columns;

  for (ptrdiff_t begin = 0; begin < count; begin += kRunLength) {
    const ptrdiff_t end = std::min(begin + kRunLength, count);
    const ptrdiff_t first = std::max<ptrdiff_t>(begin - kChannels, 0);
    const ptrdiff_t last = std::min<ptrdiff_t>(end + kChannels, count);
    for (ptrdiff_t i = first; i < last; ++i) {
      columns[i - first] = pick(pick(window.above[i], window.centre[i]), window.below[i]);
    }
    const Sample* column = columns.data() - first;
    Sample* filtered = static_cast<Sample*>(out);
    forEachPosition<kChannels>(count, begin, end, [=](ptrdiff_t left, ptrdiff_t middle, ptrdiff_t right) {
      filtered[middle] = pick(pick(column[left], column[middle]), column[right]);
    });
  }
}

/// Filtering the chroma too and putting it back is faster than gathering the luma of nine neighbours.
template <Rank kRank, int kPixelBytes, int kLumaByte>
void filterLumaKeepingChroma(void* out, const void* above, const void* centre, const void* below, ptrdiff_t width) {
  // A whole number of pixels and of vectors.
  constexpr ptrdiff_t kPeriod = 96;
  static constexpr std::array<uint8_t, kPeriod> kLumaMask = [] {
    std::array<uint8_t, kPeriod> mask = {};
    for (ptrdiff_t i = kLumaByte; i < kPeriod; i += kPixelBytes) mask[i] = 0xFF;
    return mask;
  }();

  filterEverySample<kRank, uint8_t, kPixelBytes>(out, above, centre, below, width);
  for (ptrdiff_t start = 0; start < width * kPixelBytes; start += kPeriod) {
    uint8_t* __restrict filtered = static_cast<uint8_t*>(out) + start;
    const uint8_t* source = static_cast<const uint8_t*>(centre) + start;
    const ptrdiff_t count = std::min(kPeriod, width * kPixelBytes - start);
    for (ptrdiff_t i = 0; i < count; ++i) filtered[i] = (filtered[i] & kLumaMask[i]) | (source[i] & ~kLumaMask[i]);
  }
}

template <Rank kRank, int kPixelBytes, int kLumaByte>
void filterLumaIntoPlane(void* out, const void* above, const void* centre, const void* below, ptrdiff_t width) {
  const Window<uint8_t> window(above, centre, below);
  const auto luma = [](ptrdiff_t x) { return x * kPixelBytes + kLumaByte; };
  forEachPosition<1>(width, [=](ptrdiff_t left, ptrdiff_t middle, ptrdiff_t right) {
    static_cast<uint8_t*>(out)[middle] = window.extreme(Select<kRank>(), luma(left), luma(middle), luma(right));
  });
}

/// The extremes of columns [begin, end) by IeeeSelect, a vector at a time where the columns allow. The compiler does
/// not vectorise the scalar form. Needs a column on either side.
template <Rank kRank>
void filterColumnsIeee(float* __restrict out, const Window<float>& window, ptrdiff_t begin, ptrdiff_t end) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::ScalableTag<float> floats;
  // The maximum is the negated minimum of negated samples; negating every sample once leaves only minima.
  const auto load = [&](const float* samples) {
    const auto loaded = hn::LoadU(floats, samples);
    return kRank == Rank::kMaximum ? hn::Neg(loaded) : loaded;
  };
  const auto pick = [](auto a, auto b) { return IeeeSelect<Rank::kMinimum>::minimum(a, b); };
  const auto across = [&](const float* row, ptrdiff_t x) {
    return pick(pick(load(row + x - 1), load(row + x)), load(row + x + 1));
  };

  const auto lanes = static_cast<ptrdiff_t>(hn::Lanes(floats));
  ptrdiff_t x = begin;
  for (; x + lanes <= end; x += lanes) {
    const auto extremes = pick(pick(across(window.above, x), across(window.centre, x)), across(window.below, x));
    hn::StoreU(kRank == Rank::kMaximum ? hn::Neg(extremes) : extremes, floats, out + x);
  }
  for (; x < end; ++x) out[x] = window.extreme(IeeeSelect<kRank>(), x - 1, x, x + 1);
}

/// The interior columns that fill groups of four follow IeeeSelect, as a four-lane vector unit does; the first column
/// and those after the groups follow Select.
template <Rank kRank>
void filterFloats(void* out, const void* above, const void* centre, const void* below, ptrdiff_t width) {
  constexpr ptrdiff_t kGroupSize = 4;
  const Window<float> window(above, centre, below);
  auto* samples = static_cast<float*>(out);
  const ptrdiff_t last = width - 1;
  const ptrdiff_t groupsEnd = 1 + roundDown(std::max<ptrdiff_t>(width - 2, 0), kGroupSize);

  samples[0] = window.extreme(Select<kRank>(), 0, 0, std::min<ptrdiff_t>(1, last));
  filterColumnsIeee<kRank>(samples, window, 1, groupsEnd);
  for (ptrdiff_t x = groupsEnd; x < width; ++x)
    samples[x] = window.extreme(Select<kRank>(), x - 1, x, std::min(x + 1, last));
}

constexpr RankKernels bothWays(RankRowKernel kernel, int32_t outOfPlaceFormat) {
  return {kernel, kernel, outOfPlaceFormat};
}

template <Rank kRank, int kPixelBytes, int kLumaByte>
constexpr RankKernels kInterleavedLuma = {filterLumaKeepingChroma<kRank, kPixelBytes, kLumaByte>,
                                          filterLumaIntoPlane<kRank, kPixelBytes, kLumaByte>, kFormatUint8};

template <Rank kRank>
RankKernels kernelsFor(int32_t format) {
  switch (format) {
    case kFormatUint8:
    case kFormatYuv444Planar:
    case kFormatYuv422Planar:
    case kFormatYuv422Semiplanar:
    case kFormatYvu422Semiplanar:
    case kFormatYuv420Planar:
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return bothWays(filterEverySample<kRank, uint8_t>, kFormatUint8);
    case kFormatUint16:
      return bothWays(filterEverySample<kRank, uint16_t>, format);
    case kFormatInt32:
      return bothWays(filterEverySample<kRank, int32_t>, format);
    case kFormatFloat:
      return bothWays(filterFloats<kRank>, format);
    case kFormatRgb888:
      return bothWays(filterEverySample<kRank, uint8_t, 3>, format);
    case NADREL_IMAGE_FORMAT_YUV444_YUV:
    case NADREL_IMAGE_FORMAT_YUV444_YVU:
      return kInterleavedLuma<kRank, 3, 0>;
    case NADREL_IMAGE_FORMAT_YUV444_UYV:
    case NADREL_IMAGE_FORMAT_YUV444_VYU:
      return kInterleavedLuma<kRank, 3, 1>;
    case NADREL_IMAGE_FORMAT_YUV444_UVY:
    case NADREL_IMAGE_FORMAT_YUV444_VUY:
      return kInterleavedLuma<kRank, 3, 2>;
    case NADREL_IMAGE_FORMAT_YUV422_YUYV:
    case NADREL_IMAGE_FORMAT_YUV422_YVYU:
      return kInterleavedLuma<kRank, 2, 0>;
    case NADREL_IMAGE_FORMAT_YUV422_UYVY:
    case NADREL_IMAGE_FORMAT_YUV422_VYUY:
      return kInterleavedLuma<kRank, 2, 1>;
    default:
      return {};
  }
}

}  // namespace

RankKernels findRankKernels(Rank rank, int32_t sourceFormat) {
  return rank == Rank::kMinimum ? kernelsFor<Rank::kMinimum>(sourceFormat) : kernelsFor<Rank::kMaximum>(sourceFormat);
}

}  // namespace nadrel
