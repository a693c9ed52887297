// The scalar samplers, which define what every kernel draws.
#pragma once

#include <algorithm>
#include <cstring>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

template <KernelRules kRules, Bounds kBounds>
class ScalarSampler {
 public:
  explicit ScalarSampler(const CellImages<kRules.layout>& images) : images_(images) {}

  /// Each pixel at its exact position, truncated.
  void drawPixels(const RowPair row) const {
    const Position toChroma = chromaOffset<kRules>(row);
    Position at = row.start;
    for (int32_t x = row.begin; x < row.end; x += 2, at += row.step * 2) {
      drawLuma(row, x, at, 0);
      drawLuma(row, x + 1, at + row.step, 0);
      for (int component = 0; component < kChromaComponents; ++component) {
        drawChroma(component, x, row.y, pairOf(at.x + toChroma.x), at.y + toChroma.y);
      }
    }
  }

  /// Whole blocks: each pixel at its lane's position, rounded, and all chroma from the first pixel's row.
  template <Shape kShape>
  void drawBlocks(const RowPair row) const {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    Position origin = row.start;
    for (int32_t x = row.begin; x < row.end; x += kBlockWidth, origin += row.step * kBlockWidth) {
      for (int lane = 0; lane < kBlockWidth; ++lane) {
        drawLuma(row, x + lane, lanes.positionOf(origin, lane), kTotalWeight / 2);
      }
      const Position chroma = origin + chromaOffset<kRules>(row);
      for (int component = 0; component < kChromaComponents; ++component) {
        for (int lane = 0; lane < kBlockWidth; lane += 2) {
          const int placingLane = component == 0 ? lane : secondChromaLane<kRules>(lane);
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
      return first * kFullWeight + (second - first) * fraction;
    }
  }

  static Sample normalised(Sum sum, uint32_t roundingBias) {
    if constexpr (isFloat(kRules.layout)) {
      return sum * (1.0F / kTotalWeight);
    } else {
      return static_cast<Sample>((sum + roundingBias) / kTotalWeight);
    }
  }

  /// The first of `rows` consecutive source rows.
  int64_t firstOfRows(int64_t row, int64_t rows) const {
    if constexpr (!kRules.rowsMoveTogether || kBounds == Bounds::Known) return row;
    return std::max<int64_t>(std::min(row, images_.src.luma.height() - rows), 0);
  }

  Sample luma(int64_t column, int64_t row) const { return images_.src.luma.template read<kBounds>(column, row); }

  /// Pixel `x` of both rows.
  [[gnu::always_inline]] void drawLuma(const RowPair& row, int32_t x, Position at, uint32_t roundingBias) const {
    const int64_t column = pixelOf(at.x);
    Sample even;
    Sample odd;
    if constexpr (kRules.filter == Filter::Bilinear) {
      const auto blendColumns = [&](int64_t y) {
        return blend(luma(column, y), luma(column + 1, y), fractionOf(at.x));
      };
      const int64_t top = firstOfRows(pixelOf(at.y), 3);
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
  [[gnu::always_inline]] void drawChroma(int component, int32_t x, int32_t y, int64_t column, int64_t sourceY) const {
    const auto& from = images_.src.chroma[component];
    const auto& to = images_.dst.chroma[component];
    if constexpr (is420(kRules.layout)) {
      to.template write<kBounds>(x >> 1, y >> 1, from.template read<kBounds>(column, pairOf(sourceY)));
    } else {
      const int64_t top = firstOfRows(pixelOf(sourceY), 2);
      to.template write<kBounds>(x >> 1, y, from.template read<kBounds>(column, top));
      to.template write<kBounds>(x >> 1, y + 1, from.template read<kBounds>(column, top + 1));
    }
  }

  CellImages<kRules.layout> images_;  ///< A copy, which no store of a pixel can alias.
};

/// Whether all of `row` lies in the destination and every sample that it can take in the source.
template <KernelRules kRules>
bool staysInside(const CellImages<kRules.layout>& images, const RowPair& row) {
  // Lanes stray from the exact line by a fraction of a pixel, to either side.
  constexpr int64_t kStray = kRules.blockSpan == kNoBlocks ? 0 : kHalfPixel;
  const Position last = row.at(row.width() - 1);
  const Position toChroma = chromaOffset<kRules>(row);
  const auto [left, right] = std::minmax(row.start.x, last.x);
  const auto [top, bottom] = std::minmax(row.start.y, last.y);
  const auto [behind, ahead] = std::minmax({int64_t{0}, toChroma.x});
  const auto [above, below] = std::minmax({int64_t{0}, toChroma.y, oddRowOffset<kRules>(row)});
  return row.begin >= 0 && row.end <= images.dst.luma.width() && row.y + 1 < images.dst.luma.height() &&
         left + behind >= kStray && pixelOf(right + ahead + kStray) + 1 < images.src.luma.width() &&
         top + above >= kStray && pixelOf(bottom + below + kStray) + 1 < images.src.luma.height();
}

/// What ScalarSampler draws for Filter::Copy, for a row that stays inside.
template <Layout kLayout>
void copyRows(const CellImages<kLayout>& images, const RowPair& row) {
  const auto& [src, dst] = images;
  for (int line = 0; line < 2; ++line) {
    std::memmove(dst.luma.address(row.begin, row.y + line),
                 src.luma.address(pixelOf(row.start.x), pixelOf(row.start.y) + line), row.width());
  }
  constexpr int kChromaPlanes = kLayout == Layout::Planar420 ? 2 : 1;
  for (int plane = 0; plane < kChromaPlanes; ++plane) {
    std::memmove(dst.chroma[plane].address(row.begin / 2, row.y / 2),
                 src.chroma[plane].address(pairOf(row.start.x), pairOf(row.start.y)), row.width() / kChromaPlanes);
  }
}

/// Draws a row that is not empty pixel by pixel.
template <KernelRules kRules>
[[gnu::noinline]] void drawSinglePixels(const CellImages<kRules.layout>& images, const RowPair row) {
  if (!staysInside<kRules>(images, row)) {
    ScalarSampler<kRules, Bounds::Checked>(images).drawPixels(row);
  } else if constexpr (kRules.filter == Filter::Copy) {
    copyRows(images, row);
  } else {
    ScalarSampler<kRules, Bounds::Known>(images).drawPixels(row);
  }
}

/// Draws a row of one or more whole blocks.
template <KernelRules kRules, Shape kShape>
[[gnu::noinline]] void drawScalarBlocks(const CellImages<kRules.layout>& images, const RowPair row) {
  if (staysInside<kRules>(images, row)) {
    ScalarSampler<kRules, Bounds::Known>(images).template drawBlocks<kShape>(row);
  } else {
    ScalarSampler<kRules, Bounds::Checked>(images).template drawBlocks<kShape>(row);
  }
}

}  // namespace nadrel::cell
