/*
 * Models radial lens distortion with tables of scales indexed by radius, and uses them to map
 * points, grids and outlines. Initialisation allocates zeroed tables, sums the polynomial into the
 * forward scales and slopes, and inverts those by Newton's method, each stage needing the one
 * before. Mapping then multiplies a point's offset from a centre by the scale at its radius.
 * Single points go through forwardScaleAt() or inverseScaleAt(), which apply the lens's fade,
 * while DistortingWarp reads the forward table itself, a vector of nodes at a time.
 */
#include "engine/core/lens.h"

#include <algorithm>
#include <cmath>

#include "engine/core/grid_geometry.h"
#include "motion/projective_map.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/rounding.h"
#include "runtime/math/scalar_or_lanes.h"
#include "runtime/math/vector_loop.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Lens = nad_MovieStab6_Lens;
namespace hn = lanes::hn;

/// The tables reach this many times as far as the image, for points that a correction moves out of it.
constexpr double kTableReach = 4.0;
// In pixels of image radius: how closely two successive Newton estimates must agree.
constexpr double kRadiusTolerance = 0.01;
constexpr int32_t kMaxNewtonSteps = 1024;

using namespace either;

/// The length of the offset (x, y), for doubles or vectors of them. Runs several times per grid node. The hardware's
/// root is correctly rounded, so it too is the same on every CPU.
template <typename T>
HWY_INLINE T radiusOf(T x, T y) {
  return hardwareSqrt(add(mul(x, x), mul(y, y)));
}

double radiusOf(Point2d offset) { return radiusOf(offset.x, offset.y); }

/// Linear interpolation in a table of scales. The lens functions take it point by point, where its branch is cheaper
/// than the selections of the form for vectors below, which gives the same bits in each lane.
double scaleAt(const double* table, int32_t length, double radius) {
  // NaN fails this test too. The last entry is excluded because the blend also reads the entry
  // after below: a radius of 2.25 takes 0.75 of entry 2 and 0.25 of entry 3.
  if (!(radius >= 0 && radius < length - 1)) return 1.0;
  const auto below = static_cast<int32_t>(radius);
  const double share = radius - below;
  return (1 - share) * table[below] + share * table[below + 1];
}

/// scaleAt() above in every lane. Outside the table a lane looks up entry 0, and keeps 1.
lanes::Doubles scaleAt(const double* table, int32_t length, lanes::Doubles radius) {
  const lanes::DoubleLanes d;
  const hn::RebindToSigned<lanes::DoubleLanes> di;
  const lanes::Doubles one = hn::Set(d, 1.0);
  const auto inside = hn::And(hn::Ge(radius, hn::Zero(d)), hn::Lt(radius, hn::Set(d, length - 1)));
  // The gathers read memory for every lane, so lanes that are outside or NaN need a valid index
  // before the conversion to integers.
  const lanes::Doubles within = hn::IfThenElseZero(inside, radius);
  const auto below = hn::ConvertTo(di, within);
  const lanes::Doubles share = hn::Sub(within, hn::ConvertTo(d, below));
  const lanes::Doubles value = hn::Add(hn::Mul(hn::Sub(one, share), hn::GatherIndex(d, table, below)),
                                       hn::Mul(share, hn::GatherIndex(d, table + 1, below)));
  return hn::IfThenElse(inside, value, one);
}

double fadedRadius(const Lens& lens, double radius) {
  // Fading shrinks the radius that is looked up, not the scale: at a fade of 1 every point gets
  // entry 0, a uniform scale. Without fade, a radius beyond the table is capped at tableLength,
  // which scaleAt() still counts as outside and answers with 1.
  return std::max((1 - lens.fade) * std::min<double>(radius, lens.tableLength), 0.0);
}

void releaseTables(Lens& lens) {
  release(lens.heap, lens.inverseScales, lens.forwardScales, lens.forwardSlopes);
  lens.tableLength = 0;
}

NAD_NODISCARD nad_Result allocateTables(Lens& lens) {
  releaseTables(lens);
  double farthest = 0;
  for (const Point2d corner : cornersOf({0, 0}, lens.input.lastPixel() + Point2d{1, 1})) {
    farthest = std::max(farthest, length(corner - lens.center));
  }
  const int32_t entries = saturatingCast(farthest * kTableReach * lens.resolution);
  // tabulateInverse() clamps to tableLength - 2, which must not be negative. The old tables are
  // already gone by now.
  if (entries < 2) return NADREL_ERROR_PARAM;

  // Zeroed because tabulateForward() adds to the entries. The length is set only once all three
  // tables exist, so a failure leaves it at 0.
  for (double** table : {&lens.inverseScales, &lens.forwardScales, &lens.forwardSlopes}) {
    NAD_TRY(reallocateZeroed(lens.heap, *table, entries));
  }
  lens.tableLength = entries;
  return NADREL_OK;
}

