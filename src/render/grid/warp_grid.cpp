/*
 * Builds warp grids and sets their sources. Each initialiser ends in one of two layouts, by cell
 * size or by node count, which has reshape check the area and allocate before it writes equal
 * sources and destinations, so a new grid maps every point to itself. The matrix functions then
 * change only the sources: one computes them afresh from the destinations, the other transforms
 * those already there. A grid must be constructed before anything else, since reshaping frees its
 * old arrays and allocates from its heap.
 */
#include "render/grid/warp_grid.h"

#include <algorithm>

#include "motion/mvec8_real.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr uint32_t kReservedBytes = 409'600;
constexpr int32_t kNoCellSize = -1;

bool isInverted(const nad_Rect& area) { return area.right < area.left || area.bottom < area.top; }

/// Makes room for the nodes and records what they were built from.
NAD_NODISCARD nad_Result reshape(nad_Renderer2_Params& grid, const nad_Rect& area, int64_t across, int64_t down,
                                 int32_t cellWidth, int32_t cellHeight) {
  // An empty area passes; only a reversed one is refused. The counts are still 64-bit here, so the
  // limit is tested before they are narrowed, and a refusal leaves the old nodes in place.
  if (isInverted(area) || across * down > kMaxGridNodes) return NADREL_ERROR_PARAM;
  grid.area = area;
  grid.cellWidth = cellWidth;
  grid.cellHeight = cellHeight;
  // If this fails, the grid already has the new area and cell size, but no nodes.
  return reallocateNodes(grid, grid.heap, across, down);
}

/// Where node `index` of `count` evenly spaced ones lies; the last is exactly at `end`.
double evenlySpaced(double begin, double end, uint32_t index, uint32_t count) {
  // Adding up steps could miss `end` by a rounding error, hence the separate case. From 0 to 100
  // with 5 nodes the step is 25, and index 3 lies at 75.
  return index + 1 == count ? end : begin + index * ((end - begin) / (count - 1));
}

int32_t dividedCellSize(int32_t extent, int32_t divisions) {
  constexpr int32_t kCellSizeMultiple = 16;
  // The mask rounds down to a multiple of 16: 720 in 4 divisions is 180, then 176. Four cells of
  // 176 leave 16 over, so there can be more cells than `divisions`. Callers pass at least 2
  // divisions, never zero.
  return std::max((extent / divisions) & -kCellSizeMultiple, kMinGridCellSize);
}

bool haveSameShape(const nad_Renderer2_Params& a, const nad_Renderer2_Params& b) {
  return a.area == b.area && a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight &&
         a.nodesAcross == b.nodesAcross && a.nodesDown == b.nodesDown;
}

}  // namespace

uint32_t nad_Renderer2_Params_getBufferSize() { return kReservedBytes; }

// Overwrites the array pointers without freeing them, so it must not be run on a grid that still
// holds nodes.
nad_Result nad_construct_Renderer2_Params(nad_Renderer2_Params* grid, nad_Heap2* heap) {
  if (!grid) return NADREL_ERROR_PARAM;
  *grid = {{}, heap};
  return NADREL_OK;
}

nad_Result nad_destruct_Renderer2_Params(nad_Renderer2_Params* grid) { return nad_Renderer2_Params_freeArrays(grid); }

