/*
 * Models the rank filters one sample at a time. extremes looks at a whole integer window at once,
 * while floatExtremeAt folds each row from left to right and then the three rows from top to
 * bottom, because with NaNs and signed zeros the order decides the result.
 */
#include "imageproc/filter3x3/reference_rank_filter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nadrel {

Channel extremes(const Channel& in, bool isMaximum) {
  return in.generate([&](int64_t x, int64_t y) {
    std::array<int64_t, 9> window;
    for (int k = 0; k < 9; ++k) window[k] = in(x + k % 3 - 1, y + k / 3 - 1);
    return isMaximum ? std::ranges::max(window) : std::ranges::min(window);
  });
}

float floatExtremeAt(const TestImage& image, int64_t x, int64_t y, bool isMaximum) {
  // A NaN fails the comparison, so b is taken: plain(1, NAN) is NaN, but plain(NAN, 5) is 5.
  const auto plain = [&](float a, float b) { return (isMaximum ? a >= b : a <= b) ? a : b; };
  const auto ieee = [&](float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return NAN;
    // Equal operands can differ in the sign of a zero; the minimum prefers -0.0 and the maximum
    // 0.0.
    if (a == b) return std::signbit(a) != isMaximum ? a : b;
    return (isMaximum ? a > b : a < b) ? a : b;
  };
  const int64_t width = image->width;
  const int64_t groupedColumns = width >= 2 ? (width - 2) / 4 * 4 : 0;
  const bool isGrouped = x >= 1 && x <= groupedColumns;
  const auto sample = [&](int64_t column, int64_t row) {
    return image.plane<float>().at(column, std::clamp<int64_t>(row, 0, image->height - 1));
  };
  const auto pick = [&](float a, float b) { return isGrouped ? ieee(a, b) : plain(a, b); };
  const auto across = [&](int64_t row) {
    if (width == 1) return sample(0, row);
    if (x == 0) return plain(sample(0, row), sample(1, row));
    if (x == width - 1) return plain(plain(sample(x - 1, row), sample(x, row)), sample(x, row));
    return pick(pick(sample(x - 1, row), sample(x, row)), sample(x + 1, row));
  };
  return pick(pick(across(y - 1), across(y)), across(y + 1));
}

}  // namespace nadrel
