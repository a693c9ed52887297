/*
 * Finds the rectangle of source pixels that a grid needs by taking the extremes of its node
 * positions, separately for each axis, and widening them for the filters.
 */
#include "render/multiframe/work_rect.h"

#include <algorithm>
#include <span>

#include "render/resample/interpolator.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

constexpr int32_t kFilterMargin = 8;

std::pair<int32_t, int32_t> workSpan(std::span<const double> sources, int32_t size) {
  double lowest = 1e100;
  double highest = -1e100;
  // A NaN fails both comparisons and so leaves the extremes as they were.
  for (const double source : sources) {
    lowest = std::min(lowest, source);
    highest = std::max(highest, source);
  }
  const int64_t first = saturatingCast(nad_RawDouble_floor(lowest * kPhaseCount));
  const int64_t last = saturatingCast(nad_RawDouble_ceil(highest * kPhaseCount));
  // Sources from 100 to 200 in a size of 1000 give centre 149 and half 58, so 91 to 207 becomes 90
  // to 208.
  const auto centre = static_cast<int32_t>((first + last - kPhaseCount) >> (kPhaseBits + 1));
  const auto half = static_cast<int32_t>((((last - first) >> kPhaseBits) + 2 * kFilterMargin) / 2);
  return {(std::max(centre - half, 1) - 1) & ~1, (std::min(centre + half, size - 2) + 1) & ~1};
}

}  // namespace

nad_Rect workRectOf(const nad_Renderer2_Grid& grid, int32_t width, int32_t height) {
  const auto nodes = static_cast<size_t>(grid.nodeCount());
  const auto [left, right] = workSpan({grid.srcX, nodes}, width);
  const auto [top, bottom] = workSpan({grid.srcY, nodes}, height);
  return {left, top, right, bottom};
}

}  // namespace nadrel
