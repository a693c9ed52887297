// What becomes of settings on their way to the core, and the log that records them.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "engine/api/state.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

// Holds the camera shared by the tests that run a whole engine; the sensor bank tests do without
// it.
class EngineSettingsTest : public testing::Test {
 protected:
  const sim::HandheldCamera camera{smallCamera()};
};

TEST(SensorBank, AxesAreReorderedThenNegated) {
  constexpr Vector3 kGiven = {1, 2, 3};
  // Distinct values show which axis each result came from. For 0x34 the order is y, z, x, which
  // gives (2, 3, 1), and the sign then goes to the first axis of the result, not to the first axis
  // as given. The default Hall axes drop the third value.
  EXPECT_EQ(EngineSettings().imuAxes.toCamera(kGiven), (Vector3{-2, -1, -3}));
  EXPECT_EQ(SensorAxes::ofImu(0x34).toCamera(kGiven), (Vector3{-2, 3, 1}));
  EXPECT_EQ(SensorAxes::ofImu(0x41).toCamera(kGiven), (Vector3{3, 1, -2}));
  EXPECT_EQ(CameraSet::Camera().hallAxes.toCamera(kGiven), (Vector3{1, 2, 0}));
  EXPECT_EQ(SensorAxes::ofHall(0x11).toCamera(kGiven), (Vector3{2, -1, 3}));
  EXPECT_EQ(SensorAxes::ofHall(0x66).toCamera(kGiven), (Vector3{-3, 1, -2}));
  EXPECT_EQ(SensorAxes::ofHall(0x90).toCamera(kGiven), kGiven);
}

TEST(SensorBank, ThinsNeighboursWhenMoreArriveThanItHoldsAndLosesOnlySamplesOutOfStep) {
  // 200 samples of a value that equals the time in milliseconds, so that a merged sample must lie where the ones it
  // stands for do. The newest 128 used to be kept whatever the samples were, and the others lost.
  struct Case {
    const char* name;
    int64_t step;
    bool isNewestFirst;
    bool losesSome;
  };
  for (const Case& test : {Case{"1 ms apart", 1'000'000, false, false},
                           {"30 ms apart, further than neighbours lie", 30'000'000, false, true},
                           {"1 ms apart, newest first", 1'000'000, true, true}}) {
    SCOPED_TRACE(test.name);
    SampleQueue queue{};
    std::vector<int64_t> given;
    for (int64_t n = 0; n < 200; ++n) given.push_back(n * test.step);
    // "Newest" below means the last one pushed: in the reversed case that is the sample with time
    // 0, the earliest of all.
    if (test.isNewestFirst) std::ranges::reverse(given);
    for (const int64_t time : given) queue.push({time / 1e6, 0, 0}, time);
    // Asked before the drain, because draining empties the queue and clears the mark.
    EXPECT_EQ(queue.hasLostSamples(), test.losesSome);
    std::vector<int64_t> drained;
    EXPECT_OK(queue.drain([&](const Vector3& value, int64_t time) {
      EXPECT_EQ(value.x, time / 1e6) << time;
      drained.push_back(time);
      return NADREL_OK;
    }));
    EXPECT_LE(drained.size(), 128u);
    EXPECT_EQ(drained.back(), given.back()) << "the newest";
    if (test.losesSome) {
      // The newest 128 as they came.
      EXPECT_EQ(drained, std::vector(given.end() - 128, given.end()));
    } else {
      // Squeezing 200 samples into 128 may join neighbours but must not leave a hole: at 1 ms
      // apart, the first lies within 1 ms of the start and no gap exceeds 2 ms. Strictly rising
      // times also rule out a sample kept twice.
      EXPECT_TRUE(std::ranges::is_sorted(drained) && std::ranges::adjacent_find(drained) == drained.end());
      EXPECT_LE(drained.front(), test.step) << "the oldest";
      for (size_t n = 1; n < drained.size(); ++n) EXPECT_LE(drained[n] - drained[n - 1], 2 * test.step) << n;
    }
    EXPECT_FALSE(queue.hasLostSamples() || !queue.empty()) << "after the drain";
  }
}

