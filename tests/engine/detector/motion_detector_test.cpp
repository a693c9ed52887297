/*
 * Runs the motion detector against simulated handheld cameras, whose true motion is known, and
 * checks how close it comes. A Rig joins one camera to one detector: its constructor configures
 * and initialises the detector, and each processed frame first feeds in the sensor samples, then
 * the picture, and moves the frame count on. The tests then compare the reported rotation with the
 * truth, or send probe points through the rolling shutter grids and look at which part of the
 * scene they show. The later tests turn to settings, refusals and failed allocations, several of
 * them calling the detector directly.
 */
#include "engine/detector/motion_detector.h"

#include <gtest/gtest.h>

#include "engine/detector/gyroscope_image_stage.h"
#include "engine/detector/luma_of.h"
#include "engine/sensor/row_motion.h"
#include "engine/sensor/true_motion.h"
#include "support/test_image.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
constexpr Point2d kCenter = imageCenter(kWidth, kHeight);
constexpr uint32_t kAllOptions = kDetectorOptionSmoothZoom | kDetectorOptionOpenLoop;

// Tests fill this in by position as well as by name, so the order of the fields matters. `lag` is
// how many frames the reported motion trails the newest picture, and `workers` sizes the pool.
struct RigSetup {
  uint32_t mode = kEngineModeGyroscope;
  uint32_t options = 0;
  int32_t lag = 0;
  uint32_t accuracy = 3;
  int32_t workers = 0;
  Vector3 gyroscopeBias = {};
};

// The lens model behind both callbacks, for a point relative to the centre: 1 there and 1 +
// distortion at a corner. With 0.08, a point halfway to the corner gets 1 + 0.08 / 4 = 1.02.
double distortionScale(const void* settings, Point2d centered) {
  return 1 + static_cast<const sim::CameraSettings*>(settings)->distortion * dot(centered, centered) /
                 dot(kCenter, kCenter);
}

nad_Result undistort(void* settings, double* outX, double* outY, double x, double y) {
  const Point2d centered = Point2d{x, y} - kCenter;
  *outX = kCenter.x + centered.x * distortionScale(settings, centered);
  *outY = kCenter.y + centered.y * distortionScale(settings, centered);
  return NADREL_OK;
}

nad_Result distort(void* settings, double* outX, double* outY, double x, double y) {
  const Point2d ideal = Point2d{x, y} - kCenter;
  Point2d centered = ideal;
  // Inverts undistort by iteration: the ideal point is divided by the scale at the last guess.
  // With distortion 0.08 and an ideal point at corner distance, the radius goes 1, 0.926, 0.936,
  // 0.935, so it settles well before the eighth round.
  for (int round = 0; round < 8; ++round) centered = ideal / distortionScale(settings, centered);
  *outX = kCenter.x + centered.x;
  *outY = kCenter.y + centered.y;
  return NADREL_OK;
}

/// A detector, in a heap of just the size that it asks for, that watches a simulated camera.
struct Rig {
  Rig(const sim::CameraSettings& cameraSettings, const RigSetup& rigSetup)
      : settings(cameraSettings),
        setup(rigSetup),
        camera(settings),
        pool(setup.workers),
        heap(nad_RvMotionDetector_getBufferSize(kWidth, kHeight, setup.mode, setup.options, setup.accuracy)) {
    EXPECT_EQ(nad_construct_RvMotionDetector(&detector, heap), NADREL_OK);
    EXPECT_EQ(nad_RvMotionDetector_setPel(&detector, pool), NADREL_OK);
    EXPECT_EQ(nad_RvMotionDetector_setFocalLength(&detector, camera.focalLength()), NADREL_OK);
    EXPECT_EQ(nad_RvMotionDetector_setFrameRate(&detector, settings.frameRate), NADREL_OK);
    EXPECT_EQ(nad_RvMotionDetector_setExposureTime(&detector, settings.exposure), NADREL_OK);
    EXPECT_EQ(nad_RvMotionDetector_setSensorDataBufferingNum(&detector, setup.lag), NADREL_OK);
    selectLens();
    EXPECT_EQ(nad_RvMotionDetector_init(&detector, kWidth, kHeight, setup.mode, setup.options, setup.accuracy),
              NADREL_OK);
    // Readout and lens are set on both sides of init, so that the frames see them whether or not
    // init keeps earlier settings.
    selectLens();
  }

