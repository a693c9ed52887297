/*
 * Shrinks images plane by plane, averaging the source area under each destination pixel. After the
 * arguments are checked, shrinkPlane() goes through temporaries that at most halve a side at a
 * time, until the destination is within 2:1. Each step runs Passes::reduce, which picks an exact
 * halving or a weighted area pass for each side and splits it into bands of rows. AreaMap supplies
 * the weights in fixed point. The two size functions tell callers how much heap the temporaries
 * may need.
 */
#include "imageproc/shrink.h"

#include <array>

#include "image/descriptor/scoped_image.h"
#include "imageproc/halve.h"
#include "imageproc/heap_need.h"
#include "imageproc/plane_walk.h"
#include "imageproc/resize.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr int32_t kMinRowsForPool = 100;
constexpr int kPositionBits = 15;
// Seven bits let a weighted sum of bytes fit the 16 bits of its SampleSum: 255 * 128 = 32640, with
// room for rounding.
constexpr int kWeightBits = 7;
constexpr int32_t kFullWeight = 1 << kWeightBits;

/// The three source pixels under one destination pixel, with shares that add up to kFullWeight.
struct AreaTaps {
  std::array<int32_t, 3> index;
  std::array<uint8_t, 3> weight;

  // A shift can replace the division only because the shares add up to 128. A flat area therefore
  // keeps its value.
  template <typename Sample>
  Sample average(Sample first, Sample second, Sample third) const {
    using Sum = SampleSum<Sample>;
    return static_cast<Sample>(
        shiftRounded<kWeightBits, Sum>(Sum(first) * weight[0] + Sum(second) * weight[1] + Sum(third) * weight[2]));
  }
};

/// Lays the pixels of one destination side over a source side that is one to two times as long.
class AreaMap {
 public:
  static AreaMap forRows(int32_t height, int32_t sourceHeight) { return {height, sourceHeight, 0}; }

  /// Unlike the rows, the columns' windows start at their centres' source positions.
  static AreaMap forColumns(int32_t width, int32_t sourceWidth) {
    // The start is (sourceWidth / width - 1) / 2 source pixels: 0.5 at 2:1 and 0 for equal widths.
    return {width, sourceWidth, (int64_t{sourceWidth - width} << kPositionBits) / (int64_t{2} * width)};
  }

  // A window is step_ long, at most two pixels, so it touches at most three. For 3 columns shrunk
  // to 2, step_ is 49152 (1.5), ratio_ is 85 and start_ is 8192 (0.25). Pixel 1 starts at 57344
  // (1.75), which gives a first index of 1, a fraction of 96 and shares of 21, 85 and 22. There is
  // no column 3, so the third tap reads column 2 again.
  AreaTaps tapsAt(int32_t pixel) const {
    constexpr int kDroppedBits = kPositionBits - kWeightBits;
    const int64_t position = start_ + int64_t{pixel} * step_;
    // Needs no clamp: as the source side is at least as long as the destination side, no window
    // starts beyond the last source pixel.
    const auto first = static_cast<int32_t>(position >> kPositionBits);
    // Rounding can lift this to the full 128, as for low bits of 32700. The first share is then 0.
    const int32_t fraction = shiftRounded<kDroppedBits, int32_t>(position & ((1 << kPositionBits) - 1));
    const auto shareOf = [&](int32_t coverage) {
      return static_cast<uint8_t>(shiftRounded<kWeightBits>(coverage * ratio_));
    };

    const uint8_t firstShare = shareOf(kFullWeight - fraction);
    const uint8_t secondShare = shareOf(std::min((step_ >> kDroppedBits) - kFullWeight + fraction, kFullWeight));
    // The third share is the remainder and not a rounded product, which keeps the sum at exactly
    // kFullWeight.
    return {{first, std::min(first + 1, last_), std::min(first + 2, last_)},
            {firstShare, secondShare, static_cast<uint8_t>(kFullWeight - firstShare - secondShare)}};
  }

 private:
  AreaMap(int32_t length, int32_t sourceLength, int64_t start)
      : start_(start),
        step_(static_cast<int32_t>((int64_t{sourceLength} << kPositionBits) / length)),
        ratio_(static_cast<int32_t>((int64_t{length} << kWeightBits) / sourceLength)),
        last_(sourceLength - 1) {}

