/*
 * Turns source rectangles and central zooms into the four corner nodes of a one-cell grid, and
 * recognises such grids again. A zoom first becomes a rectangle in 1/128 pixel; rectToGrid then
 * divides the edges down to pixels and pairs them with the edges of the destination.
 */
#include "render/resample/rect_grid.h"

#include <algorithm>
#include <cmath>

#include "runtime/math/fixed_point.h"

namespace nadrel {
namespace {

constexpr double kRectTolerance = 0.001;

bool coincide(const double* coordinates, CellCorner a, CellCorner b) {
  return std::abs(coordinates[a] - coordinates[b]) < kRectTolerance;
}

/// The ends of the middle 1 / `zoom` of a side, in 1/128 pixel.
std::pair<int32_t, int32_t> zoomedSpan(int32_t side, double zoom) {
  const int32_t units = wrappingMul(side, kRectUnitsPerPixel);
  // Rounds first, then halves with truncation, so the span stays centred and its length is even: a
  // side of 100 at zoom 3 gives 12800 units, 4267 rounded, half 2133, and the ends 4267 and 8533.
  const int32_t half = roundToInt32(units / zoom) / 2;
  return {units / 2 - half, units / 2 + half};
}

}  // namespace

nad_Rect zoomedRect(int32_t width, int32_t height, double zoom) {
  const auto [left, right] = zoomedSpan(width, zoom);
  const auto [top, bottom] = zoomedSpan(height, zoom);
  return {left, top, right, bottom};
}

// The base receives only the addresses of nodes_, whose values are unset until rectToGrid writes
// them. A copy would still point into the original's arrays, hence the deleted copy operations.
SingleCellGrid::SingleCellGrid(const nad_Rect& rect, const nad_Image& dst)
    : nad_Renderer2_Params{{2, 2, nodes_[0], nodes_[1], nodes_[2], nodes_[3]}} {
  (void)nad_FineRenderer_Util_rectToGrid(this, &rect, dst.width, dst.height);  // Cannot fail: it only fills nodes.
}

// The node counts are tested first, because the corner indices mean corners only in a 2 x 2 grid.
// Destination nodes are not looked at, and a mirrored rectangle also passes.
int32_t nad_FineRenderer_Util_isRect(const nad_Renderer2_Grid* grid) {
  return grid->nodesAcross == 2 && grid->nodesDown == 2 && coincide(grid->srcX, kCornerTopLeft, kCornerBottomLeft) &&
         coincide(grid->srcX, kCornerTopRight, kCornerBottomRight) &&
         coincide(grid->srcY, kCornerTopLeft, kCornerTopRight) &&
         coincide(grid->srcY, kCornerBottomLeft, kCornerBottomRight);
}

nad_Result nad_FineRenderer_Util_rectToGrid(nad_Renderer2_Grid* grid, const nad_Rect* rect, int32_t width,
                                            int32_t height) {
  // The corner number is also the node index, so each of the four arrays needs room for four
  // values; the node counts are neither checked nor set. Destination nodes lie on outer edges, at
  // `width` rather than `width` - 1. A right edge of 192 becomes 1.5.
  for (int corner = 0; corner < kCellCornerCount; ++corner) {
    const bool isRight = corner == kCornerTopRight || corner == kCornerBottomRight;
    const bool isBottom = corner == kCornerBottomLeft || corner == kCornerBottomRight;
    grid->dstX[corner] = isRight ? width : 0;
    grid->dstY[corner] = isBottom ? height : 0;
    grid->srcX[corner] = (isRight ? rect->right : rect->left) / double{kRectUnitsPerPixel};
    grid->srcY[corner] = (isBottom ? rect->bottom : rect->top) / double{kRectUnitsPerPixel};
  }
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Util_zoomRatioToGrid(nad_Renderer2_Grid* grid, int32_t srcWidth, int32_t srcHeight,
                                                 int32_t dstWidth, int32_t dstHeight, double zoom) {
  const nad_Rect rect = zoomedRect(srcWidth, srcHeight, zoom);
  return nad_FineRenderer_Util_rectToGrid(grid, &rect, dstWidth, dstHeight);
}

nad_Result nad_FineRenderer_Util_writeJpeg() { return NADREL_OK; }

}  // namespace nadrel
