/*
 * The tests run the path optimizer on a short synthetic camera path and judge the result from
 * outside: by a cost written out again, by mapping crop corners through the exact homography, or
 * by comparing the problem's arrays with their formulas. Fit holds the window, and its data record
 * points at the arrays that a run reads and fills, so a test adjusts the record, calls run and
 * then reads the corrections. Changes to the record last from one run to the next within a test,
 * while the optimizer itself is new for each run. The last two tests leave the optimizer out and
 * check the quadratic system and the squared linear expression on problems small enough to solve
 * by hand.
 */
#include "smoothing/solver/optimizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/math/raw_double.h"
#include "smoothing/solver/path_model.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

// The number is the variable's position among the unknowns, and so its place in a solution; a
// system of three takes 0 to 2.
constexpr nad_LinalgVariable kX = {"x00", 0};
constexpr nad_LinalgVariable kY = {"y00", 1};
constexpr nad_LinalgVariable kZ = {"z00", 2};

Vector3 vectorOf(const nad_Quaternion& q) { return nad_Deshaker2_Optimizer_quaternionToRotationVector(&q); }

/// A window of a shaky turn, and its solution.
struct Fit {
  static constexpr int kFrames = 7;

  // The steady turn is about the y axis, with jitter about x and z. At a focal length of 1000, a
  // turn of 0.006 shifts the image centre by about 6 pixels per frame.
  explicit Fit(double turnPerFrame) {
    for (int frame = 0; frame < kFrames; ++frame) {
      motions[frame] = quaternionExp({0.002 * std::sin(2.0 * frame), turnPerFrame, 0.001 * std::cos(3.0 * frame)});
    }
  }

  nad_Result run(uint32_t mode, nad_Heap2* heap) {
    nad_Deshaker2_Optimizer optimizer;
    NAD_TRY(nad_construct_Deshaker2_Optimizer(&optimizer, heap));
    // The guard comes after construction, so a failed construct is not followed by a destruct,
    // while a failed init or fit still is.
    const ScopeGuard destruct([&] { EXPECT_EQ(nad_destruct_Deshaker2_Optimizer(&optimizer), NADREL_OK); });
    // Initialising twice makes the optimizer grow from a smaller size to the one used. The
    // parameter is one less than the window's frame count: 6 for 7 frames.
    for (const uint32_t frames : {1, kFrames - 1}) {
      const nad_Deshaker2_Optimizer_InitParam param = {frames, mode};
      NAD_TRY(nad_Deshaker2_Optimizer_init(&optimizer, &param));
    }
    return nad_Deshaker2_Optimizer_fit(&optimizer, &data);
  }

  /// How far the crop's worst corner lies outside the input, in pixels, by the exact homography.
  double worstOvershoot() const {
    // The start lies far below zero so that a crop wholly inside gives a negative result. With
    // identity corrections the corner (480, 270) stays put and gives max(480 - 500, 270 - 300) =
    // -20.
    double worst = -1e9;
    for (const nad_Quaternion& correction : corrections) {
      for (const Point2d corner : {Point2d{480, 270}, {-480, 270}, {-480, -270}, {480, -270}}) {
        // The conjugate undoes the correction, taking a corner of the output back to the input
        // pixel it shows.
        const Point2d source = mapPoint(homographyOf(conjugate(correction), data.focalLength), corner);
        worst = std::max({worst, std::abs(source.x) - 500, std::abs(source.y) - 300});
      }
    }
    return worst;
  }

  std::array<nad_Quaternion, kFrames> motions, corrections, viewMotions;
  // The pointers lead into this object's own arrays, so a copied Fit would still read and write
  // the original's. Fields not named here start at zero: no intervals, points, constraints or crop
  // margins until a test sets them.
  nad_Deshaker2_Optimizer_FitData data = {
      .motions = motions.data(),
      .motionCount = kFrames,
      .lastCorrection = kIdentityQuaternion,
      .lastViewMotion = kIdentityQuaternion,
      .corrections = corrections.data(),
      .viewMotions = viewMotions.data(),
      .outputCount = kFrames,
      .correctionWeight = 1,
      .velocityWeight = 30,
      .accelerationWeight = 20,
      .rollFactor = 3,
      .horizonGrowth = 2,
      .cropRatio = 1,
      .inputWidth = 1000,
      .inputHeight = 600,
      .outputWidth = 960,
      .outputHeight = 540,
      .focalLength = 1000,
  };
};

