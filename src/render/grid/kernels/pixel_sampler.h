// The per-pixel path in vector code, for the warps that blocks cannot follow: steep ones and strong reductions.
#pragma once

#include <cstring>
#include <utility>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/vector_filter.h"

namespace nadrel::cell {

/// For three source rows, the taps of eight pixels, a pixel's two side by side. Fetches them a pixel at a time, and
/// moves `at` past the eight.
template <size_t... kLane>
HWY_INLINE void gatherTaps(Channel<const uint8_t, 1> src, Position& at, Position step, Run& top, Run& middle,
                           Run& bottom, std::index_sequence<kLane...>) {
  const hn::Full128<uint16_t> words;
  top = hn::Zero(kRun);
  middle = hn::Zero(kRun);
  bottom = hn::Zero(kRun);
  const auto fetch = [&](size_t lane) {
    const uint8_t* taps = src.address(pixelOf(at.x), pixelOf(at.y));
    const auto insert = [&](Run& row) {
      uint16_t both = 0;
      std::memcpy(&both, taps, sizeof both);
      row = hn::BitCast(kRun, hn::InsertLane(hn::BitCast(words, row), lane, both));
      taps += src.pitch();
    };
    insert(top);
    insert(middle);
    insert(bottom);
    at += step;
  };
  (fetch(kLane), ...);
}

/// For each of sixteen pixels, a byte whose low four bits are the fraction of first + pixel x step.
HWY_INLINE PixelBytes sixteenthsAlong(int64_t first, int64_t step) {
  const auto ofBlock = [&](int block) {
    const auto lowWords = rampOverLanes(hn::Full128<uint16_t>(), first + block * kBlockWidth * step, step);
    return hn::BitCast(kRun, hn::ShiftRight<kQ15Shift - kWeightBits>(lowWords));
  };
  static constexpr PixelPattern kLowByte = patternOf([](int, int lane) { return 2 * lane; });
  return pickBytes(ofBlock(0), ofBlock(1), loadPattern(kLowByte));
}

/// The same bytes as ScalarSampler::drawLumaOfPixels, for a row that needs no bounds checks and whose width is a
/// multiple of kVectorPixels.
HWY_INLINE void gatherLumaOfPixels(Channel<const uint8_t, 1> src, Channel<uint8_t, 1> dst, const RowPair row) {
  Position at = row.start;
  for (ptrdiff_t x = row.begin; x < row.end; x += kVectorPixels) {
    const PixelBytes columnPositions = sixteenthsAlong(at.x, row.step.x);
    const PixelBytes rowPositions = sixteenthsAlong(at.y, row.step.y);
    Run firstTop, firstMiddle, firstBottom, secondTop, secondMiddle, secondBottom;
    gatherTaps(src, at, row.step, firstTop, firstMiddle, firstBottom, std::make_index_sequence<kBlockWidth>());
    gatherTaps(src, at, row.step, secondTop, secondMiddle, secondBottom, std::make_index_sequence<kBlockWidth>());
    filterPairs<false>(
        [&](int taps, int block) {
          if (block == 0) return taps == 0 ? firstTop : taps == 1 ? firstMiddle : firstBottom;
          return taps == 0 ? secondTop : taps == 1 ? secondMiddle : secondBottom;
        },
        columnPositions, rowPositions,
        [&](Run even, Run odd) {
          hn::StoreU(even, kRun, dst.address(x, row.y));
          hn::StoreU(odd, kRun, dst.address(x, row.y + 1));
        });
  }
}

}  // namespace nadrel::cell