TEST_F(EngineSettingsTest, GyroscopeRatesTakeTheCamerasAxesAndStayInRange) {
  TestEngine engine(camera);
  ASSERT_OK(engine.start());
  // The axes of an engine that is told nothing.
  ASSERT_OK(nadrel_MovieStabilizer_setImuSensorAxes(
      engine, NADREL_MOVIE_STABILIZER_IMU_YXZ | NADREL_MOVIE_STABILIZER_IMU_NEGATE_X |
                  NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y | NADREL_MOVIE_STABILIZER_IMU_NEGATE_Z));
  // All three calls succeed, but the sample with a NaN is dropped as a whole. The first becomes
  // (-0.2, -0.1, -0.3) by swapping x and y and negating; in the last, 12.5 turns into -12.5 and is
  // then held to -10.
  for (const Vector3& given : {Vector3{0.1, 0.2, 0.3}, Vector3{0.1, NAN, 12.5}, Vector3{0.1, 0.2, 12.5}}) {
    EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, given.x, given.y, given.z, 5));
  }
  SensorBanks& sensors = engine->state->sensors;
  std::vector<Vector3> stored;
  EXPECT_OK(sensors.banks[sensors.writeBank].gyroscope.drain([&](const Vector3& rate, int64_t) {
    stored.push_back(rate);
    return NADREL_OK;
  }));
  EXPECT_EQ(stored, (std::vector<Vector3>{{-0.2, -0.1, -0.3}, {-0.2, -0.1, -10}}));
}

TEST_F(EngineSettingsTest, StartOrdersTheCamerasWidestFirst) {
  TestEngine engine(camera);
  for (const auto& [cameraId, angle] : {std::pair{0, 60.0}, {42, 80.0}, {7, 70.0}}) {
    ASSERT_OK(nadrel_MovieStabilizer_changeCamera(engine, cameraId));
    ASSERT_OK(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, angle));
  }
  ASSERT_OK(engine.start());
  // Start sorts by angle, so camera 42 with 80 degrees gets slot 0, camera 7 slot 1 and camera 0
  // slot 2, although 0 was registered first. Callers go on using their ids. The lens zoom is
  // relative to the widest camera: 1 for camera 42, and tan 40 / tan 30, about 1.45, for the one
  // with 60 degrees.
  for (const auto& [cameraId, slot, angle] : {std::tuple{7, 1u, 70.0}, {42, 0u, 80.0}, {0, 2u, 60.0}}) {
    uint32_t current = 9;
    double zoom = 0;
    EXPECT_OK(nadrel_MovieStabilizer_changeCamera(engine, cameraId));
    EXPECT_OK(nadrel_MovieStabilizer_getCurrentCamera(engine, &current));
    EXPECT_OK(nadrel_MovieStabilizer_getLensZoomRatio(engine, &zoom));
    EXPECT_EQ(current, slot);
    EXPECT_NEAR(zoom, std::tan(degreesToRadians(40)) / std::tan(degreesToRadians(angle / 2)), 1e-9);
  }
  EXPECT_EQ(nadrel_MovieStabilizer_addHallDataEx(engine, 8, 0, 0, 0, 0), NADREL_ERROR_PARAM);
}

TEST_F(EngineSettingsTest, ARefusedStartLeavesTheCamerasAndTheLensCountAsTheyWere) {
  TestEngine engine(camera);
  // Five cameras, one more than the detector takes; the narrowest is registered first, and its sensor is cropped.
  for (const auto& [cameraId, angle] : {std::pair{0, 50.0}, {1, 60.0}, {2, 70.0}, {3, 80.0}, {4, 90.0}}) {
    ASSERT_OK(nadrel_MovieStabilizer_changeCamera(engine, cameraId));
    ASSERT_OK(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, angle));
    ASSERT_OK(nadrel_MovieStabilizer_setCalibrationParamCropRatio(engine, 0.5, 0.5, 0.75));
  }
  ASSERT_OK(nadrel_MovieStabilizer_changeCamera(engine, 0));
  // The second attempt would expose a start that changes something before it fails: sorting would
  // move camera 0 from slot 0 to slot 4, and cropping would narrow its 50 degrees again each time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(engine.start(), NADREL_ERROR_PARAM);
    EXPECT_EQ(engine->state->core.lensCount, 1);
    uint32_t slot = 9;
    int32_t angleType = -1;
    double degrees = 0;
    EXPECT_OK(nadrel_MovieStabilizer_getCurrentCamera(engine, &slot));
    EXPECT_OK(nadrel_MovieStabilizer_getViewAngle(engine, &angleType, &degrees));
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(engine->state->cameras.slotOf(0), 0);
    EXPECT_EQ(degrees, 50.0) << "cropped by a refused start";
  }
}