TEST(Optimizer, LeastSquaresFindsTheMinimumOfItsCost) {
  TestHeap heap(1 << 18);
  Fit fit(0.003);
  // The other six entries are zero. The cost below divides each step by 0.8 and each previous step
  // by 1.25, so in this mode the first two intervals serve the whole window.
  const std::array<double, Fit::kFrames + 1> intervals = {1.25, 0.8};
  const Vector3 lastCorrection = {0.001, -0.002, 0.003};
  const Vector3 lastStep = {-0.002, 0.001, 0.001};
  fit.data.intervals = intervals.data();
  fit.data.intervalCount = intervals.size();
  fit.data.lastCorrection = quaternionExp(lastCorrection);
  fit.data.lastViewMotion = quaternionExp(lastStep);
  ASSERT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_OK);

  // The cost with one frame's correction moved by the nudge. A step is how far the view moves in a
  // frame; before the window, the last correction and the last view motion stand in for the
  // previous values. The frame weight grows from 1 to the horizon growth of 2 at frame 6, passing
  // about 1.41 at frame 3, and 0.64 is the interval 0.8 squared.
  const auto cost = [&](int nudgedFrame, Vector3 nudge) {
    double sum = 0;
    Vector3 previous = lastCorrection;
    Vector3 previousStep = lastStep;
    for (int frame = 0; frame < Fit::kFrames; ++frame) {
      const Vector3 v = vectorOf(fit.corrections[frame]) + nudge * (frame == nudgedFrame);
      const Vector3 step = v + vectorOf(fit.motions[frame]) - previous;
      const Vector3 acceleration = step / 0.8 - previousStep / 1.25;
      sum += std::pow(2, frame / 6.0) * (v.x * v.x + v.y * v.y + 3 * v.z * v.z) + 30 * dot(step, step) / 0.64 +
             20 * dot(acceleration, acceleration);
      previous = v;
      previousStep = step;
    }
    return sum;
  };
  Vector3 travelled = -lastCorrection;
  for (int frame = 0; frame < Fit::kFrames; ++frame) {
    // For a quadratic, the costs at +nudge and -nudge differ by twice the gradient times the
    // nudge, so they agree just where the gradient vanishes. This needs no knowledge of the
    // minimum's value; with nudges of 1e-3, the tolerance bounds each gradient component by 5e-10.
    for (const Vector3 nudge : {Vector3{1e-3, 0, 0}, {0, 1e-3, 0}, {0, 0, 1e-3}}) {
      EXPECT_NEAR(cost(frame, nudge), cost(frame, -nudge), 1e-12);
    }
    travelled = travelled + vectorOf(fit.motions[frame]);
    EXPECT_LT(length(vectorOf(fit.viewMotions[frame]) - vectorOf(fit.corrections[frame]) - travelled), 1e-12);
  }
}

TEST(Optimizer, UsesTheMarginUpButKeepsTheCropInside) {
  TestHeap heap(1 << 18);
  Fit fit(0.006);
  ASSERT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_OK);
  EXPECT_GT(fit.worstOvershoot(), 5);

  fit.data.constraints = kOptimizerKeepCropInside;
  ASSERT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_OK);
  // The bound works both ways: the crop may not leave the input by more than half a pixel, and its
  // worst corner must come that close to the edge, or the margin went unused.
  EXPECT_NEAR(fit.worstOvershoot(), 0, 0.5);

  // With heavier weights the iterations end before the constraints are quite met; the crop margin is there for that.
  fit.data.velocityWeight = fit.data.accelerationWeight = 1;
  ASSERT_EQ(fit.run(kOptimizerConstrained, heap), NADREL_OK);
  EXPECT_NEAR(fit.worstOvershoot(), 0, 0.5);
}

