/*
 * Drives the whole smoother through its public functions, mostly by way of a rig that feeds it
 * frames, and checks the corrections, results and state that come out. The tests cover switching
 * between algorithms, memory use, refused arguments, parameters, side data and the options for
 * blur. With a delay, the correction returned for a new frame belongs to one that went in earlier,
 * so the expected numbers are worked out for the delayed frame. Several tests depend on whether a
 * setting is made before init, after it or across a switch.
 */
#include <gtest/gtest.h>

#include <limits>

#include "smoothing/algorithm_table.h"
#include "smoothing/smoother_rig.h"

namespace nadrel {
namespace {

void expectNear(Point2d actual, Point2d expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Goes through every ordered pair of algorithms, a switch to itself included. Coming back to the
// first one must bring heap use back to within 256 bytes of where it began, so a buffer left
// behind by a switch shows up. The same rig is initialised again for each starting algorithm,
// which covers starting over without a destruct. Measuring blur is turned on beforehand so that
// its memory takes part too.
TEST(Deshaker, SwitchesAndStartsAgainWithoutLeaking) {
  SmootherRig rig;
  ASSERT_OK(nad_Deshaker2_setOptions(rig, kDeshakerMeasureBlur));
  for (uint32_t from = 0; from < kDeshakerAlgorithmCount; ++from) {
    ASSERT_EQ(rig.init(from, 3), NADREL_OK);
    const uint32_t used = rig.heap().usedSize();
    for (uint32_t to = 0; to < kDeshakerAlgorithmCount; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      ASSERT_EQ(nad_Deshaker2_setAlgorithm(rig, to), NADREL_OK);
      EXPECT_TRUE(keepsCropInside(rig.add(turnBy(2, 1))));
      ASSERT_EQ(nad_Deshaker2_setAlgorithm(rig, from), NADREL_OK);
      EXPECT_NEAR(rig.heap().usedSize(), used, 256);
    }
  }
}

TEST(Deshaker, KeepsTheBufferedFramesAndTheCorrectionOverASwitch) {
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerUltraZoom, 2), NADREL_OK);
  // With a delay of 2, the frame that moved by 10 is the last to come out, and the motions 20 and
  // 40 are still buffered.
  for (const double x : {0, 0, 0, 10, 20, 40}) rig.add(turnBy(x, 0));
  ASSERT_EQ(nad_Deshaker2_setAlgorithm(rig, kDeshakerTripod), NADREL_OK);
  // Tripod holds the view still, so it adds each buffered motion to the correction it took over:
  // 10 + 20 = 30, then 30 + 40 = 70. Losing the correction would give 20 here, and losing the
  // buffer would give 10.
  expectNear(displacementOf(rig.add(kIdentityMvec)), {30, 0}, 0.05);
  expectNear(displacementOf(rig.add(kIdentityMvec)), {70, 0}, 0.05);
}

TEST(Deshaker, FitsItsBufferSizeAndSurvivesAFullHeap) {
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    SCOPED_TRACE(id);
    // These are the longest delays tried for each algorithm. RealTime is refused at 33.
    const int32_t delay = id == kDeshakerRealTime ? 32 : 128;
    // The heap is exactly as large as the reported size, so an estimate that is too small makes
    // init fail.
    SmootherRig rig(nad_Deshaker2_getBufferSize(delay));
    EXPECT_EQ(rig.init(id, delay), NADREL_OK);

    expectEveryAllocationFailureIsHandled(
        [&](nad_Env* heap) {
          const auto deshaker = std::make_unique<nad_Deshaker2>();
          NAD_TRY(nad_construct_Deshaker2(deshaker.get(), heap));
          // Registered only once construction has succeeded. From then on it runs on each way out,
          // so a failed init or switch must leave a smoother that can still be destructed.
          const ScopeGuard destruct([&] { EXPECT_OK(nad_destruct_Deshaker2(deshaker.get())); });
          NAD_TRY(nad_Deshaker2_setOptions(deshaker.get(), kDeshakerAlleviateBlur));
          // Starts with Expr and blur alleviation, then switches, so allocations made by init and
          // by the switch both get their turn to fail.
          NAD_TRY(nad_Deshaker2_init(deshaker.get(), 640, 360, 512, 288, kDeshakerExpr, 2));
          return nad_Deshaker2_setAlgorithm(deshaker.get(), id);
        },
        1 << 18);
  }
  // Below a few frames of delay, TrialError's plans take the most.
  EXPECT_EQ(nad_Deshaker2_getBufferSize(0), nad_Deshaker2_TrialError_getBufferSize(0));
  EXPECT_EQ(nad_Deshaker2_getBufferSize(128), 11'447'069U);
}

