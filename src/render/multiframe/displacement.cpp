#include "render/multiframe/displacement.h"

#include <hwy/highway.h>

#include <cmath>

#include "image/convert/clear.h"
#include "image/descriptor/scoped_image.h"
#include "render/resample/samplers.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

constexpr int32_t kBlockSide = 8;
constexpr int32_t kBorder = kBlockSide / 2;

/// A mismatch of 2^12 or more tells nothing.
constexpr int kMismatchBits = 12;

/// Estimates count in 1/128 pixel.
constexpr int kEstimateBits = 7;

/// The x and the y estimate of one pixel.
using Estimate = std::array<int16_t, 2>;

/// The sums of absolute differences for the source block shifted by (0, 0), (1, 0), (0, 1) and (1, 1).
using Mismatches = std::array<int32_t, 4>;

Mismatches matchBlocks(PlaneView<const uint8_t> source, PlaneView<const uint8_t> doubled, int32_t x, int32_t y) {
  // Each half of a vector holds a block's row, so that both horizontal shifts are compared at once.
  constexpr hn::Full128<uint8_t> kBoth;
  constexpr hn::Full64<uint8_t> kOne;
  constexpr hn::Full128<uint64_t> kSums;
  const auto rowPair = [&](const uint8_t* first, const uint8_t* second) {
    return hn::Combine(kBoth, hn::LoadU(kOne, second), hn::LoadU(kOne, first));
  };
  const auto sourceRow = [&](int32_t row) {
    const uint8_t* start = &source.at(x - kBorder, y - kBorder + row);
    return rowPair(start, start + 1);
  };
  const auto mismatch = [](auto a, auto b) { return hn::SumsOf8(hn::Sub(hn::Max(a, b), hn::Min(a, b))); };

  auto level = hn::Zero(kSums);
  auto lowered = hn::Zero(kSums);
  auto upper = sourceRow(0);
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const uint8_t* start = &doubled.at(2 * x + 1 - kBorder, 2 * y + 1 - kBorder + row);
    const auto target = rowPair(start, start);
    const auto lower = sourceRow(row + 1);
    level = hn::Add(level, mismatch(upper, target));
    lowered = hn::Add(lowered, mismatch(lower, target));
    upper = lower;
  }
  const auto lane = [](auto sums, size_t index) { return static_cast<int32_t>(hn::ExtractLane(sums, index)); };
  return {lane(level, 0), lane(level, 1), lane(lowered, 0), lane(lowered, 1)};
}

/// Per axis 256 if the best match, the first among equals, is perfect and unshifted, and 0 if it is perfect and
/// shifted. The worse it is, the closer to kNoEstimate.
Estimate measure(const Mismatches& mismatches) {
  const auto best = std::ranges::min_element(mismatches);
  const int32_t doubt = kNoEstimate * std::min(*best, 1 << kMismatchBits);
  const auto along = [&](bool isShifted) {
    const int32_t scaled = isShifted ? doubt : (2 * kNoEstimate << kMismatchBits) - doubt;
    return static_cast<int16_t>(shiftRounded<kMismatchBits>(scaled));
  };
  const ptrdiff_t shift = best - mismatches.begin();
  return {along(shift % 2 != 0), along(shift / 2 != 0)};
}

/// The previous frame's estimate at a position between its pixels.
Estimate recall(PlaneView<const Estimate> previous, Point2d position) {
  const Point2d whole = {std::floor(position.x), std::floor(position.y)};
  const int32_t fractionX = roundToInt32(kPhaseCount * (position.x - whole.x));
  const int32_t fractionY = roundToInt32(kPhaseCount * (position.y - whole.y));
  const int64_t left = saturatingCast(whole.x);
  const int64_t top = saturatingCast(whole.y);
  const auto neighbour = [&](int64_t x, int64_t y) {
    const bool isKnown =
        x >= kBorder && x < previous.width() - kBorder && y >= kBorder && y < previous.height() - kBorder;
    return isKnown ? previous.at(x, y) : Estimate{kNoEstimate, kNoEstimate};
  };
  const Estimate around[2][2] = {{neighbour(left, top), neighbour(left + 1, top)},
                                 {neighbour(left, top + 1), neighbour(left + 1, top + 1)}};
  const auto along = [&](int axis) {
    const auto valueAt = [&](int dx, int dy) { return around[dy][dx][axis]; };
    return static_cast<int16_t>(blendBilinear<kPhaseBits>(valueAt, fractionX, fractionY));
  };
  return {along(0), along(1)};
}

/// A quarter of the way from the old estimate to the measurement.
Estimate refine(Estimate recalled, Estimate measured) {
  const auto along = [&](int axis) {
    return static_cast<int16_t>(shiftRounded<2>(3 * recalled[axis] + measured[axis]));
  };
  return {along(0), along(1)};
}

/// The offset of the first (`half` = 0) or second of the two pixels that a source pixel becomes along an axis. With no
/// estimate they lie half a pixel before and after; the blur that follows leaves their mean.
uint8_t offsetOf(int32_t estimate, int32_t half) {
  constexpr int32_t kPixel = 1 << kOffsetBits;
  return static_cast<uint8_t>(kOffsetBias + kPixel / 2 + half * kPixel -
                              shiftRounded<kEstimateBits - kOffsetBits>(estimate));
}

}  // namespace

nad_Result refineDisplacements(nad_FineRenderer_SR& stage, const nad_Image& sharpened, nad_Image& offsetsX,
                               nad_Image& offsetsY) {
  ScopedImage lastFrame(stage.heap);
  NAD_TRY(nad_Image_copy(lastFrame.get(), &stage.displacements));
  NAD_TRY(nad_ImageInt16_clear(&stage.displacements, kNoEstimate));

  const PlaneView<const uint8_t> source(sharpened);
  const PlaneView<const uint8_t> doubled(stage.doubled);
  const auto previous = PlaneView<const Estimate>(*lastFrame).window(0, 0, source.width(), source.height());
  const PlaneView<Estimate> current(stage.displacements);
  const PlaneView<uint8_t> mapX(offsetsX);
  const PlaneView<uint8_t> mapY(offsetsY);
  const nad_Mvec8Real motion = stage.motion;
  for (int32_t y = kBorder; y < source.height() - kBorder; ++y) {
    for (int32_t x = kBorder; x < source.width() - kBorder - 1; ++x) {
      const Point2d before = mapPoint(motion, {static_cast<double>(x), static_cast<double>(y)});
      const Estimate estimate = refine(recall(previous, before), measure(matchBlocks(source, doubled, x, y)));
      current.at(x, y) = estimate;
      for (const int32_t dy : {0, 1}) {
        for (const int32_t dx : {0, 1}) {
          mapX.at(2 * x + dx, 2 * y + dy) = offsetOf(estimate[0], dx);
          mapY.at(2 * x + dx, 2 * y + dy) = offsetOf(estimate[1], dy);
        }
      }
    }
  }
  return NADREL_OK;
}

}  // namespace nadrel
