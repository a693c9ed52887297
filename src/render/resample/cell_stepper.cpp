#include "render/resample/cell_stepper.h"

#include "render/resample/samplers.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

using Cell = nad_FineRenderer_Interpolator_CellArg;

/// How a kernel finds the two ends of a row on the sides of its cell.
enum class Sides : uint8_t { kExact, kSteppedInFixedPoint };

/// How a kernel tracks its source positions.
struct Positions {
  Sides sides;
  int bits;      ///< Below the pixel, along a row.
  int64_t bias;  ///< Added to the start of a row, in those units.
};

constexpr int kNarrowBits = 16;
constexpr int kWideBits = kPhaseBits + kStepBits;
constexpr int kFastPhaseBits = 3;

constexpr int64_t halfOf(int bits) { return int64_t{1} << (bits - 1); }

// The bias is half a pixel for a nearest sample, and otherwise half a phase so that the phase is the nearest one.
constexpr Positions kBox8 = {Sides::kSteppedInFixedPoint, kNarrowBits, halfOf(kNarrowBits)};
constexpr Positions kTent8 = {Sides::kSteppedInFixedPoint, kNarrowBits, halfOf(kNarrowBits - kPhaseBits)};
constexpr Positions kTentFast8 = {Sides::kSteppedInFixedPoint, kNarrowBits, halfOf(kNarrowBits - kFastPhaseBits)};
constexpr Positions kTable8 = {Sides::kExact, kNarrowBits, halfOf(kNarrowBits - kPhaseBits)};
constexpr Positions kFiltered16 = {Sides::kExact, kWideBits, halfOf(kStepBits)};
constexpr Positions kBox16 = {Sides::kExact, kWideBits, 64};  // Next to nothing, so this box truncates.

/// One coordinate of a cell's side at `row` of `height`, rounded to `PhaseBits` below the pixel.
template <int PhaseBits>
int64_t alongSide(Sides sides, double top, double bottom, int64_t row, int64_t height) {
  if (sides == Sides::kExact) {
    const double share = static_cast<double>(row) / static_cast<double>(height);
    return roundToInt32((1 << PhaseBits) * (top + (bottom - top) * share));
  }
  constexpr double kOne = 1 << kNarrowBits;
  const Ramp side = {roundToInt32(kOne * top), roundToInt32(kOne * (bottom - top) / static_cast<double>(height))};
  return shiftRounded<kNarrowBits - PhaseBits>(side.at(row));
}

/// One coordinate of the source positions of destination row `y`, from column `x` on.
template <Positions kPositions, int PhaseBits>
Ramp rowRamp(const Cell& cell, double Point2d::*axis, int64_t x, int64_t y) {
  constexpr int kExtraBits = kPositions.bits - PhaseBits;
  const auto end = [&](CellCorner top, CellCorner bottom) {
    return alongSide<PhaseBits>(kPositions.sides, cell.corners[top].*axis, cell.corners[bottom].*axis,
                                y - cell.rect.top, int64_t{cell.rect.bottom} - cell.rect.top);
  };
  const int64_t left = end(kCornerTopLeft, kCornerBottomLeft);
  const int64_t right = end(kCornerTopRight, kCornerBottomRight);
  const int64_t step = stepOver(right - left, int64_t{cell.rect.right} - cell.rect.left) >> (kStepBits - kExtraBits);
  return {(left << kExtraBits) + kPositions.bias + (x - cell.rect.left) * step, step};
}

template <Positions kPositions, typename Sampler>
nad_Result drawCell(const nad_Image& dst, const Cell& cell, Sampler sampler) {
  using Sample = decltype(sampler(0, 0, 0, 0));
  const nad_Rect visible = intersectionOf(cell.rect, boundsOf(dst));
  if (visible.isEmpty() || std::min(sampler.src.width(), sampler.src.height()) < Sampler::kTaps) return NADREL_OK;

  const PlaneView<Sample> plane(dst);
  for (int32_t y = visible.top; y < visible.bottom; ++y) {
    sampleLine<kPositions.bits>(plane.rowSpan(y).subspan(visible.left, visible.width()), sampler,
                                rowRamp<kPositions, Sampler::kFractionBits>(cell, &Point2d::x, visible.left, y),
                                rowRamp<kPositions, Sampler::kFractionBits>(cell, &Point2d::y, visible.left, y));
  }
  return NADREL_OK;
}

using Bytes = PlaneView<const uint8_t>;
using Words = PlaneView<const uint16_t>;

}  // namespace

#define CELL_KERNEL(name, positions, ...)                                                                           \
  NAD_NODISCARD nad_Result name([[maybe_unused]] const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst, \
                                const nad_Image* src, const Cell* cell) {                                           \
    return drawCell<positions>(*dst, *cell, __VA_ARGS__);                                                           \
  }

CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellBoxUint8, kBox8, BoxSampler<uint8_t>{Bytes(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellTentUint8, kTent8, RowRoundingTentSampler{Bytes(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellTableUint8, kTable8,
            TableSampler<uint8_t>{Bytes(*src), interpolator->taps2d})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellBoxFastUint8, kBox8, BoxSampler<uint8_t, kFastPhaseBits>{Bytes(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellTentFastUint8, kTentFast8,
            TentSampler<uint8_t, kFastPhaseBits>{Bytes(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellBoxUint16, kBox16, BoxSampler<uint16_t>{Words(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellTentUint16, kFiltered16, TentSampler<uint16_t>{Words(*src)})
CELL_KERNEL(nad_FineRenderer_Interpolator_drawCellTableUint16, kFiltered16,
            TableSampler<uint16_t>{Words(*src), interpolator->taps2d})

#undef CELL_KERNEL

}  // namespace nadrel