TEST(Deshaker, RefusesBadArgumentsAndKeepsRunning) {
  SmootherRig rig;
  nad_Mvec8Real out;
  // Before init there is no running algorithm, and these calls report the wrong state, not a bad
  // parameter.
  EXPECT_EQ(nad_Deshaker2_deshake(rig, &out, &kIdentityMvec), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_Deshaker2_addTimestamp(rig, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_Deshaker2_setAlgorithm(rig, kDeshakerExpr), NADREL_ERROR_STATE);
  ASSERT_EQ(rig.init(kDeshakerMidRange, 33), NADREL_OK);

  // 35 points are too many for either polygon.
  const nad_Deshaker2_Polygon tooMany = {.count = 35};
  // An empty polygon is refused for the output, though it is accepted as an input outline.
  const nad_Deshaker2_Polygon none = {};
  // The whole list is evaluated before the loop body runs, so the checks after the loop see the
  // combined effect of all the refused calls. These include two failed inits, which must leave the
  // running algorithm alone.
  for (const nad_Result result :
       {rig.init(8, 0), rig.init(kDeshakerExpr, -1), nad_Deshaker2_setAlgorithm(rig, 8),
        nad_Deshaker2_selectAlgorithm(rig, 8), nad_Deshaker2_setFixLevel(rig, 8), nad_Deshaker2_setFixLevel(rig, -1),
        nad_Deshaker2_setNoMovementLevel(rig, 8), nad_Deshaker2_addInputPolygon(rig, &tooMany),
        nad_Deshaker2_setOutputPolygon(rig, &tooMany), nad_Deshaker2_setOutputPolygon(rig, &none),
        nad_Deshaker2_getRollLevelingAngle(rig, nullptr)}) {
    EXPECT_EQ(result, NADREL_ERROR_PARAM);
  }
  EXPECT_EQ(rig->algorithm, kDeshakerMidRange);
  // This is the level the rig set on construction. The refused levels 8 and -1 must not have
  // replaced it.
  EXPECT_EQ(rig->fixLevel, 4);
  EXPECT_TRUE(keepsCropInside(rig.add(turnBy(5, 5))));

  // RealTime cannot look 33 frames ahead, so MidRange goes on; nor can it start at that delay.
  EXPECT_EQ(nad_Deshaker2_setAlgorithm(rig, kDeshakerRealTime), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(rig.init(kDeshakerRealTime, 33), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(rig->algorithm, kDeshakerMidRange);
  EXPECT_TRUE(keepsCropInside(rig.add(turnBy(5, 5))));
  ASSERT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerTrialError));
  EXPECT_TRUE(keepsCropInside(rig.add(turnBy(5, 5))));
  EXPECT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerMidRange));
}

