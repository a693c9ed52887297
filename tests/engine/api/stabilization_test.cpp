// End to end on the simulated camera, judged on the pixels that come out.

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/state.h"
#include "sim/shake_meter.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

using Handle = nadrel_MovieStabilizer*;

constexpr int kFrames = 40;
constexpr std::array kMeasuringModes = {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_MODE_HYBRID,
                                        NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, NADREL_MOVIE_STABILIZER_MODE_SHIFT};

/// Plans ahead, and so holds a trembling camera nearly still.
EngineConfig recording(std::function<void(Handle)> configure = {}) {
  return {.delay = 15, .type = NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR, .configure = std::move(configure)};
}

/// TRIAL_ERROR stops planning when a frame's time is up. Here it never is, so a busy machine gives the same pixels.
struct UnhurriedEngine : TestEngine {
  using TestEngine::TestEngine;

  Clip run(const Clip& input, const std::function<void(int frame)>& beforeFrame = {}) {
    return TestEngine::run(input, [&](int frame) {
      nad_Deshaker2& smoother = Handle(*this)->state->core.smoother;
      if (smoother.algorithm == kDeshakerTrialError) smoother.state.trialError.readClock = [](auto*) { return 0u; };
      if (beforeFrame) beforeFrame(frame);
    });
  }
};

/// In degrees across the small camera's width.
double viewAngleOf(double focalLength) {
  return std::atan(smallCamera().width / 2 / focalLength) * 360 / std::numbers::pi;
}

/// A camera with its clip, and the measure of what an engine leaves of the shake.
struct Shoot {
  explicit Shoot(const sim::CameraSettings& settings = smallCamera()) : camera(settings) {}

  double shareLeft(const EngineConfig& config) const {
    return shakeOfClip(UnhurriedEngine(camera, config).run(clip)) / shake;
  }

  sim::HandheldCamera camera;
  Clip clip = filmClip(camera, kFrames);
  double shake = shakeOfClip(clip);
};

/// The middle of the dark bar that is nearest to `x` in row `y`.
double barCenter(const sim::Frame& frame, double x, int y) {
  const sim::LumaView luma = frame.lumaView();
  int darkest = static_cast<int>(x);
  for (int reach = 0; luma.at(darkest, y) > 80 && reach < 70; ++reach) darkest += reach % 2 ? reach : -reach;
  double weights = 0, moment = 0;
  for (int column = darkest - 14; column <= darkest + 14; ++column) {
    const double weight = std::max(0, 170 - luma.at(column, y));
    weights += weight;
    moment += weight * column;
  }
  return moment / weights;
}

/// How far, in pixels, the bar that passes nearest to `x` strays from upright over the middle 160 rows.
double crookedness(const sim::Frame& frame, double x) {
  const double middle = barCenter(frame, x, frame.height / 2);
  double worst = 0;
  for (int y = frame.height / 2 - 80; y <= frame.height / 2 + 80; y += 16) {
    worst = std::max(worst, std::abs(barCenter(frame, middle, y) - middle));
  }
  return worst;
}

TEST(Stabilization, EveryDetectModeSteadiesAWalkingPan) {
  sim::CameraSettings settings = smallCamera();
  settings.motion = {.tremor = 0.3, .walking = 0.5, .panPerSecond = 2};
  const Shoot shoot(settings);
  for (const uint32_t mode : kMeasuringModes) {
    EngineConfig config = recording();
    config.mode = mode;
    EXPECT_LT(shoot.shareLeft(config), 0.15) << "mode " << mode;
  }
}

/// One size of a large frame, one detect mode and one accuracy.
struct LargeFrameCase {
  int width, height;
  uint32_t mode, accuracy;
  const char* modeName;
};

/// As gtest prints the case, after the test's name.
void PrintTo(const LargeFrameCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " mode " << c.mode << " accuracy " << c.accuracy;
}

/// The test's name for the case, as "3840x2160_HYBRID2_LOW".
std::string nameOf(const testing::TestParamInfo<LargeFrameCase>& info) {
  const LargeFrameCase& c = info.param;
  return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + c.modeName + "_" +
         (c.accuracy == NADREL_MOVIE_STABILIZER_ACCURACY_HIGH ? "HIGH" : "LOW");
}

