// Maps single points through a warp grid, by the projective map of the cell that holds them.

#include <algorithm>
#include <cmath>
#include <limits>

#include "motion/mvec8_real.h"
#include "render/grid/warp_grid.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

constexpr int32_t kNoNode = -1;

/// The projective map from the unit square to `quad`. Not finite if three corners lie on a line.
nad_Mvec8Real unitSquareMap(const double* quad) {
  const auto [topLeft, topRight, bottomLeft, bottomRight] = cornersOf(quad);
  const Point2d rightEdge = topRight - bottomRight;
  const Point2d bottomEdge = bottomLeft - bottomRight;
  // Zero for a parallelogram, which makes both tilts zero and the map affine. The corners (0, 0),
  // (4, 0), (0, 2), (2, 2) give a twist of (-2, 0), hence tiltX 0 and tiltY 1.
  const Point2d twist = topLeft - topRight - bottomLeft + bottomRight;
  // Zero when the top-right, bottom-right and bottom-left corners lie on a line; the divisions
  // below then yield infinity or NaN instead of a usable map.
  const double determinant = cross(rightEdge, bottomEdge);
  const double tiltX = cross(twist, bottomEdge) / determinant;
  const double tiltY = cross(rightEdge, twist) / determinant;
  // At (1, 0) the divisor is 1 + tiltX, which cancels the factor on topRight, and likewise for
  // bottomLeft at (0, 1).
  return toMvec({topRight.x * (1 + tiltX) - topLeft.x, bottomLeft.x * (1 + tiltY) - topLeft.x, topLeft.x,  //
                 topRight.y * (1 + tiltX) - topLeft.y, bottomLeft.y * (1 + tiltY) - topLeft.y, topLeft.y,  //
                 tiltX, tiltY, 1});
}

NAD_NODISCARD nad_Result mapThroughCell(const CellQuad& from, const CellQuad& to, Point2d point, double& outX,
                                        double& outY) {
  nad_Mvec8Real map{};
  NAD_TRY(nad_Renderer2_Params_calcCellMvec8Real(&map, from.data(), to.data()));
  const Point2d mapped = mapPoint(map, point);
  // Even a finite map has points where its divisor vanishes, so the result is tested as well. The
  // outputs are written only after that.
  if (!std::isfinite(mapped.x) || !std::isfinite(mapped.y)) return NADREL_ERROR_GENERAL;
  outX = mapped.x;
  outY = mapped.y;
  return NADREL_OK;
}

/// The first of the nodes whose source is nearest to `point`.
int32_t nearestSourceNode(const nad_Renderer2_Grid& grid, Point2d point) {
  // Stays kNoNode for a grid without nodes, and also when no distance is finite, as for a NaN
  // point.
  int32_t nearest = kNoNode;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    const Point2d offset = Point2d{grid.srcX[node], grid.srcY[node]} - point;
    const double squaredDistance = dot(offset, offset);
    if (squaredDistance < nearestDistance) {
      nearestDistance = squaredDistance;
      nearest = node;
    }
  }
  return nearest;
}

/// In either winding. The edges belong to a triangle that runs clockwise on the screen, and not to the other.
bool triangleContains(Point2d a, Point2d b, Point2d c, Point2d point) {
  // For a (0, 0), b (4, 0), c (0, 4), the point (1, 1) gives cross products of 4, 8 and 4, which
  // agree; (3, 3) gives -8 against b to c and is outside.
  const auto sideOf = [point](Point2d from, Point2d to) { return cross(to - from, point - from) >= 0; };
  const bool side = sideOf(a, b);
  return sideOf(b, c) == side && sideOf(c, a) == side;
}

bool quadContains(const CellQuad& quad, Point2d point) {
  const auto [topLeft, topRight, bottomLeft, bottomRight] = cornersOf(quad.data());
  // In an upright cell the first triangle runs clockwise and the second does not, so the top and
  // left edges and the diagonal count as inside. With corners from (0, 0) to (4, 4), the point (4,
  // 2) on the right edge is left to the next cell.
  return triangleContains(topLeft, topRight, bottomLeft, point) ||
         triangleContains(topRight, bottomLeft, bottomRight, point);
}