nad_Result nad_Renderer2_Params_freeArrays(nad_Renderer2_Params* grid) {
  if (!grid) return NADREL_ERROR_PARAM;
  // The heap, area and cell size stay, so the grid can be initialised again.
  releaseNodes(*grid, grid->heap);
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_initWithGridSize(nad_Renderer2_Params* grid, const nad_Rect* area, int32_t cellWidth,
                                                 int32_t cellHeight) {
  if (!grid || !area || cellWidth < kMinGridCellSize || cellHeight < kMinGridCellSize) return NADREL_ERROR_PARAM;
  // Widened before subtracting, because the extent of an int32_t rectangle may not fit in 32 bits.
  // There is one node more than cells: a width of 100 in cells of 32 needs 4 cells and 5 nodes.
  const int64_t across = ceilDiv(int64_t{area->right} - area->left, cellWidth) + 1;
  const int64_t down = ceilDiv(int64_t{area->bottom} - area->top, cellHeight) + 1;
  NAD_TRY(reshape(*grid, *area, across, down, cellWidth, cellHeight));
  layOutNodesByCellSize(*grid, *area, cellWidth, cellHeight);
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_initWithGridNum(nad_Renderer2_Params* grid, const nad_Rect* area, int32_t nodesAcross,
                                                int32_t nodesDown) {
  // A cell needs two nodes each way, and evenlySpaced divides by the count less one.
  if (!grid || !area || nodesAcross < 2 || nodesDown < 2) return NADREL_ERROR_PARAM;
  NAD_TRY(reshape(*grid, *area, nodesAcross, nodesDown, kNoCellSize, kNoCellSize));
  layOutNodes(
      *grid, [&](uint32_t column) { return evenlySpaced(area->left, area->right, column, nodesAcross); },
      [&](uint32_t row) { return evenlySpaced(area->top, area->bottom, row, nodesDown); });
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_init(nad_Renderer2_Params* grid, const nad_Rect* unread, int32_t width, int32_t height,
                                     int32_t divisions) {
  // `unread` is passed on only to be tested for null.
  const nad_Rect area{0, 0, width, height};
  return nad_Renderer2_Params_initRect(grid, unread, &area, divisions);
}

nad_Result nad_Renderer2_Params_initVertical(nad_Renderer2_Params* grid, const void* unread, int32_t width,
                                             int32_t height, int32_t divisions) {
  if (!unread) return NADREL_ERROR_PARAM;
  const nad_Rect area{0, 0, width, height};
  // One cell spans the whole width, so the divisions apply to the height alone.
  const int32_t cellHeight = divisions < 2 ? height : dividedCellSize(height, divisions);
  return nad_Renderer2_Params_initWithGridSize(grid, &area, width, cellHeight);
}

nad_Result nad_Renderer2_Params_initWithSize(nad_Renderer2_Params* grid, const void* unread, int32_t width,
                                             int32_t height, int32_t cellSize) {
  const nad_Rect area{0, 0, width, height};
  return nad_Renderer2_Params_initRectWithSize(grid, unread, &area, cellSize);
}

nad_Result nad_Renderer2_Params_initRect(nad_Renderer2_Params* grid, const void* unread, const nad_Rect* area,
                                         int32_t divisions) {
  if (!unread || !area) return NADREL_ERROR_PARAM;
  // An extent too large for int32_t wraps to a negative number; without divisions,
  // initWithGridSize then refuses it as a cell size.
  const int32_t width = wrappingSub(area->right, area->left);
  const int32_t height = wrappingSub(area->bottom, area->top);
  if (divisions < 2) return nad_Renderer2_Params_initWithGridSize(grid, area, width, height);
  // Cells are square and sized by the shorter side: 1920 x 1080 in 4 divisions starts from 270,
  // not 480.
  return nad_Renderer2_Params_initRectWithSize(grid, unread, area, dividedCellSize(std::min(width, height), divisions));
}

nad_Result nad_Renderer2_Params_initRectWithSize(nad_Renderer2_Params* grid, const void* unread, const nad_Rect* area,
                                                 int32_t cellSize) {
  if (!unread) return NADREL_ERROR_PARAM;
  return nad_Renderer2_Params_initWithGridSize(grid, area, cellSize, cellSize);
}

nad_Result nad_Renderer2_Params_copy(nad_Renderer2_Params* dst, const nad_Renderer2_Params* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  // An empty source leaves `dst` as it was and does not empty it.
  if (src->nodeCount() == 0 || dst == src) return NADREL_OK;
  // Rebuilding serves to get arrays of the right length, as the nodes it lays out are overwritten
  // below. Grids of the same shape reuse their arrays without allocating.
  if (!haveSameShape(*dst, *src)) {
    NAD_TRY(nad_Renderer2_Params_initWithGridNum(dst, &src->area, static_cast<int32_t>(src->nodesAcross),
                                                 static_cast<int32_t>(src->nodesDown)));
  }
  std::copy_n(src->srcX, src->nodeCount(), dst->srcX);
  std::copy_n(src->srcY, src->nodeCount(), dst->srcY);
  std::copy_n(src->dstX, src->nodeCount(), dst->dstX);
  std::copy_n(src->dstY, src->nodeCount(), dst->dstY);
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_setMvec8Real(nad_Renderer2_Params* grid, const nad_Mvec8Real* transform) {
  if (!grid || !transform) return NADREL_ERROR_PARAM;
  for (int32_t node = 0; node < grid->nodeCount(); ++node) {
    double x = 0;
    double y = 0;
    double depth = 0;
    // With 1.0 as the third coordinate, `depth` comes out as the divisor of the projection. A
    // failure returns at once, with the earlier nodes already updated.
    NAD_TRY(nad_Mvec8Real_trans3DReal(transform, &x, &y, &depth, grid->dstX[node], grid->dstY[node], 1.0));
    // A depth that is zero, negative or NaN fails the test, and both coordinates then take the
    // mark that keeps the node's cells from being drawn.
    grid->srcX[node] = depth > 0 ? x / depth : kInvalidNodeSource;
    grid->srcY[node] = depth > 0 ? y / depth : kInvalidNodeSource;
  }
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_operateMvec8Real(nad_Renderer2_Params* grid, const nad_Mvec8Real* transform) {
  if (!grid || !transform) return NADREL_ERROR_PARAM;
  for (int32_t node = 0; node < grid->nodeCount(); ++node) {
    double& x = grid->srcX[node];
    double& y = grid->srcY[node];
    // Works in place, so repeated calls accumulate. After a failure the earlier nodes are already
    // transformed, and a second call would transform them twice.
    NAD_TRY(nad_Mvec8Real_trans2DReal(transform, &x, &y, x, y));
  }
  return NADREL_OK;
}

}  // namespace nadrel