  ~Rig() { EXPECT_EQ(nad_destruct_RvMotionDetector(&detector), NADREL_OK); }

  void selectLens() {
    EXPECT_EQ(nad_RvMotionDetector_setRollingShutterSkew(&detector, settings.readout), NADREL_OK);
    if (settings.distortion != 0) {
      // The detector is handed the address of this Rig's own settings, so a Rig must stay where it
      // was built as long as the detector can call the lens.
      EXPECT_EQ(nad_RvMotionDetector_setLensFunctions(&detector, &settings, undistort, &settings, distort), NADREL_OK);
    }
  }

  /// Processes the next frame, with samples that just cover the delayed one.
  nad_Result process(const nad_Image& image) {
    // newestFrame still counts the previous frame here, so the window ends 20 ms after the middle
    // of the frame that is about to become the delayed one. It starts where the last call's window
    // ended, so successive calls join up.
    const int64_t lead = 20 * kMillisecond;
    const int64_t begin = camera.exposureCentre(delayedFrame()) + lead;
    const int64_t end = camera.exposureCentre(delayedFrame() + 1) + lead;
    for (const auto& [x, y, z, time] : camera.gyroscope(begin, end)) {
      const Vector3 rate = Vector3{x, y, z} + setup.gyroscopeBias;
      EXPECT_EQ(nad_RvMotionDetector_addGyroscopeData(&detector, rate.x, rate.y, rate.z, time), NADREL_OK);
    }
    for (const auto& [x, y, z, time] : camera.hall(begin, end))
      EXPECT_EQ(nad_RvMotionDetector_addHallSensorData(&detector, x, y, time), NADREL_OK);
    // The count goes up whatever the detector answers, so a refused picture uses up a frame
    // number. A test that must not advance the camera has to call the detector directly.
    return nad_RvMotionDetector_process(&detector, &image, camera.exposureStart(++newestFrame));
  }

  nad_Result step(double zoom = 1) {
    // The gyroscope alone needs no picture, so an empty one saves the filming. Otherwise the
    // filmed frame is a temporary that lives until process returns, which is as long as the view
    // of it is used.
    if (setup.mode == kEngineModeGyroscope && setup.options == 0) return process({});
    return process(lumaOf(camera.film(newestFrame + 1, zoom)));
  }

  void run(int frames) {
    for (int frame = 0; frame < frames; ++frame) ASSERT_EQ(step(), NADREL_OK);
  }

  int delayedFrame() const { return newestFrame - setup.lag; }

  nad_Mvec8Real rotation() const {
    nad_Mvec8Real result{};
    EXPECT_EQ(nad_RvMotionDetector_getRotation(&detector, &result), NADREL_OK);
    return result;
  }

  double rotationError() const { return disagreement(rotation(), trueMotionInto(camera, delayedFrame())); }

  uint32_t failures() const {
    uint32_t bits = 0;
    EXPECT_EQ(nad_RvMotionDetector_getFailureCode(&detector, &bits), NADREL_OK);
    return bits;
  }

  using GridOperation = nad_Result (*)(nad_RvMotionDetector*, nad_Renderer2_Params*, int32_t);
  using Points = std::array<Point2d, 5>;

  Points moved(Points points, GridOperation operation, int32_t frame) {
    std::array<double, 5> x, y;
    for (size_t node = 0; node < points.size(); ++node) x[node] = points[node].x, y[node] = points[node].y;
    nad_Renderer2_Params grid{{5, 1, x.data(), y.data()}};
    EXPECT_EQ(operation(&detector, &grid, frame), NADREL_OK);
    for (size_t node = 0; node < points.size(); ++node) points[node] = {x[node], y[node]};
    return points;
  }