TEST_F(EngineSettingsTest, StartConvertsTheCalibrationToTheCroppedSensor) {
  TestEngine engine(camera);
  EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_DIAGONAL, 90));
  EXPECT_OK(nadrel_MovieStabilizer_setLensDistortionCoeff(engine, 0.4, 0.16, 0, 0));
  EXPECT_OK(nadrel_MovieStabilizer_setHallSensorCoeffSep(engine, 2, 3));
  ASSERT_OK(nadrel_MovieStabilizer_setCalibrationParamScaleRatio(engine, 0.25));
  EXPECT_EQ(nadrel_MovieStabilizer_setCalibrationParamCropRatio(engine, 1.1, 1, 1), NADREL_ERROR_PARAM);
  ASSERT_OK(nadrel_MovieStabilizer_setCalibrationParamCropRatio(engine, 0.5, 0.5, 0.75));
  ASSERT_OK(engine.start());

  int32_t type = 0;
  int64_t skew = 0, offset = 0;
  double angle = 0, coeffX = 0, coeffY = 0;
  // Start replaces the caller's figures with those of the cropped sensor, and the getters then
  // report the converted ones. Half the diagonal turns 90 degrees into 2 * atan(0.5 * tan 45),
  // which is 53.13. Half the rows take 10 of 20 ms to read, and the first of them comes 5 ms late,
  // as a quarter of the rows lies above it.
  EXPECT_OK(nadrel_MovieStabilizer_getViewAngle(engine, &type, &angle));
  EXPECT_OK(nadrel_MovieStabilizer_getRollingShutterSkew(engine, &skew));
  EXPECT_OK(nadrel_MovieStabilizer_getImageTimestampOffset(engine, &offset));
  EXPECT_OK(nadrel_MovieStabilizer_getHallSensorCoeffSep(engine, &coeffX, &coeffY));
  EXPECT_NEAR(angle, 53.130102354, 1e-6);
  EXPECT_EQ(std::tuple(skew, offset, coeffX, coeffY), std::tuple(10'000'000, 5'000'000, 0.5, 0.75));
  // 0.4 * 0.25 = 0.1 and 0.16 * 0.0625 = 0.01: the second coefficient shrinks by the square of the
  // factor for the first.
  EXPECT_NEAR(engine->state->core.slots[0].coefficients[2], 0.1, 1e-12);
  EXPECT_NEAR(engine->state->core.slots[0].coefficients[4], 0.01, 1e-12);
}