/// 4K and 12 megapixels.
constexpr std::array kLargeSizes = {std::pair{3840, 2160}, std::pair{4000, 3000}};

/// Each size, in every detect mode and accuracy: ctest runs the cases side by side.
std::vector<LargeFrameCase> largeFrameCases() {
  constexpr std::array<std::pair<uint32_t, const char*>, 5> kModes = {{
      {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, "GYROSCOPE"},
      {NADREL_MOVIE_STABILIZER_MODE_HYBRID, "HYBRID"},
      {NADREL_MOVIE_STABILIZER_MODE_HYBRID2, "HYBRID2"},
      {NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, "SOFTGYRO"},
      {NADREL_MOVIE_STABILIZER_MODE_SHIFT, "SHIFT"},
  }};
  std::vector<LargeFrameCase> cases;
  for (const auto& [width, height] : kLargeSizes) {
    for (const auto& [mode, modeName] : kModes) {
      for (const uint32_t accuracy : {NADREL_MOVIE_STABILIZER_ACCURACY_HIGH, NADREL_MOVIE_STABILIZER_ACCURACY_LOW}) {
        cases.push_back({width, height, mode, accuracy, modeName});
      }
    }
  }
  return cases;
}

/// Where ctest keeps the large clips that LargeClips films, one for all the cases of a size, which ctest runs after it
/// (see tests/CMakeLists.txt); null outside ctest, where each process films its own.
const char* sharedClipFolder() { return std::getenv("NADREL_LARGE_CLIPS"); }

std::filesystem::path sharedClipPath(const char* folder, int width, int height) {
  return std::filesystem::path(folder) / (std::to_string(width) + "x" + std::to_string(height) + ".yuv");
}

/// A short clip of a large frame, filmed once for the cases of its size that run in one process, or read from the
/// shared folder.
struct LargeShoot {
  static constexpr int kShortClip = 19;  // The shake meter needs 15 frames after the delay.

  static const LargeShoot& of(int width, int height) {
    static std::unique_ptr<LargeShoot> last;  // The cases of one size follow each other; a 12 MP clip is 340 MB.
    if (!last || last->camera.settings().width != width || last->camera.settings().height != height) {
      last.reset();
      last = std::make_unique<LargeShoot>(width, height);
    }
    return *last;
  }

  LargeShoot(int width, int height) : camera(settingsOf(width, height)) {}

  static sim::CameraSettings settingsOf(int width, int height) {
    sim::CameraSettings settings = smallCamera();
    settings.width = width;
    settings.height = height;
    settings.motion.tremor = 0.2;
    return settings;
  }

  /// filmClip's frames, filmed side by side: filming a large frame takes several times what the engine takes for it.
  static Clip filmSideBySide(const sim::HandheldCamera& camera) {
    constexpr int kCameramen = 4;
    Clip clip(kShortClip);
    {
      std::vector<std::jthread> cameramen;
      for (int first = 0; first < kCameramen; ++first) {
        cameramen.emplace_back([&, first] {
          for (int frame = first; frame < kShortClip; frame += kCameramen) clip[frame] = camera.film(frame);
        });
      }
    }
    return clip;
  }

  /// The clip that LargeClips left at `path`, or an empty one if it is missing or of another size.
  static Clip read(const std::filesystem::path& path, int width, int height) {
    std::ifstream file(path, std::ios::binary);
    Clip clip;
    for (int frame = 0; file && frame < kShortClip; ++frame) {
      sim::Frame& image = clip.emplace_back(width, height);
      file.read(reinterpret_cast<char*>(image.bytes.data()), std::ssize(image.bytes));
    }
    if (!file || file.peek() != std::ifstream::traits_type::eof()) return {};
    return clip;
  }

  Clip filmOrRead() const {
    const char* folder = sharedClipFolder();
    if (!folder) return filmSideBySide(camera);
    const std::filesystem::path path = sharedClipPath(folder, camera.settings().width, camera.settings().height);
    Clip shared = read(path, camera.settings().width, camera.settings().height);
    if (shared.empty()) {
      ADD_FAILURE() << path << " is missing or cut short; filming the clip here";
      return filmSideBySide(camera);
    }
    return shared;
  }

