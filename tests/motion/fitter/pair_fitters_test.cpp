/*
 * Feeds integer point matches made from known motions through the pair fitters and compares the
 * solved motions with the known ones. matchesUnder() makes the matches, fit() runs init, the adds
 * and solve on a fresh state, and fitAffine binds the three calls of one fitter into a plain
 * function, so that a loop can go through several fitters of one type. The rolling fit yields six
 * doubles and the projective one hands out its result by a further call, so their tests go without
 * fitAffine.
 */
#include "motion/fitter/pair_fitters.h"

#include <vector>

#include "motion/mvec8_real.h"
#include "support/matrix_expectations.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

struct PixelMatch {
  int32_t x1, y1, weight, x2, y2;
};
using Matches = std::vector<PixelMatch>;

/// Nine points that the motions below carry to whole pixels.
Matches matchesUnder(const Matrix3& motion) {
  Matches matches;
  for (int i = 0; i < 9; ++i) {
    // Columns lie at x = -32, 32 and 96, rows at y = -64, 32 and 128. As multiples of 32 they stay
    // whole under a coefficient such as -0.0625 (96 gives -6), so rounding adds no error of its
    // own to the matches.
    const int x = i % 3 * 64 - 32, y = i / 3 * 96 - 64;
    const Point2d moved = mapPoint(motion, Point2d{1.0 * x, 1.0 * y});
    matches.push_back({x, y, 1 + i % 4, roundToInt32(moved.x), roundToInt32(moved.y)});
  }
  return matches;
}

template <typename State, typename Motion>
Motion fit(nad_Result (*init)(State*), auto add, nad_Result (*solve)(const State*, Motion*), const Matches& matches) {
  State state;
  init(&state);
  for (const auto& [x1, y1, weight, x2, y2] : matches) add(&state, x1, y1, weight, x2, y2);
  // Zeroed, so that a solve that writes nothing cannot pass for one that answers with the
  // identity.
  Motion motion{};
  solve(&state, &motion);
  return motion;
}

template <auto Init, auto Add, auto Solve>
Matrix3 fitAffine(const Matches& matches) {
  const nad_Mvec6F32 m = fit(Init, Add, Solve, matches);
  return toMatrix({{m.a, m.b, m.c, m.d, m.e, m.f, 0, 0, kQ15One}});
}

constexpr auto fitNone = fitAffine<nad_Lsm0_init, nad_Lsm0_add, nad_Lsm0_solve>;
constexpr auto fitShift = fitAffine<nad_Lsm2_init, nad_Lsm2_add, nad_Lsm2_solve>;
constexpr auto fitZoom = fitAffine<nad_Lsm3S_init, nad_Lsm3S_add, nad_Lsm3S_solve>;
constexpr auto fitRigid = fitAffine<nad_Lsm3R_init, nad_Lsm3R_add, nad_Lsm3R_solve>;
constexpr auto fitSimilarity = fitAffine<nad_Lsm4_init, nad_Lsm4_add, nad_Lsm4_solve>;
constexpr auto fitGeneral = fitAffine<nad_Lsm6_init, nad_Lsm6_add, nad_Lsm6_solve>;

constexpr Matrix3 kSimilarity = {1, 0.75, 5, -0.75, 1, -3, 0, 0, 1};
constexpr double kUnit = 1.0 / kQ15One;

TEST(PairFitters, RecoverTheMotionsOfTheirModels) {
  const std::pair<decltype(fitShift), Matrix3> cases[] = {{fitNone, kIdentityMatrix3},
                                                          {fitShift, translationMvec({7, -4}).m},
                                                          {fitZoom, scalingMvec(1.125, 1.125, {7, -4}).m},
                                                          {fitSimilarity, kSimilarity},
                                                          {fitGeneral, {1.125, 0.25, 5, -0.0625, 0.875, -3, 0, 0, 1}}};
  for (const auto& [fitter, motion] : cases) {
    expectNear(fitter(matchesUnder(motion)), motion, kUnit);
    EXPECT_EQ(fitter({}), kIdentityMatrix3);
  }
}