TEST(Optimizer, PullsAPointTowardsTheCentre) {
  TestHeap heap(1 << 18);
  Fit fit(0);
  std::array<OptimizerPoint, Fit::kFrames> points;
  points.fill({8, -5});
  fit.data.points = points.data();
  // Without these two weights nothing ties the frames together, so the jitter in the motions has
  // no effect and each correction only balances its own size against the pull of the point.
  fit.data.velocityWeight = fit.data.accelerationWeight = 0;
  fit.data.correctionWeight = 1000;
  fit.data.pointWeight = 0.001;
  EXPECT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_ERROR_UNSUPPORTED);
  ASSERT_EQ(fit.run(kOptimizerConstrained, heap), NADREL_OK);
  // The solver weighs the linear term by 1 / gamma, so this weight takes the point a tenth of the way.
  const Point2d pulled = mapPoint(homographyOf(fit.corrections[0], fit.data.focalLength), {8, -5});
  // The frame weight is 1 at frame 0, so the plain correction weight applies there: 8 becomes 7.2
  // and -5 becomes -4.5.
  EXPECT_NEAR(pulled.x, 7.2, 0.01);
  EXPECT_NEAR(pulled.y, -4.5, 0.01);
}

// The rows and weights of the constrained problem, and the view's motion, against their formulas written out.
TEST(Optimizer, BuildsTheConstrainedProblemAsItsFormulasRead) {
  TestHeap heap(1 << 18);
  Fit fit(0.003);
  const std::array<double, Fit::kFrames + 1> intervals = {1.25, 0.8, 1.1, 0.9, 1.3, 0.7, 1.05, 0.95};
  fit.data.intervals = intervals.data();
  fit.data.intervalCount = intervals.size();
  fit.data.lastCorrection = quaternionExp({0.001, -0.002, 0.003});
  fit.data.lastViewMotion = quaternionExp({-0.002, 0.001, 0.001});
  fit.data.correctionWeight = 0.7;
  fit.data.cropMarginX = 0.01;
  fit.data.cropMarginY = 0.02;
  // The optimizer is made here instead of through run, which destructs its own before returning,
  // because the problem's arrays are read after the fit. The constraints field stays zero, yet the
  // constrained mode builds the crop rows.
  nad_Deshaker2_Optimizer optimizer;
  ASSERT_EQ(nad_construct_Deshaker2_Optimizer(&optimizer, heap), NADREL_OK);
  const ScopeGuard destruct([&] { EXPECT_EQ(nad_destruct_Deshaker2_Optimizer(&optimizer), NADREL_OK); });
  const nad_Deshaker2_Optimizer_InitParam param = {Fit::kFrames - 1, kOptimizerConstrained};
  ASSERT_EQ(nad_Deshaker2_Optimizer_init(&optimizer, &param), NADREL_OK);
  ASSERT_EQ(nad_Deshaker2_Optimizer_fit(&optimizer, &fit.data), NADREL_OK);

  constexpr int kM = Fit::kFrames;
  constexpr int kN = 3 * kM;
  const AdmmArrays& arrays = optimizer.problem.arrays;
  const auto part = [](const Vector3& v, int q) { return q == 0 ? v.x : q == 1 ? v.y : v.z; };
  const Vector3 c = vectorOf(fit.data.lastCorrection);
  const Vector3 w = vectorOf(fit.data.lastViewMotion);
  // The part of step j that does not depend on the unknowns. A step is correction j less
  // correction j - 1 plus the motion; at frame 0 the earlier correction is known and so joins the
  // constant, and before the window the whole step is known.
  const auto stepConstant = [&](int j, int q) {
    return j < 0 ? part(w, q) : part(vectorOf(fit.motions[j]), q) - (j == 0 ? part(c, q) : 0.0);
  };
  // The comparisons below are exact, so the power and the root come from the runtime's own
  // functions, and the weight grows by repeated multiplication: another grouping of the same
  // products could round differently.
  const double growth = nad_RawDouble_incomplete_pow(fit.data.horizonGrowth, 1.0 / (kM - 1));
  double frameWeight = 1;
  for (int j = 0; j < kM; ++j, frameWeight *= growth) {
    for (int q = 0; q < 3; ++q) {
      SCOPED_TRACE(testing::Message() << "frame " << j << ", component " << q);
      const double weight = fit.data.correctionWeight * (frameWeight * (q == 2 ? fit.data.rollFactor : 1.0));
      // The unknowns are ordered by component, then by frame: component 1 of frame 2 is column 1 *
      // 7 + 2 = 9. The solver's cost halves the quadratic term, hence the factor 2.
      EXPECT_EQ(arrays.F[(q * kM + j) * kN + q * kM + j], 2 * weight);

      // Velocity and acceleration rows alternate: for component 1 of frame 2 they are rows 18 and
      // 19.
      const int velocity = q * 2 * kM + 2 * j;
      const double rate = fit.data.velocityWeight / intervals[j + 1];
      EXPECT_EQ(arrays.G[velocity * kN + q * kM + j], rate);
      // At frame 0 the column to the left belongs to the last frame of another component, or lies
      // before the row.
      if (j > 0) {
        EXPECT_EQ(arrays.G[velocity * kN + q * kM + j - 1], -rate);
      }
      EXPECT_EQ(arrays.g[velocity], stepConstant(j, q) * rate);
      const double previous = stepConstant(j - 1, q) / intervals[j];
      EXPECT_EQ(arrays.g[velocity + 1],
                (stepConstant(j, q) / intervals[j + 1] - previous) * fit.data.accelerationWeight);
    }

    const double f = fit.data.focalLength;
    const double hw = (1 + 0.01) * 960 / 2;
    const double hh = (1 + 0.02) * 540 / 2;
    int row = 16 * j;
    for (const Point2d corner : {Point2d{hw, hh}, {-hw, hh}, {-hw, -hh}, {hw, -hh}}) {
      const auto [X, Y] = corner;
      // The derivatives of the corner's x and y by the rotation vector. The source position uses
      // the inverse rotation, so it is about X - jx·v, and staying left of the edge at 500 reads
      // jx·v + 500 - X >= 0.
      const Vector3 jx = {-X * Y / f, f + X * X / f, -Y};
      const Vector3 jy = {-(f + Y * Y / f), X * Y / f, X};
      const std::pair<Vector3, double> edges[] = {{jx, 500 - X}, {jy, 300 - Y}, {-jx, 500 + X}, {-jy, 300 + Y}};
      for (const auto& [a, constant] : edges) {
        SCOPED_TRACE(testing::Message() << "constraint " << row);
        // Dividing the row and its offset by the same positive norm leaves the inequality
        // unchanged. The norm includes the offset: with the margin, X is 484.8 and the right
        // edge's offset is 15.2 before the division.
        const double norm = nad_RawDouble_sqrt(a.x * a.x + a.y * a.y + a.z * a.z + constant * constant);
        EXPECT_EQ(arrays.H[row * kN + j], a.x / norm);
        EXPECT_EQ(arrays.H[row * kN + kM + j], a.y / norm);
        EXPECT_EQ(arrays.H[row * kN + 2 * kM + j], a.z / norm);
        // The increment moves on to the next of the frame's 16 rows, so this comparison has to
        // come last.
        EXPECT_EQ(arrays.h[row++], constant / norm);
      }
    }
  }

  // The view moves by the correction and by the camera's motion since the frame before the window, less its correction.
  PathUnknowns solution = {};
  // Made-up unknowns replace the fitted ones, and writeOutputs overwrites the view motions that
  // the fit left.
  for (int index = 0; index < kN; ++index) solution[index] = 1e-3 * std::sin(index + 1.0);
  PathModel(fit.data, kM).writeOutputs(solution);
  for (int j = 0; j < kM; ++j) {
    Vector3 view = {solution[j], solution[kM + j], solution[2 * kM + j]};
    for (int k = 0; k <= j; ++k) view = view + vectorOf(fit.motions[k]);
    // The last correction is subtracted after the sum over the motions, since the exact comparison
    // depends on the order of the additions.
    view = view - c;
    const nad_Quaternion expected = nad_Deshaker2_Optimizer_rotationVectorToQuaternion(&view);
    const nad_Quaternion& written = fit.viewMotions[j];
    EXPECT_TRUE(written.x == expected.x && written.y == expected.y && written.z == expected.z &&
                written.w == expected.w)
        << "frame " << j;
  }
}