TEST(Deshaker, TheFixLevelDecidesRealTimesWeightsUnlessItsRecordIsGiven) {
  // Velocity and acceleration weigh the same at every level.
  constexpr std::array<std::pair<int32_t, double>, 4> kWeightOfLevel = {{{0, 0}, {2, 10}, {4, 100}, {7, 1000}}};
  for (const auto& [level, weight] : kWeightOfLevel) {
    SmootherRig rig;
    // Set before init, so the level has to be remembered and applied when RealTime starts.
    ASSERT_OK(nad_Deshaker2_setFixLevel(rig, level));
    ASSERT_OK(rig.init(kDeshakerRealTime, 4));
    const nad_Deshaker2_RealTime_Parameters& weights = rig->state.realTime.parameters;
    EXPECT_EQ(std::pair(weights.velocityWeight, weights.accelerationWeight), std::pair(weight, weight)) << level;
  }

  // A record that was set holds, whether set before the level or after it, at init and over a switch.
  SmootherRig rig;
  nad_Deshaker2_RealTime_Parameters given = {};
  // The record can be read before init. Changing one field and writing the whole record back marks
  // it as given, which is why level 7 below does not raise the velocity weight to 1000.
  ASSERT_OK(nad_Deshaker2_getParameters(rig, kDeshakerRealTime, &given));
  given.velocityWeight = 3;
  ASSERT_OK(nad_Deshaker2_setParameters(rig, kDeshakerRealTime, &given));
  ASSERT_OK(nad_Deshaker2_setFixLevel(rig, 7));
  ASSERT_OK(rig.init(kDeshakerRealTime, 4));
  EXPECT_EQ(rig->state.realTime.parameters.velocityWeight, 3);
  ASSERT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerTripod));
  ASSERT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerRealTime));
  EXPECT_EQ(rig->state.realTime.parameters.velocityWeight, 3);
  // A level set while it runs applies at once, as the last word.
  ASSERT_OK(nad_Deshaker2_setFixLevel(rig, 2));
  EXPECT_EQ(rig->state.realTime.parameters.velocityWeight, 10);
}

TEST(Deshaker, AlgorithmsRefuseLevelsBeyondTheirTablesAndKeepTheirOwn) {
  TestHeap heap(1 << 16);
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    SCOPED_TRACE(id);
    const nad_Deshaker2_AlgorithmFuncs& functions = algorithmEntry(id).functions;
    // The functions are called on a bare state, without the smoother around it, so each
    // algorithm's own range check is what gets tested.
    const auto state = std::make_unique<nad_Deshaker2::State>();
    ASSERT_EQ(functions.construct(state.get(), heap), NADREL_OK);
    std::array<uint8_t, sizeof(nad_Deshaker2::State)> before;
    // Keeps a copy of the state's bytes, so that even a partial write by a refused call is
    // noticed.
    std::memcpy(before.data(), state.get(), before.size());
    for (const auto setLevel : {functions.setFixLevel, functions.setNoMovementLevel}) {
      // An algorithm may leave either setter out of the table.
      if (!setLevel) continue;
      for (const int32_t level : {-1, 8, INT32_MIN}) EXPECT_EQ(setLevel(state.get(), level), NADREL_ERROR_PARAM);
    }
    EXPECT_EQ(std::memcmp(before.data(), state.get(), before.size()), 0);
    EXPECT_EQ(functions.destruct(state.get()), NADREL_OK);
  }
}

TEST(Deshaker, RunsWithoutAFrameRateOrFocalLength) {
  const Shot shot({.tremor = kRigTremor, .panPerSecond = 10}, 20);
  for (uint32_t id = 0; id < kDeshakerAlgorithmCount; ++id) {
    SmootherRig unset;
    // Zero replaces the 30 frames a second and the focal length of 1920 that the rig has set, so
    // the smoother must fall back on its own values. The second rig keeps the rig's values, and
    // 0.8 * 2400 is 1920.
    ASSERT_OK(nad_Deshaker2_setFrameRate(unset, 0));
    ASSERT_OK(nad_Deshaker2_setFocalLength(unset, 0));
    SmootherRig set;  // Its focal length is 0.8 times the input's width.
    ASSERT_EQ(unset.init(id, 4) | set.init(id, 4), NADREL_OK);
    // Compares without a tolerance. Twenty frames at a delay of 4 give 16 corrections from each
    // rig, and the fallback has to reproduce them exactly.
    EXPECT_TRUE(unset.play(shot) == set.play(shot)) << id;
  }
}

