/*
 * Matches square blocks of two UINT8 images by their summed absolute differences, the change in
 * mean brightness taken out. A search scans the window around a predicted point row by row and
 * hands the best sum so far to each block comparison as its limit. Only the winning sum is divided
 * by the block's area. Nothing is kept between calls.
 */
#include "mvdetect/pair/block_search.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "image/descriptor/plane_view.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr int32_t kLargestSide = 15;

constexpr int kQ16Shift = 16;

/// 1 / side^2 in Q16, rounded down.
consteval int64_t reciprocalAreaQ16(int32_t side) { return (int64_t{1} << kQ16Shift) / (side * side); }

/// A sum over a block, divided by the block's area: rounded for the side of 4, whose area is a power of two, and
/// through a reciprocal for the others.
int32_t perPixel(int32_t sum, int32_t side) {
  // The reciprocal is rounded down too, so even an exact multiple of the area can come out one
  // lower: a 5 x 5 block of 255 sums to 6375, and 6375 * 2621 >> 16 is 254. With a side of 4 it
  // stays 255.
  const auto timesQ16 = [sum](int64_t reciprocal) { return static_cast<int32_t>((sum * reciprocal) >> kQ16Shift); };
  if (side == 4) return shiftRounded<4>(sum);
  if (side == 5) return timesQ16(reciprocalAreaQ16(5));
  if (side == 7) return timesQ16(reciprocalAreaQ16(7));
  return side == kLargestSide ? timesQ16(reciprocalAreaQ16(kLargestSide)) : 0;
}

/// Returns body(side) with the side as a constant, so that its loops are unrolled and vectorised; 0 for another side.
template <typename Body>
int32_t withSide(int32_t side, Body body) {
  if (side == 4) return body(std::integral_constant<int32_t, 4>());
  if (side == 5) return body(std::integral_constant<int32_t, 5>());
  if (side == 7) return body(std::integral_constant<int32_t, 7>());
  return side == kLargestSide ? body(std::integral_constant<int32_t, kLargestSide>()) : 0;
}

PlaneView<const uint8_t> blockAt(const nad_Image& image, int32_t x, int32_t y, int32_t side) {
  const PlaneView<const uint8_t> plane(image);
  return {&plane.at(x - side / 2, y - side / 2), plane.pitch(), side, side};
}

}  // namespace

bool searchWindowFits(const nad_Image& image, int32_t x, int32_t y, int32_t range, int32_t side) {
  // In 64 bits, so that a large range cannot overflow. Range 2 and side 15 reach 9 pixels: in a
  // width of 100, x may run from 9 to 90.
  const int64_t reach = int64_t{range} + side / 2;
  return range >= 0 && x >= reach && x < image.width - reach && y >= reach && y < image.height - reach;
}

int32_t nad_MvecDetect_calcBlockMean(const nad_Image* image, int32_t x, int32_t y, int32_t side) {
  return withSide(side, [&](auto fixedSide) {
    const PlaneView<const uint8_t> block = blockAt(*image, x, y, fixedSide);
    int32_t sum = 0;
    for (int32_t row = 0; row < fixedSide; ++row) {
      sum = std::accumulate(block.row(row), block.row(row) + fixedSide, sum);
    }
    return perPixel(sum, fixedSide);
  });
}

int32_t nad_MvecDetect_searchBlock(const nad_Image* base, int32_t baseX, int32_t baseY, int32_t baseMean,
                                   const nad_Image* current, int32_t x, int32_t y, int32_t best, int32_t side) {
  // Added to base - current below, this takes each block's own mean out, so `baseMean` must be
  // calcBlockMean's value for the same side.
  const int32_t brightening = nad_MvecDetect_calcBlockMean(current, x, y, side) - baseMean;
  return withSide(side, [&](auto fixedSide) {
    const PlaneView<const uint8_t> from = blockAt(*base, baseX, baseY, fixedSide);
    const PlaneView<const uint8_t> to = blockAt(*current, x, y, fixedSide);
    int32_t cost = 0;
    for (int32_t row = 0; row < fixedSide; ++row) {
      for (int32_t column = 0; column < fixedSide; ++column) {
        cost += std::abs(from.at(column, row) - to.at(column, row) + brightening);
      }
      // Strictly above, so that a block equal to the best is summed to its end and can still win
      // by distance.
      if (fixedSide == kLargestSide && cost > best) return kNoBlockCost;
    }
    return cost;
  });
}

nad_Result nad_MvecDetect_searchBlockSad(int32_t* x, int32_t* y, int32_t* cost, const nad_Image* base,
                                         const nad_Image* current, int32_t baseX, int32_t baseY, int32_t baseMean,
                                         int32_t range, int32_t side) {
  if (!x || !y || !cost || !base || !current) return NADREL_ERROR_PARAM;
  *cost = kNoBlockCost;
  if (!searchWindowFits(*base, *x, *y, range, side) || !searchWindowFits(*base, baseX, baseY, 0, side)) {
    return NADREL_OK;
  }

  // Copies, because *x and *y move with each improvement while the loops still need the
  // prediction.
  const int32_t predictedX = *x;
  const int32_t predictedY = *y;
  // The window was tested against `base`; this end holds it inside `current` as well.
  const int32_t lastX = std::min(predictedX + range, current->width - side / 2 - 1);
  const int32_t lastY = std::min(predictedY + range, current->height - side / 2 - 1);
  std::pair<int32_t, int32_t> best{kNoBlockCost, 0};  // The cost, then the distance from the prediction.
  for (int32_t row = predictedY - range; row <= lastY; ++row) {
    for (int32_t column = predictedX - range; column <= lastX; ++column) {
      const std::pair candidate{
          nad_MvecDetect_searchBlock(base, baseX, baseY, baseMean, current, column, row, best.first, side),
          std::abs(column - predictedX) + std::abs(row - predictedY)};
      // Cost decides first, then distance. A block given up never passes, and of places equal in
      // both the first one scanned stays.
      if (candidate >= best) continue;
      best = candidate;
      *x = column;
      *y = row;
    }
  }
  if (best.first != kNoBlockCost) *cost = perPixel(best.first, side);
  return NADREL_OK;
}

}  // namespace nadrel