  /// How far the scene at `recorded` lies from what an ideal camera shows at kProbes, in a frame `back` frames ago.
  double distortionAt(const Points& recorded, int32_t back) const {
    // The ideal camera keeps the motion but exposes all rows at once, through a lens without
    // distortion or stabiliser, so the distance from it is the error that the grids are meant to
    // remove.
    sim::CameraSettings ideal = settings;
    ideal.readout = 0;
    ideal.distortion = ideal.oisShare = 0;
    const sim::HandheldCamera idealCamera(ideal);
    double sum = 0;
    for (size_t node = 0; node < kProbes.size(); ++node) {
      const sim::Point seen = camera.sceneAt(newestFrame - back, {recorded[node].x, recorded[node].y});
      const sim::Point wanted = idealCamera.sceneAt(newestFrame - back, {kProbes[node].x, kProbes[node].y});
      sum += distanceBetween({seen.x, seen.y}, {wanted.x, wanted.y});
    }
    return sum / kProbes.size();
  }

  static constexpr Points kProbes = {{{60, 30}, {580, 30}, {300, 100}, {60, 330}, {580, 330}}};

  // The order matters: the camera is built from settings, the pool and the heap from setup. The
  // destructor's body runs before any member goes, so the detector still has its heap and pool
  // when it is destructed.
  sim::CameraSettings settings;
  RigSetup setup;
  sim::HandheldCamera camera;
  TestPool pool;
  TestHeap heap;
  nad_RvMotionDetector detector;
  int newestFrame = -1;
};

TEST(MotionDetector, EveryModeFollowsTheCameraWhateverThePool) {
  const struct {
    RigSetup setup;
    double tolerance;
  } cases[] = {
      {{kEngineModeGyroscope, 0, 0}, 0.02},    {{kEngineModeGyroscope, kAllOptions, 4}, 0.02},
      {{kEngineModeBlockMatching, 0, 0}, 0.2}, {{kEngineModeBlockMatching2, kDetectorOptionSmoothZoom, 2}, 0.2},
      {{kEngineModeShiftDetector, 0, 1}, 0.4},  // Its warp truncates positions to 1/16 of a reduced pixel.
      {{kEngineModeSoftgyro, 0, 2, 6}, 0.2},   {{kEngineModeSoftgyro2, 0, 0, 6}, 0.2},
      {{kEngineModeSoftgyro2, 0, 1, 3}, 0.4},  {{kEngineModeSoftgyro2, 0, 3, 3}, 0.4},
  };
  const sim::CameraSettings settings = {.readout = 5 * kMillisecond, .motion = {.tremor = 0.3, .panPerSecond = 10}};
  for (const auto& [setup, tolerance] : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << setup.mode << ", lag " << setup.lag);
    RigSetup parallelSetup = setup;
    parallelSetup.workers = 4;
    Rig serial(settings, setup);
    Rig parallel(settings, parallelSetup);
    for (int frame = 0; frame < setup.lag + 7; ++frame) {
      const sim::Frame filmed = serial.camera.film(frame);
      ASSERT_EQ(serial.process(lumaOf(filmed)), NADREL_OK);
      ASSERT_EQ(parallel.process(lumaOf(filmed)), NADREL_OK);
      // Exact equality, without a tolerance: the pool may change who does the work but not the
      // result, not even in its rounding.
      ASSERT_EQ(serial.rotation(), parallel.rotation());
      // Frame 0 has no earlier one to have moved from, and below 0 there is no delayed frame yet.
      if (serial.delayedFrame() < 1) continue;
      EXPECT_LT(serial.rotationError(), tolerance) << frame;
      EXPECT_EQ(serial.failures(), 0u);
      EXPECT_EQ(serial.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, setup.lag),
                parallel.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, setup.lag));
    }
  }
}

TEST(MotionDetector, GridsUndoTheRollingShutterTheLensAndItsStabiliser) {
  Rig rig({.distortion = 0.08, .oisShare = 0.6, .motion = {.tremor = 0.8, .panPerSecond = 20}},
          {.lag = 1, .workers = 3});
  rig.run(8);
  for (const int32_t back : {1, 2, 5}) {
    SCOPED_TRACE(back);
    const Rig::Points recorded = rig.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, back);
    EXPECT_GT(rig.distortionAt(Rig::kProbes, back), 5);
    EXPECT_LT(rig.distortionAt(recorded, back), 0.05);

    const Rig::Points restored = rig.moved(recorded, nad_RvMotionDetector_fabricateRollingShutterDistortion, back);
    for (size_t node = 0; node < restored.size(); ++node)
      EXPECT_LT(distanceBetween(restored[node], Rig::kProbes[node]), 0.05);
  }
}