  sim::HandheldCamera camera;
  Clip clip = filmOrRead();
  double shake = shakeOfClip(clip);
};

std::string sizeName(const testing::TestParamInfo<std::pair<int, int>>& size) {
  return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
}

/// Under ctest, films the clip of one large size once and leaves it in the shared folder for the cases of that size.
class LargeClips : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LargeClips, AreFilmedOnceForTheCasesOfTheirSize) {
  const char* folder = sharedClipFolder();
  if (!folder) GTEST_SKIP() << "outside ctest each case films its own";
  const auto [width, height] = GetParam();
  const Clip clip = LargeShoot::filmSideBySide(sim::HandheldCamera(LargeShoot::settingsOf(width, height)));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ASSERT_FALSE(error) << error.message();
  const std::filesystem::path path = sharedClipPath(folder, width, height);
  std::filesystem::path part = path;
  part += ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    for (const sim::Frame& frame : clip)
      file.write(reinterpret_cast<const char*>(frame.bytes.data()), std::ssize(frame.bytes));
    file.close();
    ASSERT_TRUE(file) << part;
  }
  std::filesystem::rename(part, path, error);  // Whole or not at all for a case that reads it.
  ASSERT_FALSE(error) << error.message();
}

INSTANTIATE_TEST_SUITE_P(FourKAndTwelveMegapixels, LargeClips, testing::ValuesIn(kLargeSizes), sizeName);

class LargeFrames : public testing::TestWithParam<LargeFrameCase> {};

TEST_P(LargeFrames, StartAndSteady) {
  const auto [width, height, mode, accuracy, modeName] = GetParam();
  const LargeShoot& shoot = LargeShoot::of(width, height);
  TestEngine engine(shoot.camera, {.mode = mode, .accuracy = accuracy, .delay = 3, .workers = 3});
  const Clip output = engine.run(shoot.clip);
  ASSERT_EQ(std::ssize(output), LargeShoot::kShortClip - 3);
  EXPECT_LT(shakeOfClip(output), 0.5 * shoot.shake);
}

INSTANTIATE_TEST_SUITE_P(FourKAndTwelveMegapixelsInEveryDetectModeAndAccuracy, LargeFrames,
                         testing::ValuesIn(largeFrameCases()), nameOf);

/// The mean absolute difference of two lumas of one size, in grey levels.
double lumaDistance(const sim::Frame& a, const sim::Frame& b) {
  double sum = 0;
  for (size_t i = 0; i < a.lumaSize(); ++i) sum += std::abs(a.luma()[i] - b.luma()[i]);
  return sum / static_cast<double>(a.lumaSize());
}

TEST(Stabilization, AFeaturelessFrameFallsBackOnTheGyroscopeWithoutLosingAFrame) {
  // A covered lens: two black frames in a row leave nothing to match.
  constexpr int kFirstBlack = 10, kLastBlack = 12;
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 30);
  Clip covered = clip;
  for (int frame = kFirstBlack; frame <= kLastBlack; ++frame) {
    std::fill_n(covered[frame].luma(), covered[frame].lumaSize(), uint8_t{0});
    std::fill_n(covered[frame].chroma(), covered[frame].lumaSize() / 2, uint8_t{128});
  }

  const EngineConfig config = {.mode = NADREL_MOVIE_STABILIZER_MODE_SHIFT, .delay = 3};
  const Clip expected = TestEngine(camera, config).run(clip);
  TestEngine engine(camera, config);
  uint32_t failures = 0;
  const Clip output = engine.run(covered, [&](int frame) {
    if (frame > 0) failures |= engine.failureCode();
  });
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_NE(failures & NADREL_MOVIE_STABILIZER_FAILURE_IMAGE_MOTION, 0u);
  for (size_t frame = 0; frame < output.size(); ++frame) {
    if (frame >= kFirstBlack && frame <= kLastBlack) continue;
    // Without the image measure for a few frames, the warp follows the gyroscope alone.
    EXPECT_LT(lumaDistance(output[frame], expected[frame]), 2.0) << frame;
  }
}

