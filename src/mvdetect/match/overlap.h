#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "image/descriptor/plane_view.h"
#include "mvdetect/match/spiral.h"

namespace nadrel {

/// The measure of a sum of absolute differences.
inline constexpr auto kAbsoluteDifference = [](int32_t difference) { return std::abs(difference); };

/// The pixels of one UINT8 image that, shifted, fall inside another, paired with the pixels that they fall on.
class Overlap {
 public:
  Overlap(const nad_Image& from, const nad_Image& onto, Shift shift)
      : from_(from),
        onto_(onto),
        shift_(shift),
        rect_(intersectionOf(boundsOf(from), {-shift.dx, -shift.dy, onto.width - shift.dx, onto.height - shift.dy})) {}

  int32_t rows() const { return rect_.isEmpty() ? 0 : rect_.height(); }
  int64_t area() const { return int64_t{rows()} * rect_.width(); }

  /// The sum of measure(onto - from) over one of the rows. Runs of kRun pixels are summed in 32 bits, which any
  /// measure up to 65535 a pixel fits and which the compiler turns into vector code.
  template <typename Measure>
  int64_t sumOverRow(int32_t row, Measure measure) const {
    constexpr int32_t kRun = 1 << 15;
    const uint8_t* from = fromRow(row);
    const uint8_t* onto = ontoRow(row);
    int64_t sum = 0;
    forEachRun(kRun, [&](int32_t start, int32_t end) {
      int32_t runSum = 0;
      for (int32_t x = start; x < end; ++x) runSum += measure(onto[x] - from[x]);
      sum += runSum;
    });
    return sum;
  }

  /// The sum of |onto - from| over one of the rows, as sumOverRow(row, kAbsoluteDifference) gives it, in blocks of
  /// kBlock pixels that the compiler turns into vector code. The last pixels of a row at least kBlock wide are summed
  /// as the block that ends with them, the pixels before them in it masked to zero in both images, where they add
  /// nothing.
  int64_t absoluteDifferenceOverRow(int32_t row) const {
    constexpr int32_t kBlock = 16;
    // Sums of up to 2^24 differences of 255 fit 32 bits.
    constexpr int32_t kWidest = 1 << 24;
    const int32_t width = rect_.width();
    if (width >= kWidest) return sumOverRow(row, kAbsoluteDifference);
    const uint8_t* from = fromRow(row);
    const uint8_t* onto = ontoRow(row);
    const int32_t whole = width / kBlock * kBlock;
    uint32_t sum = 0;
    for (int32_t x = 0; x < whole; ++x) sum += absoluteDifference(from[x], onto[x]);
    const int32_t rest = width - whole;
    if (rest == 0) return sum;
    uint32_t restSum = 0;
    if (width < kBlock) {
      for (int32_t x = 0; x < width; ++x) restSum += absoluteDifference(from[x], onto[x]);
    } else {
      const uint8_t* mask = &kTailMasks[rest];
      const uint8_t* lastFrom = from + width - kBlock;
      const uint8_t* lastOnto = onto + width - kBlock;
      // Kept a loop, which the compiler turns into one vector block, where unrolled it would not.
#pragma GCC unroll 1
      for (int32_t i = 0; i < kBlock; ++i) {
        restSum += absoluteDifference(lastFrom[i] & mask[i], lastOnto[i] & mask[i]);
      }
    }
    return int64_t{sum} + restSum;
  }

  /// The same over all of them.
  template <typename Measure>
  int64_t sum(Measure measure) const {
    int64_t total = 0;
    for (int32_t row = 0; row < rows(); ++row) total += sumOverRow(row, measure);
    return total;
  }

  /// The sums of onto - from and of its square over all rows, in one pass.
  struct DifferenceSums {
    int64_t sum = 0;
    int64_t squares = 0;
  };
  DifferenceSums differenceSums() const {
    DifferenceSums sums;
    for (int32_t row = 0; row < rows(); ++row) {
      const uint8_t* from = fromRow(row);
      const uint8_t* onto = ontoRow(row);
      for (int32_t x = 0; x < rect_.width(); ++x) {
        const int32_t difference = onto[x] - from[x];
        sums.sum += difference;
        sums.squares += difference * difference;
      }
    }
    return sums;
  }

