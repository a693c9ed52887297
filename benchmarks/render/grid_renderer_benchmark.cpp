// The per-frame warp, on a grid like the ones the engine builds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "render/grid/cell_model.h"
#include "render/grid/grid_renderer.h"
#include "render/grid/test_grid.h"
#include "support/test_image.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

// Times the renderer on a synthetic grid that rolls the picture and bends it from row to row, and
// times a scalar model on the default frame for comparison. Warp describes a case, and Frame turns
// it into a heap, two images and a grid whose nodes say where in the input each output node comes
// from. All of that is built before the timing, so the loops hold just the drawing.
constexpr int32_t kCellSize = 64;
constexpr double kCrop = 1.25;

// The defaults are the base case, 1080p NV12 with a slight roll; the benchmarks below name the
// fields in which they differ from it.
struct Warp {
  int32_t height = 1080;  ///< Of the output, which is 16:9.
  int32_t format = kFormatYuv420Semiplanar;
  uint32_t mode = kRendererModeBilinear;
  double step = 1;  ///< Input pixels per output pixel. The output shows the middle 1 / kCrop of the input.
  double rollDegrees = 1;
  double wobbleDegrees = 0.4;  ///< The rolling shutter's change of roll from one row of nodes to the next.
  int32_t workers = 0;
};

class Frame {
 public:
  // The input's size follows from the output's, and the grid needs the heap and the output's
  // bounds. The members must therefore stay declared in the order heap, dst, src, grid.
  explicit Frame(const Warp& warp)
      : dst(warp.height * 16 / 9, warp.height, warp.format, 0),
        src(TestImage::random(inputSize(dst->width, warp), inputSize(dst->height, warp), warp.format, 1, 0)),
        grid(heap, boundsOf(*dst), kCellSize) {
    for (int32_t node = 0; node < grid.nodeCount(); ++node) {
      // Dividing by nodesAcross gives the row, and its parity adds or takes half the wobble. With
      // the defaults, even rows roll by 0.8 degrees and odd rows by 1.2, so the cells between them
      // are not parallelograms.
      const double degrees = warp.rollDegrees + warp.wobbleDegrees * (node / grid.nodesAcross % 2 - 0.5);
      const double roll = degrees * std::numbers::pi / 180;
      // The offset from the output's centre is scaled to input pixels, turned, and put back at the
      // input's centre. Without roll and at step 1, the output's left edge is at -960 and lands on
      // 1200 - 960 = 240 in an input 2400 wide.
      const double x = (grid.dstX[node] - dst->width / 2.0) * warp.step;
      const double y = (grid.dstY[node] - dst->height / 2.0) * warp.step;
      grid.srcX[node] = src->width / 2.0 + x * std::cos(roll) - y * std::sin(roll);
      grid.srcY[node] = src->height / 2.0 + x * std::sin(roll) + y * std::cos(roll);
    }
  }

  TestHeap heap;
  TestImage dst;
  TestImage src;
  TestGrid grid;

 private:
  static int32_t inputSize(int32_t outputSize, const Warp& warp) {
    // Rounds half the size and doubles it, so the result is even, as formats with halved chroma
    // need. For nv12_1080p_reduced the height is 1080 * 1.25 * 1.25 = 1687.5, which becomes 1688.
    return 2 * static_cast<int32_t>(std::lround(outputSize * warp.step * kCrop / 2));
  }
};

void warpFrame(benchmark::State& state, const Warp& warp) {
  // Declared first so that it is destroyed last, since the renderer is built on its heap.
  Frame frame(warp);
  const TestPool pool(warp.workers);
  nad_Renderer2 renderer{};
  nad_Result status = nad_construct_Renderer2(&renderer, frame.heap);
  status |= nad_Renderer2_setMode(&renderer, warp.mode);
  status |= nad_Renderer2_initWithPel(&renderer, pool);
  if (status != NADREL_OK) return state.SkipWithError("init failed");
  for ([[maybe_unused]] auto _ : state) {
    if (nad_Renderer2_render(&renderer, frame.dst.get(), frame.src.get(), &frame.grid) != NADREL_OK) {
      state.SkipWithError("the render failed");
      break;
    }
  }
  if (nad_destruct_Renderer2(&renderer) != NADREL_OK) state.SkipWithError("destruct failed");
}

// Draws the same frame as nv12_1080p, one cell at a time.
void warpFrameByScalarModel(benchmark::State& state) {
  Frame frame({});
  for ([[maybe_unused]] auto _ : state) {
    for (int32_t row = 0; row < frame.grid.cellsDown(); ++row) {
      for (int32_t column = 0; column < frame.grid.cellsAcross(); ++column) {
        const CellQuad from = frame.grid.sourceQuad(column, row);
        const CellQuad to = frame.grid.destinationQuad(column, row);
        // A quad holds x and y for four corners. The first and the last corner are enough for the
        // destination, whose cells are upright rectangles, while the source keeps all four because
        // its cells are turned.
        const nad_Rect rect{int32_t(to[0]), int32_t(to[1]), int32_t(to[6]), int32_t(to[7])};
        CellModel(Family::Semiplanar, ModelShape::General, {frame.dst.get(), frame.src.get(), from.data(), &rect, 0})
            .draw();
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(warpFrameByScalarModel)->Unit(benchmark::kMicrosecond);

// Variadic, because the commas between the fields would otherwise split them into separate macro
// arguments. Wall time takes in the work of the pool's threads.
#define WARP_BENCHMARK(name, ...) \
  BENCHMARK_CAPTURE(warpFrame, name, Warp{__VA_ARGS__})->Unit(benchmark::kMicrosecond)->UseRealTime()

WARP_BENCHMARK(nv12_1080p, .height = 1080);
// The input is 1920 * 0.8 * 1.25 = 1920 wide, as wide as the output, which shows the middle 1536
// pixels of it enlarged.
WARP_BENCHMARK(nv12_1080p_enlarged, .step = 1 / kCrop);
WARP_BENCHMARK(nv12_1080p_reduced, .step = kCrop);
WARP_BENCHMARK(nv12_1080p_halved, .step = 2);
WARP_BENCHMARK(nv12_1080p_rolled20, .rollDegrees = 20);
// Without wobble the rows share one roll, so the source cells are parallelograms; nv12_1080p_level
// drops the roll too and leaves them upright.
WARP_BENCHMARK(nv12_1080p_parallel, .wobbleDegrees = 0);
WARP_BENCHMARK(nv12_1080p_level, .rollDegrees = 0, .wobbleDegrees = 0);
WARP_BENCHMARK(nv12_1080p_highQuality, .mode = kRendererModeHighQuality);
WARP_BENCHMARK(nv12_1080p_nearest, .mode = kRendererModeNearest);
WARP_BENCHMARK(i420_1080p, .format = kFormatYuv420Planar);
WARP_BENCHMARK(gray_1080p, .format = kFormatUint8);
WARP_BENCHMARK(yuyv_1080p, .format = NADREL_IMAGE_FORMAT_YUV422_YUYV);
WARP_BENCHMARK(nv12_1080p_4workers, .workers = 4);
WARP_BENCHMARK(nv12_4k, .height = 2160);
WARP_BENCHMARK(nv12_4k_4workers, .height = 2160, .workers = 4);

}  // namespace
}  // namespace nadrel