TEST(Stabilization, TheOtherSmoothersSteadyTremor) {
  const Shoot shoot;
  for (const uint32_t type : {NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB,
                              NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME}) {
    EXPECT_LT(shoot.shareLeft({.type = type}), 0.15) << "type " << type;
  }
  EXPECT_LT(shoot.shareLeft({.delay = 0}), 0.2);
}

TEST(Stabilization, UltraZoomSteadiesTheFineTremorThatHighZoomMagnifies) {
  constexpr double kZoom = 20;
  // A long lens stands in for a wide one at that pre-zoom, so that the scene keeps its detail.
  const sim::HandheldCamera camera({.width = 400, .height = 240, .viewAngle = 4, .motion = {.tremor = 0.015}});
  const Clip clip = filmClip(camera, kFrames);
  TestEngine engine(
      camera,
      {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM, .delay = 0});
  EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL,
                                                viewAngleOf(camera.focalLength() / kZoom)));
  EXPECT_OK(nadrel_MovieStabilizer_setPreZoomRatio(engine, kZoom));
  EXPECT_LT(shakeOfClip(engine.run(clip)), 0.15 * shakeOfClip(clip));
}

TEST(Stabilization, LeavesATenthOfTheShakeButOnlyWithTheRightCalibration) {
  const Shoot shoot;
  EXPECT_LT(shoot.shareLeft(recording()), 0.1);
  EXPECT_GT(shoot.shareLeft(recording([](Handle engine) {
    EXPECT_OK(nadrel_MovieStabilizer_setImuSensorAxes(engine, NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y));
  })),
            1.0);
  EXPECT_GT(shoot.shareLeft(recording(
                [](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setImageTimestampOffset(engine, -10'000'000)); })),
            0.18);
}

TEST(Stabilization, SensorBufferingWaitsForSamplesThatLagTheImages) {
  const Shoot shoot;
  constexpr int kLag = 2;
  TestEngine engine(shoot.camera);
  EXPECT_OK(nadrel_MovieStabilizer_setSensorDataBufferingNum(engine, kLag));
  EXPECT_OK(nadrel_MovieStabilizer_setSelfieStabilizationStrength(engine, 0, 0));
  ASSERT_OK(engine.start());
  Clip output;
  for (int frame = 0; frame < kFrames; ++frame) {
    engine.feedSamples(frame - kLag);
    engine.stampFrame(frame);
    if (frame == 0) {
      EXPECT_OK(nadrel_MovieStabilizer_setFaceRect(engine, 10, 10, 50, 50));  // Before any frame is measured.
    }
    ASSERT_OK(engine.process(shoot.clip, frame, output));
    EXPECT_EQ(engine.failureCode(), 0u) << frame;
  }
  EXPECT_LT(shakeOfClip(output), 0.15 * shoot.shake);
}

TEST(Stabilization, StraightLinesStayStraightUnderRollingShutter) {
  // Shaken sideways only, a camera with a global shutter would show the bars upright.
  sim::CameraSettings settings = smallCamera();
  settings.readout = 30'000'000;
  settings.motion = {.tremor = 0, .extra = [](double seconds) {
                       return sim::Vector3{0, 1.5 * std::cos(15 * seconds), 0};
                     }};
  const sim::HandheldCamera camera(settings);
  constexpr int kLength = 20, kDelay = 2, kSettled = 6;
  const Clip textured = filmClip(camera, kLength);
  const Clip bars = filmClip(sim::HandheldCamera(settings, sim::Scene::uprightBars()), kLength);

  // Bars give a matcher nothing to hold on to, so the motion is measured on the other clip.
  for (const uint32_t mode : kMeasuringModes) {
    TestEngine engine(camera, {.mode = mode, .delay = kDelay, .configure = [](Handle handle) {
                                 EXPECT_OK(nadrel_MovieStabilizer_setSensorDataBufferingNum(handle, 1));
                               }});
    ASSERT_OK(engine.start());
    SourceGrid grid(engine);
    const sim::Frame output = engine.blankOutput();
    double before = 0, after = 0;
    for (int frame = 0; frame < kLength; ++frame) {
      ASSERT_OK(engine.stabilize(textured[frame], frame));
      if (frame < kSettled) continue;
      const nadrel_ImageDataEx destination = recordOf(output), source = recordOf(bars[frame - kDelay]);
      ASSERT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &grid.record));
      ASSERT_OK(nadrel_MovieStabilizer_render(engine, &grid.record, &destination, &source));
      before = std::max(before, crookedness(bars[frame - kDelay], settings.width / 2.0));
      after = std::max(after, crookedness(output, output.width / 2.0));
    }
    EXPECT_GT(before, 1.0);
    EXPECT_LT(after, before / 4) << "mode " << mode;
  }
}

