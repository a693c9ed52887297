// The grid renderer with arbitrary grids: node counts, destination and source positions of the caller's choosing
// (NaN, infinities and far-off values included), in every mode and format that it draws, between exact-size images.
#include <array>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "render/grid/grid_renderer.h"
#include "render/grid/warp_grid.h"
#include "runtime/heap/env.h"
#include "support/test_image.h"

namespace {

using namespace nadrel;

// The packed YUYV and UYVY formats are drawn here besides planar, semiplanar and single-plane
// ones.
constexpr std::array<int32_t, 6> kFormats = {kFormatUint8,
                                             kFormatYuv420Planar,
                                             kFormatYuv420Semiplanar,
                                             kFormatYvu420Semiplanar,
                                             NADREL_IMAGE_FORMAT_YUV422_YUYV,
                                             NADREL_IMAGE_FORMAT_YUV422_UYVY};

/// Near `regular` mostly, so that most cells are drawn; anything at all sometimes.
double positionNear(FuzzedDataProvider& input, double regular) {
  // Seven draws in eight stay within 24 of the regular position. That is enough to fold or flip
  // cells, as the nodes of a small picture lie closer together than that.
  if (input.ConsumeIntegralInRange(0, 7) != 0) return regular + input.ConsumeFloatingPointInRange(-24.0, 24.0);
  return input.ConsumeFloatingPoint<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int32_t format = input.PickValueInArray(kFormats);
  // Sizes go down to 1 and may be odd, which exercises the rounding of subsampled chroma planes
  // and the borders.
  const int32_t width = input.ConsumeIntegralInRange(1, 80);
  const int32_t height = input.ConsumeIntegralInRange(1, 64);
  const int32_t sourceWidth = input.ConsumeIntegralInRange(1, 80);
  const int32_t sourceHeight = input.ConsumeIntegralInRange(1, 64);
  const auto across = input.ConsumeIntegralInRange<int32_t>(2, 9);
  const auto down = input.ConsumeIntegralInRange<int32_t>(2, 9);
  const auto mode = input.ConsumeIntegralInRange<uint32_t>(0, 4);
  const bool boundaryCheck = input.ConsumeBool();

  constexpr uint32_t kHeapSize = 1 << 20;
  // The heap hands out blocks of this memory, so it is declared first and released last.
  std::unique_ptr<uint8_t[]> memory(new uint8_t[kHeapSize]);
  nad_Env heap;
  fuzz::require(nad_construct_Env(&heap, memory.get(), kHeapSize) == NADREL_OK, "no heap");
  {
    nad_Renderer2_Params grid{};
    nad_Renderer2 renderer{};
    // Setup has to succeed, hence the strict comparison with NADREL_OK. The calls that take the
    // input's choices further down may refuse them.
    fuzz::require(nad_construct_Renderer2_Params(&grid, &heap) == NADREL_OK, "construct grid");
    fuzz::require(nad_construct_Renderer2(&renderer, &heap) == NADREL_OK, "construct renderer");
    fuzz::require(nad_Renderer2_initWithPel(&renderer, nullptr) == NADREL_OK, "init renderer");
    const nad_Rect area = {0, 0, width, height};
    // A refused grid skips the drawing but not the destruction below, so the heap checks hold on
    // this path too.
    if (nad_Renderer2_Params_initWithGridNum(&grid, &area, across, down) == NADREL_OK) {
      for (int32_t node = 0; node < grid.nodeCount(); ++node) {
        grid.dstX[node] = positionNear(input, grid.dstX[node]);
        grid.dstY[node] = positionNear(input, grid.dstY[node]);
        // Starts from the destination just moved, scaled to the source: at 10 of a width of 40, a
        // source 80 wide gives 20, then up to 24 either way. Moving the destination first keeps
        // most cells near a plain scaling.
        grid.srcX[node] = positionNear(input, grid.dstX[node] * sourceWidth / width);
        grid.srcY[node] = positionNear(input, grid.dstY[node] * sourceHeight / height);
      }
      // The pixels take nothing from the input, which leaves its bytes to the grid.
      TestImage source = TestImage::random(sourceWidth, sourceHeight, format, 7, 0);
      TestImage destination(width, height, format, 0);
      fuzz::requireResultCode(nad_Renderer2_setMode(&renderer, mode), "setMode");
      fuzz::requireResultCode(nad_Renderer2_setBoundaryCheck(&renderer, boundaryCheck), "setBoundaryCheck");
      fuzz::requireResultCode(nad_Renderer2_render(&renderer, destination.get(), source.get(), &grid), "render");
    }
    // Both objects live on the heap, so they must be gone before its used size is compared with 0.
    fuzz::require(nad_destruct_Renderer2(&renderer) == NADREL_OK, "destruct renderer");
    fuzz::require(nad_destruct_Renderer2_Params(&grid) == NADREL_OK, "destruct grid");
  }
  fuzz::require(nad_Heap2_getUsedSize(&heap) == 0, "blocks left on the heap");
  // Checked last, as nothing can use the heap afterwards.
  fuzz::require(nad_destruct_Env(&heap) == NADREL_OK, "the heap is damaged");
  return 0;
}