void tabulateForward(Lens& lens) {
  const double halfDiagonal = length(Point2d{lens.input.width - 0.5, lens.input.height - 0.5}) / 2;
  int32_t radius = 0;
  // Radius 0 always passes, so at least one entry is computed and the continuation below has a
  // previous entry to start from.
  for (; radius < lens.tableLength && radius <= halfDiagonal * lens.resolution; ++radius) {
    double power = 1;
    for (int32_t degree = 0; degree < lens.coefficientCount; ++degree, power *= radius / halfDiagonal) {
      lens.forwardScales[radius] += lens.coefficients[degree] * power;
      // The derivative of r P(r / halfDiagonal), in which each power gains a factor of degree + 1.
      // For coefficients 1, 0 and 0.1, the scale at half the diagonal is 1.1 and the slope 1.3.
      lens.forwardSlopes[radius] += (degree + 1) * lens.coefficients[degree] * power;
    }
  }

  // A fitted polynomial runs wild outside the image, so the ideal radius goes on in a straight line.
  for (const double slope = lens.forwardSlopes[radius - 1]; radius < lens.tableLength; ++radius) {
    lens.forwardSlopes[radius] = slope;
    // Adds one slope to the previous ideal radius and divides by the new radius. After a scale of
    // 1.1 and slope of 1.3 at entry 100, entry 101 gets (1.3 + 110) / 101, about 1.102.
    lens.forwardScales[radius] = (slope + lens.forwardScales[radius - 1] * (radius - 1)) / radius;
  }
}

/// One step towards the image radius whose ideal radius is `ideal`.
double newtonStep(const Lens& lens, double radius, int32_t ideal) {
  const auto below = static_cast<int32_t>(radius);
  const double share = radius - below;
  const double* scales = lens.forwardScales + below;
  const double* slopes = lens.forwardSlopes + below;
  // Blends the ideal radii of both neighbours, not their scales. The radius must lie between 0 and
  // tableLength - 2, as entry below + 1 is read.
  const double error = (1 - share) * below * scales[0] + share * (below + 1) * scales[1] - ideal;
  return radius - error / ((1 - share) * slopes[0] + share * slopes[1]);
}

// Solves for the image radius of each ideal radius in turn. With a constant forward scale of 0.5,
// ideal 10 starts from radius 19, one step reaches 20, and the scale is 2.
NAD_NODISCARD nad_Result tabulateInverse(Lens& lens) {
  const double lastRadius = lens.tableLength - 2;
  double radius = 0;
  for (int32_t ideal = 0; ideal < lens.tableLength; ++ideal) {
    double& scale = lens.inverseScales[ideal];
    scale = 1 / lens.forwardScales[ideal];
    for (int32_t steps = 0;; ++steps) {
      radius = newtonStep(lens, radius, ideal);
      // A first coefficient of 0 ends here, because its slope at radius 0 makes the first step 0 /
      // 0. NaN would pass through the clamp and become a table index.
      if (std::isnan(radius)) return NADREL_ERROR_PARAM;
      radius = std::clamp(radius, 0.0, lastRadius);
      // Compares the new radius with the estimate that scale already holds. Ideal 0 stops on its
      // first step, so the division by ideal below never sees 0.
      if (std::abs(scale * ideal - radius) < kRadiusTolerance) break;
      if (steps == kMaxNewtonSteps) return NADREL_ERROR_PARAM;
      scale = radius / ideal;
    }
    // The next ideal radius is one pixel on, so its search starts close to its solution.
    radius = std::min(radius + 1, lastRadius);
  }
  return NADREL_OK;
}

template <auto ScaleAt>
Point2d mapRadially(const Lens& lens, Point2d point) {
  const Point2d offset = point - lens.center;
  return lens.center + offset * (lens.*ScaleAt)(radiusOf(offset));
}

template <auto ScaleAt>
NAD_NODISCARD nad_Result mapForDetector(const void* lens, double* outX, double* outY, Point2d point) {
  const Point2d mapped = mapRadially<ScaleAt>(*static_cast<const Lens*>(lens), point);
  *outX = mapped.x;
  *outY = mapped.y;
  return NADREL_OK;
}

