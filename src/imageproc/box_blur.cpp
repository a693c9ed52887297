/*
 * Blurs an image with a square window by filtering each plane along its rows and then along its
 * columns, so the cost per pixel does not depend on the window. The entry point checks its
 * arguments, picks a smaller window for chroma and sends each plane to a switch that chooses the
 * sample type and the precision of the mean. The row filter keeps a running sum per channel and
 * carries it from one band of columns to the next, so the bands of a row have to arrive in order,
 * starting at column 0. The size queries at the end allow for the transposed plane between the two
 * passes.
 */
#include "imageproc/box_blur.h"

#include "imageproc/heap_need.h"
#include "imageproc/transposing_pass.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// Divides a window's sum by its size: a multiplication with a truncated reciprocal of `bits` fraction bits.
class IntegerMean {
 public:
  using Sum = int64_t;

  IntegerMean() = default;
  // `size` must not be 0. The reciprocal becomes 0 once `size` exceeds 2^bits, as with 1025 at 10
  // bits.
  IntegerMean(uint32_t size, int bits) : size_(size), reciprocal_((Sum{1} << bits) / size), bits_(bits) {}

  Sum operator()(Sum sum) const {
    // A zero reciprocal would turn every mean into 0, so such large windows are divided exactly.
    // Adding half the size first rounds to the nearest value.
    if (reciprocal_ == 0) [[unlikely]]
      return exactly(sum + size_ / 2);
    // For a flat 255 at size 13 and 10 bits, the reciprocal is 1024 / 13 = 78 and the sum 3315, so
    // (258570 + 512) >> 10 gives 253. The product stays within the largest sample times 2^bits,
    // whatever the size.
    return (sum * reciprocal_ + (Sum{1} << (bits_ - 1))) >> bits_;
  }

 private:
  // Rounds down for negative sums too, as the shift does: -7 by 3 gives (-7 - 2) / 3 = -3, where
  // plain division would give -2.
  Sum exactly(Sum sum) const { return (sum - floorMod(sum, size_)) / size_; }

  Sum size_;
  Sum reciprocal_;
  int bits_;
};

struct FloatMean {
  using Sum = float;

  float reciprocal;

  Sum operator()(Sum sum) const { return sum * reciprocal; }
};

/// A row filter for filterSeparably that slides a window sum along the row.
template <typename Sample, int kChannelCount, typename Mean>
struct BoxRowFilter {
  using Input = Sample;
  using Output = Sample;
  using Sum = typename Mean::Sum;
  static constexpr int kChannels = kChannelCount;

  // The window spans 2 x radius + 1 columns, which equals the size only if that is odd. With 64
  // bits, column plus radius cannot overflow even for the largest size.
  int64_t radius;
  Mean mean;
  std::array<Sum, kChannels> windowSums;  ///< Around the column before the next one to filter.

  // `out` receives the band's first column at its start, whereas `row` is the whole row, because
  // windows reach beyond the band. The two must not overlap.
  void operator()(Sample* __restrict out, const Sample* row, int32_t width, Band columns) {
    if (columns.begin == 0) {
      for (int channel = 0; channel < kChannels; ++channel) windowSums[channel] = sumBeforeRow(row + channel, width);
    }
    std::array<Sum, kChannels> sums = windowSums;
    const auto slide = [&](int64_t begin, int64_t end, auto enteringAt, auto leavingAt) {
      for (int64_t x = begin; x < end; ++x) {
        const Sample* entering = row + enteringAt(x) * kChannels;
        const Sample* leaving = row + leavingAt(x) * kChannels;
        for (int channel = 0; channel < kChannels; ++channel) {
          // With radius 1 and a row 10 20 30 40, the sum before the row is 30; column 0 adds 20
          // and drops 10, giving 40 = 10 + 10 + 20.
          sums[channel] = sums[channel] + entering[channel] - leaving[channel];
          *out++ = static_cast<Sample>(mean(sums[channel]));
        }
      }
    };
    const auto clampedEntering = [&](int64_t x) { return std::min<int64_t>(x + radius, width - 1); };
    const auto clampedLeaving = [&](int64_t x) { return std::max<int64_t>(x - radius - 1, 0); };
    // The window lies inside the row between the two ends, where no index needs clamping.
    const int64_t innerBegin = std::clamp<int64_t>(radius + 1, columns.begin, columns.end);
    // At width 10 and radius 2 the inner run is columns 3 to 7, which read from column 0 up to 9.
    // If the window is wider than the row, the run is empty and the clamped ones do all the work.
    const int64_t innerEnd = std::clamp<int64_t>(width - radius, innerBegin, columns.end);
    slide(columns.begin, innerBegin, clampedEntering, clampedLeaving);
    slide(
        innerBegin, innerEnd, [&](int64_t x) { return x + radius; }, [&](int64_t x) { return x - radius - 1; });
    slide(innerEnd, columns.end, clampedEntering, clampedLeaving);
    windowSums = sums;
  }