  int64_t start_;
  int32_t step_;
  // The inverse of step_ in kWeightBits, from 64 at 2:1 to 128 at equal lengths. It scales
  // coverage into shares.
  int32_t ratio_;
  int32_t last_;
};

/// The passes for one kind of pixel. Each writes `rows` of its destination and changes one side, or halves both.
template <typename Sample, int kChannels>
struct Passes {
  using Destination = PlaneView<Sample>;
  using Source = PlaneView<const Sample>;
  using Pass = void (*)(Destination, Source, Band rows);

  static void halveWidth(Destination destination, Source source, Band rows) {
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      // The same row given twice turns the average of 2x2 blocks into one of horizontal pairs.
      averageBlocks<Sample, kChannels>(destination.row(y), source.row(y), source.row(y), destination.width());
    }
  }

  static void halveHeight(Destination destination, Source source, Band rows) {
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      averageRows(destination.row(y), source.row(2 * y), source.row(2 * y + 1), ptrdiff_t{source.width()} * kChannels);
    }
  }

  /// Works in strips of columns, so that their taps are computed once for all rows and need no heap.
  static void reduceWidth(Destination destination, Source source, Band rows) {
    constexpr int32_t kStripWidth = 256;  // 4 KiB of taps on the stack.
    const AreaMap map = AreaMap::forColumns(destination.width(), source.width());
    std::array<AreaTaps, kStripWidth> strip;
    for (int32_t left = 0; left < destination.width(); left += kStripWidth) {
      const std::span columns(strip.data(), std::min(kStripWidth, destination.width() - left));
      for (int32_t x = 0; x < std::ssize(columns); ++x) columns[x] = map.tapsAt(left + x);
      for (int32_t y = rows.begin; y < rows.end; ++y) {
        averageColumns(destination.row(y) + ptrdiff_t{left} * kChannels, source.row(y), columns);
      }
    }
  }

  static void averageColumns(Sample* __restrict out, const Sample* row, std::span<const AreaTaps> columns) {
    for (const AreaTaps& taps : columns) {
      for (int channel = 0; channel < kChannels; ++channel) {
        const auto sample = [&](int tap) { return row[ptrdiff_t{taps.index[tap]} * kChannels + channel]; };
        *out++ = taps.average(sample(0), sample(1), sample(2));
      }
    }
  }

  static void reduceHeight(Destination destination, Source source, Band rows) {
    // Built from the full heights and asked for absolute rows, so the result does not depend on
    // how the rows are split into bands.
    const AreaMap map = AreaMap::forRows(destination.height(), source.height());
    const ptrdiff_t count = ptrdiff_t{source.width()} * kChannels;
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      const AreaTaps taps = map.tapsAt(y);
      const Sample* first = source.row(taps.index[0]);
      const Sample* second = source.row(taps.index[1]);
      const Sample* third = source.row(taps.index[2]);
      Sample* __restrict out = destination.row(y);
      for (ptrdiff_t i = 0; i < count; ++i) out[i] = taps.average(first[i], second[i], third[i]);
    }
  }

  NAD_NODISCARD static nad_Result run(const nad_ImageProc2& proc, Pass pass, const nad_Image& destination,
                                      const nad_Image& source) {
    nad_Pel* pool = destination.height >= kMinRowsForPool ? proc.pel : nullptr;
    return forEachBand(pool, destination.height, nad_Pel_getNumberOfWorkers(pool),
                       [&](Band rows, int32_t) { pass(Destination(destination), Source(source), rows); });
  }

  /// One step, in which neither side shrinks by more than 2:1.
  NAD_NODISCARD static nad_Result reduce(const nad_ImageProc2& proc, const nad_Image& destination,
                                         const nad_Image& source) {
    const bool halvesWidth = source.width - destination.width == destination.width;
    const bool halvesHeight = source.height - destination.height == destination.height;
    if (halvesWidth && halvesHeight) return run(proc, halveBothSides<Sample, kChannels>, destination, source);

    const Pass across = halvesWidth ? halveWidth : reduceWidth;
    const Pass down = halvesHeight ? halveHeight : reduceHeight;
    // If the heights are equal too, reduceHeight runs at 1:1 with shares of 128, 0 and 0, which
    // copies the image.
    if (destination.width == source.width) return run(proc, down, destination, source);
    if (destination.height == source.height) return run(proc, across, destination, source);

    // A halving goes first, which leaves less for the costlier area pass.
    ScopedImage between(proc.heap);
    // One side of `between` is already final. From 100x60 to 50x40, the width is halved first,
    // through 50x60.
    NAD_TRY(halvesHeight ? between.allocate(source.width, destination.height, source.format)
                         : between.allocate(destination.width, source.height, source.format));
    NAD_TRY(run(proc, halvesHeight ? down : across, *between, source));
    return run(proc, halvesHeight ? across : down, destination, *between);
  }
};

