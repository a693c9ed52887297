#pragma once

#include <cstdint>

#include "render/grid/kernels/fixed_position.h"
#include "render/grid/kernels/kernel_rules.h"

namespace nadrel::cell {

/// Rows are drawn in blocks of this many pixels where they may be, and singly from there on.
inline constexpr int32_t kBlockWidth = 8;

/// A stretch of the destination rows `y` and `y + 1`, with the line through the source that it samples.
struct RowPair {
  int32_t y;          ///< Even.
  int32_t begin;      ///< Even.
  int32_t end;        ///< Even, exclusive.
  Position start;     ///< Sampled by pixel `begin` of row `y`.
  Position step;      ///< From one pixel to the next.
  int64_t laneSlope;  ///< The y step that places a block's lanes; at most one unit below `step.y`.
  int64_t pairStepY;  ///< How much lower the next row pair starts.

  constexpr int32_t width() const { return end - begin; }

  /// The position of the pixel `pixels` after the first.
  constexpr Position at(int64_t pixels) const { return start + step * pixels; }

  /// The first `pixels` of the stretch.
  constexpr RowPair first(int32_t pixels) const {
    RowPair part = *this;
    part.end = begin + pixels;
    return part;
  }

  /// What follows the first `pixels`.
  constexpr RowPair after(int32_t pixels) const {
    RowPair rest = *this;
    rest.begin += pixels;
    rest.start = at(pixels);
    return rest;
  }
};

/// How far below its even row's position a pair's odd row samples.
template <KernelRules kRules>
constexpr int64_t oddRowOffset(const RowPair& row) {
  return kRules.filter == Filter::Nearest ? row.pairStepY / 2 : kOnePixel;
}

/// From an even pixel's position to the one whose chroma sample the pixel pair takes. The added half pixels turn
/// rounding down into choosing the nearest; the positions of the nearest-neighbour filter hold them already.
template <KernelRules kRules>
constexpr Position chromaOffset(const RowPair& row) {
  if constexpr (kRules.chromaSite == ChromaSite::FirstPixel) {
    return {0, 0};
  } else if constexpr (kRules.chromaSite == ChromaSite::NextColumn) {
    return {kOnePixel, kHalfPixel};
  } else {
    constexpr int64_t kToNearest = kRules.filter == Filter::Nearest ? 0 : kHalfPixel;
    const int64_t halfRowStep = is420(kRules.layout) ? row.pairStepY >> 2 : 0;
    return {(row.step.x >> 1) + kToNearest, halfRowStep + kToNearest};
  }
}

/// Where the pixels of a block, its lanes, lie relative to the first, in sixteenths of a pixel.
struct BlockLanes {
  static constexpr int kLast = kBlockWidth - 1;
  static constexpr int kStepBits = 8;  ///< The steps are this much finer than the offsets.

  int64_t stepX;
  int64_t stepY;
  int64_t biasY;

  constexpr int64_t columnOffset(int lane) const { return (stepX * lane) >> kStepBits; }
  constexpr int64_t rowOffset(int lane) const { return (stepY * lane + biasY) >> kStepBits; }

  /// What `lane` of the block that starts at `origin` samples.
  constexpr Position positionOf(Position origin, int lane) const {
    return origin + Position{fromSixteenths(columnOffset(lane)), fromSixteenths(rowOffset(lane))};
  }

  /// Whole columns from the first lane to the last, for a block that starts `fraction` sixteenths into a pixel.
  constexpr int64_t columnSpan(int32_t fraction) const { return (fraction + columnOffset(kLast)) >> kWeightBits; }

  /// Whole rows likewise; negative upwards.
  constexpr int64_t rowSpan(int32_t fraction) const { return (fraction + rowOffset(kLast)) >> kWeightBits; }
};

template <KernelRules kRules, Shape kShape>
constexpr BlockLanes blockLanesOf(const RowPair& row) {
  constexpr int kDroppedBits = kQ15Shift - kWeightBits - BlockLanes::kStepBits;
  if constexpr (kShape == Shape::LevelRows) {
    return {row.step.x >> kDroppedBits, 0, 0};
  } else {
    constexpr int64_t kHalf = kRules.laneRounding == LaneRounding::RoundedStep ? (1 << kDroppedBits) / 2 : 0;
    const bool roundsUp = kRules.laneRounding == LaneRounding::TowardZero && row.laneSlope < 0;
    return {(row.step.x + kHalf) >> kDroppedBits, (row.laneSlope + kHalf) >> kDroppedBits,
            roundsUp ? (1 << BlockLanes::kStepBits) - 1 : 0};
  }
}

/// How many chroma columns after the block's first one the chroma of `lane` lies. `origin` is the block's position and
/// `chromaOrigin` that of its first chroma sample.
template <KernelRules kRules, Shape kShape>
constexpr int64_t chromaColumnOffset(const BlockLanes& lanes, Position origin, Position chromaOrigin, int lane) {
  constexpr bool kFollowsLuma =
      kRules.chromaSite == ChromaSite::FirstPixel || (isInterleaved(kRules.layout) && kShape == Shape::General);
  const int32_t phase = kFollowsLuma ? fractionOf(origin.x) : pairFractionOf(chromaOrigin.x);
  return (phase + lanes.columnOffset(lane)) >> (kWeightBits + 1);
}

/// The lane that places the second chroma component of the pixel pair that starts at the even `lane`.
template <KernelRules kRules>
constexpr int secondChromaLane(int lane) {
  return kRules.layout == Layout::Semiplanar420 && kRules.chromaSite == ChromaSite::FirstPixel ? lane + 1 : lane;
}

}  // namespace nadrel::cell
