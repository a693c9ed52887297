/*
 * Turns a filter and a plane's geometry into tables of fixed-point taps, and picks the path that
 * resamples with them. Init stores the settings and builds the tables: weightsOfPhase evaluates
 * calcTap in floating point for each of the 128 phases, and fillTapTables rounds the weights into
 * one table for a single axis and one for both axes together. The tables come from the
 * interpolator's heap and are released by the next init that passes its checks. resampleAlongGrid
 * sends upright rectangles one way and other grids another.
 */
#include "render/resample/interpolator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "render/resample/rect_grid.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/fixed_point.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kMaxRadius = 2;
constexpr int32_t kMaxTaps = 2 * kMaxRadius;

using PhaseWeights = std::array<double, kMaxTaps>;

// Takes a distance from 0 to 2 and does not clamp larger ones. Both pieces reach 0 at distance 1.
// Halfway between samples the weights are 0.5625 at 0.5 and -0.0625 at 1.5, so the four taps add
// up to 1.
double cubicConvolution(double distance) {
  const double square = distance * distance;
  const double cube = square * distance;
  return distance <= 1 ? 1.5 * cube - 2.5 * square + 1 : -0.5 * cube + 2.5 * square - 4 * distance + 2;
}

// Even in `distance`, so callers may pass either sign. Its weights need not add up to 1: at phase
// 64 they are about 0.5732 twice and -0.0637 twice, 1.019 in all, and balance takes the excess off
// the largest tap.
double lanczos(double distance) {
  constexpr double kLobes = 2;
  constexpr double kPiSquared = 9.869604401089358;
  // The quotient below would be 0 / 0 here.
  if (distance == 0) return 1;
  return kLobes * nad_RawDouble_sin(kPi * distance) * nad_RawDouble_sin(kPi * distance / kLobes) /
         (kPiSquared * distance * distance);
}

PhaseWeights weightsOfPhase(const nad_FineRenderer_Interpolator& interpolator, int32_t phase) {
  PhaseWeights weights = {};
  if (phase == 0) {
    weights[interpolator.radius - 1] = 1;
    return weights;
  }
  for (int32_t tap = 0; tap < 2 * interpolator.radius; ++tap) {
    // With radius 2 and phase 32 the four taps lie at distances -1.25, -0.25, 0.75 and 1.75.
    const double distance = (tap + 1 - interpolator.radius) - phase / double{kPhaseCount};
    weights[tap] = nad_FineRenderer_Interpolator_calcTap(&interpolator, distance);
  }
  return weights;
}

// In Q14 an int16_t spans -2 to just under 2; a weight of 0.5625 becomes 9216.
int16_t toTap(double weight) { return static_cast<int16_t>(roundToInt32(kTapOne * weight)); }

/// Gives the largest tap whatever the taps lack of one, so that flat areas keep their level.
void balance(std::span<int16_t> taps) {
  *std::ranges::max_element(taps) += static_cast<int16_t>(kTapOne - std::accumulate(taps.begin(), taps.end(), 0));
}

void fillTapTables(const nad_FineRenderer_Interpolator& interpolator) {
  const size_t count = 2 * interpolator.radius;
  // Kept in floating point until both tables are written, so that a product in the second table is
  // rounded once and not three times.
  std::array<PhaseWeights, kPhaseCount> phases;
  for (int32_t phase = 0; phase < kPhaseCount; ++phase) {
    phases[phase] = weightsOfPhase(interpolator, phase);
    int16_t* taps = interpolator.taps1d + phase * count;
    std::transform(phases[phase].begin(), phases[phase].begin() + count, taps, toTap);
    balance({taps, count});
  }

  // The vertical phase is the outer loop, as the index of taps2d demands. With radius 2, vertical
  // phase 1 and horizontal phase 3 make entry 131, which starts at tap 131 x 16 = 2096.
  int16_t* next = interpolator.taps2d;
  for (const PhaseWeights& down : phases) {
    for (const PhaseWeights& across : phases) {
      int16_t* const entry = next;
      for (size_t row = 0; row < count; ++row) {
        for (size_t column = 0; column < count; ++column) *next++ = toTap(across[column] * down[row]);
      }
      balance({entry, next});
    }
  }
}

NAD_NODISCARD nad_Result buildTapTables(nad_FineRenderer_Interpolator& interpolator) {
  // 512 for radius 2, and so 262144 taps in the second table.
  const int64_t tapsPerAxis = kPhaseCount * 2 * interpolator.radius;
  HeapArray<int16_t> taps1d(interpolator.heap, tapsPerAxis);
  HeapArray<int16_t> taps2d(interpolator.heap, tapsPerAxis * tapsPerAxis);
  // Neither pointer is set unless both blocks were obtained.
  if (!taps1d || !taps2d) return NADREL_ERROR_MALLOC;
  interpolator.taps1d = taps1d.detach();
  interpolator.taps2d = taps2d.detach();
  fillTapTables(interpolator);
  return NADREL_OK;
}

}  // namespace

