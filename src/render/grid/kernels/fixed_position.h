#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/math/fixed_point.h"

namespace nadrel::cell {

inline constexpr int64_t kOnePixel = kQ15One;
inline constexpr int64_t kHalfPixel = kQ15Half;

/// Filters weigh, and blocks place their lanes, in sixteenths of a pixel.
inline constexpr int kWeightBits = 4;
inline constexpr int32_t kFullWeight = 1 << kWeightBits;

/// A source position, or a step between two, in Q15 pixels. The 64 bits keep any cell's walk from overflowing.
struct Position {
  int64_t x;
  int64_t y;

  constexpr Position operator+(Position other) const { return {x + other.x, y + other.y}; }
  constexpr Position operator-(Position other) const { return {x - other.x, y - other.y}; }
  constexpr Position operator*(int64_t factor) const { return {x * factor, y * factor}; }
  constexpr Position operator/(int64_t divisor) const { return {x / divisor, y / divisor}; }
  constexpr Position operator>>(int bits) const { return {x >> bits, y >> bits}; }
  constexpr Position& operator+=(Position other) { return *this = *this + other; }
};

/// The least and the greatest of each coordinate.
template <typename... Others>
constexpr Position least(Position first, Others... others) {
  ((first = {std::min(first.x, others.x), std::min(first.y, others.y)}), ...);
  return first;
}

template <typename... Others>
constexpr Position greatest(Position first, Others... others) {
  ((first = {std::max(first.x, others.x), std::max(first.y, others.y)}), ...);
  return first;
}

/// The pixel that a Q15 coordinate lies in.
constexpr int64_t pixelOf(int64_t coordinate) { return coordinate >> kQ15Shift; }

/// The pair of pixels, and so the subsampled chroma sample, that a Q15 coordinate lies in.
constexpr int64_t pairOf(int64_t coordinate) { return coordinate >> (kQ15Shift + 1); }

/// How many sixteenths of a pixel a Q15 coordinate lies into its pixel: 0 to 15.
constexpr int32_t fractionOf(int64_t coordinate) {
  return static_cast<int32_t>(coordinate >> (kQ15Shift - kWeightBits)) & (kFullWeight - 1);
}

/// How many sixteenths of a pixel a Q15 coordinate lies into its pair of pixels: 0 to 31.
constexpr int32_t pairFractionOf(int64_t coordinate) {
  return static_cast<int32_t>(coordinate >> (kQ15Shift - kWeightBits)) & (2 * kFullWeight - 1);
}

/// Sixteenths of a pixel in Q15.
constexpr int64_t fromSixteenths(int64_t sixteenths) { return sixteenths * (kOnePixel / kFullWeight); }

}  // namespace nadrel::cell