TEST(Deshaker, KeepsTheParametersOfEveryAlgorithm) {
  SmootherRig rig;
  nad_Deshaker2_Expr_Parameters expr;
  ASSERT_EQ(nad_Deshaker2_getParameters(rig, kDeshakerExpr, &expr), NADREL_OK);
  EXPECT_EQ(expr.roll_gain, 0.125);
  // The first three ids are algorithms without a parameter record, and 8 is beyond the last
  // algorithm. Both kinds are reported as unsupported, whereas switching to 8 is a bad parameter.
  for (const uint32_t id : {2, 5, 6, 8}) {
    EXPECT_EQ(nad_Deshaker2_setParameters(rig, id, &expr), NADREL_ERROR_UNSUPPORTED);
    EXPECT_EQ(nad_Deshaker2_getParameters(rig, id, &expr), NADREL_ERROR_UNSUPPORTED);
  }

  // Expr follows `roll_gain` of its roll drift in each frame.
  const auto rollAfter = [&](double roll) {
    return decomposeRotation(rig->state.core, rig.add(turnBy(0, 0, roll)))[kAxisRoll];
  };
  ASSERT_EQ(rig.init(kDeshakerTripod, 0), NADREL_OK);
  rig.add(kIdentityMvec);
  expr.roll_gain = 0.25;
  // Stored while Tripod runs, so the record has to wait for the switch to Expr.
  ASSERT_OK(nad_Deshaker2_setParameters(rig, kDeshakerExpr, &expr));
  ASSERT_OK(nad_Deshaker2_setAlgorithm(rig, kDeshakerExpr));
  // A quarter of the drift is followed, which leaves 0.04 * 0.75 = 0.03.
  EXPECT_NEAR(rollAfter(0.04), 0.03, 1e-9);
  expr.roll_gain = 0.5;
  ASSERT_OK(nad_Deshaker2_setParameters(rig, kDeshakerExpr, &expr));
  // The new gain applies to the running algorithm without another switch. The frame adds no roll,
  // so half of the remaining 0.03 is left.
  EXPECT_NEAR(rollAfter(0), 0.015, 1e-9);
}

TEST(Deshaker, AppliesSideDataToItsOwnFrameAtAnyDelay) {
  for (const int32_t delay : {0, 3, 33, 34, 128}) {
    SCOPED_TRACE(delay);
    SmootherRig rig;
    ASSERT_EQ(rig.init(kDeshakerTripod, delay), NADREL_OK);
    // Runs for more than twice the delay, so the queues of side data are filled and then turned
    // over completely.
    for (int frame = 0; frame < 2 * delay + 3; ++frame) {
      // Each value depends on the frame number, so data attached to the wrong frame gives a wrong
      // result. At delay 3, frame 5 must show the data of frame 2: an offset of 3, a left edge of
      // -1002 and an output edge of 960 / 3 = 320.
      const nad_Mvec8Real sat = translationMvec({0, 1.0 + frame});
      const nad_Deshaker2_Rect rect = {-1000.0 - frame, -600, 1000, 600};
      ASSERT_OK(nad_Deshaker2_addMvec8RealForSat(rig, &sat));
      ASSERT_OK(nad_Deshaker2_addInputRect(rig, &rect));
      ASSERT_OK(nad_Deshaker2_addFrameCenter(rig, 7, 0));
      ASSERT_OK(nad_Deshaker2_setZoomRatio(rig, 1.0 + frame));
      const nad_Mvec8Real correction = rig.add(kIdentityMvec);
      if (frame < delay) continue;
      const int delayed = frame - delay;
      expectNear(displacementOf(correction), {7, 1.0 + delayed}, 1e-3);
      EXPECT_EQ(rig->state.core.inputRect.left, -1000 - delayed);
      EXPECT_DOUBLE_EQ(rig->state.core.outputRect.right, 960 / (1.0 + delayed));
    }
  }
}