TEST(MotionDetector, ImagesAloneRevealMostOfTheRollingShutter) {
  const auto sway = [](double seconds) {
    return sim::Vector3{2 * std::sin(7 * seconds), 3 * std::sin(6 * seconds + 1), 0};
  };
  for (const auto& [mode, distortion] :
       {std::pair{kEngineModeSoftgyro, 0.0}, {kEngineModeSoftgyro2, 0.0}, {kEngineModeSoftgyro2, 0.08}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", distortion " << distortion);
    Rig rig({.readout = 28 * kMillisecond, .distortion = distortion, .motion = {.tremor = 0, .extra = sway}},
            {.mode = mode, .lag = 1, .accuracy = 6});
    rig.run(4);
    double rollingShutter = 0;
    double left = 0;
    for (int frame = 0; frame < 10; ++frame) {
      rig.run(1);
      Rig::Points distorted = Rig::kProbes;
      // The lens alone is applied here, so what is left of the error is due to the rolling
      // shutter. distort takes x and y by value, which lets it write back into the same point.
      for (Point2d& point : distorted) distort(&rig.settings, &point.x, &point.y, point.x, point.y);
      rollingShutter += rig.distortionAt(distorted, 1);
      left += rig.distortionAt(rig.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, 1), 1);
    }
    EXPECT_GT(rollingShutter / 10, 0.8);
    EXPECT_LT(left, rollingShutter / 3);
  }
}

TEST(MotionDetector, ImagesCorrectABiasedGyroscopeWhileTheyAreSwitchedOn) {
  // The bias is about 1.7 pixels a frame. The stabiliser's shifts and the pre-zoom must not be taken for motion.
  const sim::CameraSettings settings = {.readout = 0, .oisShare = 0.5};
  // warmUp is how many frames after the pause are still left to the gyroscope: with the pause on
  // frames 4 and 5, block matching is expected to be off for frames 4 to 7 and the shift detector
  // for 4 to 6.
  for (const auto& [mode, warmUp] : {std::pair{kEngineModeBlockMatching, 2}, {kEngineModeShiftDetector, 1}}) {
    for (const double preZoom : {1.0, 1.25}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", pre-zoom " << preZoom);
      Rig rig(preZoom == 1 ? settings : sim::CameraSettings{.readout = 0},
              {.mode = mode, .lag = 1, .gyroscopeBias = {0.05, -0.08, 0}});
      EXPECT_EQ(nad_RvMotionDetector_setPreZoomRatio(&rig.detector, preZoom), NADREL_OK);
      constexpr int kPauseBegin = 4;
      constexpr int kPauseEnd = 6;
      for (int frame = 0; frame < 12; ++frame) {
        EXPECT_EQ(nad_RvMotionDetector_setSoftgyroActivated(&rig.detector, frame < kPauseBegin || frame >= kPauseEnd),
                  NADREL_OK);
        ASSERT_EQ(rig.step(preZoom), NADREL_OK);
        const int measured = rig.delayedFrame();
        if (measured >= kPauseBegin && measured < kPauseEnd + warmUp) {
          EXPECT_GT(rig.rotationError(), 1.4) << measured;
        } else if (measured >= 1) {
          EXPECT_LT(rig.rotationError(), 0.4) << measured;
        }
      }
    }
  }
}