  /// The sum of the window around column -1.
  Sum sumBeforeRow(const Sample* samples, int64_t width) const {
    // Floats are added one by one, like the rest of the window, but an absurd size must not take hours.
    constexpr int64_t kMaxAddedBeyondRow = std::is_integral_v<Sample> ? 0 : 1 << 15;
    // The radius + 1 columns left of the row all count as its first pixel. For integers, those
    // past its end are added in one product: radius 5 over 1 2 3 gives 6 + (1 + 2 + 3) + 2 x 3 =
    // 18.
    const int64_t added = std::min(radius, width + kMaxAddedBeyondRow);
    Sum sum = static_cast<Sum>(radius + 1) * samples[0];
    for (int64_t x = 0; x < added; ++x) sum += samples[std::min(x, width - 1) * kChannels];
    if (added < radius) sum += static_cast<Sum>(radius - added) * samples[(width - 1) * kChannels];
    return sum;
  }
};

template <typename Sample, int kChannels, typename Mean>
NAD_NODISCARD nad_Result blurWithMeans(const nad_ImageProc2& proc, const PlanePair& planes, uint32_t size, Mean across,
                                       Mean down) {
  using Filter = BoxRowFilter<Sample, kChannels, Mean>;
  return filterSeparably(proc, planes, Filter{size / 2, across}, Filter{size / 2, down});
}

NAD_NODISCARD nad_Result blurPlane(const nad_ImageProc2& proc, const PlanePair& planes, uint32_t size) {
  const IntegerMean coarse(size, 10);
  const IntegerMean usual(size, 15);
  const IntegerMean fine(size, 20);
  const FloatMean real = {1 / static_cast<float>(size)};
  switch (planes.destination.format) {
    case kFormatUint8:
      return blurWithMeans<uint8_t, 1>(proc, planes, size, coarse, fine);
    case kFormatRgb888:
      return blurWithMeans<uint8_t, 3>(proc, planes, size, coarse, fine);
    case kFormatUint88:
      return blurWithMeans<uint8_t, 2>(proc, planes, size, usual, usual);
    case kFormatUint16:
      return blurWithMeans<uint16_t, 1>(proc, planes, size, usual, usual);
    case kFormatInt32:
      return blurWithMeans<int32_t, 1>(proc, planes, size, usual, usual);
    // Only float is left here among the accepted formats. A format newly accepted below needs its
    // own case, or its samples would be read as floats.
    default:
      return blurWithMeans<float, 1>(proc, planes, size, real, real);
  }
}

bool isAcceptedPair(int32_t destination, int32_t source) {
  if (isOneOf(source, {kFormatYuv420Semiplanar, kFormatYvu420Semiplanar}))
    return isOneOf(destination, {source, kFormatUint8});
  return destination == source &&
         isOneOf(source, {kFormatUint8, kFormatUint16, kFormatInt32, kFormatFloat, kFormatRgb888});
}

}  // namespace

nad_Result nad_ImageProc2_boxBlur(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                  uint32_t size) {
  // The null checks come first because everything after them dereferences the pointers.
  if (!proc || !destination || !source || isEmpty(*destination)) return NADREL_ERROR_PARAM;
  if (!haveSameSize(*destination, *source)) return NADREL_ERROR_UNSUPPORTED;
  if (size % 2 == 0) return NADREL_ERROR_PARAM;
  if (!isAcceptedPair(destination->format, source->format)) return NADREL_ERROR_UNSUPPORTED;

  // Roughly half the luma window, forced to be odd: 5 gives 3, 7 gives 5, and 1 stays 1.
  const uint32_t chromaSize = (size / 2 + 1) | 1;
  return forEachPlane(*destination, *source, [&](const PlanePair& planes) {
    return blurPlane(*proc, planes, planes.isChroma ? chromaSize : size);
  });
}

// Without a format, the largest of three candidates has to do. Width and height are swapped for
// the transposed plane.
uint32_t nad_ImageProc2_getBufferSizeForBoxBlur(int32_t width, int32_t height) {
  return sumOfNeeds(
      {largestImageNeed(height, width, {kFormatUint16, kFormatInt32, NADREL_IMAGE_FORMAT_RGB161616}), kHeapMargin});
}

// Unlike the query above, this leaves out kHeapMargin; nad_ImageProc2_getBufferSizeWithFormat adds
// it once for all operations.
uint32_t nad_ImageProc2_getBufferSizeWithFormatForBoxBlur(int32_t width, int32_t height, int32_t format) {
  if (width < 1 || height < 1 || !isAcceptedPair(format, format)) return kInvalidBufferSize;
  // The transposed plane, allowing at least 16 bits a sample. Chroma never needs more than its luma.
  const int32_t transposedFormat = format == kFormatRgb888                         ? NADREL_IMAGE_FORMAT_RGB161616
                                   : isOneOf(format, {kFormatInt32, kFormatFloat}) ? format
                                                                                   : kFormatUint16;
  return imageNeed(height, width, transposedFormat);
}

}  // namespace nadrel
