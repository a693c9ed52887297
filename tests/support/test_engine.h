// An engine in front of the simulated camera, driven through the public API alone.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "nadrel/movie_stabilizer.h"
#include "sim/handheld_camera.h"

#define EXPECT_OK(call) EXPECT_EQ(call, NADREL_OK)
#define ASSERT_OK(call) ASSERT_EQ(call, NADREL_OK)

namespace nadrel {

using Clip = std::vector<sim::Frame>;

/// A small camera, to keep tests quick.
sim::CameraSettings smallCamera();

Clip filmClip(const sim::HandheldCamera& camera, int frames);

/// In pixels; see sim::ShakeMeter.
double shakeOfClip(const Clip& clip);

/// The frame as the API takes it.
nadrel_ImageDataEx recordOf(const sim::Frame& frame);

struct EngineConfig {
  uint32_t mode = NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
  uint32_t options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;
  uint32_t accuracy = NADREL_MOVIE_STABILIZER_ACCURACY_MIDDLE;
  const char* format = "YUV420_SEMIPLANAR";
  int clipPercent = 80;
  int delay = 5;
  /// MID_RANGE by default: unlike TRIAL_ERROR it does not watch the clock, so its output can be repeated.
  uint32_t type = NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE;
  int workers = 1;
  std::function<void(nadrel_MovieStabilizer*)> configure;  ///< Runs last before start.
};

/// An engine in a buffer of exactly the size it asks for, calibrated for `camera` as camera 0, and not started yet.
/// Fails the running test unless finalize succeeds, which it does only if nothing has leaked.
class TestEngine {
 public:
  /// `camera` must outlive the engine.
  explicit TestEngine(const sim::HandheldCamera& camera, EngineConfig config = {});
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;
  ~TestEngine();

  operator nadrel_MovieStabilizer*() { return &handle_; }
  nadrel_MovieStabilizer* operator->() { return &handle_; }

  nad_Result start() { return nadrel_MovieStabilizer_start(&handle_); }
  /// Gives the current camera the calibration of a simulated one.
  void calibrate(const sim::HandheldCamera& camera);

  /// When the samples that a frame needs are complete.
  int64_t samplesEnd(int frame) const;
  /// Hands over the samples from where the last call stopped up to samplesEnd(frame).
  void feedSamples(int frame);
  /// Drops them instead.
  void skipSamples(int frame) { fedUntil_ = samplesEnd(frame); }
  void stampFrame(int frame);

  /// processEx for one frame of `input` under the delay rule; what comes out is appended to `output`.
  nad_Result process(const Clip& input, int frame, Clip& output);
  /// Starts the engine and runs `input` through it, with samples and stamps. `beforeFrame` runs after those.
  Clip run(const Clip& input, const std::function<void(int frame)>& beforeFrame = {});
  /// Samples, stamp and stabilize for one frame.
  nad_Result stabilize(const sim::Frame& image, int frame);

  sim::Frame blankOutput();
  uint32_t failureCode();

 private:
  const sim::HandheldCamera& camera_;
  int delay_;
  int64_t fedUntil_;
  std::vector<uint8_t> buffer_;
  nadrel_MovieStabilizer handle_{};
};

/// The engine's source grid, in an array of its own.
struct SourceGrid {
  /// Sized for the engine's grid and a margin, and not filled yet.
  explicit SourceGrid(nadrel_MovieStabilizer* engine, int margin = 0);
  SourceGrid(const SourceGrid&) = delete;
  SourceGrid& operator=(const SourceGrid&) = delete;

  std::vector<nadrel_MovieStabilizer_Point> points;
  nadrel_MovieStabilizer_RenderingGrid record{};
};

}  // namespace nadrel