TEST(Stabilization, DoesNotCorrectAgainWhatTheOisHasCorrected) {
  sim::CameraSettings settings = smallCamera();
  settings.oisShare = 0.7;
  const Shoot shoot(settings);
  EXPECT_LT(shoot.shareLeft(recording()), 0.2);
  EXPECT_GT(shoot.shareLeft(
                recording([](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setHallSensorCoeff(engine, 0)); })),
            1.0);
}

TEST(Stabilization, RemovesAsMuchLensDistortionAsAsked) {
  sim::CameraSettings settings = smallCamera();
  settings.distortion = 0.2;
  settings.motion = {.tremor = 0};
  const sim::HandheldCamera camera(settings, sim::Scene::uprightBars());
  const Clip clip = filmClip(camera, 1);
  const auto bowAt = [&](double strength) {
    TestEngine engine(camera, {.delay = 0});
    EXPECT_OK(nadrel_MovieStabilizer_setLensDistortionCorrectionStrength(engine, strength));
    return crookedness(engine.run(clip).at(0), 290);
  };
  const double kept = bowAt(0);
  EXPECT_GT(kept, 1.0);
  EXPECT_LT(bowAt(0.5), kept / 2);
  EXPECT_LT(bowAt(1), 0.15);
}

TEST(Stabilization, SteadiesAZoomedInputAndZoomsTheRestOfTheWay) {
  const sim::HandheldCamera camera(smallCamera());
  Clip clip;
  for (int frame = 0; frame < kFrames; ++frame) clip.push_back(camera.film(frame, 2));
  const auto runWith = [&](double preZoom) {
    return UnhurriedEngine(camera, recording([=](Handle engine) {
                             EXPECT_OK(nadrel_MovieStabilizer_setPreZoomRatio(engine, preZoom));
                           }))
        .run(clip);
  };
  const double shake = shakeOfClip(clip);
  EXPECT_LT(shakeOfClip(runWith(2)), 0.1 * shake);
  EXPECT_GT(shakeOfClip(runWith(1)), 0.4 * shake);

  // A still camera's bars, 64 texels apart, under a pre-zoom of 1.2 and a total zoom of 1.5.
  const sim::HandheldCamera still({.width = 400, .height = 240, .motion = {.tremor = 0}}, sim::Scene::uprightBars());
  for (const bool gridZoom : {false, true}) {
    UnhurriedEngine engine(still, {.delay = 0});
    EXPECT_OK(nadrel_MovieStabilizer_setGridZoomEnable(engine, gridZoom));
    EXPECT_OK(nadrel_MovieStabilizer_setPreZoomRatio(engine, 1.2));
    EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, 1.5));
    const sim::Frame output = engine.run({still.film(0, 1.2)}).at(0);
    const double expected = 64 * (gridZoom ? 1.5 : 1.2);
    const double bar = barCenter(output, 160, 96);
    EXPECT_NEAR(barCenter(output, bar + expected, 96) - bar, expected, 2.5);
  }
}

