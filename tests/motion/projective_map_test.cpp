/*
 * Maps the same points through mapPoint(), through mapPointOf() on vectors of lanes and through
 * mapPointOf() on single doubles, and requires equal bits from all three. The lane form runs
 * first, over copies of the points that it overwrites in place; a second loop then works out the
 * other two forms point by point from the untouched originals.
 */
#include "motion/projective_map.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

namespace hn = lanes::hn;

// mapPoint() and its lane form are two texts; each lane, and the form for doubles, has to give mapPoint()'s bits,
// on the horizon too.
TEST(ProjectiveMap, LanesAndDoublesKeepTheBitsOfMapPoint) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kHuge = std::numeric_limits<double>::max();
  const std::array<Matrix3, 4> matrices = {{
      kIdentityMatrix3,
      {0.98, -0.17, 12.5, 0.16, 1.01, -7.25, 1.3e-4, -2.1e-5, 1},
      {1, 0, 0, 0, 1, 0, 1e-3, 0, 0},  // A point on x = 0 lies on the horizon.
      {3, 1, -2, 0.5, -4, 1, -0.25, 0.125, 0.75},
  }};
  // Signed zeros, a tiny and a huge value and a NaN come first, paired by index with ys; both
  // lists must stay equally long. The 37 points added below make 45, an odd count, so vectors of
  // two, four or eight lanes leave a remainder for the single-lane pass.
  std::vector<double> xs = {0, -0.0, 1, -1, 640.5, -1e-300, kHuge, kNan};
  std::vector<double> ys = {0, 1, -0.0, 3, -480.25, 1e300, 2, 0};
  for (int step = 0; step < 37; ++step) {
    xs.push_back(step * 53.5 - 960);
    ys.push_back(540 - step * 31.25);
  }
  for (const Matrix3& m : matrices) {
    std::vector<double> laneXs = xs;
    std::vector<double> laneYs = ys;
    lanes::forEachVectorThenLane(lanes::DoubleLanes(), size_t{0}, xs.size(), [&](auto d, size_t first) {
      auto x = hn::LoadU(d, &laneXs[first]);
      auto y = hn::LoadU(d, &laneYs[first]);
      // The matrix entries are spread over the lanes on demand, and x and y are both input and
      // output.
      mapPointOf([&](size_t i) { return hn::Set(d, m[i]); }, x, y);
      hn::StoreU(x, d, &laneXs[first]);
      hn::StoreU(y, d, &laneYs[first]);
    });
    for (size_t i = 0; i < xs.size(); ++i) {
      const Point2d expected = mapPoint(m, {xs[i], ys[i]});
      double x = xs[i];
      double y = ys[i];
      mapPointOf([&](size_t entry) { return m[entry]; }, x, y);
      for (const Point2d mapped : {Point2d{laneXs[i], laneYs[i]}, Point2d{x, y}}) {
        // Comparing as integers tells -0.0 from 0 and lets a NaN equal itself, which == on doubles
        // would not.
        EXPECT_EQ(std::bit_cast<uint64_t>(mapped.x), std::bit_cast<uint64_t>(expected.x)) << i;
        EXPECT_EQ(std::bit_cast<uint64_t>(mapped.y), std::bit_cast<uint64_t>(expected.y)) << i;
      }
    }
  }
}

}  // namespace
}  // namespace nadrel
