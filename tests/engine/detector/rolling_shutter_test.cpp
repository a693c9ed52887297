#include "engine/detector/rolling_shutter.h"

#include <gtest/gtest.h>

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
