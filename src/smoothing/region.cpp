/*
 * Decides whether a point lies in a polygon by the parity of the outline's crossings of a ray
 * towards positive x. The polygon overload can reject a point by its box alone, and otherwise
 * leaves the answer to the vertices.
 */
#include "smoothing/region.h"

namespace nadrel {
namespace {

/// Whether the edge crosses the positive x axis.
bool crossesRay(Point2d from, Point2d to) {
  if ((from.y > 0 && to.y >= 0) || (from.y < 0 && to.y <= 0)) return false;
  if (from.x >= 0 && to.x >= 0) return true;
  if (!(from.x > 0 || to.x > 0)) return false;
  // The sign tells on which side of the origin the edge meets the axis, without a division. From
  // (-1, -1) to (3, 1) it is -2, and the edge meets the axis at x = 1.
  const double side = from.y * to.x - to.y * from.x;
  return to.y > 0 ? side <= 0 : side >= 0;
}

}  // namespace

nad_Deshaker2_Rect centeredRect(int32_t width, int32_t height) {
  return {-0.5 * width, -0.5 * height, 0.5 * width, 0.5 * height};
}

nad_Deshaker2_Polygon polygonOf(const nad_Deshaker2_Rect& rect) {
  // The unnamed points are value-initialized, so both box corners are equal and the box does not
  // count.
  return {{{{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}}}, 4};
}

bool encloses(std::span<const Point2d> vertices, Point2d point) {
  if (vertices.empty()) return false;
  bool inside = false;
  // Starting from the last vertex includes the edge that closes the outline.
  Point2d previous = vertices.back();
  for (const Point2d vertex : vertices) {
    inside ^= crossesRay(previous - point, vertex - point);
    previous = vertex;
  }
  return inside;
}

bool encloses(const nad_Deshaker2_Polygon& polygon, Point2d point) {
  const Point2d low = polygon.points[nad_Deshaker2_Polygon::kBoxMin];
  const Point2d high = polygon.points[nad_Deshaker2_Polygon::kBoxMax];
  const bool hasBox = low.x < high.x && low.y < high.y;
  if (hasBox && !nad_Deshaker2_Rect{low.x, low.y, high.x, high.y}.contains(point)) return false;
  return encloses(polygon.vertices(), point);
}

}  // namespace nadrel
