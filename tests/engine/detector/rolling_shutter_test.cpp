#include "engine/detector/rolling_shutter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/sensor/row_motion.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 1000;
constexpr int32_t kHeight = 501;
constexpr int64_t kReadout = 501'000;

/// A grid of one column or row of nodes, each with its destination at its source.
struct Nodes {
  Nodes(std::vector<double> xs, std::vector<double> ys) : x(xs), y(ys), dstX(xs), dstY(ys) {}

  std::vector<double> x, y, dstX, dstY;
  nad_Renderer2_Params grid{{static_cast<uint32_t>(x.size()), 1, x.data(), y.data(), dstX.data(), dstY.data()}};
};

/// A picture that moves by `context` pixels while one row, which takes a microsecond, is read out.
nad_Result drift(void* context, int64_t rowOffset, nad_Mvec8Real* rotation, nad_Mvec8Real* ois, double* shiftX,
                 double* shiftY) {
  const Point2d speed = *static_cast<const Point2d*>(context);
  return RowMotion{translationMvec(speed * (rowOffset / 1000.0))}.writeTo(rotation, ois, shiftX, shiftY);
}

TEST(RollingShutter, EachNodeMovesWithTheRowThatItLandsOn) {
  for (const int workers : {0, 3}) {
    const TestPool pool(workers);
    Point2d speed = {0.1, 0.01};
    Nodes nodes({7, 7, 7, 7}, {250, 50, 448, 9000});
    ASSERT_EQ(nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion(
                  &nodes.grid, pool, kWidth, kHeight, kReadout, &speed, drift, nullptr, nullptr),
              NADREL_OK);
    // A point 198 rows below the centre is caught up with 200 rows below it. One far outside takes the last row's time.
    const Point2d expected[] = {{7, 250}, {7 - 20.2, 47.98}, {27, 450}, {7 + 25.05, 9002.505}};
    for (size_t node = 0; node < std::size(expected); ++node) {
      EXPECT_NEAR(nodes.x[node], expected[node].x, 0.003) << node;
      EXPECT_NEAR(nodes.y[node], expected[node].y, 0.003) << node;
    }

    ASSERT_EQ(nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion(
                  &nodes.grid, pool, kWidth, kHeight, kReadout, &speed, drift, nullptr, nullptr),
              NADREL_OK);
    for (size_t node = 0; node < 3; ++node) {
      EXPECT_NEAR(nodes.x[node], nodes.dstX[node], 0.003) << node;
      EXPECT_NEAR(nodes.y[node], nodes.dstY[node], 0.003) << node;
    }
  }
}

/// A camera that turns, tilts and shifts along with the row's time, so that no two rows share a motion; the row at the
/// exposure centre has none, and the first rows have a broken one.
nad_Result wobble(void*, RowQueries rows) {
  for (auto& [rowOffset, motion] : rows) {
    const double t = static_cast<double>(rowOffset) / 100'000;
    const double broken = rowOffset < -280'000 ? std::numeric_limits<double>::quiet_NaN() : 0;
    motion.rotation = toMvec({1 + 1e-3 * t + broken, 2e-3 * t * t, 3.1 * t, -1.7e-3 * t, 1 - 2e-4 * t, -2.3 * t,
                              1e-6 * t, -2e-6 * t * t, 1});
    motion.ois = toMvec({1, 1e-4 * t, 0.7 * t, 0, 1 + 3e-4 * t, 0.1 * t * t, -3e-7 * t, 0, 1});
    motion.shift = {0.3 * t, -0.2 * t * t};
  }
  return NADREL_OK;
}

/// A barrel distortion about the image centre, which `context` points to.
nad_Result barrel(void* context, double* outX, double* outY, double x, double y) {
  const Point2d center = *static_cast<const Point2d*>(context);
  const Point2d offset = Point2d{x, y} - center;
  const Point2d mapped = center + offset * (1 + 3e-7 * dot(offset, offset));
  *outX = mapped.x;
  *outY = mapped.y;
  return NADREL_OK;
}

