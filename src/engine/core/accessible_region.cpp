/*
 * Finds the region that a frame still covers once its camera motion and lens distortion are
 * accounted for. Points are measured from the image centre, and each row has its own motion
 * because of the rolling shutter. FrameView looks that motion up and sends points through
 * throughLens. The region function maps the border of the valid rectangle this way, takes an inner
 * rectangle and a polygon from it, and shrinks the polygon towards the mapped centre.
 */
#include "engine/core/accessible_region.h"

#include <algorithm>

#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// Each side of the valid rectangle is followed in this many steps.
constexpr int32_t kStepsPerSide = 16;
// Bounds the loop in shrinkInside. After 256 rounds at 0.999 a vertex is still at about 77% of its
// first distance from the centre.
constexpr int32_t kMaxShrinks = 256;
constexpr double kShrinkFactor = 0.999;

/// Left to right, or top to bottom.
using Side = std::array<Point2d, kStepsPerSide + 1>;

struct Border {
  Side top, right, bottom, left;

  /// A point of a walk round the border, clockwise from the top left: `step` (0 to 15) along `side` (0 to 3).
  Point2d clockwise(int32_t side, int32_t step) const {
    // The bottom and left sides are stored left to right and top to bottom, so the walk reads them
    // backwards. Side 2 starts at bottom[16], the bottom right corner, and ends at bottom[1], so
    // each corner is met once in the 64 points.
    return std::array{top[step], right[step], bottom[kStepsPerSide - step], left[kStepsPerSide - step]}[side];
  }
};

// The order matters: the lens scale depends on the distance from the centre, so the shift and the
// OIS matrix go first and the rotation comes between the two scalings. At strength 0.75 a point
// 200 from the centre takes the inverse scale found at radius 50. Without a lens or coefficients
// only the motion applies.
Point2d throughLens(const nad_MovieStab6_Lens* lens, const RowMotion& motion, Point2d point, double strength) {
  const bool hasModel = lens && lens->coefficientCount > 0;
  point = mapPoint(motion.ois, point - motion.shift);
  if (hasModel) point = point * lens->forwardScaleAt(length(point));
  point = mapPoint(motion.rotation, point);
  if (hasModel && keepsDistortion(strength)) point = point * lens->inverseScaleAt((1 - strength) * length(point));
  return point;
}

/// One frame of the detector, seen through one lens.
struct FrameView {
  nad_RvMotionDetector& detector;
  int32_t frame;
  const nad_MovieStab6_Lens* lens;

  NAD_NODISCARD nad_Result motionOfRow(double y, RowMotion& motion) const {
    // The time from the centre row to this one, negative above the centre. With a zoom ratio of 1,
    // a skew of 20000 and a height of 1000, y = -250 gives -5000.
    const double readout = detector.lensZoomRatio * static_cast<double>(detector.rollingShutterSkew);
    return findRowMotion(detector, saturatingCast<int64_t>(readout * y / detector.height), frame, motion);
  }

