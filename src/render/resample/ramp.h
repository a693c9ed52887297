// How a source coordinate advances along a destination row or column, in fixed point.
#pragma once

#include <cstdint>

namespace nadrel {

/// A coordinate that moves by a fixed step per destination pixel.
struct Ramp {
  int64_t start;
  int64_t step;

  constexpr int64_t at(int64_t index) const { return start + index * step; }
};

/// The bits that stepOver adds below the unit of its span.
inline constexpr int kStepBits = 30;

/// span / count, by way of a reciprocal that is truncated to `reciprocalBits`. An even division is exact: the truncated
/// step falls short, and a 1:1 copy would land every column on the one before it.
constexpr int64_t stepOver(int64_t span, int64_t count, int reciprocalBits = kStepBits) {
  if (span % count == 0) return (span / count) << kStepBits;
  return span * ((int64_t{1} << reciprocalBits) / count) << (kStepBits - reciprocalBits);
}

/// Where pixel `index` of `count` falls on `span` units from `start`, to the nearest unit.
constexpr int64_t nearestAlong(int64_t start, int64_t span, int64_t index, int64_t count) {
  return start + (2 * index * span + count) / (2 * count);
}

}  // namespace nadrel