bool hasCell(const nad_Renderer2_Grid& grid, int32_t column, int32_t row) {
  return column >= 0 && column < grid.cellsAcross() && row >= 0 && row < grid.cellsDown();
}

}  // namespace

nad_Result nad_Renderer2_Params_calcCellMvec8Real(nad_Mvec8Real* map, const double* from, const double* to) {
  if (!map || !from || !to) return NADREL_ERROR_PARAM;
  // Until the next statement inverts it in place, this is the opposite map, out of the unit
  // square.
  nad_Mvec8Real toUnitSquare = unitSquareMap(from);
  NAD_TRY(nad_Mvec8Real_inv(&toUnitSquare, &toUnitSquare));
  const nad_Mvec8Real product = unitSquareMap(to) * toUnitSquare;
  // Checked before `*map` is written, so a degenerate quad that ends in infinity or NaN leaves the
  // caller's map as it was.
  if (!std::all_of(product.m.begin(), product.m.end(), [](double value) { return std::isfinite(value); })) {
    return NADREL_ERROR_GENERAL;
  }
  *map = product;
  return NADREL_OK;
}

nad_Result nad_Renderer2_Params_getSrcPointFromDstPoint(const nad_Renderer2_Params* grid, int32_t* found, double* srcX,
                                                        double* srcY, double x, double y) {
  if (!grid || !found || !srcX || !srcY) return NADREL_ERROR_PARAM;
  const nad_Rect& area = grid->area;
  *found = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
  if (!*found) return NADREL_OK;

  // Finding the cell by division relies on the destination nodes still lying where the cell size
  // put them. With left 10 and cells of 32, x = 75 gives 65 / 32, which is column 2.
  const int32_t column = saturatingCast((x - area.left) / grid->cellWidth);
  const int32_t row = saturatingCast((y - area.top) / grid->cellHeight);
  // A grid built from node counts has no cell size to divide by and is refused here.
  if (grid->cellWidth < 1 || !hasCell(*grid, column, row)) return NADREL_ERROR_PARAM;
  return mapThroughCell(grid->destinationQuad(column, row), grid->sourceQuad(column, row), {x, y}, *srcX, *srcY);
}

nad_Result nad_Renderer2_Params_getDstPointFromSrcPoint(const nad_Renderer2_Params* grid, int32_t* found, double* dstX,
                                                        double* dstY, double x, double y) {
  if (!grid || !found || !dstX || !dstY) return NADREL_ERROR_PARAM;
  *found = 0;
  const int32_t nearest = nearestSourceNode(*grid, {x, y});
  if (nearest == kNoNode) return NADREL_OK;

  // Having found a node means nodesAcross is not zero. With 5 nodes across, node 13 is in row 2,
  // column 3.
  const int32_t nodeRow = nearest / static_cast<int32_t>(grid->nodesAcross);
  const int32_t nodeColumn = nearest - grid->nodeIndex(0, nodeRow);
  // Sources follow no regular layout, so the cells tried are those that share the nearest node, at
  // most four. At the rim some of them do not exist, which hasCell filters out. If none holds the
  // point, `*found` stays 0 and the result is still NADREL_OK.
  for (const int32_t row : {nodeRow - 1, nodeRow}) {
    for (const int32_t column : {nodeColumn - 1, nodeColumn}) {
      if (!hasCell(*grid, column, row) || !quadContains(grid->sourceQuad(column, row), {x, y})) continue;
      *found = 1;
      return mapThroughCell(grid->sourceQuad(column, row), grid->destinationQuad(column, row), {x, y}, *dstX, *dstY);
    }
  }
  return NADREL_OK;
}

}  // namespace nadrel
