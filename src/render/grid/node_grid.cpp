/*
 * Owns the allocation, release and regular layout of a grid's four node arrays. A layout must
 * follow a successful reallocateNodes, because the loop that writes the nodes takes its bounds
 * from the counts set there. Confining touches only the sources.
 */
#include "render/grid/node_grid.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {

nad_Result nad_Renderer2_Grid_confineWithinRect(nad_Renderer2_Grid* grid, const nad_Rect* rect) {
  if (!grid || !rect) return NADREL_ERROR_PARAM;
  constexpr double kTapRoom = 2;  // For a pixel and the tap after it.
  for (int32_t node = 0; node < grid->nodeCount(); ++node) {
    grid->srcX[node] = clampNumber(grid->srcX[node], rect->left, rect->right - kTapRoom);
    grid->srcY[node] = clampNumber(grid->srcY[node], rect->top, rect->bottom - kTapRoom);
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result reallocateNodes(nad_Renderer2_Grid& grid, nad_Heap2* heap, int64_t across, int64_t down) {
  releaseNodes(grid, heap);
  for (double** array : {&grid.srcX, &grid.srcY, &grid.dstX, &grid.dstY}) {
    *array = allocate<double>(heap, across * down);
    if (*array) continue;
    releaseNodes(grid, heap);
    return NADREL_ERROR_MALLOC;
  }
  // Set last: the counts stay zero, as releaseNodes left them, until all four arrays exist.
  grid.nodesAcross = static_cast<uint32_t>(across);
  grid.nodesDown = static_cast<uint32_t>(down);
  return NADREL_OK;
}

void releaseNodes(nad_Renderer2_Grid& grid, nad_Heap2* heap) {
  release(heap, grid.srcX, grid.srcY, grid.dstX, grid.dstY);
  grid.nodesAcross = grid.nodesDown = 0;
}

void layOutNodesByCellSize(nad_Renderer2_Grid& grid, const nad_Rect& area, int32_t cellWidth, int32_t cellHeight) {
  // An area from 0 to 100 with cells of 32 puts its columns at 0, 32, 64, 96 and 100, so the last
  // cell is narrower.
  layOutNodes(
      grid, [&](double column) { return std::min<double>(area.left + column * cellWidth, area.right); },
      [&](double row) { return std::min<double>(area.top + row * cellHeight, area.bottom); });
}

}  // namespace nadrel
