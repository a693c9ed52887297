// The scalar samplers, which define what every kernel draws.
#pragma once

#include <algorithm>
#include <cstring>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

/// Draws stretches of a row pair, luma and chroma.
template <KernelRules kRules, Bounds kBounds>
class ScalarSampler {
 public:
  explicit ScalarSampler(const CellImages<kRules.layout>& images) : images_(images) {}

  /// Each pixel at its exact position, truncated.
  void drawPixels(const RowPair& row) const {
    drawLumaOfPixels(row);
    drawChromaOfPixels(row);
  }

  // drawVectorPixels also calls this for the pixels that its vectors leave over: of a width of 38
  // they take 32, and the last 6 come here. RowPair::after has then moved `start` along, so the
  // positions continue without a seam.
  void drawLumaOfPixels(const RowPair row) const {
    Position at = row.start;
    for (ptrdiff_t x = row.begin; x < row.end; ++x, at += row.step) drawLuma(row, x, at, 0);
  }

  void drawChromaOfPixels(const RowPair row) const {
    Position at = row.start + chromaOffset<kRules>(row);
    // One chroma sample serves two pixels, so the position moves two steps at a time. `begin` must
    // be even, or `x >> 1` would address the wrong pair.
    for (ptrdiff_t x = row.begin; x < row.end; x += 2, at += row.step * 2) {
      if constexpr (kRules.layout == Layout::Semiplanar420 && kBounds == Bounds::Known) {
        const uint8_t* both = images_.src.chroma[0].address(pairOf(at.x), pairOf(at.y));
        // Both components go in one copy. Since a pair takes two bytes, the even pixel number is
        // also its byte offset: pixel 6 starts pair 3, at bytes 6 and 7.
        std::memmove(images_.dst.chroma[0].row(row.y >> 1) + x, both, 2);
      } else {
        for (int component = 0; component < kChromaComponents; ++component) {
          drawChroma(component, x, row.y, pairOf(at.x), at.y);
        }
      }
    }
  }

  /// Whole blocks: each pixel at its lane's position, rounded, and all chroma from the first pixel's row.
  template <Shape kShape>
  void drawBlocks(const RowPair row) const {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    Position origin = row.start;
    // Each origin comes from the full-precision step, so the rounding of lane offsets never adds
    // up across blocks. The width must be a multiple of kBlockWidth, as the last block is drawn
    // whole.
    for (ptrdiff_t x = row.begin; x < row.end; x += kBlockWidth, origin += row.step * kBlockWidth) {
      for (int lane = 0; lane < kBlockWidth; ++lane) {
        drawLuma(row, x + lane, lanes.positionOf(origin, lane), kTotalWeight / 2);
      }
      const Position chroma = origin + chromaOffset<kRules>(row);
      for (int component = 0; component < kChromaComponents; ++component) {
        for (int lane = 0; lane < kBlockWidth; lane += 2) {
          const int placingLane = component == 0 ? lane : secondChromaLane<kRules>(lane);
          // The offset counts chroma columns, 32 sixteenths each. At a step of one pixel, lane 6
          // lies 96 sixteenths along; with a phase of 20 that gives 116 >> 5 = 3 columns.
          const int64_t offset = chromaColumnOffset<kRules, kShape>(lanes, origin, chroma, placingLane);
          drawChroma(component, x + lane, row.y, pairOf(chroma.x) + offset, chroma.y);
        }
      }
    }
  }

 private:
  using Sample = SampleOf<kRules.layout>;
  using Sum = std::conditional_t<isFloat(kRules.layout), float, uint32_t>;

  static constexpr int kChromaComponents = hasChroma(kRules.layout) ? 2 : 0;
  static constexpr uint32_t kTotalWeight = kFullWeight * kFullWeight;

  static Sum blend(Sum first, Sum second, int32_t fraction) {
    if constexpr (isFloat(kRules.layout)) {
      return first * static_cast<float>(kFullWeight - fraction) + second * static_cast<float>(fraction);
    } else {
      // `second - first` may wrap below zero, but unsigned arithmetic brings the sum back: 200 and
      // 100 at fraction 4 give 3200 - 400 = 2800, the same as 200 x 12 + 100 x 4.
      return first * kFullWeight + (second - first) * fraction;
    }
  }

