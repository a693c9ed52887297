// Regions of an image, in centred pixel coordinates: the origin is the image's centre, and y grows downwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "motion/point.h"

namespace nadrel {

/// Holds the points with left <= x < right and top <= y < bottom.
struct nad_Deshaker2_Rect {
  double left;
  double top;
  double right;
  double bottom;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool contains(Point2d point) const {
    return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
  }
};

/// The first `count` points are the vertices, in order. The last two points double as a bounding box, which counts
/// when its minimum is below its maximum on both axes; a polygon that has one has at most 32 vertices.
struct nad_Deshaker2_Polygon {
  static constexpr int32_t kCapacity = 34;
  static constexpr int32_t kBoxMin = 32;
  static constexpr int32_t kBoxMax = 33;

  std::array<Point2d, kCapacity> points;
  int32_t count;

  std::span<const Point2d> vertices() const { return {points.data(), count > 0 ? size_t(count) : 0}; }
};
static_assert(sizeof(nad_Deshaker2_Polygon) == 552);

/// A whole image of that size.
nad_Deshaker2_Rect centeredRect(int32_t width, int32_t height);

/// The corners, clockwise from the top left, without a bounding box.
nad_Deshaker2_Polygon polygonOf(const nad_Deshaker2_Rect& rect);

/// Whether a ray from the point crosses the outline an odd number of times. False without vertices.
bool encloses(std::span<const Point2d> vertices, Point2d point);

/// The same, for a point that the polygon's bounding box does not rule out.
bool encloses(const nad_Deshaker2_Polygon& polygon, Point2d point);

}  // namespace nadrel
