// The one description of a frame's warp that the engine, the detectors and every renderer exchange.
#pragma once

#include "render/grid/node_grid.h"

namespace nadrel {

struct nad_Mvec8Real;

inline constexpr int32_t kMaxGridNodes = 16384;
inline constexpr int32_t kMinGridCellSize = 8;

/// A mesh of nodes over an area of the output. Every init discards the old nodes and lays out fresh ones with source =
/// destination. An init that is refused changes nothing; one that runs out of heap leaves a grid without nodes.
/// Every operation answers NADREL_ERROR_PARAM for a null argument.
struct nad_Renderer2_Params : nad_Renderer2_Grid {
  nad_Heap2* heap;
  nad_Rect area;       ///< The outermost nodes lie on its four edges.
  int32_t cellWidth;   ///< -1 for a grid built by node count.
  int32_t cellHeight;  ///< Likewise.
};

/// The heap to reserve for one grid: enough for some 12,800 nodes.
NAD_EXPORT uint32_t nad_Renderer2_Params_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Renderer2_Params(nad_Renderer2_Params* grid, nad_Heap2* heap);
/// The grid keeps its heap and may be initialised again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Renderer2_Params(nad_Renderer2_Params* grid);
/// Frees the four arrays, which leaves a grid without nodes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_freeArrays(nad_Renderer2_Params* grid);

/// Nodes a cell apart over `area`; the last cell each way takes what is left. NADREL_ERROR_PARAM for a cell below
/// kMinGridCellSize, more than kMaxGridNodes or an inverted area.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initWithGridSize(nad_Renderer2_Params* grid,
                                                                          const nad_Rect* area, int32_t cellWidth,
                                                                          int32_t cellHeight);
/// Evenly spaced nodes. NADREL_ERROR_PARAM for fewer than 2 either way, more than kMaxGridNodes or an inverted area.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initWithGridNum(nad_Renderer2_Params* grid,
                                                                         const nad_Rect* area, int32_t nodesAcross,
                                                                         int32_t nodesDown);

/// Shorthands for nad_Renderer2_Params_initWithGridSize. `unread` must not be null. With `divisions`, the cell size is
/// that part of the shorter side, rounded down to a multiple of 16 and at least 8; below 2 there is a single cell.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_init(nad_Renderer2_Params* grid, const nad_Rect* unread,
                                                              int32_t width, int32_t height, int32_t divisions);
/// One column of cells; `divisions` applies to the height.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initVertical(nad_Renderer2_Params* grid, const void* unread,
                                                                      int32_t width, int32_t height, int32_t divisions);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initWithSize(nad_Renderer2_Params* grid, const void* unread,
                                                                      int32_t width, int32_t height, int32_t cellSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initRect(nad_Renderer2_Params* grid, const void* unread,
                                                                  const nad_Rect* area, int32_t divisions);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_initRectWithSize(nad_Renderer2_Params* grid,
                                                                          const void* unread, const nad_Rect* area,
                                                                          int32_t cellSize);
///@}

/// Copies every node. A `dst` of another area, cell size or node count is first rebuilt by node count, so that its
/// cell sizes read -1. Does nothing if `src` has no nodes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_copy(nad_Renderer2_Params* dst,
                                                              const nad_Renderer2_Params* src);

/// Sets each node's source to `transform` of its destination, or to kInvalidNodeSource behind the projection.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_setMvec8Real(nad_Renderer2_Params* grid,
                                                                      const nad_Mvec8Real* transform);
/// Replaces each node's source by `transform` of it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_operateMvec8Real(nad_Renderer2_Params* grid,
                                                                          const nad_Mvec8Real* transform);

/// Maps an output point to the input. Outside the area (its right and bottom edges are) `found` is 0. A degenerate cell
/// gives NADREL_ERROR_GENERAL, and a grid built by node count NADREL_ERROR_PARAM. Only a success with `found` = 1
/// writes the point.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_getSrcPointFromDstPoint(const nad_Renderer2_Params* grid,
                                                                                 int32_t* found, double* srcX,
                                                                                 double* srcY, double x, double y);
/// Maps an input point to the output. `found` is 0 unless one of the cells around the nearest node contains it. A
/// degenerate cell gives NADREL_ERROR_GENERAL. Only a success with `found` = 1 writes the point.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_getDstPointFromSrcPoint(const nad_Renderer2_Params* grid,
                                                                                 int32_t* found, double* dstX,
                                                                                 double* dstY, double x, double y);
/// The projective map that takes each corner of `from` to that of `to`; both are laid out as a CellQuad.
/// NADREL_ERROR_GENERAL, with `map` untouched, if there is none.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Params_calcCellMvec8Real(nad_Mvec8Real* map, const double* from,
                                                                           const double* to);

}  // namespace nadrel
