/*
 * Lays out a warp grid, reads it between its nodes and keeps its sources within the input image.
 * GridAxis lets the same code serve columns and rows: it views one coordinate of the grid's arrays
 * and writes through to them. pullInside() samples an outline with sourceAt(), gathers what leaves
 * the input in one Overshoot per axis, and has pullBack() correct the nodes. All but layOutGrid()
 * need a grid that already has its nodes.
 */
#include "engine/core/grid_geometry.h"

#include <algorithm>

#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// The columns of a grid, or its rows, as lines of nodes along one coordinate.
struct GridAxis {
  double* sources;
  const double* destinations;
  int32_t lines;
  int32_t stride;  ///< From a node to the one in the next line.

  static GridAxis across(const nad_Renderer2_Grid& grid) { return {grid.srcX, grid.dstX, grid.cellsAcross() + 1, 1}; }
  static GridAxis down(const nad_Renderer2_Grid& grid) {
    return {grid.srcY, grid.dstY, grid.cellsDown() + 1, grid.cellsAcross() + 1};
  }

  double positionOf(int32_t line) const { return destinations[line * stride]; }
  // Across, the remainder picks the column; down, the division alone gives the row. With 4 nodes
  // to a row, node 6 is in column 2 and row 1.
  int32_t lineOf(int32_t node) const { return node / stride % lines; }

  // Stops at cell lines - 2, so that positionOf(cell + 1) exists. A position before the grid gives
  // cell 0, and NaN gives the last cell.
  int32_t cellAt(double position) const {
    int32_t cell = 0;
    while (cell < lines - 2 && !(position < positionOf(cell + 1))) ++cell;
    return cell;
  }

  // Leaves the range 0 to 1 for a position outside the cell, which makes sourceAt() extrapolate.
  // The cell's two lines must not coincide.
  double fractionIn(int32_t cell, double position) const {
    return (position - positionOf(cell)) / (positionOf(cell + 1) - positionOf(cell));
  }
};

/// How far sources lie outside the input along one axis.
struct Overshoot {
  double before = 0;  ///< Zero or negative.
  double beyond = 0;  ///< Zero or positive.

  void include(double source, int32_t extent) {
    // For an extent of 1920, a source at -3 gives a before of -5, and one at 1921 a beyond of 3.
    before = std::min(before, source - kSourceBorder);
    beyond = std::max(beyond, source - (extent - kSourceBorder));
  }

  double net() const { return before + beyond; }
  /// Whether either side moves: equal overshoots on both sides pull the sides in, although they cancel in net().
  bool any() const { return before != 0 || beyond != 0; }
};

void pullBack(const GridAxis& axis, int32_t nodeCount, Overshoot overshoot) {
  if (!overshoot.any()) return;
  const bool onBothSides = overshoot.before != 0 && overshoot.beyond != 0;
  const double end = axis.positionOf(axis.lines - 1);
  for (int32_t node = 0; node < nodeCount; ++node) {
    const int32_t line = axis.lineOf(node);
    if (!onBothSides) {
      axis.sources[node] -= overshoot.net();
    } else if (line < axis.lines / 2) {
      // The shift is whole at the edge and fades to nothing in the middle. With end at 1000 and
      // before at -5, the line at 0 moves by 5 and the one at 250 by 2.5.
      axis.sources[node] -= overshoot.before * (end - 2 * axis.positionOf(line)) / end;
    } else {
      axis.sources[node] -= overshoot.beyond * (2 * axis.positionOf(line) - end) / end;
    }
  }
}

}  // namespace

nad_Result layOutGrid(nad_Renderer2_Params& grid, FrameSize size, FrameSize cell, FrameSize nodes, int32_t accuracy) {
  // Indexed directly by accuracy, and only when neither cell nor nodes is given.
  constexpr std::array<int32_t, kMaxAccuracyLevel + 1> kDivisions = {8, 8, 8, 16, 16, 16, 16, 16, 16};
  if (size.isEmpty()) return NADREL_ERROR_PARAM;
  const nad_Rect area = {0, 0, size.width, size.height};
  if (!cell.isEmpty()) return nad_Renderer2_Params_initWithGridSize(&grid, &area, cell.width, cell.height);
  if (!nodes.isEmpty()) return nad_Renderer2_Params_initWithGridNum(&grid, &area, nodes.width, nodes.height);
  return nad_Renderer2_Params_init(&grid, &area, size.width, size.height, kDivisions[accuracy]);
}

Point2d sourceAt(const nad_Renderer2_Grid& grid, Point2d destination) {
  const GridAxis across = GridAxis::across(grid);
  const GridAxis down = GridAxis::down(grid);
  const int32_t column = across.cellAt(destination.x);
  const int32_t row = down.cellAt(destination.y);
  const double rightward = across.fractionIn(column, destination.x);
  const double downward = down.fractionIn(row, destination.y);

  const auto blend = [](Point2d from, Point2d to, double share) { return from + (to - from) * share; };
  const auto alongRow = [&](int32_t nodeRow) {
    const int32_t left = grid.nodeIndex(column, nodeRow);
    return blend(nodeSource(grid, left), nodeSource(grid, left + 1), rightward);
  };
  return blend(alongRow(row), alongRow(row + 1), downward);
}

bool pullInside(nad_Renderer2_Grid& grid, Point2d topLeft, Point2d bottomRight, FrameSize input) {
  const Point2d middle = (topLeft + bottomRight) / 2;
  Overshoot across, down;
  const auto probe = [&](Point2d destination) {
    const Point2d source = sourceAt(grid, destination);
    across.include(source.x, input.width);
    down.include(source.y, input.height);
  };
  for (const Point2d corner : cornersOf(topLeft, bottomRight)) probe(corner);
  // A distorted edge can bulge beyond its corners, so its middle is probed too.
  for (const double x : {topLeft.x, bottomRight.x}) probe({x, middle.y});
  for (const double y : {topLeft.y, bottomRight.y}) probe({middle.x, y});

  // Both overshoots must be complete before any source moves, since probing reads what pullBack()
  // rewrites.
  pullBack(GridAxis::across(grid), grid.nodeCount(), across);
  pullBack(GridAxis::down(grid), grid.nodeCount(), down);
  return across.any() || down.any();
}

void clampSources(nad_Renderer2_Grid& grid, FrameSize input) {
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    grid.srcX[node] = clampNumber(grid.srcX[node], kSourceBorder, input.width - kSourceBorder);
    grid.srcY[node] = clampNumber(grid.srcY[node], kSourceBorder, input.height - kSourceBorder);
  }
}

}  // namespace nadrel
