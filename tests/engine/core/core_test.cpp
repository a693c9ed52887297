// The parts of the core that the engine API does not reach, or whose numbers it hides.

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/accessible_region.h"
#include "engine/core/core_queries.h"
#include "engine/core/core_settings.h"
#include "engine/detector/softgyro2_detector.h"
#include "engine/detector/softgyro_detector.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr FrameSize kInput = {400, 240};
constexpr FrameSize kClip = {320, 192};
// Coefficients by rising power of the radius, which is about 1 in the corners: the scale is 1 + 0
// r + 0.15 r^2, so 1 at the centre and about 1.15 in a corner.
constexpr std::array kBarrel = {1.0, 0.0, 0.15};

// The heap is a member, so it exists before the constructor's body runs and outlives the
// destructor's, which covers both calls that need it.
struct TestLens : nad_MovieStab6_Lens {
  TestLens() { EXPECT_OK(nad_construct_MovieStab6_Lens(this, testHeap)); }
  ~TestLens() { EXPECT_OK(nad_destruct_MovieStab6_Lens(this)); }

  nad_Result init(std::span<const double> polynomial) {
    return nad_MovieStab6_Lens_init(this, 400, 240, 320, 192, polynomial.data(),
                                    static_cast<int32_t>(polynomial.size()), 199.5, 119.5, 159.5, 95.5, 320, 192);
  }

  TestHeap testHeap{1 << 20};
};

struct TestGrid : nad_Renderer2_Params {
  // Five by five nodes, numbered row by row and reaching the outer edges of `size`: for kClip,
  // node 2 is at (160, 0) and node 24 at (320, 192). `warp` gives each node its source.
  explicit TestGrid(FrameSize size, const nad_Mvec8Real& warp = kIdentityMvec) {
    EXPECT_OK(nad_construct_Renderer2_Params(this, testHeap));
    EXPECT_OK(layOutGrid(*this, size, {}, {5, 5}, 0));
    EXPECT_OK(nad_Renderer2_Params_setMvec8Real(this, &warp));
  }
  ~TestGrid() { EXPECT_OK(nad_destruct_Renderer2_Params(this)); }

  TestHeap testHeap{1 << 16};
};