  /// With the matrices inverted, so that throughLens takes the motion out.
  NAD_NODISCARD nad_Result undoingOfRow(double y, RowMotion& motion) const {
    NAD_TRY(motionOfRow(y, motion));
    motion.rotation = inverse(motion.rotation);
    motion.ois = inverse(motion.ois);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result mapCenter(Point2d point, Point2d& mapped) const {
    RowMotion motion;
    NAD_TRY(motionOfRow(point.y, motion));
    mapped = throughLens(lens, motion, point, 1.0);
    return NADREL_OK;
  }

  // The top and the bottom each lie on one row, so one motion serves the whole side. The left and
  // right sides cross the rows and need a new lookup at each step.
  NAD_NODISCARD nad_Result mapBorder(Point2d first, Point2d last, double strength, Border& border) const {
    RowMotion top, bottom, row;
    NAD_TRY(undoingOfRow(first.y, top));
    NAD_TRY(undoingOfRow(last.y, bottom));
    for (int32_t step = 0; step <= kStepsPerSide; ++step) {
      // Runs along the diagonal, so that x serves the level sides and y the upright ones. From
      // (-400, -300) to (400, 300), step 4 gives (-200, -150).
      const Point2d along = first + (last - first) * step / kStepsPerSide;
      NAD_TRY(undoingOfRow(along.y, row));
      border.top[step] = throughLens(lens, top, {along.x, first.y}, strength);
      border.bottom[step] = throughLens(lens, bottom, {along.x, last.y}, strength);
      border.left[step] = throughLens(lens, row, {first.x, along.y}, strength);
      border.right[step] = throughLens(lens, row, {last.x, along.y}, strength);
    }
    return NADREL_OK;
  }
};

// Takes the innermost point of each side, with y growing downwards: a left side that bends between
// -400 and -380 gives -380.
nad_Deshaker2_Rect innerRectOf(const Border& border) {
  using std::ranges::max, std::ranges::min;
  return {max(border.left, {}, &Point2d::x).x, max(border.top, {}, &Point2d::y).y, min(border.right, {}, &Point2d::x).x,
          min(border.bottom, {}, &Point2d::y).y};
}

/// Whole steps along each side. The bottom and the left side come back from their last whole step, which is the far
/// corner only where the steps divide the side.
void pickVertices(const Border& border, nad_Deshaker2_Polygon& polygon) {
  const int32_t perSide = polygon.count / 4;
  // Rounded down: 12 vertices make 3 a side and a step of 5, so the top uses points 0, 5 and 10
  // and the bottom 15, 10 and 5.
  const int32_t step = kStepsPerSide / perSide;
  for (int32_t vertex = 0; vertex < perSide; ++vertex) {
    const int32_t forward = vertex * step;
    const int32_t back = (perSide - vertex) * step;
    polygon.points[vertex] = border.top[forward];
    polygon.points[perSide + vertex] = border.right[forward];
    polygon.points[2 * perSide + vertex] = border.bottom[back];
    polygon.points[3 * perSide + vertex] = border.left[back];
  }
}

bool reachesOverBorder(const nad_Deshaker2_Polygon& polygon, const Border& border) {
  for (int32_t side = 0; side < 4; ++side) {
    for (int32_t step = 0; step < kStepsPerSide; ++step) {
      if (encloses(polygon.vertices(), border.clockwise(side, step))) return true;
    }
  }
  return false;
}

/// Between its vertices the border may bend inwards, so a polygon through them is not yet inside it.
void shrinkInside(nad_Deshaker2_Polygon& polygon, const Border& border, Point2d center) {
  for (int32_t shrinks = 0; shrinks < kMaxShrinks && reachesOverBorder(polygon, border); ++shrinks) {
    for (Point2d& vertex : std::span(polygon.points).first(polygon.count)) {
      vertex = center + (vertex - center) * kShrinkFactor;
    }
  }
}

}  // namespace

nad_Result findRowMotion(nad_RvMotionDetector& detector, int64_t rowOffset, int32_t frame, RowMotion& motion) {
  motion = {};
  return nad_RvMotionDetector_calcMotionFromCenter(&detector, rowOffset, frame, &motion.rotation, &motion.ois,
                                                   &motion.shift.x, &motion.shift.y);
}

nad_Result nad_MovieStab6_RvMotionDetector_mapPoint(const nad_MovieStab6_Lens* lens, double* outX, double* outY,
                                                    const nad_Mvec8Real pair[2], double x, double y, double strength) {
  if (!outX || !outY || !pair) return NADREL_ERROR_PARAM;
  const Point2d mapped = throughLens(lens, {.rotation = pair[0], .ois = pair[1]}, {x, y}, strength);
  *outX = mapped.x;
  *outY = mapped.y;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_RvMotionDetector_calcFrameCenter(nad_RvMotionDetector* detector, double* outX, double* outY,
                                                           int32_t frame, const nad_MovieStab6_Lens* lens, double x,
                                                           double y) {
  Point2d center{};
  NAD_TRY(FrameView{*detector, frame, lens}.mapCenter({x, y}, center));
  *outX = center.x;
  *outY = center.y;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_RvMotionDetector_calcAccessibleRegionInDistortionFreeSpace(
    nad_RvMotionDetector* detector, nad_Deshaker2_Rect* rect, nad_Deshaker2_Polygon* polygon, int32_t frame,
    const nad_Rect* valid, const nad_MovieStab6_Lens* lens, double scale, double strength) {
  // Each side needs at least one vertex; fewer than four would make pickVertices divide by zero.
  if (polygon->count < 4 || polygon->count > nad_Deshaker2_Polygon::kCapacity) return NADREL_ERROR_PARAM;
  const Point2d origin = imageCenter(detector->width, detector->height);
  const Point2d first = (Point2d{1.0 * valid->left, 1.0 * valid->top} - origin) / scale;
  // `right` and `bottom` lie one past the last pixel, so a right edge of 1920 ends at 1919.
  const Point2d last = (Point2d{valid->right - 1.0, valid->bottom - 1.0} - origin) / scale;

  const FrameView view = {*detector, frame, lens};
  Point2d center{};
  Border border;
  NAD_TRY(view.mapCenter((first + last) / 2, center));
  // The lookups that can fail come before the first write to `rect` and `polygon`, so a failure
  // leaves both as they were.
  NAD_TRY(view.mapBorder(first, last, strength, border));

  *rect = innerRectOf(border);
  pickVertices(border, *polygon);
  shrinkInside(*polygon, border, center);
  return NADREL_OK;
}

}  // namespace nadrel