uint32_t nad_FineRenderer_Interpolator_getBufferSize(int32_t, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                                     int32_t) {
  // The algorithm is not known here, so the larger radius is assumed: (512 + 262144) x 2 = 525312
  // bytes of tables.
  constexpr uint32_t kTapsPerAxis = kPhaseCount * kMaxTaps;
  constexpr uint32_t kTableBytes = (kTapsPerAxis + kTapsPerAxis * kTapsPerAxis) * sizeof(int16_t);
  constexpr uint32_t kBytesPerSourceRow = 8;
  constexpr int32_t kOutputRowsPerWorkRow = 8;  // The work images hold an eighth of the output's rows, and one more.
  const auto workRows = [&](int32_t format) -> uint32_t {
    return nad_Image_getSize(dstWidth, dstHeight / kOutputRowsPerWorkRow + 1, format, NADREL_IMAGE_SIZE_ALL);
  };
  return srcHeight * kBytesPerSourceRow + 2 * (workRows(kFormatUint16) + workRows(kFormatUint8)) + kTableBytes +
         kResamplerHeapSlack;
}

nad_Result nad_construct_FineRenderer_Interpolator(nad_FineRenderer_Interpolator* interpolator, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(interpolator, heap));
  interpolator->scaleX = interpolator->scaleY = 1;
  return NADREL_OK;
}

nad_Result nad_destruct_FineRenderer_Interpolator(nad_FineRenderer_Interpolator* interpolator) {
  release(interpolator->heap, interpolator->taps1d, interpolator->taps2d);
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Interpolator_setPel(nad_FineRenderer_Interpolator* interpolator, nad_Pel* pool) {
  interpolator->pool = pool;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Interpolator_init(nad_FineRenderer_Interpolator* interpolator, int32_t, int32_t,
                                              int32_t dstWidth, int32_t dstHeight, int32_t sampleFormat,
                                              uint32_t algorithm, double scaleX, double scaleY, double sampleOffsetX,
                                              double sampleOffsetY) {
  if (algorithm > kInterpolationTentFast) return NADREL_ERROR_PARAM;
  if (sampleFormat != kFormatUint8 && sampleFormat != kFormatUint16) return NADREL_ERROR_UNSUPPORTED;

  // Comes after the checks, so that a rejected call keeps the earlier tables, and before the
  // allocation, so that the heap need not hold two sets.
  release(interpolator->heap, interpolator->taps1d, interpolator->taps2d);
  interpolator->outputWidth = dstWidth;
  interpolator->outputHeight = dstHeight;
  interpolator->sampleFormat = sampleFormat;
  interpolator->radius = algorithm == kInterpolationCubic || algorithm == kInterpolationLanczos ? kMaxRadius : 1;
  interpolator->algorithm = algorithm;
  interpolator->scaleX = scaleX;
  interpolator->scaleY = scaleY;
  interpolator->sampleOffsetX = sampleOffsetX;
  interpolator->sampleOffsetY = sampleOffsetY;
  // Every accepted init sets this anew, so an owner that raises the margin must do so afterwards.
  interpolator->cellMargin = interpolator->radius;
  return buildTapTables(*interpolator);
}

double nad_FineRenderer_Interpolator_calcTap(const nad_FineRenderer_Interpolator* interpolator, double distance) {
  switch (interpolator->algorithm) {
    case kInterpolationBox:
    case kInterpolationBoxFast:
      return std::abs(distance) <= 0.5 ? 1 : 0;
    case kInterpolationTent:
    case kInterpolationTentFast:
      return std::max(0.0, 1 - std::abs(distance));
    case kInterpolationCubic:
      // The polynomial has odd powers and needs the magnitude.
      return cubicConvolution(std::abs(distance));
    case kInterpolationLanczos:
      return lanczos(distance);
    default:
      return 0;
  }
}

nad_Result resampleAlongGrid(const nad_FineRenderer_Interpolator& interpolator, nad_Image& dst, const nad_Image& src,
                             const nad_Renderer2_Grid& grid, int32_t offsetX, int32_t offsetY) {
  if (!nad_FineRenderer_Util_isRect(&grid))
    return nad_FineRenderer_Interpolator_processWithGrid(&interpolator, &dst, &src, &grid, offsetX, offsetY);

  const auto toUnits = [](double pixels) { return roundToInt32(pixels * kRectUnitsPerPixel); };
  // Once the grid is known to be an upright rectangle, two opposite corners describe it.
  const nad_Rect rect = {toUnits(grid.srcX[kCornerTopLeft]), toUnits(grid.srcY[kCornerTopLeft]),
                         toUnits(grid.srcX[kCornerBottomRight]), toUnits(grid.srcY[kCornerBottomRight])};
  return nad_FineRenderer_Interpolator_processWithRect(&interpolator, &dst, &src, &rect, offsetX, offsetY);
}

}  // namespace nadrel