TEST(MotionDetector, TrustsTheImageAsFarAsItsReliabilityGoes) {
  const Vector3 gyroscope = {1, 2, 3};
  const Vector3 image = {5, 10, 7};
  EXPECT_EQ(blendRotations(gyroscope, image, 60, true), gyroscope);
  // At 60 the image has no say, and at 80 it counts for half: (1 + 5) / 2 = 3, (2 + 10) / 2 = 6,
  // (3 + 7) / 2 = 5. At 255 it counts in full, but the last argument, false, leaves the third
  // component to the gyroscope.
  EXPECT_EQ(blendRotations(gyroscope, image, 80, true), (Vector3{3, 6, 5}));
  EXPECT_EQ(blendRotations(gyroscope, image, 255, false), (Vector3{5, 10, 3}));

  Rig rig({}, {.mode = kEngineModeSoftgyro2, .accuracy = 6});
  rig.run(3);
  for (int frame = 3; frame < 7; ++frame) {
    const sim::Frame filmed = rig.camera.film(frame);
    sim::Frame keyhole(kWidth, kHeight);
    // Just a 20 by 20 patch of the picture is copied, from (310, 170) on, so there is too little
    // to track, and the detector must answer with no rotation rather than a poor guess.
    for (int y = 170; y < 190; ++y)
      std::copy_n(filmed.luma() + y * kWidth + 310, 20, keyhole.luma() + y * kWidth + 310);
    ASSERT_EQ(rig.process(lumaOf(keyhole)), NADREL_OK);
    EXPECT_EQ(rig.rotation(), kIdentityMvec) << "too few points to go by";
  }
  rig.run(5);
  EXPECT_LT(rig.rotationError(), 1);
}

TEST(MotionDetector, TheSecondMatcherMeasuresALensChangeOnceItIsWarm) {
  Rig rig({.readout = 0},
          {.mode = kEngineModeBlockMatching, .options = kDetectorOptionSmoothZoom, .gyroscopeBias = {0, 0, 0.15}});
  const auto changeLens = [&] {
    // Marks the coming frame as one with a lens change. It is set anew for each such frame: those
    // of a later run count as ordinary ones.
    EXPECT_EQ(nad_RvMotionDetector_setSmoothZoomActivated(&rig.detector, 1), NADREL_OK);
    return rig.step();
  };
  rig.run(2);
  ASSERT_EQ(changeLens(), NADREL_OK);
  EXPECT_NEAR(rig.rotationError(), 1.14, 0.1) << "switched off, it leaves the frame to the gyroscope";

  EXPECT_EQ(nad_RvMotionDetector_setSoftgyroForSmoothZoomActivated(&rig.detector, 1), NADREL_OK);
  // Just switched on, the second matcher is not warm yet, so this lens change is refused. The five
  // frames that follow get it ready for the next one.
  EXPECT_EQ(changeLens(), NADREL_ERROR_STATE);
  rig.run(5);
  EXPECT_GT(rig.rotationError(), 1) << "the roll of an ordinary frame is the gyroscope's";
  ASSERT_EQ(changeLens(), NADREL_OK);
  EXPECT_LT(rig.rotationError(), 0.4);

  EXPECT_EQ(nad_RvMotionDetector_setLensZoomRatio(&rig.detector, 0.5), NADREL_OK);
  rig.run(1);
  EXPECT_EQ(rig.detector.gyroscope.zoomMatcher.settings.featPntRect, (nad_Rect{80, 45, 240, 135}));
}

TEST(MotionDetector, TheCompensatorSeesTheLensBreathe) {
  Rig rig({.readout = 0}, {.options = kAllOptions});
  rig.run(3);
  const double before = rig.detector.gyroscope.compensator.compensationZoom;
  EXPECT_NEAR(before, 1, 0.003);
  ASSERT_EQ(rig.step(1.01), NADREL_OK);
  // The comparison is with the previous frame's value, since that is close to 1 but need not be
  // exactly 1. Filming at 1.01 must raise it by 0.0068 to 0.0108.
  EXPECT_NEAR(rig.detector.gyroscope.compensator.compensationZoom - before, 0.0088, 0.002);
}