  /// The sums of onto - from and of its square over one of the rows, in blocks of kBlock pixels that the compiler
  /// turns into vector code, the last pixels of a row at least kBlock wide as absoluteDifferenceOverRow sums them.
  DifferenceSums differenceSumsOverRow(int32_t row) const {
    constexpr int32_t kBlock = 16;
    // Sums of up to 16384 squares of 255 fit 32 bits.
    constexpr int32_t kWidest = 1 << 14;
    const uint8_t* from = fromRow(row);
    const uint8_t* onto = ontoRow(row);
    const int32_t width = rect_.width();
    if (width < kBlock || width >= kWidest) {
      DifferenceSums sums;
      for (int32_t x = 0; x < width; ++x) {
        const int32_t difference = onto[x] - from[x];
        sums.sum += difference;
        sums.squares += difference * difference;
      }
      return sums;
    }
    const int32_t whole = width / kBlock * kBlock;
    int32_t sum = 0;
    uint32_t squares = 0;
    for (int32_t x = 0; x < whole; ++x) {
      const int32_t difference = onto[x] - from[x];
      sum += difference;
      squares += static_cast<uint32_t>(difference * difference);
    }
    if (const int32_t rest = width - whole; rest > 0) {
      const uint8_t* mask = &kTailMasks[rest];
      const uint8_t* lastFrom = from + width - kBlock;
      const uint8_t* lastOnto = onto + width - kBlock;
      // A loop, as in absoluteDifferenceOverRow.
#pragma GCC unroll 1
      for (int32_t i = 0; i < kBlock; ++i) {
        const int32_t difference = (lastOnto[i] & mask[i]) - (lastFrom[i] & mask[i]);
        sum += difference;
        squares += static_cast<uint32_t>(difference * difference);
      }
    }
    return {sum, squares};
  }

  /// The variance of onto - from, in doubles about the exact mean, or infinity once the rows summed so far show it
  /// above `limit`: about their own mean, the differences of some of the rows spread no more than all of them do about
  /// theirs. The value is the exact one rounded once, and the partial bound is rounded the same way, so a variance at
  /// or below `limit` always comes back whole and any above it compares above `limit` either way. Overlaps of more than
  /// kLargestStoppedArea pixels are summed whole, where that rounding would no longer be exact. Not the same bits as
  /// differenceVarianceAboutRoundedMean, whose mean is first rounded to 1/1024 of a grey level.
  static constexpr int64_t kLargestStoppedArea = int64_t{1} << 18;
  double differenceVarianceUnlessAbove(double limit) const {
    const int64_t count = area();
    const bool mayStop = count <= kLargestStoppedArea;
    int64_t sum = 0;
    int64_t squares = 0;
    int64_t summed = 0;
    for (int32_t row = 0; row < rows(); ++row) {
      const DifferenceSums sums = differenceSumsOverRow(row);
      sum += sums.sum;
      squares += sums.squares;
      summed += rect_.width();
      // summed * count times a lower bound of the variance, below 2^53 and so exact in a double, as the divisor is.
      if (mayStop && static_cast<double>(summed * squares - sum * sum) /
                             (static_cast<double>(summed) * static_cast<double>(count)) >
                         limit) {
        return std::numeric_limits<double>::infinity();
      }
    }
    if (count == 0) return 0;
    // count * count times the variance, exact in 128 bits.
    const unsigned __int128 sumMagnitude = static_cast<uint64_t>(sum < 0 ? -sum : sum);
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(count) * static_cast<uint64_t>(squares) - sumMagnitude * sumMagnitude;
    return static_cast<double>(scaled) / (static_cast<double>(count) * static_cast<double>(count));
  }