  static Sample normalised(Sum sum, uint32_t roundingBias) {
    if constexpr (isFloat(kRules.layout)) {
      return sum * (1.0F / kTotalWeight);
    } else {
      // A bias of 0 truncates and one of 128 rounds: a sum of 384 gives 1 or 2. The float branch
      // ignores the bias.
      return static_cast<Sample>((sum + roundingBias) / kTotalWeight);
    }
  }

  /// The first of `rows` consecutive source rows.
  int64_t firstOfRows(int64_t row, int64_t rows) const {
    if constexpr (!kRules.rowsMoveTogether || kBounds == Bounds::Known) return row;
    // Moves the whole group inside instead of clamping each row: with a height of 100, three rows
    // from 99 become 97, 98 and 99. An image with fewer rows than the group starts at 0.
    return std::max<int64_t>(std::min(row, images_.src.luma.height() - rows), 0);
  }

  Sample luma(int64_t column, int64_t row) const { return images_.src.luma.template read<kBounds>(column, row); }

  /// Pixel `x` of both rows.
  [[gnu::always_inline]] void drawLuma(const RowPair& row, ptrdiff_t x, Position at, uint32_t roundingBias) const {
    const int64_t column = pixelOf(at.x);
    Sample even;
    Sample odd;
    if constexpr (kRules.filter == Filter::Bilinear) {
      const auto blendColumns = [&](int64_t y) {
        // The right tap is read even when its weight is 0, so with Bounds::Known column + 1 must
        // lie inside too.
        return blend(luma(column, y), luma(column + 1, y), fractionOf(at.x));
      };
      const int64_t top = firstOfRows(pixelOf(at.y), 3);
      // The odd row samples exactly one source row below the even one, so both share this row and
      // the same fractions. Rows of 10, 20 and 30 at a row fraction of 4 give an even sum of 160 x
      // 12 + 320 x 4 = 3200, which is 12 truncated or 13 rounded.
      const Sum middle = blendColumns(top + 1);
      even = normalised(blend(blendColumns(top), middle, fractionOf(at.y)), roundingBias);
      odd = normalised(blend(middle, blendColumns(top + 2), fractionOf(at.y)), roundingBias);
    } else {
      even = luma(column, pixelOf(at.y));
      odd = luma(column, pixelOf(at.y + oddRowOffset<kRules>(row)));
    }
    images_.dst.luma.template write<kBounds>(x, row.y, even);
    images_.dst.luma.template write<kBounds>(x, row.y + 1, odd);
  }

  /// One component of the pixels `x` and `x + 1` of both rows, from a chroma column and a Q15 luma height.
  [[gnu::always_inline]] void drawChroma(int component, ptrdiff_t x, int32_t y, int64_t column, int64_t sourceY) const {
    const auto& from = images_.src.chroma[component];
    const auto& to = images_.dst.chroma[component];
    if constexpr (is420(kRules.layout)) {
      // Both destination rows share this one sample, so `y` must be even.
      to.template write<kBounds>(x >> 1, y >> 1, from.template read<kBounds>(column, pairOf(sourceY)));
    } else {
      const int64_t top = firstOfRows(pixelOf(sourceY), 2);
      to.template write<kBounds>(x >> 1, y, from.template read<kBounds>(column, top));
      to.template write<kBounds>(x >> 1, y + 1, from.template read<kBounds>(column, top + 1));
    }
  }

  CellImages<kRules.layout> images_;  ///< A copy, which no store of a pixel can alias.
};

/// What ScalarSampler draws for Filter::Copy, for a row that stays inside.
template <Layout kLayout>
void copyRows(const CellImages<kLayout>& images, const RowPair& row) {
  const auto& [src, dst] = images;
  for (int line = 0; line < 2; ++line) {
    std::memmove(dst.luma.address(row.begin, row.y + line),
                 src.luma.address(pixelOf(row.start.x), pixelOf(row.start.y) + line), row.width());
  }
  // Planar chroma takes two copies of half the width, interleaved chroma a single one of the full
  // width: for 64 pixels, twice 32 bytes or once 64.
  constexpr int kChromaPlanes = kLayout == Layout::Planar420 ? 2 : 1;
  for (int plane = 0; plane < kChromaPlanes; ++plane) {
    std::memmove(dst.chroma[plane].address(row.begin / 2, row.y / 2),
                 src.chroma[plane].address(pairOf(row.start.x), pairOf(row.start.y)), row.width() / kChromaPlanes);
  }
}

}  // namespace nadrel::cell
