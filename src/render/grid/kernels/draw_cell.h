// The one row-pair walker behind every cell kernel.
#pragma once

#include <algorithm>
#include <optional>

#include "render/grid/kernels/block_choice.h"
#include "render/grid/kernels/edge_tests.h"
#include "render/grid/kernels/unchecked_strips.h"

namespace nadrel::cell {

/// The slow paths, for the edges of either image. Out of line, because they are large and seldom run.
template <KernelRules kRules, Shape kShape>
[[gnu::noinline]] void drawCheckedBlocks(const CellImages<kRules.layout>& images, const RowPair& row) {
  ScalarSampler<kRules, Bounds::Checked>(images).template drawBlocks<kShape>(row);
}

template <KernelRules kRules>
[[gnu::noinline]] void drawCheckedPixels(const CellImages<kRules.layout>& images, const RowPair& row) {
  ScalarSampler<kRules, Bounds::Checked>(images).drawPixels(row);
}

/// Splits each row pair into blocks and single pixels, and hands each part to the fastest sampler that is safe for it.
template <KernelRules kRules, Shape kShape>
class CellPainter {
 public:
  /// The cell's rectangle and both of its images must not be empty.
  explicit CellPainter(const nad_Renderer2_DrawRectArg& cell)
      : cell_(cell), images_(cell), choice_(cell), walk_(cell, kRules, kShape) {}

  void draw() {
    const int32_t top = std::max(cell_.rect->top, 0);
    const int32_t bottom = std::min(cell_.rect->bottom, cell_.dst->height);
    if (top >= bottom) return;
    const int32_t rowPairs = (bottom - top + 1) / 2;
    walk_.advance<kShape>(top / 2 - cell_.rect->top / 2);

    if (const std::optional<int32_t> blockPixels = interiorBlockPixels(rowPairs))
      return drawInterior(rowPairs, *blockPixels);
    for (int32_t index = 0; index < rowPairs; ++index, walk_.advance<kShape>()) drawRowPair();
  }

 private:
  using Choice = BlockChoice<kRules, kShape>;

  static constexpr bool kHasBlocks = kRules.blockSpan != kNoBlocks;

  /// Room for the windows of the vector code, and more than trimming and the guards on blocks ask for.
  static constexpr Clearance kInteriorClearance = {kOnePixel, (kWindowColumns * kOnePixel),
                                                   (Choice::kGuardedRows * kOnePixel)};

  /// Nearly every cell of a frame is interior: none of its row pairs needs trimming or bounds checks, and all of them
  /// have the same number of pixels in blocks. Nothing for any other cell.
  std::optional<int32_t> interiorBlockPixels(int32_t rowPairs) const {
    CellWalk end = walk_;
    end.advance<kShape>(rowPairs - 1);
    const RowPair first = walk_.rowPair<kShape>();
    const RowPair last = end.rowPair<kShape>();
    if (!keepsClear<kRules>(images_, first, last, kInteriorClearance)) return std::nullopt;
    return choice_.commonBlockPixels(first, last);
  }

  void drawInterior(int32_t rowPairs, int32_t blockPixels) const {
    const nad_Rect& rect = *cell_.rect;
    const int32_t split = rect.left + blockPixels;
    if constexpr (kHasBlocks) {
      if (rect.left < split) drawUncheckedBlocks<kRules, kShape>(images_, {walk_, rowPairs, rect.left, split});
    }
    if (split < rect.right) drawUncheckedPixels<kRules>(images_, {walk_, rowPairs, split, rect.right});
  }

  void drawRowPair() const {
    RowPair row = walk_.rowPair<kShape>();
    if (kRules.filter == Filter::Bilinear && cell_.boundaryCheck) row = trimmedToSource(row, *cell_.src);
    if constexpr (kHasBlocks) {
      const int32_t blockPixels = choice_.blockPixels(row);
      if (blockPixels > 0) drawBlocks(row.first(blockPixels));
      row = row.after(blockPixels);
    }
    if (row.width() > 0) drawPixels(row);
  }

  void drawBlocks(const RowPair& row) const {
    const int32_t unchecked = uncheckedBlockPixels<kRules, kShape>(images_, row);
    if (unchecked > 0) drawUncheckedBlocks<kRules, kShape>(images_, {walk_, 1, row.begin, row.begin + unchecked});
    if (unchecked < row.width()) drawCheckedBlocks<kRules, kShape>(images_, row.after(unchecked));
  }

  void drawPixels(const RowPair& row) const {
    if (keepsClear<kRules>(images_, row, row, kTapClearance)) {
      drawUncheckedPixels<kRules>(images_, {walk_, 1, row.begin, row.end});
    } else {
      drawCheckedPixels<kRules>(images_, row);
    }
  }

  const nad_Renderer2_DrawRectArg& cell_;
  CellImages<kRules.layout> images_;
  Choice choice_;
  CellWalk walk_;
};

template <KernelRules kRules, Shape kShape>
NAD_NODISCARD nad_Result drawCell(const nad_Renderer2_DrawRectArg& cell) {
  if (!cell.rect->isEmpty() && !isEmpty(*cell.src) && !isEmpty(*cell.dst)) CellPainter<kRules, kShape>(cell).draw();
  return NADREL_OK;
}

}  // namespace nadrel::cell