TEST(Stabilization, SwitchesLensWithoutAJump) {
  const sim::HandheldCamera camera(smallCamera());
  constexpr double kLensZoom = 1.5;
  constexpr int kSwitchAt = 16;
  Clip clip;
  for (int frame = 0; frame < kFrames; ++frame) clip.push_back(camera.film(frame, frame < kSwitchAt ? 1 : kLensZoom));

  // The wide lens is cropped to the long one's view, so that the output should not show the switch at all.
  UnhurriedEngine engine(
      camera, recording([&](Handle handle) {
        EXPECT_OK(nadrel_MovieStabilizer_setGridZoomEnable(handle, 1));
        EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(handle, kLensZoom));
        EXPECT_OK(nadrel_MovieStabilizer_changeCamera(handle, 7));
        EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(handle, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL,
                                                      viewAngleOf(kLensZoom * camera.focalLength())));
        EXPECT_OK(nadrel_MovieStabilizer_setRollingShutterSkew(handle, camera.settings().readout));
      }));
  const Clip output = engine.run(
      clip, [&](int frame) { EXPECT_OK(nadrel_MovieStabilizer_changeCamera(engine, frame < kSwitchAt ? 0 : 7)); });

  double lensZoom = 0;
  EXPECT_OK(nadrel_MovieStabilizer_getLensZoomRatio(engine, &lensZoom));
  EXPECT_NEAR(lensZoom, kLensZoom, 1e-6);
  sim::ShakeMeter meter;
  for (const sim::Frame& frame : output) meter.add(frame.lumaView());
  const std::vector<sim::Point>& path = meter.centrePath();
  for (size_t frame = 1; frame < path.size(); ++frame) {
    const bool isLetLoose = frame > kSwitchAt && frame <= kSwitchAt + 3;  // For the new lens to find its own pose.
    EXPECT_LT(std::hypot(path[frame].x - path[frame - 1].x, path[frame].y - path[frame - 1].y), isLetLoose ? 4 : 0.4)
        << frame;
  }
  EXPECT_LT(meter.shake(), 0.35 * kLensZoom * shakeOfClip(filmClip(camera, kFrames)));
}

TEST(Stabilization, LevelsATiltedHorizon) {
  sim::CameraSettings settings = smallCamera();
  settings.motion = {.tremor = 0.05, .tilt = 3};
  const sim::HandheldCamera camera(settings, sim::Scene::uprightBars());
  const Clip clip = filmClip(camera, kFrames);
  EngineConfig config = recording();
  UnhurriedEngine unlevelled(camera, config);
  EXPECT_GT(crookedness(unlevelled.run(clip).back(), 160), 3.5);
  uint32_t unknown = 9;
  EXPECT_OK(nadrel_MovieStabilizer_getLevelingDeviceOrientation(unlevelled, &unknown));
  EXPECT_EQ(unknown, 0u);

  config.options |= NADREL_MOVIE_STABILIZER_OPTION_LEVELING;
  UnhurriedEngine engine(camera, config);
  EXPECT_LT(crookedness(engine.run(clip).back(), 160), 0.3);
  for (uint32_t orientation = 0; orientation < 4; ++orientation) {
    uint32_t read = 9;
    EXPECT_OK(nadrel_MovieStabilizer_setLevelingDeviceOrientation(engine, orientation));
    EXPECT_OK(nadrel_MovieStabilizer_getLevelingDeviceOrientation(engine, &read));
    EXPECT_EQ(read, orientation);
  }
  EXPECT_EQ(nadrel_MovieStabilizer_setLevelingDeviceOrientation(engine, 4), NADREL_ERROR_PARAM);
}

TEST(Stabilization, PegsAFaceThatMovesBeforeAStillCamera) {
  // The face fills the frame and bobs by whole pixels; the gyroscope knows nothing of it.
  const sim::HandheldCamera camera({.width = 400, .height = 240, .motion = {.tremor = 0}});
  const auto bobAt = [](int frame) {
    return sim::Point{std::round(6 * std::sin(0.7 * frame)), std::round(4 * std::sin(0.9 * frame))};
  };
  const sim::Scene face;
  Clip clip;
  for (int frame = 0; frame < kFrames; ++frame) {
    clip.push_back(face.render(400, 240, [bob = bobAt(frame)](sim::Point p) {
      return sim::Point{p.x - bob.x, p.y - bob.y};
    }));
  }

  const auto shareLeft = [&](double strength) {
    UnhurriedEngine engine(camera, recording());
    EXPECT_OK(nadrel_MovieStabilizer_setSelfieStabilizationStrength(engine, strength, strength));
    const Clip output = engine.run(clip, [&](int frame) {
      const auto [x, y] = bobAt(frame);
      EXPECT_OK(
          nadrel_MovieStabilizer_setFaceRect(engine, 150 + static_cast<int>(x), 70 + static_cast<int>(y), 100, 100));
      EXPECT_OK(nadrel_MovieStabilizer_setFaceRect(engine, 0, 0, 10, 10));  // A second face is ignored.
    });
    return shakeOfClip(output) / shakeOfClip(clip);
  };
  EXPECT_LT(shareLeft(1), 0.25);
  EXPECT_GT(shareLeft(0), 0.9);
}