// The linear part of kSimilarity is a turn times a zoom of hypot(1, 0.75) = 1.25, so the rigid fit
// has to come out with 0.8 and 0.6 in its place. It takes (32, 32), the plain mean of the grid
// without the weights, to (61, 5) as the similarity does, which makes its offset (16.2, -1.4)
// instead of (5, -3).
TEST(PairFitters, TheRigidFitDropsTheZoomAboutTheCentroid) {
  const Matrix3 rigid = fitRigid(matchesUnder(kSimilarity));
  const Point2d centroid = {32, 32};
  const Point2d moved = mapPoint(kSimilarity, centroid);
  expectNear(rigid, (translationMvec(moved) * toMvec(aboutZ(-std::atan(0.75))) * translationMvec(-centroid)).m,
             1.1 * kUnit);
}

TEST(PairFitters, FallBackOnTheMeanTranslation) {
  Matches four = matchesUnder(kSimilarity);
  for (size_t i = 4; i < four.size(); ++i) four[i].weight = 0;
  // Eight copies of one match that moves by (3, -5): enough in number, but with no spread to tell
  // a turn or a zoom from.
  const Matches onePoint(8, {30, 20, 2, 33, 15});
  for (const auto fitter : {fitZoom, fitRigid, fitSimilarity}) EXPECT_EQ(fitter(four), fitShift(four));
  for (const auto fitter : {fitZoom, fitRigid, fitSimilarity, fitGeneral})
    EXPECT_EQ(fitter(onePoint), translationMvec({3, -5}).m);

  // Here the targets all fall on (0, 0), so the spread is missing on the other side and no angle
  // can be found.
  const Matches collapsed = matchesUnder({0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(fitRigid(collapsed), fitShift(collapsed));
}

TEST(PairFitters, TheRollingFitRecoversAMotionThatChangesWithTheRow) {
  const auto coefficients = [](const Matches& matches) {
    return std::bit_cast<std::array<double, 6>>(
        fit(nad_LsmRolling_init, nad_LsmRolling_add, nad_LsmRolling_solve, matches));
  };
  Matches matches;
  for (int y = -96; y <= 160; y += 32)
    matches.push_back({y / 2, y, 3, y / 2 + y * y / 256 + y / 4 + 3, -y * y / 512 + y + y / 8 - 2});
  // The first three are the square, linear and constant terms in y of the shift x2 - x1, the last
  // three those of y2 itself. At y = 32 the shift is 4 + 8 + 3 = 15.
  const std::array expected = {1.0 / 256, 0.25, 3.0, -1.0 / 512, 1.125, -2.0};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(coefficients(matches)[i] / expected[i], 1, 1e-6);

  // Both matches lie on row 8, which leaves the slopes open: the result is the mean shift (3.5,
  // -1.5), with 1 as the linear term of y2 because that part is a position.
  EXPECT_EQ(coefficients({{1, 8, 1, 4, 6}, {9, 8, 1, 13, 7}}), (std::array<double, 6>{0, 0, 3.5, 0, 1, -1.5}));
}

TEST(PairFitters, TheProjectiveFitRecoversAHomography) {
  nad_Lsm8 fitter;
  nad_Mvec8F32 out{};
  EXPECT_OK(nad_Lsm8_init(&fitter));
  // Solving without a match succeeds and gives the identity; the same state then takes its matches
  // without another init.
  EXPECT_OK(nad_Lsm8_solve(&fitter));
  EXPECT_OK(nad_Lsm8_outputMvec(&fitter, &out));
  EXPECT_EQ(toMatrix(out), kIdentityMatrix3);

  // The denominators are 1, 2 and 4, so that the matches are whole pixels.
  const Matrix3 homography = {1.5, 0.5, 8, -0.25, 2, -12, 1.0 / 64, 1.0 / 32, 1};
  for (const Point2d point : {Point2d{0, 0}, {64, 0}, {0, 32}, {64, 64}, {-64, 32}}) {
    const Point2d moved = mapPoint(homography, point);
    EXPECT_OK(nad_Lsm8_add(&fitter, roundToInt32(point.x), roundToInt32(point.y), 2, roundToInt32(moved.x),
                           roundToInt32(moved.y)));
  }
  EXPECT_OK(nad_Lsm8_solve(&fitter));
  EXPECT_OK(nad_Lsm8_outputMvec(&fitter, &out));
  EXPECT_EQ(toMatrix(out), homography);
}

}  // namespace
}  // namespace nadrel
