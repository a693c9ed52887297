// The interpolator's grid path: takes each cell of a grid to the plane and hands it to a kernel.

#include <algorithm>
#include <cmath>

#include "render/grid/warp_grid.h"
#include "render/resample/cell_stepper.h"
#include "runtime/math/arm_integer.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

using Cell = nad_FineRenderer_Interpolator_CellArg;

// Offsets no larger than this, in either direction, leave the corners where they are.
constexpr double kNegligibleSampleOffset = 0.001;

/// Null where there is none.
InterpolatorCellKernel* kernelOf(const nad_FineRenderer_Interpolator& interpolator) {
  const bool isNarrow = interpolator.sampleFormat == kFormatUint8;
  switch (interpolator.algorithm) {
    case kInterpolationBox:
      return isNarrow ? nad_FineRenderer_Interpolator_drawCellBoxUint8
                      : nad_FineRenderer_Interpolator_drawCellBoxUint16;
    case kInterpolationTent:
      return isNarrow ? nad_FineRenderer_Interpolator_drawCellTentUint8
                      : nad_FineRenderer_Interpolator_drawCellTentUint16;
    case kInterpolationBoxFast:
      // The fast algorithms exist for 8-bit samples only. Every algorithm not named in this switch
      // uses the table kernels.
      return isNarrow ? nad_FineRenderer_Interpolator_drawCellBoxFastUint8 : nullptr;
    case kInterpolationTentFast:
      return isNarrow ? nad_FineRenderer_Interpolator_drawCellTentFastUint8 : nullptr;
    default:
      return isNarrow ? nad_FineRenderer_Interpolator_drawCellTableUint8
                      : nad_FineRenderer_Interpolator_drawCellTableUint16;
  }
}

/// The cell with its rectangle in the plane, and its corners still in the grid's coordinates.
Cell cellOf(const nad_FineRenderer_Interpolator& interpolator, const nad_Renderer2_Grid& grid, int32_t column,
            int32_t row) {
  // Two diagonal nodes define the rectangle, so cells are taken as upright in the destination.
  // Neighbours compute their common edge from shared nodes where the grid is upright, and so meet
  // without a gap.
  const int32_t first = grid.nodeIndex(column, row);
  const int32_t last = grid.nodeIndex(column + 1, row + 1);
  return {
      {saturatingCast(interpolator.scaleX * grid.dstX[first]), saturatingCast(interpolator.scaleY * grid.dstY[first]),
       saturatingCast(interpolator.scaleX * grid.dstX[last]), saturatingCast(interpolator.scaleY * grid.dstY[last])},
      cornersOf(grid.sourceQuad(column, row).data())};
}

/// Moves an edge along itself by `share` of its length, and then by -`back`.
void slide(Point2d& from, Point2d& to, double share, Point2d back) {
  // Worked out before either end moves, so both ends shift by the same amount and the edge keeps
  // its length and direction.
  const Point2d along = (to - from) * share;
  from = from + along - back;
  to = to + along - back;
}

/// The sample offset enters as a share of a destination pixel and leaves as a share of a source pixel.
void moveCornersToPlane(Cell& cell, const nad_FineRenderer_Interpolator& interpolator, Point2d origin) {
  auto& [topLeft, topRight, bottomLeft, bottomRight] = cell.corners;
  if (const double offset = interpolator.sampleOffsetY; std::abs(offset) > kNegligibleSampleOffset) {
    // The caller has already skipped empty rectangles, so this does not divide by zero. For an
    // edge from 100 to 110 over 20 rows, an offset of 0.5 gives a share of 0.025: both ends move
    // by 0.25 - 0.5, to 99.75 and 109.75.
    const double share = offset / (static_cast<double>(cell.rect.bottom) - cell.rect.top);
    slide(topLeft, bottomLeft, share, {0, offset});
    slide(topRight, bottomRight, share, {0, offset});
  }
  if (const double offset = interpolator.sampleOffsetX; std::abs(offset) > kNegligibleSampleOffset) {
    const double share = offset / (static_cast<double>(cell.rect.right) - cell.rect.left);
    slide(topLeft, topRight, share, {offset, 0});
    slide(bottomLeft, bottomRight, share, {offset, 0});
  }
  // The origin is in the grid's coordinates and must be subtracted before scaling. At a scale of
  // 0.5, a corner at 110 with an origin of 100 lands at 5.
  for (Point2d& corner : cell.corners)
    corner = {interpolator.scaleX * (corner.x - origin.x), interpolator.scaleY * (corner.y - origin.y)};
}

bool keepsMargin(const Cell& cell, const nad_Image& src, int32_t margin) {
  // Testing the corners is enough, since a bilinear map between them never leaves their range.
  // With a margin of 2 and a width of 100, x may run from 1 to just under 98. A NaN corner fails
  // the test.
  return std::ranges::all_of(cell.corners, [&](Point2d corner) {
    return corner.x >= margin - 1 && corner.x < src.width - margin && corner.y >= margin - 1 &&
           corner.y < src.height - margin;
  });
}

}  // namespace

nad_Result nad_FineRenderer_Interpolator_processWithGrid(const nad_FineRenderer_Interpolator* interpolator,
                                                         nad_Image* dst, const nad_Image* src,
                                                         const nad_Renderer2_Grid* grid, int32_t offsetX,
                                                         int32_t offsetY) {
  // Required whatever the algorithm, even though only the table kernels read these taps.
  if (!interpolator->taps2d) return NADREL_ERROR_STATE;
  InterpolatorCellKernel* const kernel = kernelOf(*interpolator);
  if (!kernel) return NADREL_ERROR_UNSUPPORTED;

  const Point2d origin = {static_cast<double>(offsetX), static_cast<double>(offsetY)};
  return parallelFor(interpolator->pool, grid->cellsDown(), [&](int32_t row) {
    const bool isLastRow = row == grid->cellsDown() - 1;
    for (int32_t column = 0; column < grid->cellsAcross(); ++column) {
      Cell cell = cellOf(*interpolator, *grid, column, row);
      // Must precede the test for emptiness, so that a cell too short in any row but the last is
      // an error, while the last row may be cut short. The 64-bit difference cannot overflow, even
      // for saturated edges.
      if (!isLastRow && int64_t{cell.rect.bottom} - cell.rect.top < kMinGridCellSize) return NADREL_ERROR_PARAM;
      if (cell.rect.isEmpty()) continue;
      moveCornersToPlane(cell, *interpolator, origin);
      // A cell too close to the border of the source is passed over without an error, and its
      // destination pixels keep what they held.
      if (keepsMargin(cell, *src, interpolator->cellMargin)) NAD_TRY(kernel(interpolator, dst, src, &cell));
    }
    return NADREL_OK;
  });
}

}  // namespace nadrel
