/*
 * Turns cell numbers of the warp grid into kernel calls. `drawCells` splits a number into column
 * and row, `drawGridCell` gathers the source corners and the destination rectangle and skips cells
 * that cannot be drawn, and `drawWithFittingKernel` picks a kernel by shape. The renderer is only
 * read here, so its kernels, thresholds and source bounds must be set beforehand.
 */
#include "render/grid/cell_dispatch.h"

#include <algorithm>
#include <cmath>

namespace nadrel {
namespace {

/// Twist and tilt are measured in pixels per this many.
constexpr double kShapeScale = 128;

// A NaN fails the comparison and so counts as out of reach.
bool coordinateIsWithinReach(double coordinate) { return std::abs(coordinate) <= kCellCoordinateLimit; }

ptrdiff_t cornersInside(const CellQuad& quad, const nad_Rect& bounds) {
  return std::ranges::count_if(cornersOf(quad.data()), [&](Point2d corner) {
    return corner.x >= bounds.left && corner.x <= bounds.right && corner.y >= bounds.top && corner.y <= bounds.bottom;
  });
}

/// Even edges keep row pairs and chroma samples within one cell.
int32_t evenEdge(double coordinate) { return (static_cast<int32_t>(coordinate) + 1) & ~1; }

/// From the top-left node to the bottom-right one. Empty if they are out of reach.
nad_Rect destinationRect(const nad_Renderer2_Grid& grid, int32_t column, int32_t row) {
  const int32_t first = grid.nodeIndex(column, row);
  const int32_t last = grid.nodeIndex(column + 1, row + 1);
  const std::array edges{grid.dstX[first], grid.dstY[first], grid.dstX[last], grid.dstY[last]};
  // This has to precede `evenEdge`, because converting a NaN or a double beyond the integer range
  // is undefined.
  if (!std::all_of(edges.begin(), edges.end(), coordinateIsWithinReach)) return {};
  // The fraction is cut and an odd result goes up: 5.7 becomes 6, 4.9 becomes 4.
  return {evenEdge(edges[0]), evenEdge(edges[1]), evenEdge(edges[2]), evenEdge(edges[3])};
}

NAD_NODISCARD nad_Result drawGridCell(const nad_Renderer2_KernelArg& task, int32_t column, int32_t row) {
  const nad_Renderer2& renderer = *task.renderer;
  const CellQuad corners = task.grid->sourceQuad(column, row);
  const nad_Rect rect = destinationRect(*task.grid, column, row);
  // With the boundary check one corner inside the source is enough; without it all four must be. A
  // skipped cell reports success and leaves its pixels as they were.
  const int cornersNeeded = renderer.boundaryCheck ? 1 : kCellCornerCount;
  if (rect.isEmpty() || !isWithinReach(corners) || cornersInside(corners, renderer.sourceBounds) < cornersNeeded) {
    return NADREL_OK;
  }
  return drawWithFittingKernel(renderer, {task.dst, task.src, corners.data(), &rect, renderer.boundaryCheck});
}

}  // namespace

bool isWithinReach(const CellQuad& quad) { return std::all_of(quad.begin(), quad.end(), coordinateIsWithinReach); }

nad_Result drawWithFittingKernel(const nad_Renderer2& renderer, const nad_Renderer2_DrawRectArg& cell) {
  // No kernels need have been selected for an empty destination.
  if (isEmpty(*cell.dst)) return NADREL_OK;

  // With a threshold of 0.5 and a shorter side of 64, a deviation must stay under 0.25 pixels.
  const double side = std::min(cell.rect->width(), cell.rect->height());
  const auto isBelow = [side](double pixels, double threshold) {
    return std::abs(pixels * kShapeScale / side) < threshold;
  };
  const auto [topLeft, topRight, bottomLeft, bottomRight] = cornersOf(cell.corners);
  // Zero for a parallelogram, whose diagonals share a midpoint.
  const Point2d twist = topLeft + bottomRight - topRight - bottomLeft;
  if (!isBelow(twist.x, renderer.twistThreshold) || !isBelow(twist.y, renderer.twistThreshold))
    return renderer.kernels.drawRect(&cell);
  // Testing the top edge suffices: with almost no twist, the bottom edge tilts alike.
  const bool isLevel = isBelow(topLeft.y - topRight.y, renderer.rotationThreshold);
  return isLevel ? renderer.kernels.drawRectNoRot(&cell) : renderer.kernels.drawRectParallel(&cell);
}

nad_Result drawCells(const nad_Renderer2_KernelArg& task, int64_t begin, int64_t end) {
  const int32_t across = task.grid->cellsAcross();
  // The last claim may overrun: with 10 cells in claims of 4, the third asks for 8 to 12 and gets
  // 8 to 10.
  end = std::min<int64_t>(end, task.grid->cellCount());
  for (int64_t cell = std::max<int64_t>(begin, 0); cell < end; ++cell) {
    NAD_TRY(drawGridCell(task, static_cast<int32_t>(cell % across), static_cast<int32_t>(cell / across)));
  }
  return NADREL_OK;
}

}  // namespace nadrel
