// The one row-pair walker behind every cell kernel.
#pragma once

#include <algorithm>

#include "render/grid/kernels/block_choice.h"
#include "render/grid/kernels/cell_walk.h"
#include "render/grid/kernels/scalar_sampler.h"
#include "render/grid/kernels/vector_sampler.h"

namespace nadrel::cell {

template <KernelRules kRules, Shape kShape>
[[gnu::flatten]] nad_Result drawCell(const nad_Renderer2_DrawRectArg& cell) {
  if (cell.rect->isEmpty() || isEmpty(*cell.src) || isEmpty(*cell.dst)) return NADREL_OK;

  const CellWalk walk(cell, kRules, kShape);
  const CellImages<kRules.layout> images(cell);
  const BlockChoice<kRules, kShape> choice(cell);
  const bool trims = kRules.filter == Filter::Bilinear && cell.boundaryCheck != 0;
  const int32_t bottom = std::min(cell.rect->bottom, cell.dst->height);

  for (int32_t y = std::max(cell.rect->top, 0); y < bottom; y += 2) {
    RowPair row = walk.rowPair<kShape>(y);
    if (trims) row = trimmedToSource(row, *cell.src);
    if constexpr (kRules.blockSpan != kNoBlocks) {
      RowPair blocks = row.first(choice.blockPixels(row));
      row = row.after(blocks.width());
      if constexpr (hasVectorBlocks(kRules)) blocks = blocks.after(drawVectorBlocks<kRules, kShape>(images, blocks));
      if (blocks.width() > 0) drawScalarBlocks<kRules, kShape>(images, blocks);
    }
    if (row.width() > 0) drawSinglePixels<kRules>(images, row);
  }
  return NADREL_OK;
}

}  // namespace nadrel::cell
