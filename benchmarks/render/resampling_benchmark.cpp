// The filter-table renderers at 1080p, from an input a quarter larger unless the name says otherwise.

#include <benchmark/benchmark.h>

#include "render/grid/test_grid.h"
#include "render/multiframe/test_fine_renderer.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

// The output size that the rows share. A kernel's cost can be compared between rows because they
// all write the same 1920 by 1080 pixels.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// Multiplying before dividing keeps the integer arithmetic exact: 1920 * 5 / 4 is 2400, and the
// height below becomes 1350.
constexpr int32_t kInputWidth = kWidth * 5 / 4;
constexpr int32_t kInputHeight = kHeight * 5 / 4;
constexpr int32_t kCellSize = 64;

/// The middle of the input, rolled by a degree.
constexpr nad_Mvec8Real kRolledCrop = toMvec({1, -0.017, 249.3, 0.017, 1, 118.6, 0, 0, 1});

// Calls `render` once per iteration and stops at the first result other than NADREL_OK, so a
// failing renderer reports an error instead of a time. What the callers build beforehand stays
// outside the measurement.
void repeat(benchmark::State& state, auto render) {
  for ([[maybe_unused]] auto _ : state) {
    if (render() != NADREL_OK) return state.SkipWithError("the render failed");
  }
}

/// `step` is in input pixels per output pixel.
void resampleRect(benchmark::State& state, uint32_t algorithm, int32_t format, double step) {
  TestHeap heap;
  const TestInterpolator interpolator(heap, format, algorithm);
  // The source is cut to the step, with 8 pixels to spare for the offset of the rectangle below.
  // At 1.23 it is 2361 + 8 = 2369 pixels wide.
  const TestImage src = TestImage::random(int32_t(kWidth * step) + 8, int32_t(kHeight * step) + 8, format);
  TestImage dst(kWidth, kHeight, format);
  // The rectangle is in 1/128 of an input pixel. Its corner at 300 lies 2.34 pixels in, so that
  // samples fall between pixels. At a step of 1.23 the right edge is 300 + 302284 = 302584, or
  // pixel 2363.9, which is still inside the 2369 columns.
  const nad_Rect rect = {300, 300, 300 + int32_t(128 * kWidth * step), 300 + int32_t(128 * kHeight * step)};
  repeat(state, [&] {
    return nad_FineRenderer_Interpolator_processWithRect(&interpolator, dst.get(), src.get(), &rect, 0, 0);
  });
}

void resampleGrid(benchmark::State& state, uint32_t algorithm, int32_t format) {
  TestHeap heap;
  const TestInterpolator interpolator(heap, format, algorithm);
  const TestImage src = TestImage::random(kInputWidth, kInputHeight, format);
  TestImage dst(kWidth, kHeight, format);
  TestGrid grid(heap, boundsOf(*dst), kCellSize);
  // The transform leads from output to input. The output's centre (960, 540) goes to x = 960 -
  // 0.017 * 540 + 249.3 = 1200.1 and y = 0.017 * 960 + 540 + 118.6 = 674.9, the middle of 2400 by
  // 1350. The corners land inside the input too.
  if (nad_Renderer2_Params_setMvec8Real(&grid, &kRolledCrop) != NADREL_OK) return state.SkipWithError("bad grid");
  repeat(state, [&] { return resampleAlongGrid(interpolator, *dst, *src, grid, 0, 0); });
}

/// NV12 with a history of four frames.
void renderMultiFrame(benchmark::State& state, bool superResolves, int32_t workers) {
  constexpr int32_t kFormat = kFormatYuv420Semiplanar;
  const sim::Scene scene;
  // Two views of one scene, the second shifted by a fraction of a pixel, so that successive inputs
  // differ.
  const TestImage frames[] = {filmScene(scene, kInputWidth, kInputHeight, kFormat, {0, 0}, 3, 1),
                              filmScene(scene, kInputWidth, kInputHeight, kFormat, {3.4, 1.7}, 3, 2)};
  TestImage dst(kWidth, kHeight, kFormat);
  TestHeap heap(256 << 20);
  const TestPool pool(workers);
  TestGrid grid(heap, boundsOf(*dst), kCellSize);
  nad_Result status = nad_Renderer2_Params_setMvec8Real(&grid, &kRolledCrop);
  // Declared after the heap, the pool and the grid, and therefore destroyed before them.
  TestFineRenderer renderer(heap);
  renderer.isSuperResolutionOff = !superResolves;
  // The results are or-ed together, so a failure in an earlier call is not overwritten by a later
  // success and one check covers all three.
  status |= nad_FineRenderer_setPel(&renderer, pool);
  status |= nad_FineRenderer_init(&renderer, kInputWidth, kInputHeight, kWidth, kHeight, kFormat, 4);
  if (status != NADREL_OK) return state.SkipWithError("init failed");
  int index = 0;
  // The index alternates between the two frames and runs on across iterations, so the renderer is
  // never given the same frame twice running.
  repeat(state,
         [&] { return nad_FineRenderer_processWithGrid(&renderer, dst.get(), frames[index++ % 2].get(), &grid); });
}

// Real time is what counts for the rows with workers, because the CPU time of the calling thread
// would leave out what the pool's threads do.
#define RESAMPLING_BENCHMARK(function, name, ...) \
  BENCHMARK_CAPTURE(function, name, __VA_ARGS__)->Unit(benchmark::kMicrosecond)->UseRealTime()

RESAMPLING_BENCHMARK(resampleRect, tent, kInterpolationTent, kFormatUint8, 1.23);
RESAMPLING_BENCHMARK(resampleRect, cubic, kInterpolationCubic, kFormatUint8, 1.23);
// A step below 1 enlarges: 1536 input columns are spread over 1920.
RESAMPLING_BENCHMARK(resampleRect, cubic_enlarged, kInterpolationCubic, kFormatUint8, 0.8);
RESAMPLING_BENCHMARK(resampleRect, cubic_halved, kInterpolationCubic, kFormatUint8, 2);
// The input grows with the step, here to 5768 by 3248 pixels, so these rows read far more memory
// than the ones at 1.23.
RESAMPLING_BENCHMARK(resampleRect, tent_thirded, kInterpolationTent, kFormatUint8, 3);
RESAMPLING_BENCHMARK(resampleRect, cubic_thirded, kInterpolationCubic, kFormatUint8, 3);
RESAMPLING_BENCHMARK(resampleRect, tent_16bit, kInterpolationTent, kFormatUint16, 1.23);
RESAMPLING_BENCHMARK(resampleRect, cubic_16bit, kInterpolationCubic, kFormatUint16, 1.23);
RESAMPLING_BENCHMARK(resampleGrid, box, kInterpolationBox, kFormatUint8);
RESAMPLING_BENCHMARK(resampleGrid, tent, kInterpolationTent, kFormatUint8);
RESAMPLING_BENCHMARK(resampleGrid, cubic, kInterpolationCubic, kFormatUint8);
RESAMPLING_BENCHMARK(resampleGrid, cubic_16bit, kInterpolationCubic, kFormatUint16);
RESAMPLING_BENCHMARK(renderMultiFrame, direct, false, 0);
RESAMPLING_BENCHMARK(renderMultiFrame, superResolved, true, 0);
// Differs from `direct` in the worker count alone, so the two rows show what the pool gains.
RESAMPLING_BENCHMARK(renderMultiFrame, direct_4workers, false, 4);

}  // namespace
}  // namespace nadrel