/// How nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion finds the sources of a grid's nodes.
struct DistortingWarp {
  const Lens& lens;
  const nad_Mvec8Real& warp;
  double radiusScaleX;
  double radiusScaleY;
  double share;
  double zoom;

  /// Takes the destination (x, y) of a node to its source, for doubles or vectors of them.
  template <typename T>
  HWY_INLINE void mapToSource(T& x, T& y) const {
    const T offsetX = div(sub(x, splat<T>(lens.outputCenter.x)), splat<T>(zoom));
    const T offsetY = div(sub(y, splat<T>(lens.outputCenter.y)), splat<T>(zoom));
    const T radius = radiusOf(mul(splat<T>(radiusScaleX), offsetX), mul(splat<T>(radiusScaleY), offsetY));
    // The share shrinks only the radius that is looked up: at 0.5, a radius of 600 applies the
    // scale of entry 300 to the whole offset. The lens's fade plays no part.
    const T scale = scaleAt(lens.forwardScales, lens.tableLength, mul(radius, splat<T>(share)));
    x = add(splat<T>(lens.outputCenter.x), mul(offsetX, scale));
    y = add(splat<T>(lens.outputCenter.y), mul(offsetY, scale));
    mapPointOf([&](size_t i) { return splat<T>(warp.m[i]); }, x, y);
  }

  Point2d sourceOf(Point2d destination) const {
    mapToSource(destination.x, destination.y);
    return destination;
  }

  /// mapToSource() of the nodes of a vector from `first`: the divisions and roots of a grid's nodes are most of its
  /// time.
  void mapNodes(nad_Renderer2_Grid& grid, int32_t first) const {
    const lanes::DoubleLanes d;
    lanes::Doubles x = hn::LoadU(d, &grid.dstX[first]);
    lanes::Doubles y = hn::LoadU(d, &grid.dstY[first]);
    mapToSource(x, y);
    hn::StoreU(x, d, &grid.srcX[first]);
    hn::StoreU(y, d, &grid.srcY[first]);
  }
};

}  // namespace

double Lens::forwardScaleAt(double radius) const {
  return scaleAt(forwardScales, tableLength, fadedRadius(*this, radius));
}

double Lens::inverseScaleAt(double radius) const {
  return scaleAt(inverseScales, tableLength, fadedRadius(*this, radius));
}

uint32_t nad_MovieStab6_Lens_getBufferSize(int32_t width, int32_t height) {
  // The entries are counted for the full diagonal, the farthest that a corner can be from a centre
  // inside the image. That covers init as long as the resolution is at most 1.
  constexpr uint32_t kOverhead = 16'384;
  constexpr uint32_t kBytesPerRadius = 3 * sizeof(double);
  const auto entries =
      static_cast<uint32_t>(saturatingCast(length(FrameSize{width, height}.lastPixel()) * kTableReach));
  return kOverhead + entries * kBytesPerRadius;
}

nad_Result nad_construct_MovieStab6_Lens(Lens* lens, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(lens, heap));
  lens->resolution = 1.0;
  return NADREL_OK;
}

nad_Result nad_destruct_MovieStab6_Lens(Lens* lens) {
  if (!lens) return NADREL_ERROR_PARAM;
  releaseTables(*lens);
  return NADREL_OK;
}

nad_Result nad_MovieStab6_Lens_init(Lens* lens, int32_t width, int32_t height, int32_t outputWidth,
                                    int32_t outputHeight, const double* coefficients, int32_t count, double centerX,
                                    double centerY, double outputCenterX, double outputCenterY, double clipWidth,
                                    double clipHeight) {
  // Both checks come before the first assignment, so a rejected call leaves the lens as it was.
  if (count > kMaxLensCoefficients) return NADREL_ERROR_UNSUPPORTED;
  if (count < 0 || !coefficients) return NADREL_ERROR_PARAM;
  lens->sourceRect = {0, 0, width, height};
  lens->input = {width, height};
  lens->center = {centerX, centerY};
  lens->output = {outputWidth, outputHeight};
  lens->outputCenter = {outputCenterX, outputCenterY};
  lens->clipWidth = clipWidth;
  lens->clipHeight = clipHeight;
  std::copy_n(coefficients, count, lens->coefficients.begin());
  lens->coefficientCount = count;
  // Each init clears the fade, so the owner has to set it afterwards. The resolution is kept,
  // which is why setZoomRatio() comes first.
  lens->fade = 0;

  NAD_TRY(allocateTables(*lens));
  tabulateForward(*lens);
  return tabulateInverse(*lens);
}

