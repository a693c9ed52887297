// The smoother as the engine's API drives it, on the simulated camera.

#include <cmath>
#include <cstdio>

#include "engine/api/state.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

constexpr int kFrames = 60;

/// RealTime at a fix level, on a camera of its own.
struct RealTimeRun {
  RealTimeRun(uint32_t mode, uint32_t level, const sim::HandMotion& motion) : camera(cameraWith(motion)) {
    const Clip clip = filmClip(camera, kFrames);
    TestEngine engine(camera, {.mode = mode,
                               .type = NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME,
                               .configure = [&](nadrel_MovieStabilizer* handle) {
                                 EXPECT_OK(nadrel_MovieStabilizer_setFixLevel(handle, level));
                               }});
    const Clip output = engine.run(clip);
    const nad_Deshaker2& smoother = engine->state->core.smoother;
    EXPECT_EQ(smoother.algorithm, kDeshakerRealTime);
    weights = smoother.state.realTime.parameters;
    shareLeft = shakeOfClip(output) / shakeOfClip(clip);
  }

  static sim::CameraSettings cameraWith(const sim::HandMotion& motion) {
    sim::CameraSettings settings = smallCamera();
    settings.motion = motion;
    return settings;
  }

  sim::HandheldCamera camera;
  nad_Deshaker2_RealTime_Parameters weights{};
  double shareLeft = 0;  ///< Of the shake in the clip.
};

TEST(SmootherInEngine, TheFixLevelDecidesHowFirmlyRealTimeHoldsTheView) {
  constexpr std::array<std::pair<uint32_t, double>, 4> kWeightOfLevel = {{{0, 0}, {2, 10}, {4, 100}, {7, 1000}}};
  for (const auto& [level, weight] : kWeightOfLevel) {
    const RealTimeRun run(NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, level, {});
    EXPECT_EQ(std::pair(run.weights.velocityWeight, run.weights.accelerationWeight), std::pair(weight, weight));
    // At level 0 the view follows the camera; from level 2 on it holds against the tremor.
    if (level == 0) {
      EXPECT_GT(run.shareLeft, 0.9);
    } else {
      EXPECT_LT(run.shareLeft, 0.05) << level;
    }
  }
}

// What a host without sensors asks for: the images alone, smoothed by RealTime at level 2.
TEST(SmootherInEngine, SteadiesTheImagesOnlyPathAtTheHostsLevel) {
  constexpr uint32_t kHostsFixLevel = 2;
  const struct {
    const char* name;
    sim::HandMotion hand;
    double mostLeft;  ///< Of the shake. A pan's own motion is measured as shake too.
  } motions[] = {
      {"still", {.tremor = 0.3}, 0.05},
      {"walk", {.tremor = 0.3, .walking = 0.5}, 0.05},
      {"pan", {.tremor = 0.3, .panPerSecond = 5}, 0.3},
  };
  for (const auto& motion : motions) {
    const RealTimeRun run(NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, kHostsFixLevel, motion.hand);
    std::printf("%-6s %.3f of the shake left\n", motion.name, run.shareLeft);
    EXPECT_LT(run.shareLeft, motion.mostLeft) << motion.name;
  }
}

// The next frame is measured through the inverse of the status imposed, so one without an inverse is refused, and the
// frames after it come out as before.
TEST(SmootherInEngine, RefusesAnImposedStatusThatHasNoInverse) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 20);
  TestEngine engine(camera);
  const nadrel_MovieStabilizer_InternalStatus singular{};
  const Clip output = engine.run(clip, [&](int frame) {
    if (frame == 10) {
      EXPECT_EQ(nadrel_MovieStabilizer_setInternalStatus(engine, &singular), NADREL_ERROR_PARAM);
    }
  });
  EXPECT_EQ(output.size(), clip.size() - 5);
}

// Below the ultra-zoom threshold the engine goes back from Expr to TrialError; in a pan the view goes on following.
TEST(SmootherInEngine, FollowsAPanOverTheSwitchBackFromUltraZoom) {
  constexpr int kSwitchAt = 50;
  sim::CameraSettings settings = smallCamera();
  settings.motion = {.tremor = 0.3, .panPerSecond = 10};
  const sim::HandheldCamera camera(settings);
  const Clip clip = filmClip(camera, 120);
  const auto largestOffset = [&](double zoomBeforeTheSwitch) {
    TestEngine engine(camera,
                      {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM,
                       .delay = 15,
                       .type = NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR,
                       .configure = [](nadrel_MovieStabilizer* handle) {
                         EXPECT_OK(nadrel_MovieStabilizer_setUltraZoomThreshold(handle, 1.5));
                       }});
    nad_Deshaker2& smoother = engine->state->core.smoother;
    double largest = 0;
    engine.run(clip, [&](int frame) {
      EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, frame < kSwitchAt ? zoomBeforeTheSwitch : 1.0));
      // A clock that stands still keeps the planning the same on a busy machine.
      if (smoother.algorithm == kDeshakerTrialError) smoother.state.trialError.readClock = [](auto*) { return 0U; };
      const Point2d offset = displacementOf(smoother.state.core.correction);
      if (frame > kSwitchAt) largest = std::max(largest, std::hypot(offset.x, offset.y));
    });
    EXPECT_EQ(smoother.algorithm, kDeshakerTrialError);
    return largest;
  };
  const double steady = largestOffset(1.0);
  const double switched = largestOffset(1.6);
  std::printf("largest offset from the centre after the switch: %.1f px, %.1f px without it\n", switched, steady);
  EXPECT_LT(switched, 1.5 * steady);
}

}  // namespace
}  // namespace nadrel
