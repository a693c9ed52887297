/*
 * Plays simulated handheld shots through the smoothing algorithms and judges the corrections that
 * come out. Most tests set up a rig, initialise it for one algorithm and delay, and play a shot;
 * the corrections are then measured for the shake they leave and for whether the crop stays inside
 * the frame. A correction belongs to a frame that went in a delay earlier, which the tests that
 * change a setting halfway have to allow for. The later tests drive single filters and predictors
 * with inputs whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sim/shake_meter.h"
#include "smoothing/smoother_rig.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int kSettlingFrames = 45;
constexpr double kPanPerSecond = 10;

/// The share of the camera's shake that is left in the view, once it has settled.
double shakeLeft(const Shot& shot, const std::vector<nad_Mvec8Real>& corrections, size_t first = kSettlingFrames) {
  // Follows one point of the scene twice, uncorrected and corrected, over the same frames. The
  // ratio of the two shakes is 1 where the correction does nothing and 0 where the view stands
  // still.
  std::vector<sim::Point> camera;
  std::vector<sim::Point> view;
  for (size_t frame = first; frame < corrections.size(); ++frame) {
    camera.push_back(shot.sceneAt(frame, kIdentityMvec));
    view.push_back(shot.sceneAt(frame, corrections[frame]));
  }
  return sim::shakeOf(view) / sim::shakeOf(camera);
}

double distanceFromCentre(const nad_Mvec8Real& correction) {
  const Point2d displacement = displacementOf(correction);
  return std::hypot(displacement.x, displacement.y);
}

int32_t modeOf(const SmootherRig& rig) {
  // Starts at -2 so that a getter that fails without writing does not pass for one of the modes.
  int32_t mode = -2;
  EXPECT_OK(nad_Deshaker2_getMode(rig, &mode));
  return mode;
}

/// Swings far enough, and fast enough, to drive any view against the edges.
sim::HandMotion wildMotion() {
  return {.tremor = 1, .extra = [](double t) {
            return sim::Vector3{5 * std::sin(2.3 * t), 14 * std::sin(3 * t), 4 * std::sin(1.7 * t)};
          }};
}

TEST(SmoothingAlgorithms, RemoveShakeFromAStillShotAndAPan) {
  struct Range {
    double low;
    double high;
  };
  // Both bounds count. PositionChecker has to leave the shake as it is, so its range closes in on
  // 1 from both sides. Tripod holds the view still even in the pan, and there it is expected to
  // leave the crop.
  const struct {
    const char* name;
    nad_Deshaker2_AlgorithmId id;
    int32_t delay;
    Range still;
    Range pan;
  } cases[] = {
      {"TrialError", kDeshakerTrialError, 15, {0, 0.06}, {0, 0.08}},
      {"TrialError without a delay", kDeshakerTrialError, 0, {0, 1.0}, {0, 1.2}},
      {"RealTime", kDeshakerRealTime, 15, {0, 0.02}, {0, 0.1}},
      {"RealTime without a delay", kDeshakerRealTime, 0, {0, 0.05}, {0, 1.0}},
      {"MidRange", kDeshakerMidRange, 0, {0, 0.2}, {0, 0.5}},
      {"SuperStable", kDeshakerSuperStable, 0, {0, 0.02}, {0, 0.45}},
      // This shake is far beyond Expr's barrier, which leaves its averaging: a gain of up to 1.4 around 3 Hz.
      {"Expr", kDeshakerExpr, 0, {0.9, 1.4}, {0.9, 1.4}},
      // Without zoom its threshold lies beyond the margin, so in the pan it is the confinement that moves the view.
      {"UltraZoom", kDeshakerUltraZoom, 0, {0, 0.01}, {0.5, 1.5}},
      {"PositionChecker", kDeshakerPositionChecker, 3, {0.999, 1.001}, {0.999, 1.001}},
      {"Tripod", kDeshakerTripod, 3, {0, 1e-6}, {0, 1e-6}},
  };
  const Shot still({.tremor = kRigTremor}, 150);
  const Shot pan({.tremor = kRigTremor, .panPerSecond = kPanPerSecond}, 150);

  for (const auto& each : cases) {
    for (const Shot* shot : {&still, &pan}) {
      SCOPED_TRACE(testing::Message() << each.name << (shot == &pan ? ", pan" : ", still"));
      // A new rig for each shot, so that no filter carries its history from the still shot into
      // the pan.
      SmootherRig rig;
      ASSERT_EQ(rig.init(each.id, each.delay), NADREL_OK);
      const auto corrections = rig.play(*shot);

      const Range expected = shot == &pan ? each.pan : each.still;
      const double left = shakeLeft(*shot, corrections);
      EXPECT_GE(left, expected.low);
      EXPECT_LE(left, expected.high);
      // The pan covers several times the margin, so only a view that follows it can stay inside.
      EXPECT_EQ(std::ranges::all_of(corrections, keepsCropInside), each.id != kDeshakerTripod || shot == &still);
    }
  }
}

TEST(SmoothingAlgorithms, KeepTheCropInsideUnderWildMotionAtAnyLevel) {
  const Shot shot(wildMotion(), 60);
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    if (id == kDeshakerTripod) continue;
    // The fix level goes from 0 to 7, with and without a delay. Tripod is left out above because
    // it does not follow the camera and so cannot keep the crop inside.
    for (const auto& [level, delay, options] : {std::array{0, 4, 0}, {7, 0, 0}, {7, 10, 0}, {4, 10, 3}}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << id << ", level " << level << ", delay " << delay);
      SmootherRig rig;
      ASSERT_OK(nad_Deshaker2_setOptions(rig, options));
      ASSERT_EQ(rig.init(id, delay), NADREL_OK);
      ASSERT_OK(nad_Deshaker2_setFixLevel(rig, level));
      ASSERT_OK(nad_Deshaker2_setExposureTime(rig, 10'000'000));
      const auto corrections = rig.play(shot, [&](int frame) {
        const Vector3 gravity = shot.gravityAt(frame);
        EXPECT_OK(nad_Deshaker2_addReferenceVector(rig, std::array{gravity.x, gravity.y, gravity.z}.data()));
        // Staying inside must not be bought with a reset, so the flag is checked on each frame and
        // not just at the end.
        EXPECT_FALSE(rig.failureCode() & kDeshakerReset);
      });
      EXPECT_TRUE(std::ranges::all_of(corrections, keepsCropInside));
    }
  }
}

TEST(SmoothingAlgorithms, FollowTheCameraAtFixLevelZero) {
  constexpr int32_t kDelay = 2;
  const Shot shot({.tremor = kRigTremor}, 80);
  for (const auto id : {kDeshakerMidRange, kDeshakerExpr, kDeshakerSuperStable, kDeshakerRealTime}) {
    // At a zoom of 2 the release of SuperStable and Expr has no range to work over.
    for (const auto& [zoom, setAt] : {std::pair{1.0, -1}, {1.0, 20}, {2.0, 20}}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << id << ", zoom " << zoom << ", from frame " << setAt);
      SmootherRig rig;
      // A negative setAt means that the level is 0 before init; otherwise the callback below sets
      // it in the middle of the shot.
      if (setAt < 0) {
        ASSERT_OK(nad_Deshaker2_setFixLevel(rig, 0));
      }
      ASSERT_EQ(rig.init(id, kDelay), NADREL_OK);
      ASSERT_OK(nad_Deshaker2_setZoomRatio(rig, zoom));
      const auto corrections = rig.play(shot, [&, at = setAt](int frame) {
        if (frame == at) {
          EXPECT_OK(nad_Deshaker2_setFixLevel(rig, 0));
        }
      });
      EXPECT_NEAR(shakeLeft(shot, corrections), 1, 0.02);

      // The view keeps the offset from the frame's centre that it had, or, in RealTime, has none.
      const size_t firstAtZero = std::max(setAt - kDelay, 0);
      // The first condition also guards the index: for a setAt of -1, firstAtZero is 0 and has no
      // correction before it.
      const Point2d held =
          setAt < 0 || id == kDeshakerRealTime ? Point2d{} : displacementOf(corrections[firstAtZero - 1]);
      for (size_t index = firstAtZero; index < corrections.size(); ++index) {
        const Point2d offset = displacementOf(corrections[index]) - held;
        ASSERT_LT(std::hypot(offset.x, offset.y), 0.1) << index;
      }
    }
  }
}

TEST(SmoothingAlgorithms, LevelATiltedHorizon) {
  const Shot shot({.tremor = 0.05, .tilt = 4}, 90);
  for (const auto id : {kDeshakerTrialError, kDeshakerMidRange}) {
    for (const bool leveling : {false, true}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << id << ", leveling " << leveling);
      SmootherRig rig;
      ASSERT_OK(nad_Deshaker2_setOptions(rig, leveling ? kDeshakerRollLeveling : 0U));
      ASSERT_EQ(rig.init(id, 10), NADREL_OK);
      const auto corrections = rig.play(shot, [&](int frame) {
        const Vector3 gravity = shot.gravityAt(frame);
        EXPECT_OK(nad_Deshaker2_addReferenceVector(rig, std::array{gravity.x, gravity.y, gravity.z}.data()));
      });

      const int last = static_cast<int>(corrections.size()) - 1;
      // Two points 200 pixels apart on a level line show the roll that is left: the slope of the
      // line between them is 0 degrees when levelled and the camera's 4 otherwise.
      const sim::Point left = shot.sceneAt(last, corrections[last], {-100, 0});
      const sim::Point right = shot.sceneAt(last, corrections[last], {100, 0});
      EXPECT_NEAR(std::abs(radiansToDegrees(std::atan2(right.y - left.y, right.x - left.x))), leveling ? 0 : 4, 0.2);
    }
  }
}

TEST(SmoothingAlgorithms, KeepTheCorrectionWhileTheCameraIsStill) {
  const Shot shot({.tremor = 0.002}, 90);
  for (const auto id : {kDeshakerTrialError, kDeshakerMidRange}) {
    for (const int32_t level : {0, 7}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << id << ", no-movement level " << level);
      SmootherRig rig;
      ASSERT_OK(nad_Deshaker2_setNoMovementLevel(rig, level));
      ASSERT_EQ(rig.init(id, 40), NADREL_OK);
      const auto corrections = rig.play(shot);
      // At level 7 the correction stays constant, so the view moves exactly as the camera does and
      // the share is 1. At level 0 the smoother works as usual and removes most of the tremor.
      EXPECT_NEAR(shakeLeft(shot, corrections, 10), level == 7 ? 1 : 0, level == 7 ? 0.001 : 0.3);
      EXPECT_EQ(rig.failureCode(), id == kDeshakerTrialError && level == 7 ? kDeshakerHeld : 0U);
    }
  }
}

// A frame rate is the host's to set. Windows that grow with it must not grow without bound: at an infinite rate the
// still test of MidRange once read two billion motions a frame.
TEST(SmoothingAlgorithms, RunOrRefuseAtAnyFrameRate) {
  const Shot shot({.tremor = kRigTremor}, 30);
  // The extremes may be refused by init, but an algorithm that starts must deliver finite
  // corrections that keep the crop inside. The 240 is an ordinary high rate.
  for (const double frameRate : {std::numeric_limits<double>::infinity(), 1e300, 1e-300, 240.0}) {
    for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
      SCOPED_TRACE(testing::Message() << "algorithm " << id << " at " << frameRate << " fps");
      SmootherRig rig;
      ASSERT_OK(nad_Deshaker2_setFrameRate(rig, frameRate));
      const nad_Result started = rig.init(id, 3);
      if (started == NADREL_ERROR_PARAM) continue;  // TrialError cannot fit a line through so many frames.
      ASSERT_EQ(started, NADREL_OK);
      for (const nad_Mvec8Real& correction : rig.play(shot)) {
        EXPECT_TRUE(std::ranges::all_of(correction.m, [](double value) { return std::isfinite(value); }));
        EXPECT_TRUE(keepsCropInside(correction));
      }
    }
  }
}

TEST(TrialError, GivesTheSameBitsOnAPool) {
  const Shot shot(wildMotion(), 60);
  const auto play = [&](nad_Pel* pool) {
    SmootherRig rig;
    EXPECT_OK(nad_Deshaker2_setPel(rig, pool));
    EXPECT_OK(nad_Deshaker2_setOptions(rig, kDeshakerAlleviateBlur));
    EXPECT_EQ(rig.init(kDeshakerTrialError, 12), NADREL_OK);
    return rig.play(shot);
  };
  // The temporary pool lives until the end of the full expression, so it outlasts the play that
  // uses it. The comparison is exact: spreading the trials over threads must not change a single
  // bit.
  EXPECT_TRUE(play(TestPool(4)) == play(nullptr));
}

TEST(TrialError, ReportsAFailureThatOnlyItsTrialsMeet) {
  const TestPool threads(4);
  // Runs without and with a pool, since a failure met on a worker thread has to reach the caller
  // just as one met on the calling thread.
  for (nad_Pel* pool : std::array<nad_Pel*, 2>{nullptr, threads}) {
    SmootherRig rig;
    ASSERT_OK(nad_Deshaker2_setPel(rig, pool));
    ASSERT_EQ(rig.init(kDeshakerTrialError, 5), NADREL_OK);
    ASSERT_OK(nad_Deshaker2_addReferenceVector(rig, std::array{0.0, 9.8, 0.0}.data()));
    for (int frame = 0; frame < 8; ++frame) rig.add(kIdentityMvec);

    // The trials end one frame short of the newest, so they come upon this one a frame later.
    rig.add(scalingMvec(0, 0));
    nad_Mvec8Real out;
    EXPECT_EQ(nad_Deshaker2_deshake(rig, &out, &kIdentityMvec), NADREL_ERROR_GENERAL);
  }
}

TEST(TrialError, StartsMovingBeforeAWhipPanUnlessItRunsOutOfTime) {
  for (const bool outOfTime : {false, true}) {
    SCOPED_TRACE(outOfTime);
    SmootherRig rig;
    // A clock stuck at 5001 makes the smoother believe that its time is used up. It must then
    // still give a correction inside the margin, and without a failure code, but it no longer
    // looks ahead.
    if (outOfTime) rig.clock = [](const nad_Timer*) { return 5001U; };
    ASSERT_EQ(rig.init(kDeshakerTrialError, 15), NADREL_OK);

    double headStart = 0;  // Of the view, on the last frame before the whip.
    for (int frame = 0; frame < 70; ++frame) {
      const bool whipping = frame >= 30 && frame < 34;
      const nad_Mvec8Real correction = rig.add(turnBy(whipping ? 80 : 0, 0));
      EXPECT_TRUE(keepsCropInside(correction));
      EXPECT_EQ(rig.failureCode(), 0U);
      // With a delay of 15, the correction returned for input 44 is that of frame 29, the last
      // before the whip starts at 30. Any offset there can come only from having seen the later
      // frames.
      if (frame == 29 + 15) headStart = -displacementOf(correction).x;
    }
    EXPECT_EQ(headStart > 10, !outOfTime) << headStart;
  }
}

// The engine switches to TrialError as the zoom falls below the threshold of Expr. The view must go on following a pan
// as TrialError itself would have, not stand still until its filters have seen a delay's worth of frames.
TEST(TrialError, FollowsAPanAtOnceAfterASwitch) {
  constexpr int32_t kDelay = 15;
  constexpr int kSwitchAt = 40;
  const Shot pan({.tremor = kRigTremor, .panPerSecond = kPanPerSecond}, 100);
  // Passing TrialError as the first algorithm makes the switch one to itself, which gives the
  // offset to compare with.
  const auto largestOffsetAfterTheSwitch = [&](nad_Deshaker2_AlgorithmId first) {
    SmootherRig rig;
    EXPECT_OK(rig.init(first, kDelay));
    const auto corrections = rig.play(pan, [&](int frame) {
      if (frame == kSwitchAt) {
        EXPECT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerTrialError));
      }
    });
    EXPECT_TRUE(std::ranges::all_of(corrections, keepsCropInside));
    double largest = 0;
    // The switch comes with frame 40 and the output lags by 15, so correction 25 is the first to
    // come out after it.
    for (size_t index = kSwitchAt - kDelay; index < corrections.size(); ++index) {
      largest = std::max(largest, distanceFromCentre(corrections[index]));
    }
    return largest;
  };
  const double steady = largestOffsetAfterTheSwitch(kDeshakerTrialError);
  const double switched = largestOffsetAfterTheSwitch(kDeshakerExpr);
  EXPECT_LT(steady, 100);  // The crop leaves 240 pixels on each side.
  EXPECT_LE(switched, steady) << steady;
}

TEST(TrialError, FilterFitsALineAtTheDelayedFrame) {
  // The age is how far behind the newest frame the fitted value lies. It equals the delay in all
  // cases but the last, where a period of 1 with a delay of 8 gives 4.
  const struct {
    int32_t period;
    int32_t delay;
    double expectedAge;
  } cases[] = {{65, 15, 15}, {65, 64, 64}, {10, 30, 30}, {1000, 15, 15}, {2, 0, 0}, {1, 0, 0}, {1, 8, 4}};
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << "period " << each.period << ", delay " << each.delay);
    TestHeap heap(1 << 16);
    nad_Deshaker2_TrialError_Filter filter;
    ASSERT_OK(nad_construct_Deshaker2_TrialError_Filter(&filter, heap));
    filter.fitPeriod = each.period;
    filter.delay = each.delay;
    ASSERT_EQ(nad_Deshaker2_TrialError_Filter_init(&filter, 0), NADREL_OK);

    // Long enough to fill the period and the delay. For a period of 65 and a delay of 15 this is
    // frame 95, and a line fitted to the ramp gives its value at frame 80: 3 + 0.25 x 80 = 23.
    const int last = each.period + 2 * each.delay;
    for (int frame = 0; frame <= last; ++frame) {
      double result = 0;
      ASSERT_OK(nad_Deshaker2_TrialError_Filter_preprocess(&filter, 0, 3 + 0.25 * frame, 0));
      // The filter is fed ahead of its output: process starts only when as many frames as the
      // delay have gone into preprocess.
      if (frame >= each.delay) {
        ASSERT_OK(nad_Deshaker2_TrialError_Filter_process(&filter, &result, 0, 0, 0, 0));
      }
    }
    EXPECT_NEAR(filter.fittedMotion, 3 + 0.25 * (last - each.expectedAge), 1e-9);
    EXPECT_OK(nad_destruct_Deshaker2_TrialError_Filter(&filter));
  }
}

TEST(MidRangeLaw, GivesAWorkedValue) {
  std::array<double, 3> slots = {4, 100, -10};  // The newest, one outside the window, and the one before the newest.
  // The ring starts at slot 0 and wraps, so the window of 2 covers slots 0 and 2. The 100 in slot
  // 1 would spoil the mid-range if it were read.
  const Ring<double> motions = {slots.data(), 3, 0, 3};
  // At half the margin the exponent is half of 2 ln 3, which makes the exponential 3. The result
  // is a mean weighted by the urge, 0.04, and by 0.5: (0.04 x 50 + 0.5 x -1) / 0.54, about 2.78.
  MidRangeLaw law = {.window = 2, .coefficient = 2 * std::log(3.0), .margin = 100, .decay = 0.8, .midGain = 0.5};
  // The mid-range is (4 - 8) / 2, half of the margin is used, and so the urge is 0.02 x (3 - 1).
  EXPECT_NEAR(law.step(motions, 50), (0.04 * 50 - 2 * 0.5 * 0.5) / 0.54, 1e-12);
  // Here the exponential overflows to infinity, and the weighted mean would be infinity over
  // infinity. The step has to return the displacement itself and not NaN.
  EXPECT_EQ(law.step(motions, 1e9), 1e9);
}

TEST(MidRange, FilterCreepsTowardsTheDriftWhileNearlyStill) {
  TestHeap heap(4096);
  nad_Deshaker2_MidRange_Filter filter;
  ASSERT_OK(nad_construct_Deshaker2_MidRange_Filter(&filter, heap));
  filter.fixLevel = 4;
  ASSERT_EQ(nad_Deshaker2_MidRange_Filter_init(&filter, 100), NADREL_OK);
  // The same displacement of 64 gives nothing while the camera moves, and 64 / 32 / 2 = 1 once it
  // is nearly still. Powers of two keep the comparison exact.
  for (const auto& [nearlyStill, expected] : {std::pair{0U, 0.0}, {1U, 64.0 / 32 / 2}}) {
    filter.nearlyStill = nearlyStill;
    double result = 0;
    ASSERT_OK(nad_Deshaker2_MidRange_Filter_process(&filter, &result, 0, 64));
    EXPECT_EQ(result, expected);
  }
  EXPECT_OK(nad_destruct_Deshaker2_MidRange_Filter(&filter));
}

TEST(SuperStable, WorksOutARollFollowGain) {
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerSuperStable, 0), NADREL_OK);
  // A reference into the smoother's state, so it shows the current gain after each frame added
  // below.
  const double& gain = rig->state.superStable.roll.followGain;
  rig.add(kIdentityMvec);
  EXPECT_EQ(gain, 0.0625);
  rig.add(turnBy(100, 0, -0.05));  // No longer fixed, and half way to the barrier.
  EXPECT_NEAR(gain, 0.25, 1e-9);
}

TEST(SuperStable, TellsFixedFromPanningFromShaking) {
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerSuperStable, 0), NADREL_OK);
  // Step is the mean movement a frame, and swing alternates in sign around it. The smoother keeps
  // its state from one call to the next, so the expectations below hold only in this order.
  const auto modeAfter = [&](int frames, double step, double swing) {
    for (int frame = 0; frame < frames; ++frame) rig.add(turnBy(step + (frame % 2 ? swing : -swing), 0));
    return modeOf(rig);
  };
  // Over 17 frames, 15 pixels make the camera fixed and 61 release it.
  EXPECT_EQ(modeAfter(30, 0, 2), kSuperStableLocked);
  // Three pixels a frame make about 51 over 17 frames: too few to release a fixed camera, and too
  // many to fix a moving one. The same movement therefore gives Locked here and Following after
  // the faster pan.
  EXPECT_EQ(modeAfter(20, 3, 0), kSuperStableLocked);
  EXPECT_EQ(modeAfter(20, 4, 0), kSuperStableFollowing);
  EXPECT_EQ(modeAfter(20, 3, 0), kSuperStableFollowing);
  EXPECT_EQ(modeAfter(12, 0, 0), kSuperStableSettling);
  // 3% of the diagonal is 83 pixels, and it takes them in both directions.
  EXPECT_EQ(modeAfter(5, 100, 0), kSuperStableFollowing);
  // The steps of 90 pixels exceed the 83 in both directions, which makes this shaking; the 100
  // before it went one way only and counted as a pan.
  EXPECT_EQ(modeAfter(4, 0, 90), kSuperStableShaking);
}

TEST(SuperStable, GivesUpItsOffsetWhileZoomingOutAtLevelZero) {
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerSuperStable, 0), NADREL_OK);
  ASSERT_OK(nad_Deshaker2_setZoomRatio(rig, 8));
  for (int frame = 0; frame < 40; ++frame) rig.add(kIdentityMvec);
  // After 40 motionless frames the camera counts as fixed, so the view takes none of the turn and
  // the whole 40 pixels become its offset.
  const double offset = distanceFromCentre(rig.add(turnBy(40, 0)));
  ASSERT_NEAR(offset, 40, 0.01);

  // The release runs from a zoom of sqrt(8 x 2) down to 2, and never goes back.
  ASSERT_OK(nad_Deshaker2_setFixLevel(rig, 0));
  // The release starts at a zoom of 4. At 3 it is half done, (3 - 2) / (4 - 2) = 0.5, which leaves
  // 20 of the 40 pixels, and zooming in to 6 does not bring the rest back.
  for (const auto& [zoom, share] : {std::pair{8.0, 1.0}, {4.0, 1.0}, {3.0, 0.5}, {6.0, 0.5}, {2.0, 0.0}, {1.0, 0.0}}) {
    ASSERT_OK(nad_Deshaker2_setZoomRatio(rig, zoom));
    EXPECT_NEAR(distanceFromCentre(rig.add(kIdentityMvec)), share * offset, 0.05) << zoom;
  }
}

TEST(SuperStable, StepsTheOisCoefficientWithinItsLimits) {
  auto smoother = std::make_unique<nad_Deshaker2_SuperStable>();
  smoother->parameters = {.zoom_ratio_ois_switch = 10,
                          .coeff_max_ois_switch = 1,
                          .coeff_min_ois_switch = 0.5,
                          .coeff_ois_trans_step = 0.375};
  smoother->fixed = 1;
  // Starting from 0, the first call gives the bare step of 0.375, and the next lifts it to the
  // minimum of 0.5. From there it climbs by the step and stops at 1. Below the switching zoom of
  // 10 it falls to 0.625 and then stops at 0.5 instead of 0.25.
  for (const auto& [zoom, expected] :
       {std::pair{10.0, 0.375}, {10.0, 0.5}, {10.0, 0.875}, {10.0, 1.0}, {9.0, 0.625}, {9.0, 0.5}}) {
    smoother->core.zoomRatio = zoom;
    ASSERT_OK(calculate_ois_switch_coeff(smoother.get()));
    EXPECT_EQ(smoother->oisSwitchCoefficient, expected);
  }
}

TEST(Expr, LocksOntoTremorWithinItsBarrier) {
  const Shot shot({.tremor = 0.02}, 120);
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerExpr, 0), NADREL_OK);
  // Tremor this small is removed almost entirely, unlike the stronger shake in the table of the
  // first test.
  EXPECT_LT(shakeLeft(shot, rig.play(shot)), 0.01);
}

TEST(UltraZoom, DragsTheViewAtTheLevelsShareOfTheCrop) {
  // At a zoom of 4 the crop is 480 pixels wide. Level 0 allows a sixteenth of it, 30 pixels, and
  // level 7 a half, 240.
  for (const auto& [level, threshold] : {std::pair{0, 1920 / 4 / 16.0}, {7, 1920 / 4 / 2.0}}) {
    SmootherRig rig;
    ASSERT_OK(nad_Deshaker2_setFixLevel(rig, level));
    ASSERT_EQ(rig.init(kDeshakerUltraZoom, 0), NADREL_OK);
    ASSERT_OK(nad_Deshaker2_setZoomRatio(rig, 4));
    // The turn adds up to 350 pixels, beyond either threshold, so the view is being dragged by the
    // end and trails by at most the threshold.
    for (int frame = 0; frame < 100; ++frame) rig.add(turnBy(3.5, 0));
    EXPECT_EQ(rig->state.ultraZoom.threshold, threshold);
    EXPECT_NEAR(rig->state.ultraZoom.displacement.x, threshold - 2, 2);
  }
}

TEST(AlphaBetaFilter, GivesWorkedValuesAndRefusesBadSteps) {
  TestHeap heap(4096);
  nad_AlphaBetaFilter filter;
  ASSERT_OK(nad_construct_AlphaBetaFilter(&filter, heap));
  ASSERT_EQ(nad_AlphaBetaFilter_init(&filter, 0.5, 0.1, 0, 0), NADREL_OK);
  double position = 0;
  // The measurement is 1 and the step 2. From 0, half of the error goes into the position, 0.5,
  // and 0.1 x 1 / 2 = 0.05 into the velocity. Predicting 4 ahead gives 0.5 + 4 x 0.05 = 0.7, and
  // the last argument is added on top.
  ASSERT_OK(nad_AlphaBetaFilter_estimate(&filter, &position, 1, 2));
  EXPECT_EQ(position, 0.5);
  ASSERT_OK(nad_AlphaBetaFilter_predict(&filter, &position, 4, 0));
  EXPECT_DOUBLE_EQ(position, 0.7);
  ASSERT_OK(nad_AlphaBetaFilter_predict(&filter, &position, 4, 1));
  EXPECT_DOUBLE_EQ(position, 1.7);

  EXPECT_EQ(nad_AlphaBetaFilter_estimate(&filter, &position, 1, NAN), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_AlphaBetaFilter_predict(&filter, &position, 0, 1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_AlphaBetaFilter_predict(&filter, nullptr, 1, 1), NADREL_ERROR_PARAM);
  // Neither the predictions nor the refused calls move the filter's time on; only the one good
  // estimate did.
  EXPECT_EQ(filter.elapsed, 2);
}

TEST(RotationPredictor, ExtrapolatesASteadyTurn) {
  TestHeap heap(4096);
  nad_Deshaker2_RotationPredictor predictor;
  ASSERT_OK(nad_construct_Deshaker2_RotationPredictor(&predictor, heap));
  nad_Quaternion out;
  EXPECT_EQ(nad_Deshaker2_RotationPredictor_predict(&predictor, &out, 1), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_Deshaker2_RotationPredictor_init(&predictor), NADREL_OK);

  // A constant rate about a fixed axis, which a predictor of steady turns can continue exactly.
  // The 7 keeps the first orientation away from the identity, and the measuring times are unevenly
  // spaced.
  const auto orientationAt = [](int time) { return quaternionExp(Vector3{1e-3, -2e-3, 3e-3} * (time + 7)); };
  for (const int time : {10, 20, 35}) {
    const nad_Quaternion measured = orientationAt(time);
    ASSERT_EQ(nad_Deshaker2_RotationPredictor_estimate(&predictor, &out, &measured, time), NADREL_OK);
  }
  // A time that does not advance is refused. The identity would be a gross outlier here, so the
  // prediction below also shows that the refused sample left no trace.
  EXPECT_EQ(nad_Deshaker2_RotationPredictor_estimate(&predictor, &out, &kIdentityQuaternion, 35), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_Deshaker2_RotationPredictor_predict(&predictor, &out, 50), NADREL_OK);
  // The rotation from the predicted to the true orientation. Its vector part vanishes when they
  // agree, whichever of the two signs of the quaternion comes out.
  const nad_Quaternion error = conjugate(out) * orientationAt(50);
  EXPECT_LT(std::hypot(error.x, error.y, error.z), 1e-9);
}

}  // namespace
}  // namespace nadrel
