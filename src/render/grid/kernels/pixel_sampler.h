// The per-pixel path in vector code, for the warps that blocks cannot follow: steep ones and strong reductions.
#pragma once

#include <cstring>
#include <utility>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/tap_vector.h"

namespace nadrel::cell {

/// The taps of eight pixels in one source row, fetched a pixel at a time.
template <size_t... kPixel>
HWY_INLINE auto gatherTaps(const uint8_t* row, const std::array<ptrdiff_t, kBlockWidth>& offsets, std::index_sequence<kPixel...>) {
  static constexpr BlockPattern kTapOrder = patternOfTaps([](int pixel, int side) { return 2 * pixel + side; });
  const auto tapsOf = [&](size_t pixel) {
    uint16_t taps = 0;
    std::memcpy(&taps, row + offsets[pixel], sizeof taps);
    return taps;
  };
  auto words = hn::Zero(hn::Full128<uint16_t>());
  ((words = hn::InsertLane(words, kPixel, tapsOf(kPixel))), ...);
  const hn::Full128<uint8_t> bytes;
  return hn::TableLookupBytes(hn::BitCast(bytes, words), loadPattern(bytes, kTapOrder));
}

/// The same bytes as ScalarSampler::drawLumaOfPixels, for a row that stays inside and whose width is a multiple of 8.
HWY_INLINE void gatherLumaOfPixels(Channel<const uint8_t, 1> src, Channel<uint8_t, 1> dst, const RowPair row) {
  constexpr int kFractionShift = kQ15Shift - kWeightBits - 8;  // Puts a fraction at the bottom of the high byte.
  const auto fractionsOf = [](int64_t first, int64_t step) {
    return highBytesAsTaps(hn::ShiftRight<kFractionShift>(rampOverPixels(hn::Full128<uint16_t>(), first, step)));
  };
  Position at = row.start;
  for (ptrdiff_t x = row.begin; x < row.end; x += kBlockWidth) {
    const auto columnFractions = fractionsOf(at.x, row.step.x);
    const auto rowFractions = fractionsOf(at.y, row.step.y);
    std::array<ptrdiff_t, kBlockWidth> offsets{};
    for (ptrdiff_t& offset : offsets) {
      offset = pixelOf(at.y) * src.pitch() + pixelOf(at.x);
      at += row.step;
    }
    const auto tapsOfRow = [&](int below) { return gatherTaps(src.row(below), offsets, std::make_index_sequence<kBlockWidth>()); };
    const auto sums = filterTaps(tapsOfRow(0), tapsOfRow(1), tapsOfRow(2), columnFractions, rowFractions);
    storeHalves(narrowToBytes<false>(sums), dst.address(x, row.y), dst.address(x, row.y + 1));
  }
}

}  // namespace nadrel::cell