nad_Result nad_MovieStab6_Lens_setZoomRatio(Lens* lens, double zoom) {
  lens->resolution = 1 / zoom;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_Lens_calcSensorAngle(const Lens* lens, double* sensorAngle, int32_t type, double viewAngle) {
  const Point2d half = lens->input.center();
  const std::array radiusByType = {half.x, half.y, length(half)};
  const double radius = type >= 0 && type < std::ssize(radiusByType) ? radiusByType[type] : 1.0;
  // A view angle of 90 degrees has a half tangent of 1; with an inverse scale of 0.9 the result is
  // 2 atan(0.9), about 84 degrees. An unknown type uses a radius of 1.
  const double halfTangent = lens->inverseScaleAt(radius) * nad_RawDouble_tan(degreesToRadians(viewAngle) / 2);
  *sensorAngle = radiansToDegrees(2 * nad_RawDouble_atan(halfTangent));
  return NADREL_OK;
}

nad_Result nad_MovieStab6_Lens_mapPointForward(void* lens, double* outX, double* outY, double x, double y) {
  return mapForDetector<&Lens::forwardScaleAt>(lens, outX, outY, {x, y});
}

nad_Result nad_MovieStab6_Lens_mapPointInverse(void* lens, double* outX, double* outY, double x, double y) {
  return mapForDetector<&Lens::inverseScaleAt>(lens, outX, outY, {x, y});
}

nad_Result nad_MovieStab6_Lens_setMvec8RealToParamsWithCorrection(const Lens* lens, nad_Renderer2_Params* grid,
                                                                  const nad_Mvec8Real* warp) {
  // The warp has to come first: the inverse scales expect points of the distortion-free picture,
  // which this leaves in the sources.
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(grid, warp));
  for (int32_t node = 0; node < grid->nodeCount(); ++node) {
    setNodeSource(*grid, node, mapRadially<&Lens::inverseScaleAt>(*lens, nodeSource(*grid, node)));
  }
  return NADREL_OK;
}

nad_Result nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion(const Lens* lens, nad_Renderer2_Params* grid,
                                                                  const nad_Mvec8Real* warp, int32_t cropZoom,
                                                                  double share, double zoom) {
  // With cropZoom, radii are looked up as if the clip filled the input: a clip 1728 wide in an
  // input of 1920 scales x by 0.9 for the lookup alone.
  const DistortingWarp distorting = {*lens,
                                     *warp,
                                     cropZoom ? lens->clipWidth / lens->input.width : 1.0,
                                     cropZoom ? lens->clipHeight / lens->input.height : 1.0,
                                     share,
                                     zoom};
  // Sources are computed from destinations alone, so the nodes do not depend on each other and the
  // remainder after the last whole vector can go singly.
  lanes::forEachVectorThenValue(
      lanes::DoubleLanes(), 0, grid->nodeCount(), [&](int32_t node) { distorting.mapNodes(*grid, node); },
      [&](int32_t node) { setNodeSource(*grid, node, distorting.sourceOf(nodeDestination(*grid, node))); });
  return NADREL_OK;
}

nad_Result nad_MovieStab6_Lens_calcPolygon(const Lens* lens, nad_Deshaker2_Polygon* polygon, int32_t width,
                                           int32_t height, int32_t count) {
  if (count < 4 || count > nad_Deshaker2_Polygon::kCapacity) return NADREL_ERROR_PARAM;
  const Point2d span = FrameSize{width, height}.lastPixel();
  const Point2d half = span / 2;
  const int32_t perSide = count / 4;
  for (int32_t step = 0; step < perSide; ++step) {
    // Each side starts at its corner and stops short of the next, so no corner appears twice. With
    // a count of 8 and a span of 100, the top side gets x = -50 and 0, and the bottom 50 and 0.
    const Point2d outward = span * step / perSide - half;
    const Point2d back = span * (perSide - step) / perSide - half;
    polygon->points[step] = {outward.x, -half.y};
    polygon->points[perSide + step] = {half.x, outward.y};
    polygon->points[2 * perSide + step] = {back.x, half.y};
    polygon->points[3 * perSide + step] = {-half.x, back.y};
  }
  polygon->count = count;
  // The points are already relative to the image's middle, so they are scaled about the origin and
  // lens->center is not used.
  for (Point2d& point : std::span(polygon->points).first(count)) point = point * lens->forwardScaleAt(length(point));
  return NADREL_OK;
}

}  // namespace nadrel