TEST(MotionDetector, ReportsAFramesTimingFaultsAfterProcessingIt) {
  for (const uint32_t mode : {kEngineModeGyroscope, kEngineModeShiftDetector}) {
    SCOPED_TRACE(mode);
    Rig rig({}, {.mode = mode});
    rig.run(2);
    // Adding the newest sample a second time repeats its timestamp. The call itself succeeds; the
    // fault shows in the failure code after the next frame and is gone after the one that follows.
    const nad_RvSensorManager_Sample newest = rig.detector.gyroscope.sensors.gyroscope.ring.newest();
    EXPECT_EQ(nad_RvMotionDetector_addGyroscopeData(&rig.detector, newest.value.x, newest.value.y, newest.value.z,
                                                    newest.time),
              NADREL_OK);
    rig.run(1);
    EXPECT_EQ(rig.failures(), kSensorFailureTiming) << "a repeated sample";
    rig.run(1);
    EXPECT_EQ(rig.failures(), 0u);

    const sim::Frame again = rig.camera.film(rig.newestFrame);
    const nad_Image image = lumaOf(again);
    ASSERT_EQ(nad_RvMotionDetector_process(&rig.detector, &image, rig.camera.exposureStart(rig.newestFrame)),
              NADREL_OK);
    EXPECT_EQ(rig.failures(), kSensorFailureTiming) << "a repeated frame";
  }
}

TEST(MotionDetector, EachFrameKeepsItsOwnHallSensorAndLensZoom) {
  Rig rig({}, {});
  nad_RvMotionDetector* detector = &rig.detector;
  // The settings made before any sensor was selected are sensor 0's.
  EXPECT_EQ(nad_RvMotionDetector_setOisMode(detector, kOisRoll), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_setHallSensorId(detector, 2), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_setHallSensorTimestampOffset(detector, 100), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_init(detector, kWidth, kHeight, kEngineModeGyroscope, 0, 0), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_setExposureTime(detector, 0), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_setRollingShutterSkew(detector, 0), NADREL_OK);

  EXPECT_EQ(nad_RvMotionDetector_setLensZoomRatio(detector, 2), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_addHallSensorData(detector, 0, 0, 0), NADREL_OK);
  // The offset of 100 puts the frame at 200 halfway between the samples at 0 and 200, at (10, 20).
  // Zoom ratio 2 halves that to (5, 10), and cancelling it turns the sign.
  ASSERT_EQ(nad_RvMotionDetector_addHallSensorData(detector, 20, 40, 200), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_process(detector, nullptr, 200), NADREL_OK);
  nad_Mvec8Real cancelation;
  ASSERT_EQ(nad_RvMotionDetector_getMvec8RealForOISCancelation(detector, &cancelation), NADREL_OK);
  EXPECT_EQ(translationOf(cancelation), (Point2d{-5, -10}));

  EXPECT_EQ(nad_RvMotionDetector_setHallSensorId(detector, 0), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_setLensZoomRatio(detector, 1), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_addHallSensorData3(detector, 3, 4, 0, 0), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_process(detector, nullptr, 400), NADREL_OK);
  // Frame 1 is the one before the newest. It still answers with sensor 2 and zoom 2, as (5, 10),
  // although both have been changed since. The newest has sensor 0's (3, 4), with the sign turned
  // in kOisRoll mode.
  for (const auto& [frame, shift] : {std::pair{1, Point2d{5, 10}}, {0, Point2d{-3, -4}}}) {
    RowMotion row;
    ASSERT_EQ(nad_RvMotionDetector_calcMotionFromCenter(detector, 0, frame, &row.rotation, &row.ois, &row.shift.x,
                                                        &row.shift.y),
              NADREL_OK);
    EXPECT_EQ(row.shift, shift);
  }
}

TEST(MotionDetector, OverriddenFramesGetTheShearOfTheirTranslation) {
  Rig rig({}, {});
  for (const Point2d shift : {Point2d{10, 0}, Point2d{30, 12}}) {
    rig.run(1);
    // A projective matrix means the same at any scale, so the factor of 3 must not show in the
    // result.
    const nad_Mvec8Real scaled = toMvec(nadrel::scaled(translationMvec(shift).m, 3));
    ASSERT_EQ(nad_RvMotionDetector_Gyroscope_overrideRotation(&rig.detector.gyroscope, &scaled), NADREL_OK);
  }
  // The readout takes 0.6 of a frame interval, in which the picture moves by (20, 6).
  const Rig::Points recorded = rig.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, 1);
  for (size_t node = 0; node < recorded.size(); ++node) {
    // (20, 6) is the mean of the two shifts, (10, 0) and (30, 12), and 0.6 of it is (12, 3.6).
    // Each row moves by its distance from the centre as a share of the height: at y = 330 that is
    // about 0.42, so (5, 1.5).
    const Point2d expected = Rig::kProbes[node] + Point2d{12, 3.6} * ((Rig::kProbes[node].y - kCenter.y) / kHeight);
    EXPECT_LT(distanceBetween(recorded[node], expected), 1e-9);
  }
}