using Reduction = nad_Result (*)(const nad_ImageProc2&, const nad_Image& destination, const nad_Image& source);

// Null marks a format without a pass of its own. shrinkPlane() calls the result unchecked, so each
// plane it gets must have a format listed here.
Reduction reductionFor(int32_t format) {
  switch (format) {
    case kFormatUint8:
      return Passes<uint8_t, 1>::reduce;
    case kFormatUint16:
      return Passes<uint16_t, 1>::reduce;
    case kFormatInt32:
      return Passes<int32_t, 1>::reduce;
    case kFormatUint88:
      return Passes<uint8_t, 2>::reduce;
    default:
      return nullptr;
  }
}

// Halves each side, rounding up, but stops it at the destination's. From 1000x700 to 300x400 the
// only level is 500x400, and the last step goes from there to 300x400. Only that step writes to
// the destination, after any allocation of its own, so a failed allocation leaves the plane
// untouched.
NAD_NODISCARD nad_Result shrinkPlane(const nad_ImageProc2& proc, const nad_Image& destination,
                                     const nad_Image& source) {
  const Reduction reduce = reductionFor(source.format);
  ScopedImage level(proc.heap);
  for (const nad_Image* current = &source;; current = level.get()) {
    const int32_t width = std::max(destination.width, current->width - current->width / 2);
    const int32_t height = std::max(destination.height, current->height - current->height / 2);
    if (width == destination.width && height == destination.height) return reduce(proc, destination, *current);

    ScopedImage next(proc.heap);
    NAD_TRY(next.allocate(width, height, source.format));
    NAD_TRY(reduce(proc, *next, *current));
    // `current` points into `level` up to here, so the old level has to outlive the reduction. The
    // swap hands it to `next`, whose scope ends with this iteration.
    level.swap(next);
  }
}

// An empty destination must be refused: AreaMap divides by its sides, and since a side of 1 halves
// to 1 again, the loop in shrinkPlane() would never reach 0.
bool isShrinkable(const nad_Image& destination, const nad_Image& source) {
  const bool isEven420 =
      isOneOf(destination.format, {kFormatYuv420Planar, kFormatYuv420Semiplanar, kFormatYvu420Semiplanar}) &&
      destination.width % 2 == 0 && destination.height % 2 == 0;
  return destination.format == source.format && (isEven420 || reductionFor(destination.format)) &&
         !isEmpty(destination) && destination.width <= source.width && destination.height <= source.height &&
         !sharePlane(destination, source);
}

}  // namespace

nad_Result nad_ImageProc2_averageShrink(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  if (!proc || !destination || !source) return NADREL_ERROR_PARAM;
  if (!isShrinkable(*destination, *source)) return NADREL_ERROR_UNSUPPORTED;
  return forEachPlane(*destination, *source,
                      [&](const PlanePair& planes) { return shrinkPlane(*proc, planes.destination, planes.source); });
}

uint32_t nad_ImageProc2_getBufferSizeForAverageShrink(int32_t width, int32_t height) {
  return sumOfNeeds({nad_ImageProc2_getBufferSizeForResizeImage(width, height), kHeapMargin,
                     largestImageNeed(width, height,
                                      {kFormatUint8, kFormatUint16, kFormatInt32, kFormatUint88, kFormatYuv420Planar,
                                       kFormatYuv420Semiplanar})});
}

uint32_t nad_ImageProc2_getBufferSizeWithFormatForAverageShrink(int32_t width, int32_t height, int32_t format) {
  const uint32_t resizeNeed = nad_ImageProc2_getBufferSizeWithFormatForResizeImage(width, height, format);
  // Tested before pyramidNeed() is called, which thus gets only sides of at least 1 and a format
  // that can be resized.
  if (width < 1 || height < 1 || !isPossibleNeed(resizeNeed)) return kInvalidBufferSize;
  return sumOfNeeds({resizeNeed, pyramidNeed(width, height, format)});
}

}  // namespace nadrel