testing::AssertionResult haveEqualBytes(const Clip& a, const Clip& b) {
  if (a.empty() || a.size() != b.size())
    return testing::AssertionFailure() << a.size() << " and " << b.size() << " frames";
  for (size_t frame = 0; frame < a.size(); ++frame) {
    if (a[frame].bytes != b[frame].bytes) return testing::AssertionFailure() << "frame " << frame << " differs";
  }
  return testing::AssertionSuccess();
}

TEST(Stabilization, GivesTheSameBytesOnAnyNumberOfWorkersAndInBothCallFamilies) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 10);
  for (const uint32_t mode : kMeasuringModes) {
    SCOPED_TRACE(mode);
    const Clip expected = TestEngine(camera, {.mode = mode, .delay = 2}).run(clip);
    EXPECT_TRUE(haveEqualBytes(TestEngine(camera, {.mode = mode, .delay = 2, .workers = 4}).run(clip), expected));

    TestEngine engine(camera, {.mode = mode, .delay = 2});
    ASSERT_OK(engine.start());
    SourceGrid grid(engine);
    Clip output;
    for (int frame = 0; frame < std::ssize(clip); ++frame) {
      ASSERT_OK(engine.stabilize(clip[frame], frame));
      if (frame < 2) continue;
      const nadrel_ImageDataEx destination = recordOf(output.emplace_back(engine.blankOutput()));
      const nadrel_ImageDataEx source = recordOf(clip[frame - 2]);
      ASSERT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &grid.record));
      ASSERT_OK(nadrel_MovieStabilizer_render(engine, &grid.record, &destination, &source));
    }
    EXPECT_TRUE(haveEqualBytes(output, expected));
  }
}

TEST(Stabilization, EquivalentWaysOfTellingTheTimeGiveTheSameBytes) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 8);
  const Clip expected = TestEngine(camera, {.delay = 1}).run(clip);

  TestEngine byEndOfScan(camera, {.delay = 1});
  EXPECT_TRUE(haveEqualBytes(expected, byEndOfScan.run(clip, [&](int frame) {
    const int64_t end = camera.exposureStart(frame) + camera.settings().readout + camera.settings().exposure;
    EXPECT_OK(nadrel_MovieStabilizer_addEndOfScanTimestamp(byEndOfScan, end));
  })));

  TestEngine onAnotherClock(camera, {.delay = 1});
  EXPECT_OK(nadrel_MovieStabilizer_setImageTimestampOffset(onAnotherClock, -300));
  EXPECT_OK(nadrel_MovieStabilizer_setGyroTimestampOffset(onAnotherClock, 400));
  EXPECT_TRUE(haveEqualBytes(expected, onAnotherClock.run(clip, [&](int frame) {
    EXPECT_OK(nadrel_MovieStabilizer_addStartOfScanTimestamp(onAnotherClock, camera.exposureStart(frame) + 700));
  })));
}

TEST(Stabilization, LiteModeWithASensorThreadRendersWhatOneFrameLessOfDelayWould) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 16);
  for (const uint32_t mode : {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_MODE_HYBRID}) {
    Clip expected = TestEngine(camera, {.mode = mode, .delay = 2}).run(clip);
    expected.pop_back();

    TestEngine engine(camera, {.mode = mode, .delay = 3, .workers = 4});
    ASSERT_OK(nadrel_MovieStabilizer_setLiteMode(engine, 1));
    ASSERT_OK(engine.start());
    engine.feedSamples(0);
    Clip output;
    for (int frame = 0; frame < std::ssize(clip); ++frame) {
      // The first frame's pose is judged from all the samples that have arrived, so that frame is left in peace.
      std::jthread sensors;
      if (frame > 0) sensors = std::jthread([&] { engine.feedSamples(frame + 1); });
      engine.stampFrame(frame);
      ASSERT_OK(engine.process(clip, frame, output));
      if (frame == 0) engine.feedSamples(1);
    }
    EXPECT_TRUE(haveEqualBytes(output, expected)) << "mode " << mode;
  }
}

}  // namespace
}  // namespace nadrel