TEST(MotionDetector, AFrameThatTheImagesOnlyDetectorRefusesLeavesItAsItWas) {
  const sim::CameraSettings settings = {.readout = 5 * kMillisecond, .motion = {.tremor = 0.3, .panPerSecond = 10}};
  const RigSetup setup = {kEngineModeSoftgyro2, 0, 1, 3};
  Rig plain(settings, setup);
  Rig refusing(settings, setup);
  for (int frame = 0; frame < 10; ++frame) {
    if (frame == 4) {
      // The core does not take a frame whose detection failed, so the detector must not have taken it either.
      const nad_Image empty{};
      // This goes past Rig::process, so the refused call uses up no frame number and both cameras
      // stay in step.
      EXPECT_NE(nad_RvMotionDetector_process(&refusing.detector, &empty, 0), NADREL_OK);
    }
    ASSERT_EQ(plain.step(), NADREL_OK);
    ASSERT_EQ(refusing.step(), NADREL_OK);
    ASSERT_EQ(plain.rotation(), refusing.rotation()) << frame;
    EXPECT_EQ(plain.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, 1),
              refusing.moved(Rig::kProbes, nad_RvMotionDetector_removeRollingShutterDistortion, 1))
        << frame;
  }
}

TEST(MotionDetector, TakesFramesThatAreAlreadyReducedAndScalesTheFeatureRectangle) {
  Rig rig({}, {.mode = kEngineModeShiftDetector, .accuracy = 0});
  const nad_Rect rect = {41, 22, 601, 340};
  ASSERT_EQ(nad_RvMotionDetector_setFeatPntRect(&rig.detector, &rect), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_init_1(&rig.detector, kWidth, kHeight, kEngineModeShiftDetector, 0, 0), NADREL_OK);
  ASSERT_EQ(nad_RvMotionDetector_init_2(&rig.detector), NADREL_OK);
  // A quarter of the rectangle, rounded outwards: 41 / 4 = 10.25 becomes 10 and 22 / 4 = 5.5
  // becomes 5, while 601 / 4 = 150.25 becomes 151.
  EXPECT_EQ(rig.detector.gyroscope.shiftDetector.requestedRect, (nad_Rect{10, 5, 151, 85}));

  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(nad_RvMotionDetector_getShrinkSize(&rig.detector, &width, &height), NADREL_OK);
  ASSERT_EQ(std::pair(width, height), std::pair(160u, 90u));
  EXPECT_EQ(rig.process(*TestImage(162, 90, kFormatUint8)), NADREL_ERROR_PARAM);
  ASSERT_EQ(rig.process(*TestImage(160, 90, kFormatYuv420Semiplanar)), NADREL_OK);

  const nad_Image* matched = nullptr;
  ASSERT_EQ(nad_RvMotionDetector_getDistortionFreeImage(&rig.detector, &matched, nullptr, nullptr), NADREL_OK);
  TestImage equalized(160, 90, kFormatUint8);
  equalized.fill(255);
  EXPECT_TRUE(samePixels(*matched, *equalized));
}