TEST(Optimizer, RefusesWhatItCannotSolveAndSurvivesAFullHeap) {
  TestHeap heap(1 << 18);
  Fit fit(0.006);
  fit.data.constraints = kOptimizerKeepCropInside;
  for (const uint32_t mode : {kOptimizerLeastSquares, kOptimizerConstrained}) {
    expectEveryAllocationFailureIsHandled([&](nad_Env* env) { return fit.run(mode, env); }, 1 << 17);
  }
  EXPECT_EQ(fit.run(0, heap), NADREL_ERROR_PARAM);
  EXPECT_EQ(fit.run(3, heap), NADREL_ERROR_UNSUPPORTED);
  // With this margin the crop's half width is 1.1 * 480 = 528, beyond the input's 500, so not even
  // an identity correction fits. The values are not restored between the checks below, so their
  // codes also depend on which check comes first.
  fit.data.cropMarginX = 0.1;
  EXPECT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_ERROR_PARAM);
  fit.data.constraints = 2;
  EXPECT_EQ(fit.run(kOptimizerLeastSquares, heap), NADREL_ERROR_UNSUPPORTED);
  --fit.data.outputCount;
  EXPECT_EQ(fit.run(kOptimizerConstrained, heap), NADREL_ERROR_PARAM);
}

TEST(LinalgSystem, SolvesItsTermsAndASubsetOfThem) {
  TestHeap heap(1 << 16);
  nad_LinalgSystem system;
  ASSERT_EQ(nad_construct_LinalgSystem(&system, heap), NADREL_OK);
  ASSERT_EQ(nad_LinalgSystem_init(&system, 3), NADREL_OK);
  // x^2 + y^2 + z^2 + xy - 4x - 5y + 6z, with a term that is taken back.
  for (const auto* variable : {&kX, &kY, &kZ}) {
    ASSERT_EQ(nad_LinalgSystem_addTerm(&system, variable, variable, 1), NADREL_OK);
  }
  // The two xy terms name their variables in opposite orders and must add up to a coefficient of
  // 1.
  for (const auto& [first, second, coefficient] : {std::tuple{&kX, &kY, 0.25},
                                                   {&kY, &kX, 0.75},
                                                   {&kX, &kZ, 9.0},
                                                   {&kX, nullptr, -4.0},
                                                   {&kY, nullptr, -5.0},
                                                   {&kZ, nullptr, 6.0}}) {
    ASSERT_EQ(nad_LinalgSystem_addTerm(&system, first, second, coefficient), NADREL_OK);
  }
  // The xz term is cleared with its variables swapped, and clearing it again, when it is already
  // gone, still succeeds.
  for (int repeat = 0; repeat < 2; ++repeat) EXPECT_EQ(nad_LinalgSystem_clearTerm(&system, &kZ, &kX), NADREL_OK);

  std::array<double, 3> solution = {};
  std::array subset = {kZ, kX};
  nad_LinalgSystem subsystem;
  ASSERT_EQ(nad_construct_LinalgSystem(&subsystem, heap), NADREL_OK);
  ASSERT_EQ(nad_LinalgSystem_initSubsytem(&subsystem, &system, 2, subset.data()), NADREL_OK);
  // While the subsystem exists its parent refuses to be solved; once it is destructed, the parent
  // can be solved again.
  EXPECT_EQ(nad_LinalgSystem_solve(&system, solution.data()), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_LinalgSystem_solve(&subsystem, solution.data()), NADREL_OK);
  // Without y, the cost splits into z^2 + 6z and x^2 - 4x. The solution follows the subset's
  // order, z then x, and leaves the third entry alone.
  EXPECT_EQ(solution, (std::array{-3.0, 2.0, 0.0}));
  EXPECT_EQ(nad_destruct_LinalgSystem(&subsystem), NADREL_OK);

  // Solving must leave the terms intact, so a second solve gives the same answer. The gradient
  // vanishes where 2x + y = 4, x + 2y = 5 and 2z = -6.
  for (int repeat = 0; repeat < 2; ++repeat) {
    EXPECT_EQ(nad_LinalgSystem_solve(&system, solution.data()), NADREL_OK);
    EXPECT_EQ(solution, (std::array{1.0, 2.0, -3.0}));
  }
  for (const nad_LinalgVariable outside : {nad_LinalgVariable{"w", 3}, {"w", -1}}) {
    EXPECT_EQ(nad_LinalgSystem_addTerm(&system, &kX, &outside, 1), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_LinalgSystem_getCoeff(&system, solution.data(), &outside, nullptr), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_LinalgSystem_clearTerm(&system, &outside, nullptr), NADREL_ERROR_PARAM);
  }
  // A new term holds 0 plus its coefficient, so a coefficient of -0 is stored as 0.
  double coefficient = 1;
  EXPECT_EQ(nad_LinalgSystem_addTerm(&system, &kY, &kZ, -0.0), NADREL_OK);
  EXPECT_EQ(nad_LinalgSystem_getCoeff(&system, &coefficient, &kZ, &kY), NADREL_OK);
  EXPECT_FALSE(std::signbit(coefficient));
  EXPECT_EQ(nad_destruct_LinalgSystem(&system), NADREL_OK);
}