TEST_F(EngineSettingsTest, ValuesOutOfRangeAreRefused) {
  TestEngine engine(camera);
  EXPECT_EQ(nadrel_MovieStabilizer_setDelayFrameNum(engine, 129), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setSensorDataBufferingNum(engine, -1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setFixLevel(engine, 8), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_changeCamera(engine, 100), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setViewAngle(engine, 3, 60), NADREL_ERROR_PARAM);
  // Each of these used to leave every frame unstabilised, and the matrices NaN.
  for (const double degrees : {0.0, 180.0, -30.0, double{NAN}, double{INFINITY}}) {
    EXPECT_EQ(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, degrees),
              NADREL_ERROR_PARAM);
  }
  int32_t angleType = -1;
  double degrees = 0;
  ASSERT_OK(nadrel_MovieStabilizer_getViewAngle(engine, &angleType, &degrees));
  EXPECT_GT(degrees, 0);
  EXPECT_LT(degrees, 180);
  EXPECT_EQ(nadrel_MovieStabilizer_setImuSensorAxes(engine, 0x60), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setPrismTiltSensorPosition(engine, 4), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setHallSensorConversionFactor(engine, 1, 1, 1, 3), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setGridNum(engine, 1, 9), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setGpuInputTextureSize(engine, 400, 239), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setDebugInfoDirectory(engine, std::string(256, 'x').c_str()), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setStabType(engine, 5), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nadrel_MovieStabilizer_setImageInfoForStabilize(engine, 400, 240, "RGB888"), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nadrel_MovieStabilizer_setUltraZoomThreshold(engine, 10), NADREL_ERROR_GENERAL);
  EXPECT_OK(nadrel_MovieStabilizer_setEGLImageBufferingNum(engine, 8));

  // The braces zero the record, so its state pointer is null. A setter reports that as a wrong
  // state, while start reports a wrong parameter, as a setter does for no handle at all.
  nadrel_MovieStabilizer uninitialised{};
  EXPECT_EQ(nadrel_MovieStabilizer_setFixLevel(nullptr, 1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_setFixLevel(&uninitialised, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_start(&uninitialised), NADREL_ERROR_PARAM);
}

TEST_F(EngineSettingsTest, AFrameRateThatIsNotFiniteAndPositiveIsRefusedAndTheRateKept) {
  TestEngine engine(camera);
  const auto expectRefusalsKeep = [&](double kept) {
    // Each refusal is followed by a read, so a rate that was stored before it was checked shows at
    // once and is not hidden by the next one.
    for (const double rate : {-5.0, 0.0, -0.0, double{NAN}, double{INFINITY}, -double{INFINITY}}) {
      EXPECT_EQ(nadrel_MovieStabilizer_setFrameRate(engine, rate), NADREL_ERROR_PARAM) << rate;
      double reported = 0;
      ASSERT_OK(nadrel_MovieStabilizer_getFrameRate(engine, &reported));
      EXPECT_EQ(reported, kept) << rate;
    }
  };
  ASSERT_OK(nadrel_MovieStabilizer_setFrameRate(engine, 24));
  expectRefusalsKeep(24);
  ASSERT_OK(engine.start());
  expectRefusalsKeep(24);
  EXPECT_OK(nadrel_MovieStabilizer_setFrameRate(engine, 1e-3));
  expectRefusalsKeep(1e-3);
}

TEST_F(EngineSettingsTest, TheSmootherFollowsTheDelayTheTypeAndUltraZoom) {
  TestEngine engine(camera,
                    {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM});
  EXPECT_OK(nadrel_MovieStabilizer_setDelayFrameNum(engine, 3));
  EXPECT_OK(nadrel_MovieStabilizer_setUltraZoomThreshold(engine, 4));
  ASSERT_OK(engine.start());
  int frame = 0;
  // The algorithm is read after a whole frame has been stabilised with the new zoom. The frame
  // number grows with each probe, which keeps samples and time stamps moving forward.
  const auto algorithmAt = [&](double zoom) {
    EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, zoom));
    engine.feedSamples(frame);
    engine.stampFrame(frame++);
    EXPECT_OK(nadrel_MovieStabilizer_stabilize(engine, nullptr));
    return engine->state->core.smoother.algorithm;
  };
  // The threshold of 4 is inclusive: 3.9 stays with the usual smoother and 4 switches. NaN is not
  // at or above any threshold and so gets the usual one. The super stabilising type takes
  // precedence over ultra zoom, even at a zoom of 8.
  EXPECT_EQ(algorithmAt(3.9), kDeshakerTrialError);
  EXPECT_EQ(algorithmAt(4), kDeshakerExpr);
  EXPECT_EQ(algorithmAt(NAN), kDeshakerTrialError);
  EXPECT_OK(nadrel_MovieStabilizer_setStabType(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB));
  EXPECT_EQ(algorithmAt(8), kDeshakerSuperStable);
  int32_t mode = -1;
  EXPECT_OK(nadrel_MovieStabilizer_getDeshakerMode(engine, &mode));
  EXPECT_GE(mode, 0);
}

TEST_F(EngineSettingsTest, PublicTuningLandsInTheSmoothersFieldsOfTheSameName) {
  TestEngine engine(camera);
  const auto& own = engine->state->core.smoother.parameters;
  nadrel_MovieStabilizer_DeshakerParameter tuning{};
  ASSERT_OK(nadrel_MovieStabilizer_getDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, &tuning));
  nadrel_MovieStabilizer_SuperStableParameter& super = tuning.superStable;
  EXPECT_EQ(std::tuple(super.is_shaking_num_frame, super.barrier_fix_offset, super.barrier_shake_scale,
                       super.zoom_ratio_ois_switch),
            std::tuple(32, 1.0, 1.2, 50.0));
  // Public names are flat where the smoother groups its fields: barrier_follow_power lands in
  // barrier_follow.power. The neighbouring centerX keeps its 0, which shows that the value did not
  // slip into it.
  super.barrier_follow_power = 7;
  super.coeff_ois_trans_step = 8;
  ASSERT_OK(nadrel_MovieStabilizer_setDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, &tuning));
  EXPECT_EQ(own[kDeshakerSuperStable].superStable.barrier_follow.power, 7);
  EXPECT_EQ(own[kDeshakerSuperStable].superStable.barrier_follow.centerX, 0);
  EXPECT_EQ(own[kDeshakerSuperStable].superStable.coeff_ois_trans_step, 8);

  // Fields left out of the braces are 0. For roll_follow_low that is not taken literally: it
  // reaches the smoother as infinity.
  tuning.trialError = {.max_lookahead = 9, .roll_gain = 3};
  ASSERT_OK(nadrel_MovieStabilizer_setDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR, &tuning));
  EXPECT_EQ(own[kDeshakerTrialError].trialError.max_lookahead, 9);
  EXPECT_TRUE(std::isinf(own[kDeshakerTrialError].trialError.roll_follow_low));

  // The ultra zoom tuning and that of the EXPR type share their values, so a roll gain written
  // through one call is read back through the other.
  const nadrel_MovieStabilizer_UltraZoomParameter ultraZoom = {.history_frames = 5, .roll_gain = 0.25};
  ASSERT_OK(nadrel_MovieStabilizer_setUltraZoomParameter(engine, &ultraZoom));
  ASSERT_OK(nadrel_MovieStabilizer_getDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_EXPR, &tuning));
  EXPECT_EQ(tuning.expr.roll_gain, 0.25);
  // A known type that cannot be tuned this way is unsupported, while a number outside the types is
  // a wrong parameter.
  EXPECT_EQ(nadrel_MovieStabilizer_setDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME, &tuning),
            NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nadrel_MovieStabilizer_setDeshakerParameter(engine, 5, &tuning), NADREL_ERROR_PARAM);
}