TEST(Deshaker, InjectsACorrectionOnceAndRepeatsItselfWithoutAMotion) {
  SmootherRig rig;
  ASSERT_EQ(rig.init(kDeshakerMidRange, 0), NADREL_OK);
  const nad_Mvec8Real injected = turnBy(30, 0);
  const nad_Mvec8Real sat = scalingMvec(0.5, 0.5);
  ASSERT_OK(nad_Deshaker2_setInternalStabilizationMvec8Real(rig, &injected));
  // The next frame is measured through the correction's inverse, so one that has none is refused.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (const nad_Mvec8Real& unusable : {nad_Mvec8Real{}, scalingMvec(1, 0), scalingMvec(1e-9, 1e-9),
                                        scalingMvec(1, kNaN), translationMvec({kInfinity, 0})}) {
    // A refused matrix must also leave the pending one in place, since the next frame still shows
    // the injected 30.
    EXPECT_EQ(nad_Deshaker2_setInternalStabilizationMvec8Real(rig, &unusable), NADREL_ERROR_PARAM);
  }
  ASSERT_OK(nad_Deshaker2_addMvec8RealForSat(rig, &sat));
  const nad_Mvec8Real shown = rig.add(kIdentityMvec);
  // The host's transform halves the injected 30 to 15.
  expectNear(displacementOf(shown), {15, 0});

  nad_Mvec8Real again;
  // Without a motion, the last correction is given out again, the host's transform included. The
  // internal one read below has no such scaling.
  EXPECT_EQ(nad_Deshaker2_deshake(rig, &again, nullptr), NADREL_OK);
  EXPECT_EQ(again, shown);
  ASSERT_OK(nad_Deshaker2_getInternalStabilizationMvec8Real(rig, &again));
  EXPECT_EQ(again, injected);
  // The host's transform held for one frame only, so 30 is no longer halved. MidRange goes on from
  // the injected view, and the tolerance of 3 leaves room for its smoothing.
  expectNear(displacementOf(rig.add(turnBy(0, 20))), {30, 20}, 3);
}

TEST(Deshaker, StartsTheBlurAlleviatorWhenAnOptionTurnsItOn) {
  for (const uint32_t option : {kDeshakerMeasureBlur, kDeshakerAlleviateBlur}) {
    SCOPED_TRACE(option);
    SmootherRig rig;
    nad_Deshaker2_CommonParameters parameters = {2, 2, 1, 1};
    ASSERT_OK(nad_Deshaker2_setCommonParameters(rig, &parameters));
    ASSERT_EQ(rig.init(kDeshakerTripod, 0), NADREL_OK);
    ASSERT_OK(nad_Deshaker2_getCommonParameters(rig, &parameters));
    // Init does not keep the record that was set before it.
    EXPECT_EQ(parameters.res_x, 0);

    // The option is set after init, so the alleviator has to start while Tripod is already
    // running.
    ASSERT_EQ(nad_Deshaker2_setOptions(rig, option), NADREL_OK);
    ASSERT_OK(nad_Deshaker2_setExposureTime(rig, 20'000'000));
    rig.add(kIdentityMvec);
    // The shutter is open for 60% of a motion of 20 pixels, of which 2 are tolerated.
    expectNear(displacementOf(rig.add(turnBy(20, 0))), {option == kDeshakerAlleviateBlur ? 32.0 : 20.0, 0}, 0.01);
    int64_t exposure = 0;
    ASSERT_OK(nad_BlurAlleviator_getRecommendedExposureTime(&rig->state.core.blurAlleviator, &exposure));
    // At 20 pixels per 33.3 ms, the 2 tolerated pixels take a tenth of the frame time.
    EXPECT_EQ(exposure, 3'333'333);

    // Either option limits the delay: 65 is refused here, while Tripod without them runs at 128.
    EXPECT_EQ(rig.init(kDeshakerTripod, 65), NADREL_ERROR_UNSUPPORTED);
  }
}

}  // namespace
}  // namespace nadrel