TEST(MotionDetector, RefusesWhatItsModeCannotDo) {
  TestHeap heap;
  nad_RvMotionDetector detector;
  ASSERT_EQ(nad_construct_RvMotionDetector(&detector, heap), NADREL_OK);
  EXPECT_EQ(nad_RvMotionDetector_process(&detector, nullptr, 0), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_RvMotionDetector_setHallSensorId(&detector, 4), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_RvMotionDetector_getBufferSize(kWidth, kHeight, 6, 0, 0), kInvalidBufferSize);
  EXPECT_EQ(nad_RvMotionDetector_getBufferSize(kWidth, kHeight, kEngineModeSoftgyro, 0, 9), kInvalidBufferSize);

  const struct {
    uint32_t mode;
    uint32_t lag;
    uint32_t accuracy;
    nad_Result result;
  } cases[] = {
      {6, 0, 0, NADREL_ERROR_STATE},
      {kEngineModeGyroscope, 5, 0, NADREL_ERROR_PARAM},
      {kEngineModeGyroscope, 2, 0, NADREL_OK},
      {kEngineModeBlockMatching, 0, 9, NADREL_ERROR_PARAM},
      {kEngineModeSoftgyro, 0, 0, NADREL_ERROR_PARAM},
      {kEngineModeSoftgyro, 4, 0, NADREL_OK},
      {kEngineModeSoftgyro2, 62, 0, NADREL_ERROR_PARAM},
      {kEngineModeSoftgyro2, 61, 0, NADREL_OK},
  };
  // With no nodes there is nothing to map, so the answers below depend on the detector's state and
  // on the frame number alone.
  nad_Renderer2_Params grid{};
  // One detector goes through all rows, so an init may follow a good or a failed one. After a
  // failed init the detector must answer with a state error, even where the row before had left it
  // working.
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    // The front keeps the count for init, which judges it; the detector of the mode before may refuse it already.
    (void)nad_RvMotionDetector_setSensorDataBufferingNum(&detector, test.lag);
    ASSERT_EQ(nad_RvMotionDetector_init(&detector, kWidth, kHeight, test.mode, 0, test.accuracy), test.result);
    EXPECT_EQ(nad_RvMotionDetector_removeRollingShutterDistortion(&detector, &grid, 64),
              test.result == NADREL_OK ? NADREL_OK : NADREL_ERROR_STATE);
    if (test.result != NADREL_OK) continue;
    // 64 frames back is still accepted; 65 and -1 are out of range.
    EXPECT_EQ(nad_RvMotionDetector_removeRollingShutterDistortion(&detector, &grid, 65), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_RvMotionDetector_fabricateRollingShutterDistortion(&detector, &grid, -1), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_RvMotionDetector_getDistortionFreeImage(&detector, nullptr, nullptr, nullptr),
              detector.usesGyroscope() ? NADREL_OK : NADREL_ERROR_UNSUPPORTED);
    if (detector.usesGyroscope()) continue;
    // Started from non-zero values, so that the zeros expected below prove that the calls wrote
    // them.
    std::array<double, 3> gravity = {1, 1, 1};
    uint32_t failures = 1;
    EXPECT_EQ(nad_RvMotionDetector_getReferenceVector(&detector, gravity.data()) |
                  nad_RvMotionDetector_getFailureCode(&detector, &failures),
              NADREL_OK);
    EXPECT_EQ(gravity, (std::array<double, 3>{}));
    EXPECT_EQ(failures, 0u);
  }
  EXPECT_EQ(nad_destruct_RvMotionDetector(&detector), NADREL_OK);
}

TEST(MotionDetector, SurvivesEveryAllocationFailure) {
  for (const uint32_t mode :
       {kEngineModeGyroscope, kEngineModeShiftDetector, kEngineModeSoftgyro, kEngineModeSoftgyro2}) {
    SCOPED_TRACE(mode);
    const auto scenario = [mode](nad_Env* heap) {
      nad_RvMotionDetector detector;
      NAD_TRY(nad_construct_RvMotionDetector(&detector, heap));
      // The setters must succeed in every round, however little memory the heap has left.
      EXPECT_EQ(nad_RvMotionDetector_setFocalLength(&detector, 100), NADREL_OK);
      EXPECT_EQ(nad_RvMotionDetector_setSensorDataBufferingNum(&detector, 1), NADREL_OK);
      const nad_Result result =
          nad_RvMotionDetector_init(&detector, 96, 64, mode, mode == kEngineModeGyroscope ? kAllOptions : 0, 0);
      // The detector is destructed whatever init returned, and the two results are combined so
      // that an error of either reaches the caller.
      return result | nad_destruct_RvMotionDetector(&detector);
    };
    expectEveryAllocationFailureIsHandled(scenario, 1 << 20);
  }
}

}  // namespace
}  // namespace nadrel