  /// The sums of the pixels of both images, of their squares and of their differences' squares over all rows, and how
  /// many pixels there are. Runs of kRun pixels are summed in 32 bits, for the compiler to turn into vector code.
  struct PixelSums {
    int64_t count = 0;
    int64_t from = 0;
    int64_t fromSquares = 0;
    int64_t onto = 0;
    int64_t ontoSquares = 0;
    int64_t differenceSquares = 0;
  };
  PixelSums pixelSums() const {
    constexpr int32_t kRun = 1 << 14;  // 16384 squares of 255 fit 32 bits.
    PixelSums sums;
    sums.count = area();
    for (int32_t row = 0; row < rows(); ++row) {
      const uint8_t* from = fromRow(row);
      const uint8_t* onto = ontoRow(row);
      forEachRun(kRun, [&](int32_t start, int32_t end) {
        uint32_t fromSum = 0;
        uint32_t fromSquares = 0;
        uint32_t ontoSum = 0;
        uint32_t ontoSquares = 0;
        uint32_t differenceSquares = 0;
        for (int32_t x = start; x < end; ++x) {
          const uint32_t a = from[x];
          const uint32_t b = onto[x];
          fromSum += a;
          fromSquares += a * a;
          ontoSum += b;
          ontoSquares += b * b;
          differenceSquares += (b - a) * (b - a);  // The square of the wrapped difference is the true one.
        }
        sums.from += fromSum;
        sums.fromSquares += fromSquares;
        sums.onto += ontoSum;
        sums.ontoSquares += ontoSquares;
        sums.differenceSquares += differenceSquares;
      });
    }
    return sums;
  }

 private:
  const uint8_t* fromRow(int32_t row) const { return &from_.at(rect_.left, rect_.top + row); }
  const uint8_t* ontoRow(int32_t row) const { return &onto_.at(rect_.left + shift_.dx, rect_.top + row + shift_.dy); }

  /// Calls body(start, end) for the row's pixels in runs of at most `run`, short enough for a caller to sum each run
  /// in 32 bits, which the compiler turns into vector code.
  template <typename Body>
  void forEachRun(int32_t run, Body body) const {
    for (int32_t start = 0; start < rect_.width(); start += run) body(start, std::min(rect_.width(), start + run));
  }

  /// Byte i of kTailMasks[rest] is 0xFF where i >= 16 - rest: the last `rest` pixels of a block of 16 count.
  static constexpr std::array<uint8_t, 32> kTailMasks = [] {
    std::array<uint8_t, 32> masks{};
    std::fill(masks.begin() + 16, masks.end(), 0xFF);
    return masks;
  }();

  static uint32_t absoluteDifference(uint8_t a, uint8_t b) {
    return static_cast<uint32_t>(std::abs(int32_t{a} - int32_t{b}));
  }

  PlaneView<const uint8_t> from_;
  PlaneView<const uint8_t> onto_;
  Shift shift_;
  nad_Rect rect_;
};

/// The variance of the difference over an overlap, whose mean is first rounded to 1/1024 of a grey level: how unlike
/// the two images are once their difference in brightness is taken out. 0 for an empty overlap. Not the same bits as
/// Overlap::differenceVarianceUnlessAbove, which takes the exact mean and may stop early.
inline double differenceVarianceAboutRoundedMean(const Overlap& overlap) {
  constexpr int64_t kUnit = 1024;
  const int64_t count = overlap.area();
  if (count == 0) return 0;
  const Overlap::DifferenceSums sums = overlap.differenceSums();
  const int64_t sum = kUnit * sums.sum;
  const int64_t sumOfSquares = kUnit * kUnit * sums.squares;
  const int64_t mean = (2 * sum + count) / (2 * count);
  return static_cast<double>(sumOfSquares - 2 * mean * sum + count * mean * mean) /
         static_cast<double>(count * kUnit * kUnit);
}

/// A shift with the sum of absolute differences over its overlap.
struct ShiftCost {
  Shift shift;
  int64_t sum;
  int64_t area;

  /// A cost that any overlap of `image` beats.
  static ShiftCost worstFor(const nad_Image& image, Shift shift) {
    const int64_t area = int64_t{image.width} * image.height;
    return {shift, 256 * area, area};
  }
};

}  // namespace nadrel