TEST(Lens, MapsByItsPolynomialAndBack) {
  TestLens lens;
  ASSERT_OK(lens.init(kBarrel));
  const double halfDiagonal = std::hypot(399.5, 239.5) / 2;
  for (const Point2d point : {Point2d{199.5, 119.5}, {230, 100}, {399, 119.5}, {3, 236}}) {
    const Point2d offset = point - kInput.center();
    Point2d ideal{}, back{};
    EXPECT_OK(nad_MovieStab6_Lens_mapPointForward(&lens, &ideal.x, &ideal.y, point.x, point.y));
    EXPECT_OK(nad_MovieStab6_Lens_mapPointInverse(&lens, &back.x, &back.y, ideal.x, ideal.y));
    // The polynomial's radius is counted in half diagonals. For the point (399, 119.5) the offset
    // is 199.5 and the squared radius 39800 / 54240 = 0.734, so the scale is 1.110 and the ideal
    // offset about 221.5.
    EXPECT_LT(length(ideal - kInput.center() - offset * (1 + 0.15 * dot(offset, offset) / halfDiagonal / halfDiagonal)),
              0.001);
    EXPECT_LT(length(back - point), 0.02);
  }

  TestGrid grid(kInput);
  ASSERT_OK(nad_MovieStab6_Lens_setMvec8RealToParamsWithCorrection(&lens, &grid, &kIdentityMvec));
  Point2d corner{};
  EXPECT_OK(nad_MovieStab6_Lens_mapPointForward(&lens, &corner.x, &corner.y, grid.srcX[0], grid.srcY[0]));
  EXPECT_LT(length(corner), 0.02);

  nad_Deshaker2_Polygon outline{};
  ASSERT_OK(nad_MovieStab6_Lens_calcPolygon(&lens, &outline, 400, 240, 8));
  // The outline is relative to the centre and goes round from the top left corner in half sides,
  // so 4 is the bottom right corner and 7 the middle of the left side, where y is 0.
  EXPECT_NEAR(outline.points[4].x, 199.5 * 1.15, 0.2);
  EXPECT_EQ(outline.points[7].y, 0);

  EXPECT_EQ(lens.forwardScaleAt(1e6), 1.0);
  EXPECT_EQ(lens.inverseScaleAt(NAN), 1.0);
  lens.fade = 1;
  EXPECT_EQ(lens.forwardScaleAt(200), 1.0);
  // Seventeen coefficients are refused even though sixteen of them are zero: the count is what is
  // judged. A lone zero is refused as a bad parameter instead.
  EXPECT_EQ(lens.init(std::array<double, 17>{1}), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(lens.init(std::array{0.0}), NADREL_ERROR_PARAM);
}

TEST(Lens, DistortsAGridToTheBitAsItDoesEachNodeAlone) {
  TestLens lens;
  ASSERT_OK(lens.init(kBarrel));
  // Nodes within the tables and beyond them on either side, and one at the centre; a grid of one node is taken on its
  // own, and a longer one side by side.
  std::vector<double> dstX, dstY;
  // The columns run from x = -2005 to 2324, far past the 320 pixel clip on both sides. Node 18 has
  // the centre's x but lies 41.5 rows below it, hence the extra node after the loop.
  for (int node = 0; node < 37; ++node) {
    dstX.push_back(159.5 + (node - 18) * 120.25);
    dstY.push_back(95.5 + (node % 7 - 3) * 41.5);
  }
  dstX.push_back(159.5);
  dstY.push_back(95.5);
  const auto nodes = static_cast<uint32_t>(dstX.size());
  std::vector<double> srcX(nodes), srcY(nodes);
  const nad_Mvec8Real warp = toMvec({1.01, 0.02, -3, -0.01, 0.99, 2, 1e-5, -2e-5, 1});
  for (const int32_t cropZoom : {0, 1}) {
    nad_Renderer2_Params grid{};
    grid.nodesAcross = nodes;
    grid.nodesDown = 1;
    grid.srcX = srcX.data();
    grid.srcY = srcY.data();
    grid.dstX = dstX.data();
    grid.dstY = dstY.data();
    ASSERT_OK(nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion(&lens, &grid, &warp, cropZoom, 0.7, 1.3));
    for (uint32_t node = 0; node < nodes; ++node) {
      Point2d alone{};
      nad_Renderer2_Params single{};
      single.nodesAcross = single.nodesDown = 1;
      single.srcX = &alone.x;
      single.srcY = &alone.y;
      single.dstX = &dstX[node];
      single.dstY = &dstY[node];
      ASSERT_OK(nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion(&lens, &single, &warp, cropZoom, 0.7, 1.3));
      // Comparing the bits is stricter than comparing values: 0.0 and -0.0 would differ, while
      // identical NaNs would pass.
      EXPECT_EQ(std::bit_cast<uint64_t>(srcX[node]), std::bit_cast<uint64_t>(alone.x)) << node;
      EXPECT_EQ(std::bit_cast<uint64_t>(srcY[node]), std::bit_cast<uint64_t>(alone.y)) << node;
    }
  }
}

TEST(GridGeometry, PullsAGridInsideByShiftingOrSqueezing) {
  // pullInside reports whether it moved anything, and holds the sources at least two pixels off
  // the input's border: 2 to 398 across and 2 to 238 down.
  TestGrid inside(kClip, translationMvec({40, 24}));
  EXPECT_FALSE(pullInside(inside, {0, 0}, {320, 192}, kInput));
  EXPECT_EQ(nodeSource(inside, 0), (Point2d{40, 24}));

  TestGrid offToTheLeft(kClip, translationMvec({-3, 24}));
  EXPECT_TRUE(pullInside(offToTheLeft, {0, 0}, {320, 192}, kInput));
  // The sources span -3 to 317, narrow enough to fit, so the whole grid shifts by 5 and keeps its
  // shape: the right end goes from 317 to 322.
  EXPECT_EQ(nodeSource(offToTheLeft, 0), (Point2d{2, 24}));
  EXPECT_EQ(nodeSource(offToTheLeft, 24), (Point2d{322, 216}));

  TestGrid tooTall(kClip, scalingMvec(1, 1.25, {40, -1}));
  EXPECT_TRUE(pullInside(tooTall, {0, 0}, {320, 192}, kInput));
  // The rows' sources are -1, 119 and 239, taller than the 236 pixels allowed, so no shift can
  // help. The ends go to 2 and 238 while the middle row stays at 119.
  EXPECT_EQ((std::array{tooTall.srcY[0], tooTall.srcY[10], tooTall.srcY[20]}), (std::array{2.0, 119.0, 238.0}));

  // 10 pixels over on the left and on the right: the middle stays, but both sides move in.
  TestGrid tooWide(kClip, scalingMvec(1.3, 1, {-8, 24}));
  EXPECT_TRUE(pullInside(tooWide, {0, 0}, {320, 192}, kInput));
  EXPECT_EQ((std::array{tooWide.srcX[0], tooWide.srcX[2], tooWide.srcX[4]}), (std::array{2.0, 200.0, 398.0}));
}

/// A core that has seen a few frames of a distorting, rolling-shutter camera.
class RunningCore : public testing::Test {
 protected:
  static constexpr int kDelay = 2;
  static constexpr int kNewest = 5;

  void SetUp() override {
    ASSERT_OK(nad_construct_MovieStab6(core, heap));
    ASSERT_OK(nad_MovieStab6_setSensorAngle(core, kAngleAcrossWidth, camera.settings().viewAngle));
    ASSERT_OK(nad_MovieStab6_setLensDistortionCoeff(core, kBarrel.data(), kBarrel.size()));
    ASSERT_OK(nad_MovieStab6_setRollingShutterSkew(core, camera.settings().readout));
    ASSERT_OK(nad_MovieStab6_setLensDistortionCorrectionStrength(core, 1));
    ASSERT_OK(nad_MovieStab6_init(core, 400, 240, 320, 192, 0, kEngineModeGyroscope, 0, kDelay, 4));
    // The samples go in before the first image, from two frames ahead of frame 0 to two past the
    // newest, so each exposure has samples on either side.
    for (const auto& [x, y, z, time] : camera.gyroscope(camera.exposureStart(-2), camera.exposureStart(kNewest + 2))) {
      ASSERT_OK(nad_MovieStab6_addGyroscopeData(core, x, y, z, time));
    }
    ASSERT_OK(nad_MovieStab6_setExposureTime(core, camera.settings().exposure));
    for (int frame = 0; frame <= kNewest; ++frame) {
      ASSERT_OK(nad_MovieStab6_addImageTimestamp(core, camera.exposureStart(frame)));
      // In gyroscope mode a null image is accepted, as the motion comes from the samples. The
      // frame's timestamp has gone in just before it.
      ASSERT_OK(nad_MovieStab6_addImage(core, nullptr));
      ASSERT_OK(nad_MovieStab6_stabilize(core));
    }
  }

  // Runs before the members are destroyed, so the core is destructed while its heap still exists.
  void TearDown() override { EXPECT_OK(nad_destruct_MovieStab6(core)); }

  Point2d sceneAt(int frame, Point2d pixel) const {
    const sim::Point texel = camera.sceneAt(frame, {pixel.x, pixel.y});
    return {texel.x, texel.y};
  }

  const sim::HandheldCamera camera{{.width = 400, .height = 240, .distortion = kBarrel[2], .motion = {.tremor = 0.8}}};
  TestHeap heap;
  std::unique_ptr<nad_MovieStab6> storage = std::make_unique<nad_MovieStab6>();
  nad_MovieStab6* core = storage.get();
};

TEST_F(RunningCore, AlignsOneFrameWithAnother) {
  TestGrid grid(kInput);
  // Frames count back from the newest, 5: the pairs are frames 2 and 4, then 5 and 3, so aligning
  // is tried forwards and backwards in time.
  for (const auto& [from, to] : {std::pair{-3, -1}, {0, -2}}) {
    ASSERT_OK(nad_MovieStab6_calcAlignParams(core, &grid, from, to));
    for (const int32_t node : {6, 12, 18}) {
      // The motion must be more than a pixel here, or a grid left at identity might pass the next
      // check.
      EXPECT_GT(length(nodeSource(grid, node) - nodeDestination(grid, node)), 1);
      EXPECT_LT(
          length(sceneAt(kNewest + to, nodeSource(grid, node)) - sceneAt(kNewest + from, nodeDestination(grid, node))),
          0.1);
    }
  }
  EXPECT_EQ(nad_MovieStab6_calcAlignParams(core, &grid, 1, 0), NADREL_ERROR_PARAM);
}

TEST_F(RunningCore, TakesAGridSourceBackToItsNode) {
  nad_Renderer2_Params* grid = nullptr;
  ASSERT_OK(nad_MovieStab6_getRendererParams(core, &grid));
  for (int32_t node = 0; node < grid->nodeCount(); node += 37) {
    Point2d output{};
    ASSERT_OK(
        nad_MovieStab6_transformSrcPointToDstPoint(core, &output.x, &output.y, grid->srcX[node], grid->srcY[node]));
    EXPECT_LT(length(output - nodeDestination(*grid, node)), 0.05);
  }
}

TEST_F(RunningCore, TheAccessibleRegionHugsTheValidInputFromInside) {
  constexpr nad_Rect kValid = {20, 10, 390, 220};
  nad_Deshaker2_Rect rect{};
  nad_Deshaker2_Polygon polygon = {.points = {}, .count = 8};
  ASSERT_OK(nad_MovieStab6_RvMotionDetector_calcAccessibleRegionInDistortionFreeSpace(
      &core->detector, &rect, &polygon, 0, &kValid, &core->slots[0].lens, 1, 1));

  // The ends and the middle of each side of the polygon, carried into the recorded frame.
  TestGrid points(kInput);
  // An even i averages a vertex with itself, an odd i two neighbours: i = 4 is vertex 2, i = 5
  // lies between 2 and 3, and i = 15 wraps from 7 to 0.
  for (int32_t i = 0; i < 16; ++i) {
    setNodeSource(points, i, kInput.center() + (polygon.points[i / 2] + polygon.points[(i + 1) / 2 % 8]) / 2);
  }
  setNodeSource(points, 16, kInput.center() + Point2d{rect.left, rect.top});
  setNodeSource(points, 17, kInput.center() + Point2d{rect.right, rect.bottom});
  ASSERT_OK(nad_RvMotionDetector_removeRollingShutterDistortion(&core->detector, &points, 0));
  for (int32_t i = 0; i < 18; ++i) {
    const auto [x, y] = nodeSource(points, i);
    // The distance to the nearest border, negative outside. Right and bottom are exclusive, so the
    // last valid column is 389: a point at (25, 100) has depth 5.
    const double depth = std::min({x - kValid.left, kValid.right - 1 - x, y - kValid.top, kValid.bottom - 1 - y});
    EXPECT_GT(depth, -0.05) << i;
    // The polygon follows the border closely. The rectangle's corners, nodes 16 and 17, may lie
    // deeper, as a rectangle cannot follow a bent outline.
    EXPECT_LT(depth, i < 16 ? 5 : 15) << i;
  }
}

TEST_F(RunningCore, TheAccessibleRegionTakesItsVerticesFromEvenStepsAlongEachSide) {
  constexpr nad_Rect kValid = {20, 10, 390, 220};
  const Point2d origin = kInput.center();
  // A centred point of the valid rectangle's border with the motion of `row` taken out, worked out step by step.
  const auto withMotionUndone = [&](Point2d point, double row) {
    const nad_RvMotionDetector& detector = core->detector;
    // The row's time from the middle of the readout. With a zoom ratio of 1, the bottom row, 99.5
    // below the centre, comes 99.5 / 240 = 0.41 of the readout later.
    const auto rowOffset =
        static_cast<int64_t>(detector.lensZoomRatio * row * detector.rollingShutterSkew / detector.height);
    std::array<nad_Mvec8Real, 2> undo;  // Rotation, then OIS.
    Point2d shift{};
    EXPECT_OK(nad_RvMotionDetector_calcMotionFromCenter(&core->detector, rowOffset, 0, &undo[0], &undo[1], &shift.x,
                                                        &shift.y));
    for (nad_Mvec8Real& matrix : undo) EXPECT_OK(nad_Mvec8Real_inv(&matrix, &matrix));
    Point2d mapped{};
    EXPECT_OK(nad_MovieStab6_RvMotionDetector_mapPoint(&core->slots[0].lens, &mapped.x, &mapped.y, undo.data(),
                                                       point.x - shift.x, point.y - shift.y, 1));
    return mapped;
  };
  const auto alongSide = [](int32_t first, int32_t end, int32_t step) {
    // `end` is exclusive and a side has 16 steps: along the width, step 5 is at 20 + 5 * 369 / 16
    // = 135.3125.
    return first + step * (end - first - 1) / 16.0;
  };

  // Three vertices a side, five steps apart: the bottom and left sides go back from step 15, not from the corner.
  nad_Deshaker2_Rect rect{};
  nad_Deshaker2_Polygon polygon = {.points = {}, .count = 12};
  ASSERT_OK(nad_MovieStab6_RvMotionDetector_calcAccessibleRegionInDistortionFreeSpace(
      &core->detector, &rect, &polygon, 0, &kValid, &core->slots[0].lens, 1, 1));
  Point2d center{};
  ASSERT_OK(nad_MovieStab6_RvMotionDetector_calcFrameCenter(
      &core->detector, &center.x, &center.y, 0, &core->slots[0].lens, (20 + 390 - 400) / 2.0, (10 + 220 - 240) / 2.0));
  const double bottom = kValid.bottom - 1 - origin.y;
  const double left = kValid.left - origin.x;
  for (const int32_t step : {5, 10, 15}) {
    const double x = alongSide(kValid.left, kValid.right, step) - origin.x;
    const double y = alongSide(kValid.top, kValid.bottom, step) - origin.y;
    const auto expectOnRay = [&](int32_t vertex, Point2d border) {
      // Shrinking moves the vertices towards the centre, along their rays.
      const Point2d ray = (border - center) / length(border - center);
      const Point2d towards = (polygon.points[vertex] - center) / length(polygon.points[vertex] - center);
      // Both are unit vectors, so the cross product is the sine of the angle between them. It is
      // zero for opposite directions too, which the dot product rules out.
      EXPECT_NEAR(cross(ray, towards), 0, 1e-9) << vertex;
      EXPECT_GT(dot(ray, towards), 0) << vertex;
    };
    // The bottom side holds vertices 6, 7 and 8 at steps 15, 10 and 5, the left side 9, 10 and 11
    // at the same steps. The bottom is a single row with one time, while each step up the left
    // side has a row, and so a motion, of its own.
    expectOnRay(9 - step / 5, withMotionUndone({x, bottom}, bottom));
    expectOnRay(12 - step / 5, withMotionUndone({left, y}, y));
  }
}

TEST(Core, SurvivesEveryFailedAllocationAndASecondInit) {
  const auto core = std::make_unique<nad_MovieStab6>();
  // One core object serves every round, so constructing must cope with what the last round left.
  // The guard destructs it also when an init fails.
  expectEveryAllocationFailureIsHandled(
      [&](nad_Env* heap) {
        EXPECT_OK(nad_construct_MovieStab6(core.get(), heap));
        const ScopeGuard destruct([&] { EXPECT_OK(nad_destruct_MovieStab6(core.get())); });
        EXPECT_OK(nad_MovieStab6_setLensDistortionCoeff(core.get(), kBarrel.data(), kBarrel.size()));
        NAD_TRY(nad_MovieStab6_init(core.get(), 64, 48, 48, 32, 0, kEngineModeGyroscope, 0, 8, 1));
        // A delay of 8 frames still selects the mid-range algorithm and 9 the trial-and-error one,
        // so the second init must replace the first's smoother without a recycle in between.
        EXPECT_EQ(core->smoother.algorithm, kDeshakerMidRange);
        NAD_TRY(nad_MovieStab6_init(core.get(), 64, 48, 48, 32, 0, kEngineModeGyroscope, 0, 9, 1));
        EXPECT_EQ(core->smoother.algorithm, kDeshakerTrialError);
        return nad_MovieStab6_recycle(core.get());
      },
      1 << 20);
}

/// A caller that failed before constructing may still destroy, as finalize does with whatever it holds.
template <typename Object, typename Destruct>
void expectDestroysZeroed(Destruct destruct) {
  const auto object = std::make_unique<Object>();
  EXPECT_OK(destruct(object.get())) << __PRETTY_FUNCTION__;
}

TEST(Core, EveryEngineObjectCanBeDestroyedZeroed) {
  expectDestroysZeroed<nad_MovieStab6>(nad_destruct_MovieStab6);
  expectDestroysZeroed<nad_MovieStab6_Lens>(nad_destruct_MovieStab6_Lens);
  expectDestroysZeroed<nad_RvMotionDetector>(nad_destruct_RvMotionDetector);
  expectDestroysZeroed<nad_RvMotionDetector_Gyroscope>(nad_destruct_RvMotionDetector_Gyroscope);
  expectDestroysZeroed<nad_RvMotionDetector_Softgyro>(nad_destruct_RvMotionDetector_Softgyro);
  expectDestroysZeroed<nad_RvMotionDetector_Softgyro2>(nad_destruct_RvMotionDetector_Softgyro2);
  expectDestroysZeroed<nad_RvSensorManager>(nad_destruct_RvSensorManager);
  expectDestroysZeroed<nad_RvShiftDetector>(nad_destruct_RvShiftDetector);
  expectDestroysZeroed<nad_RvOpenLoopCompensator>(nad_destruct_RvOpenLoopCompensator);
}

}  // namespace
}  // namespace nadrel
