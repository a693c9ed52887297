// The mesh of nodes that every kind of warp grid begins with.
#pragma once

#include <array>

#include "image/descriptor/rect.h"
#include "motion/point.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Both source coordinates of a node that has no source. A cell with such a corner is never drawn.
inline constexpr double kInvalidNodeSource = 16777216.0;

/// The order in which a cell's corners are always handed on.
enum CellCorner : int { kCornerTopLeft, kCornerTopRight, kCornerBottomLeft, kCornerBottomRight, kCellCornerCount };

/// x and y of each CellCorner in turn, in pixels.
using CellQuad = std::array<double, 2 * kCellCornerCount>;

/// The same as points.
using CellCorners = std::array<Point2d, kCellCornerCount>;

/// `quad` is laid out as a CellQuad.
constexpr CellCorners cornersOf(const double* quad) {
  return {{{quad[0], quad[1]}, {quad[2], quad[3]}, {quad[4], quad[5]}, {quad[6], quad[7]}}};
}

/// Nodes that each say where they lie in the output (destination) and where the input is sampled there (source), in
/// pixels. Node (column, row) is element column + row x nodesAcross of each array. A cell is four neighbouring nodes.
struct nad_Renderer2_Grid {
  uint32_t nodesAcross;
  uint32_t nodesDown;
  double* srcX;
  double* srcY;
  double* dstX;
  double* dstY;

  int32_t nodeCount() const { return static_cast<int32_t>(nodesAcross * nodesDown); }
  int32_t nodeIndex(int32_t column, int32_t row) const { return column + row * static_cast<int32_t>(nodesAcross); }

  int32_t cellsAcross() const { return nodesAcross > 0 ? static_cast<int32_t>(nodesAcross - 1) : 0; }
  int32_t cellsDown() const { return nodesDown > 0 ? static_cast<int32_t>(nodesDown - 1) : 0; }
  int32_t cellCount() const { return cellsAcross() * cellsDown(); }

  /// The corners of the cell whose top-left node is (column, row).
  CellQuad sourceQuad(int32_t column, int32_t row) const { return quadOf(srcX, srcY, column, row); }
  CellQuad destinationQuad(int32_t column, int32_t row) const { return quadOf(dstX, dstY, column, row); }

 private:
  CellQuad quadOf(const double* x, const double* y, int32_t column, int32_t row) const {
    const int32_t top = nodeIndex(column, row);
    const int32_t bottom = nodeIndex(column, row + 1);
    return {x[top], y[top], x[top + 1], y[top + 1], x[bottom], y[bottom], x[bottom + 1], y[bottom + 1]};
  }
};

/// Clamps every node's source into [left, right - 2] x [top, bottom - 2]. NaN becomes the lower bound.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Renderer2_Grid_confineWithinRect(nad_Renderer2_Grid* grid,
                                                                         const nad_Rect* rect);

/// Replaces the arrays by uninitialised ones for the given counts. NADREL_ERROR_MALLOC leaves a grid without nodes.
[[nodiscard]] nad_Result reallocateNodes(nad_Renderer2_Grid& grid, nad_Heap2* heap, int64_t across, int64_t down);

/// Frees the arrays, which leaves a grid without nodes.
void releaseNodes(nad_Renderer2_Grid& grid, nad_Heap2* heap);

/// Puts the source and the destination of every node at (columnX(column), rowY(row)).
template <typename ColumnX, typename RowY>
void layOutNodes(nad_Renderer2_Grid& grid, ColumnX columnX, RowY rowY) {
  for (uint32_t row = 0, node = 0; row < grid.nodesDown; ++row) {
    for (uint32_t column = 0; column < grid.nodesAcross; ++column, ++node) {
      grid.srcX[node] = grid.dstX[node] = columnX(column);
      grid.srcY[node] = grid.dstY[node] = rowY(row);
    }
  }
}

/// Lays the nodes a cell apart from the top-left corner of `area`; those that would lie beyond it go on its edge.
void layOutNodesByCellSize(nad_Renderer2_Grid& grid, const nad_Rect& area, int32_t cellWidth, int32_t cellHeight);

}  // namespace nadrel