TEST_F(EngineSettingsTest, OneEngineTakesOverAnothersCorrection) {
  const Clip clip = filmClip(camera, 6);
  TestEngine leader(camera, {.delay = 0, .type = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB});
  const sim::Frame expected = leader.run(clip).back();
  nadrel_MovieStabilizer_InternalStatus status;
  ASSERT_OK(nadrel_MovieStabilizer_getInternalStatus(leader, &status));

  TestEngine follower(camera, {.delay = 0});
  const Clip output = follower.run(clip, [&](int frame) {
    // The status was taken after the leader's last call, so it holds the correction for frame 5,
    // and the follower gets it just before handling that frame. Its own type and its five frames
    // of history must then no longer matter.
    if (frame == 5) {
      EXPECT_OK(nadrel_MovieStabilizer_setInternalStatus(follower, &status));
    }
  });
  EXPECT_EQ(output.back().bytes, expected.bytes);
}

TEST_F(EngineSettingsTest, RecommendsTheExposureDuringWhichAPanMovesByTheTolerance) {
  const sim::HandheldCamera panning({.width = 400, .height = 240, .motion = {.tremor = 0, .panPerSecond = 30}});
  TestEngine engine(
      panning, {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_RECOMMEND_EXPOSURE,
                .delay = 0});
  constexpr nadrel_MovieStabilizer_BlurAlleviatorParameter kTwoPixels = {2, 2, 0.5, 1};
  EXPECT_OK(nadrel_MovieStabilizer_setBlurAlleviatorParameter(engine, &kTwoPixels));
  engine.run(filmClip(panning, 4));
  int64_t time = 0;
  EXPECT_OK(nadrel_MovieStabilizer_getRecommendedExposureTime(engine, &time));
  // Seconds times radians per second give the angle covered during the exposure, and for so small
  // an angle the focal length in pixels turns it into a shift, which should be 2 pixels.
  EXPECT_NEAR(time * 1e-9 * degreesToRadians(30) * panning.focalLength(), 2, 0.1);
}

TEST_F(EngineSettingsTest, CopyModeWritesNoInputLogUnasked) {
  constexpr uint32_t kCopy = NADREL_MOVIE_STABILIZER_MODE_COPY;
  constexpr uint32_t kNoGpu = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;
  // The engine works inside this buffer, so it has to stay alive until finalize, and its size has
  // to be asked for with the same dimensions, mode and options that initialize gets.
  std::vector<uint8_t> buffer(nadrel_MovieStabilizer_getBufferSize(400, 240, kCopy, kNoGpu, 0));
  nadrel_MovieStabilizer engine;
  ASSERT_OK(nadrel_MovieStabilizer_initialize(&engine, buffer.data(), static_cast<int32_t>(buffer.size()), 400, 240,
                                              400, 240, "YUV420_SEMIPLANAR", kCopy, kNoGpu, 0));
  ASSERT_OK(nadrel_MovieStabilizer_changeCamera(&engine, 0));
  ASSERT_OK(nadrel_MovieStabilizer_start(&engine));
  EXPECT_EQ(engine.state->inputLog.file, nullptr);
  EXPECT_OK(nadrel_MovieStabilizer_finalize(&engine));
}

