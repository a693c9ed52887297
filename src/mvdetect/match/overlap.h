#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/descriptor/plane_view.h"
#include "mvdetect/match/spiral.h"

namespace nadrel {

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

  /// The sum of measure(onto - from) over one of the rows.
  template <typename Measure>
  int64_t sumOverRow(int32_t row, Measure measure) const {
    const uint8_t* from = &from_.at(rect_.left, rect_.top + row);
    const uint8_t* onto = &onto_.at(rect_.left + shift_.dx, rect_.top + row + shift_.dy);
    int64_t sum = 0;
    for (int32_t x = 0; x < rect_.width(); ++x) sum += measure(onto[x] - from[x]);
    return sum;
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
      const uint8_t* from = &from_.at(rect_.left, rect_.top + row);
      const uint8_t* onto = &onto_.at(rect_.left + shift_.dx, rect_.top + row + shift_.dy);
      for (int32_t x = 0; x < rect_.width(); ++x) {
        const int32_t difference = onto[x] - from[x];
        sums.sum += difference;
        sums.squares += difference * difference;
      }
    }
    return sums;
  }

 private:
  PlaneView<const uint8_t> from_;
  PlaneView<const uint8_t> onto_;
  Shift shift_;
  nad_Rect rect_;
};

/// The variance of the difference over an overlap, whose mean is first rounded to 1/1024 of a grey level: how unlike
/// the two images are once their difference in brightness is taken out. 0 for an empty overlap.
inline double differenceVariance(const Overlap& overlap) {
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

/// The measure of a sum of absolute differences.
inline constexpr auto kAbsoluteDifference = [](int32_t difference) { return std::abs(difference); };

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