TEST(SquareNorm, AddsTheHessianAndGradientOfASquare) {
  TestHeap heap(4096);
  nad_LinearExpression expression;
  nad_SquareNorm norm;
  ASSERT_EQ(nad_construct_LinearExpression(&expression, heap), NADREL_OK);
  ASSERT_EQ(nad_construct_SquareNorm(&norm, heap), NADREL_OK);
  ASSERT_EQ(nad_LinearExpression_init(&expression, 2), NADREL_OK);
  EXPECT_EQ(nad_LinearExpression_addTerm(&expression, &kZ, 1), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_LinearExpression_addTerm(&expression, &kX, 1), NADREL_OK);
  ASSERT_EQ(nad_LinearExpression_addTerm(&expression, &kY, -2), NADREL_OK);
  ASSERT_EQ(nad_LinearExpression_addTerm(&expression, nullptr, 3), NADREL_OK);
  ASSERT_EQ(nad_SquareNorm_init(&norm, 1), NADREL_OK);
  // The norm must be sized for the expression: one of size 1 refuses two variables.
  EXPECT_EQ(nad_SquareNorm_square(&norm, &expression, 5), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_SquareNorm_init(&norm, 2), NADREL_OK);
  ASSERT_EQ(nad_SquareNorm_square(&norm, &expression, 5), NADREL_OK);

  std::array<double, 6> separate = {};
  ASSERT_EQ(nad_SquareNorm_updateHessianGrad(&norm, separate.data(), &separate[4]), NADREL_OK);
  // The square is 5(x - 2y + 3)^2. Its Hessian is 10 times the outer product of (1, -2), and its
  // gradient at zero is 2 * 5 * 3 * (1, -2) = (30, -60).
  EXPECT_EQ(separate, (std::array<double, 6>{10, -20, -20, 40, 30, -60}));
  std::array<double, 6> augmented = {};
  ASSERT_EQ(nad_SquareNorm_updateHessianGrad(&norm, augmented.data(), nullptr), NADREL_OK);
  // Without a separate gradient pointer, each Hessian row is followed by its gradient entry, which
  // makes a 2 by 3 augmented matrix.
  EXPECT_EQ(augmented, (std::array<double, 6>{10, -20, 30, -20, 40, -60}));
  EXPECT_EQ(nad_destruct_SquareNorm(&norm), NADREL_OK);
  EXPECT_EQ(nad_destruct_LinearExpression(&expression), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
