// Which parts of a cell can be drawn without clamping each read and testing each write.
#pragma once

#include <algorithm>

#include "render/grid/kernels/block_sampler.h"
#include "render/grid/kernels/cell_images.h"

namespace nadrel::cell {

/// Distances to keep from the source's edges, in Q15.
struct Clearance {
  int64_t leftAndTop;
  int64_t right;
  int64_t bottom;
};

/// Enough for any scalar sampler: a second tap, and the fraction of a pixel by which lanes stray from the exact line.
inline constexpr Clearance kTapClearance{kHalfPixel, kOnePixel + kHalfPixel, kOnePixel + kHalfPixel};

/// Whether the row pairs from `first` to `last`, of the same columns, lie inside the destination, and their luma and
/// chroma positions keep `clearance` in the source.
template <KernelRules kRules>
bool keepsClear(const CellImages<kRules.layout>& images, const RowPair& first, const RowPair& last,
                Clearance clearance) {
  constexpr Position kNone{0, 0};
  const Position toOddRow{0, oddRowOffset<kRules>(first)};
  const Position firstSpan = first.step * first.width();
  const Position lastSpan = last.step * last.width();
  const Position firstToChroma = chromaOffset<kRules>(first);
  const Position lastToChroma = chromaOffset<kRules>(last);
  const Position low = least(first.start, last.start) + least(kNone, firstSpan, lastSpan) +
                       least(kNone, toOddRow, firstToChroma, lastToChroma);
  const Position high = greatest(first.start, last.start) + greatest(kNone, firstSpan, lastSpan) +
                        greatest(kNone, toOddRow, firstToChroma, lastToChroma);
  const auto& src = images.src.luma;
  const auto& dst = images.dst.luma;
  return first.begin >= 0 && first.end <= dst.width() && last.y + 1 < dst.height() &&
         std::min(low.x, low.y) >= clearance.leftAndTop && pixelOf(high.x + clearance.right) < src.width() &&
         pixelOf(high.y + clearance.bottom) < src.height();
}

/// How many pixels, from the beginning of a row of whole blocks, lie in blocks that need no bounds checks.
template <KernelRules kRules, Shape kShape>
int32_t uncheckedBlockPixels(const CellImages<kRules.layout>& images, const RowPair& row) {
  if constexpr (!isVectorised(kRules)) return keepsClear<kRules>(images, row, row, kTapClearance) ? row.width() : 0;

  const auto& src = images.src.luma;
  const auto fitsWindow = [&](Position origin) {
    const Position chroma = origin + chromaOffset<kRules>(row);
    const int64_t top = pixelOf(origin.y) - windowRowsAbove<kShape>(row);
    return origin.x >= 0 && pixelOf(chroma.x) + kWindowColumns <= src.width() && top >= 0 &&
           top + kWindowRows<kShape> <= src.height() && chroma.y >= 0 && pixelOf(chroma.y) < src.height();
  };
  if (row.begin < 0 || row.y + 1 >= images.dst.luma.height() || !fitsWindow(row.start)) return 0;

  // The blocks lie on a line, so those between two that fit do too.
  int32_t pixels = std::clamp(images.dst.luma.width() - row.begin, 0, row.width()) & -kBlockWidth;
  while (pixels > 0 && !fitsWindow(row.at(pixels - kBlockWidth))) pixels -= kBlockWidth;
  return pixels;
}

}  // namespace nadrel::cell
