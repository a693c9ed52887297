#include <benchmark/benchmark.h>

#include <cmath>

#include "mvdetect/detector/detector.h"
#include "sim/scene.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

void reduce1080pLumaTo160x90(benchmark::State& state) {
  TestHeap heap;
  const TestImage source = TestImage::random(1920, 1080, kFormatYuv420Semiplanar, 1, 0);
  TestImage reduced(160, 90, kFormatUint8);
  nad_MvecDetectMulti2_Shrink reducer;
  nad_Result status = nad_construct_MvecDetectMulti2_Shrink(&reducer, heap);
  status |= nad_MvecDetectMulti2_Shrink_init(&reducer, 1920, 1080, 12);
  if (status != NADREL_OK) return state.SkipWithError("init failed");
  for ([[maybe_unused]] auto _ : state) {
    if (nad_MvecDetectMulti2_Shrink_shrink(&reducer, reduced.get(), source.get()) != NADREL_OK)
      state.SkipWithError("failed");
  }
  if (nad_destruct_MvecDetectMulti2_Shrink(&reducer) != NADREL_OK) state.SkipWithError("destruct failed");
}
BENCHMARK(reduce1080pLumaTo160x90)->Unit(benchmark::kMicrosecond);

/// One turn of a camera that circles by `reach` pixels across and three quarters of that down.
std::vector<sim::Frame> shakyLoop(int32_t width, int32_t height, double reach = 4) {
  constexpr int kFrames = 12;
  const sim::Scene scene;
  std::vector<sim::Frame> frames;
  for (int index = 0; index < kFrames; ++index) {
    const double phase = kTwoPi * index / kFrames;
    frames.push_back(scene.render(width, height, [phase, reach](sim::Point pixel) {
      return sim::Point{pixel.x + reach * std::cos(phase), pixel.y + 0.75 * reach * std::sin(phase)};
    }));
  }
  return frames;
}

/// The settings with which the engine refines the gyroscope's motion.
nad_Result configureAsTheEngine(nad_MvecDetectMulti2* detector) {
  return nad_MvecDetectMulti2_setMaxFeatPntsNum(detector, 128) | nad_MvecDetectMulti2_setHalfSearchSize(detector, 2) |
         nad_MvecDetectMulti2_setHalfBlockMatchSize(detector, 2) |
         nad_MvecDetectMulti2_setFeatPntWindowSize(detector, 3) |
         nad_MvecDetectMulti2_setBaseImageMatchingActivated(detector, 0) |
         nad_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated(detector, 1);
}

/// Hands a detector set up by `configure` one frame of a loop of `reach` pixels a step, the first frame again after
/// the last.
template <typename Configure>
void detectMotionInLoop(benchmark::State& state, int32_t width, int32_t height, double reach, Configure configure) {
  TestHeap heap;
  std::vector<sim::Frame> frames = shakyLoop(width, height, reach);
  const auto detector = std::make_unique<nad_MvecDetectMulti2>();
  nad_Result status = nad_construct_MvecDetectMulti2(detector.get(), heap);
  status |= configure(detector.get());
  status |= nad_MvecDetectMulti2_init(detector.get(), width, height, 3);
  if (status != NADREL_OK) return state.SkipWithError("init failed");

  size_t next = 0;
  for ([[maybe_unused]] auto _ : state) {
    const nad_Image luma = wrapPlane(frames[next++ % frames.size()].luma(), width, height, width, kFormatUint8);
    if (nad_MvecDetectMulti2_addImage(detector.get(), &luma) != NADREL_OK || detector->failureBits != 0) {
      state.SkipWithError("failed");
    }
  }
  if (nad_destruct_MvecDetectMulti2(detector.get()) != NADREL_OK) state.SkipWithError("destruct failed");
}

void detectMotionAt320x180(benchmark::State& state, bool asTheEngine) {
  detectMotionInLoop(state, 320, 180, 4, [asTheEngine](nad_MvecDetectMulti2* detector) {
    return asTheEngine ? configureAsTheEngine(detector) : NADREL_OK;
  });
}
BENCHMARK_CAPTURE(detectMotionAt320x180, engineSettings, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detectMotionAt320x180, defaultSettings, false)->Unit(benchmark::kMicrosecond);

/// Jumps of 20 pixels or so between frames, which only the exhaustive search of the coarsest layer catches, and the
/// check of its best shift's rivals on the next finer layer.
void detectJumpsWithTheShiftSearchAt640x480(benchmark::State& state) {
  detectMotionInLoop(state, 640, 480, 40, [](nad_MvecDetectMulti2* detector) {
    return nad_MvecDetectMulti2_setBaseImageMatchingActivated(detector, 0) |
           nad_MvecDetectMulti2_setCoarsestMatchingActivated(detector, 1);
  });
}
BENCHMARK(detectJumpsWithTheShiftSearchAt640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
