// One whole frame through the engine API: four fifths of the input come out.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "engine/api/state.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

// Measures the engine's steady state, with its delay already filled. Registration happens before
// main() runs, from a list of modes and types at 1080p and from a sweep of heights and worker
// counts. Each entry leads to engineFrame(), which films a short clip or finds it already filmed,
// feeds the engine untimed until the delay is full, and then times one step per iteration. One
// frame counter drives the samples, the timestamps and the choice of pictures, so these stay in
// step.
constexpr int kClipFrames = 8;

/// The clip is played forwards and backwards, so that the pictures always follow on from each other.
int clipFrameAt(int frame) { return std::abs((frame + kClipFrames - 1) % (2 * kClipFrames - 2) - (kClipFrames - 1)); }

void engineFrame(benchmark::State& state, const EngineConfig& config, bool renders, int height) {
  const int width = height * 16 / 9;
  const sim::HandheldCamera camera({.width = width, .height = height});
  // The library may call this function several times to settle the number of iterations. The
  // static map keeps one clip for each height, so that filming is done once.
  static std::map<int, Clip> clipsByHeight;
  Clip& clip = clipsByHeight[height];
  if (clip.empty()) clip = filmClip(camera, kClipFrames);
  TestEngine engine(camera, config);
  const sim::Frame output = engine.blankOutput();
  const nadrel_ImageDataEx destination = recordOf(output);
  nad_Result result = engine.start();

  int frame = 0;
  const auto step = [&] {
    // With 8 pictures the fold has a period of 14 frames: frame 7 shows picture 7, frame 8 picture
    // 6, and frame 14 picture 0 again.
    const nadrel_ImageDataEx current = recordOf(clip[clipFrameAt(frame)]);
    // This is the picture that entered config.delay frames ago. With a delay of 15, frame 20 pairs
    // with the picture of frame 5, and frames before 15 are held at picture 0.
    const nadrel_ImageDataEx delayed = recordOf(clip[clipFrameAt(std::max(frame - config.delay, 0))]);
    engine.stampFrame(frame);
    // No destination is given until the delay has filled. The timed loop starts at frame ==
    // config.delay, so when it renders, it has a destination from its first iteration.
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

  // The first counter is the size that the API asks for with this configuration, the second what
  // was used at the peak: the state itself plus the high-water mark of its heap.
  state.counters["bufferBytes"] =
      nadrel_MovieStabilizer_getBufferSize(width, height, config.mode, config.options, config.accuracy);
  state.counters["peakBytes"] = sizeof *engine->state + nad_Heap2_getMaxUsedSize(&engine->state->env);
}

// The lambda is here for its side effect: initialising the constant registers the benchmarks
// before main() asks for them.
[[maybe_unused]] const bool kRegistered = [] {
  const auto add = [](const char* name, uint32_t mode, uint32_t type, int delay, bool renders) {
    const EngineConfig config = {.mode = mode, .delay = delay, .type = type};
    benchmark::RegisterBenchmark(name, engineFrame, config, renders, 1080)->Unit(benchmark::kMicrosecond);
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

  for (const int height : {720, 1080, 2160}) {
    for (const int workers : {1, 2, 4}) {
      const std::string name = "engine/size/" + std::to_string(height) + "p/workers:" + std::to_string(workers);
      const EngineConfig config = {.delay = 15, .type = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, .workers = workers};
      // The library copies the arguments, so config may end with the loop body. Wall time is used
      // because the main thread's processor time leaves out what the workers do.
      benchmark::RegisterBenchmark(name.c_str(), engineFrame, config, true, height)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
}  // namespace nadrel