TEST_F(EngineSettingsTest, TheInputLogRecordsEveryInput) {
  // The process id keeps tests that run at the same time out of each other's directory, from which
  // a single log file is read below.
  const std::filesystem::path directory = testing::TempDir() + "nadrel_input_log_" + std::to_string(getpid());
  {
    TestEngine engine(camera, {.delay = 4});
    nadrel_MovieStabilizer_DeviceInfo device = {{1, 2, 3, 4, 5}, {}, 77};
    // Fills the name to its last character, with no terminator, so the log has to stop by length,
    // at 32.
    std::ranges::fill(device.name, 'n');
    EXPECT_OK(nadrel_MovieStabilizer_setDeviceInfo(engine, &device));
    EXPECT_OK(nadrel_MovieStabilizer_setHallSensorAxes(engine, 0x12));
    EXPECT_OK(nadrel_MovieStabilizer_setImuSensorAxes(engine, 0x35));
    EXPECT_OK(nadrel_MovieStabilizer_setDebugInfoDirectory(engine, directory.c_str()));
    ASSERT_OK(engine.start());

    constexpr nadrel_MovieStabilizer_Rect kRect = {2, 4, 398, 236};
    // The gyroscope bank holds rates to 10, but the log still shows 12.5: it records the input as
    // it came, before axes and range are applied.
    EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, 0.5, 12.5, -1, 100));
    EXPECT_OK(nadrel_MovieStabilizer_addHallDataEx(engine, 0, 1, 2, 3, 200));
    EXPECT_OK(nadrel_MovieStabilizer_setFaceRect(engine, 10, 20, 21, 22));
    EXPECT_OK(nadrel_MovieStabilizer_setSATMatrix(engine, 1, 2, 800, 480, kIdentityMatrix3.data()));
    EXPECT_OK(nadrel_MovieStabilizer_setPreAppliedCrop(engine, &kRect));
    EXPECT_OK(nadrel_MovieStabilizer_setValidInputRect(engine, &kRect));
    EXPECT_OK(nadrel_MovieStabilizer_setAfRegion(engine, 5, 6, 7, 8));
    EXPECT_OK(nadrel_MovieStabilizer_setFocalLength(engine, 4.5));
    EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, 2));
    engine.stampFrame(0);
    const Clip clip = filmClip(camera, 1);
    Clip output;
    for (int twice = 0; twice < 2; ++twice) ASSERT_OK(engine.process(clip, 0, output));
  }

  const std::filesystem::path file = *std::filesystem::directory_iterator(directory);
  // The digits in the name vary from run to run, so only its length and ending are compared;
  // sizeof counts the terminator, hence the - 1.
  EXPECT_TRUE(file.filename().string().size() == sizeof "20230808_090503_000042_4.txt" - 1 &&
              file.string().ends_with("_4.txt"))
      << file;
  std::ifstream stream(file);
  std::string header, text;
  std::getline(stream, header);
  // Time and thread differ between runs and are left out. What follows the thread is kept
  // character for character, with its leading space.
  for (std::string tag, time, frame, thread, rest;
       stream >> tag >> time >> frame >> thread && std::getline(stream, rest);) {
    text += tag + " " + frame + rest + "\n";
  }
  std::filesystem::remove_all(directory);

  const auto fixed = [](int decimals, std::initializer_list<double> values) {
    std::ostringstream out;
    for (const double value : values) out << ' ' << std::fixed << std::setprecision(decimals) << value;
    return out.str();
  };
  const std::string image =
      " 9988000000 4000000 0 20000000 0.000000 4.500000 0 0 0 0 5 6 7 8 0 0 0 0 77" + fixed(20, {1, 2}) + "\n";
  EXPECT_EQ(header, "# VERSION 20200518");
  EXPECT_EQ(text, "V 0 9\nS 0" + fixed(20, {2, 1, 3}) + " 4.000000 5.000000 " + std::string(32, 'n') +
                      " 77\nHA 0 12\nIA 0 35\n" + "G 0 100" + fixed(20, {0.5, 12.5, -1}) + "\nH 0 200" +
                      fixed(20, {1, 2, 3}) + " 0\nF 0 10 20 21 22\n" + "M 0 800 480" +
                      fixed(10, {1, 2, 1, 0, 0, 0, 1, 0, 0, 0, 1}) + "\nR 0 2 4 398 236\n" + "I 0" + image +
                      "B 0 2 4 398 236\nI 1" + image);
}

}  // namespace
}  // namespace nadrel
