// mapPoint() in vector lanes, for the callers that map a batch of points at once. It is apart from matrix3.h so that
// only they compile Highway.
#pragma once

#include "motion/matrix3.h"
#include "runtime/math/scalar_or_lanes.h"

namespace nadrel {

/// mapPoint() of (x, y) in place, for doubles or vectors of them, with its operations in its order: multiply() by
/// (x, y, 1), then the division by the third coordinate. `entry(i)` gives entry i of the matrix, row by row, in the
/// same form.
template <typename T, typename Entry>
HWY_INLINE constexpr void mapPointOf(Entry entry, T& x, T& y) {
  using namespace either;
  const auto row = [&](size_t index) {
    return add(add(mul(entry(3 * index), x), mul(entry(3 * index + 1), y)), mul(entry(3 * index + 2), splat<T>(1)));
  };
  const T depth = row(2);
  const T mappedX = row(0);
  const T mappedY = row(1);
  x = div(mappedX, depth);
  y = div(mappedY, depth);
}

}  // namespace nadrel