TEST(RollingShutter, MovesABatchOfNodesAsOneNodeAtATime) {
  Point2d center = imageCenter(kWidth, kHeight);
  // Rows all over the frame, with the centre row (which settles after one pass), a node outside (whose row is the
  // last), an infinite one and one that is not a number; 53 nodes, which no vector length divides.
  std::vector<double> xs, ys;
  for (int32_t node = 0; node < 50; ++node) {
    xs.push_back(-40 + 23.7 * node);
    ys.push_back(node % 7 == 3 ? center.y : std::fmod(97.3 * node, kHeight + 60.0) - 30);
  }
  xs.insert(xs.end(), {3 * kWidth, std::numeric_limits<double>::infinity(), 12});
  ys.insert(ys.end(), {-2 * kHeight, 40, std::numeric_limits<double>::quiet_NaN()});

  for (const LensMapping lens : {LensMapping{}, LensMapping{&center, barrel}}) {
    const Readout readout = {center, kHeight, 1.3 * kReadout, nullptr, wobble, lens};
    for (const int workers : {0, 3}) {
      const TestPool pool(workers);
      Nodes nodes(xs, ys);
      int moved = 0;
      ASSERT_EQ(removeRollingShutter(nodes.grid, pool, readout), NADREL_OK);
      for (size_t node = 0; node < xs.size(); ++node) {
        Point2d expected = {xs[node], ys[node]};
        ASSERT_EQ(findRecordedPosition(readout, expected), NADREL_OK);
        EXPECT_EQ(std::bit_cast<uint64_t>(nodes.x[node]), std::bit_cast<uint64_t>(expected.x)) << node;
        EXPECT_EQ(std::bit_cast<uint64_t>(nodes.y[node]), std::bit_cast<uint64_t>(expected.y)) << node;
        moved += nodes.x[node] != xs[node];
      }
      EXPECT_GT(moved, 30);
    }
  }
}

TEST(RollingShutter, PassesOnTheFailureOfACallback) {
  const auto failBelowCentre = [](void*, double* outX, double* outY, double x, double y) -> nad_Result {
    *outX = x + 1;
    *outY = y;
    return y > 250 ? NADREL_ERROR_NOT_FOUND : NADREL_OK;
  };
  for (const auto operation : {nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion,
                               nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion}) {
    Point2d speed{};
    Nodes nodes({7, 7, 7}, {0, 400, 0});
    EXPECT_EQ(operation(&nodes.grid, nullptr, kWidth, kHeight, kReadout, &speed, drift, nullptr, failBelowCentre),
              NADREL_ERROR_NOT_FOUND);
    // Removal works on several nodes at once, so only fabrication is sure to have finished the first.
    const bool isSerial = operation == nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion;
    EXPECT_EQ(nodes.x, (std::vector<double>{isSerial ? 8.0 : 7.0, 7, 7}));

    nad_Renderer2_Params empty{};
    EXPECT_EQ(operation(&empty, nullptr, kWidth, kHeight, kReadout, &speed, drift, nullptr, failBelowCentre),
              NADREL_OK);
  }
}

TEST(RollingShutter, PullsAGridBackByAShiftOrByRamps) {
  const std::vector<double> destinations = {0, 250, 500, 750, 1000};
  const struct {
    std::vector<double> sources;
    std::vector<double> expected;
    uint32_t changed;
  } cases[] = {
      {{0, 260, 510, 760, 1000}, {0, 260, 510, 760, 1000}, 0},
      {{-10, 240, 490, 740, 990}, {0, 250, 500, 750, 1000}, 1},
      {{4, 260, 510, 760, 1010}, {0, 250, 500, 750, 1000}, 1},
      {{-0.5, 250, 500, 750, 990}, {0, 250.25, 500, 750, 990}, 1},
      {{-8, 250, 500, 750, 1020}, {0, 254, 500, 740, 1000}, 1},
  };
  const nad_Rect rect = {0, 0, 1000, 1000};
  for (const auto& test : cases) {
    for (const auto axis : {&Nodes::x, &Nodes::y}) {
      Nodes nodes(destinations, destinations);
      std::ranges::copy(test.sources, (nodes.*axis).begin());
      uint32_t changed = 9;
      ASSERT_EQ(nad_RvSensorManager_Renderer2_Params_adjustToBoundary(&nodes.grid, &rect, &changed), NADREL_OK);
      EXPECT_EQ(nodes.*axis, test.expected);
      EXPECT_EQ(changed, test.changed);
    }
  }
}

}  // namespace
}  // namespace nadrel
