// One whole frame through the engine API: 1080p in, four fifths of it out, on one thread.

#include <benchmark/benchmark.h>

#include "support/test_engine.h"

namespace nadrel {
namespace {

constexpr int kClipFrames = 8;

/// The clip is played forwards and backwards, so that the pictures always follow on from each other.
int clipFrameAt(int frame) { return std::abs((frame + kClipFrames - 1) % (2 * kClipFrames - 2) - (kClipFrames - 1)); }

void engineFrame(benchmark::State& state, const EngineConfig& config, bool renders) {
  static const sim::HandheldCamera camera({.width = 1920, .height = 1080});
  static const Clip clip = filmClip(camera, kClipFrames);
  TestEngine engine(camera, config);
  const sim::Frame output = engine.blankOutput();
  const nadrel_ImageDataEx destination = recordOf(output);
  nad_Result result = engine.start();

  int frame = 0;
  const auto step = [&] {
    const nadrel_ImageDataEx current = recordOf(clip[clipFrameAt(frame)]);
    const nadrel_ImageDataEx delayed = recordOf(clip[clipFrameAt(std::max(frame - config.delay, 0))]);
    engine.stampFrame(frame);
    result |= renders ? nadrel_MovieStabilizer_processEx(engine, frame < config.delay ? nullptr : &destination,
                                                         &current, &delayed)
                      : nadrel_MovieStabilizer_stabilize(engine, &current);
    ++frame;
  };
  while (frame < config.delay) {
    engine.feedSamples(frame);
    step();
  }
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();  // Simulating the sensors takes longer than the engine does to read them.
    engine.feedSamples(frame);
    state.ResumeTiming();
    step();
  }
  if (result != NADREL_OK) state.SkipWithError("a frame failed");
}

[[maybe_unused]] const bool kRegistered = [] {
  const auto add = [](const char* name, uint32_t mode, uint32_t type, int delay, bool renders) {
    const EngineConfig config = {.mode = mode, .delay = delay, .type = type};
    benchmark::RegisterBenchmark(name, engineFrame, config, renders)->Unit(benchmark::kMicrosecond);
  };
  constexpr uint32_t kGyroscope = NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
  constexpr uint32_t kTrialError = NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR;
  add("engine/gyroscope/midRange/gridOnly", kGyroscope, NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, 0, false);
  add("engine/gyroscope/trialError/gridOnly", kGyroscope, kTrialError, 15, false);
  add("engine/gyroscope/trialError/rendered", kGyroscope, kTrialError, 15, true);
  add("engine/hybrid/trialError/rendered", NADREL_MOVIE_STABILIZER_MODE_HYBRID, kTrialError, 15, true);
  add("engine/shift/trialError/rendered", NADREL_MOVIE_STABILIZER_MODE_SHIFT, kTrialError, 15, true);
  add("engine/imagesOnly/realTime/rendered", NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO,
      NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME, 5, true);
  return true;
}();

}  // namespace
}  // namespace nadrel
