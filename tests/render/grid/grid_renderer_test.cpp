/*
 * Draws images through a grid of cells and compares the result with exact bytes, a formula or an
 * earlier render. The fixture hands a test a heap and a renderer already initialised without a
 * pool. Tests draw straight from a matrix, or through a TestGrid whose nodes hold source
 * positions. The mode, the boundary check and the selected kernels stay in the renderer between
 * calls, so the order of calls within a test matters.
 */
#include "render/grid/grid_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "motion/mvec6_f32.h"
#include "motion/mvec8_real.h"
#include "render/grid/test_grid.h"
#include "runtime/thread/executor.h"
#include "support/test_image.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

// Over 240 by 170 pixels this reads x from 9 to about 203 and y from about 3 to 165, so a source
// of 256 by 192 covers the whole result.
constexpr nad_Mvec8Real kHomography = toMvec({0.85, 0.03, 9, -0.02, 0.97, 8, 2e-4, 3e-4, 1});

class GridRenderer : public testing::Test {
 protected:
  GridRenderer() {
    EXPECT_EQ(nad_construct_Renderer2(&renderer, heap), NADREL_OK);
    EXPECT_EQ(nad_Renderer2_initWithPel(&renderer, nullptr), NADREL_OK);
  }

  // Runs before the members go, so the heap is still there. A test that destroys the renderer
  // itself has to construct it again.
  ~GridRenderer() override { EXPECT_EQ(nad_destruct_Renderer2(&renderer), NADREL_OK); }

  /// A blank image of the given size with `grid` rendered into it.
  TestImage rendered(const TestImage& src, const nad_Renderer2_Params& grid, int32_t width, int32_t height) {
    TestImage dst(width, height, src->format);
    EXPECT_EQ(nad_Renderer2_render(&renderer, dst.get(), src.get(), &grid), NADREL_OK);
    EXPECT_TRUE(dst.paddingIsIntact());
    return dst;
  }

  TestHeap heap;
  nad_Renderer2 renderer{};
};

TEST_F(GridRenderer, IdentityCopiesEveryByte) {
  const std::pair<int32_t, uint32_t> cases[] = {
      {kFormatUint8, 0},
      {kFormatYuv420Planar, kRendererModeBilinear},
      {kFormatYuv420Planar, kRendererModeHighQuality},
      {kFormatYuv420Planar, kRendererModeTranslation},
      {kFormatYvu420Semiplanar, kRendererModeBilinear},
      {kFormatYvu420Semiplanar, kRendererModeHighQuality},
      {kFormatYvu420Semiplanar, kRendererModeNearest},
      {kFormatYvu420Semiplanar, kRendererModeTranslation},
      {NADREL_IMAGE_FORMAT_YUV422_YUYV, 0},
      {NADREL_IMAGE_FORMAT_YUV422_UYVY, 0},
  };
  for (const auto& [format, mode] : cases) {
    SCOPED_TRACE(testing::Message() << "format " << format << ", mode " << mode);
    const TestImage src = TestImage::random(284, 260, format, 1, 0);
    TestImage dst(284, 260, format);
    EXPECT_EQ(nad_Renderer2_setMode(&renderer, mode), NADREL_OK);
    ASSERT_EQ(nad_Renderer2_renderWithMvec8Real(&renderer, dst.get(), src.get(), &kIdentityMvec), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *src));
  }
}

TEST_F(GridRenderer, HomographyOfASmoothImageMatchesItsFormula) {
  // Stays between 8 and 248, so the bytes never clip.
  const auto brightness = [](Point2d at) { return 128 + 60 * std::sin(at.x / 17) + 60 * std::cos(at.y / 13); };
  // The brightness changes by at most 8.2 a pixel, along both axes together. Positions lose up to two sixteenths of a
  // pixel, and an odd row is sampled straight below the even one, which is 0.15 pixels off here: 2.3 in all. Rounding
  // the source and the result adds 1.5.
  constexpr double kTolerance = 3.8;
  TestImage src(256, 192, kFormatYuv420Semiplanar);
  TestImage dst(240, 160, kFormatYuv420Semiplanar);
  for (int32_t y = 0; y < src->height; ++y) {
    for (int32_t x = 0; x < src->width; ++x) {
      src.plane().at(x, y) = static_cast<uint8_t>(std::lround(brightness({double(x), double(y)})));
    }
  }
  ASSERT_EQ(nad_Renderer2_renderWithMvec8Real(&renderer, dst.get(), src.get(), &kHomography), NADREL_OK);

  double worst = 0;
  double total = 0;
  for (int32_t y = 0; y < dst->height; ++y) {
    for (int32_t x = 0; x < dst->width; ++x) {
      // The matrix takes a destination pixel to the source position it is read from: (100, 0)
      // comes from x = (85 + 9) / 1.02 = 92.2 and y = (8 - 2) / 1.02 = 5.9.
      const double error = std::abs(dst.plane().at(x, y) - brightness(mapPoint(kHomography, {double(x), double(y)})));
      worst = std::max(worst, error);
      total += error;
    }
  }
  EXPECT_LT(worst, kTolerance);
  // A small error of one sign over the whole image would pass the limit on the worst pixel; the
  // mean catches it.
  EXPECT_LT(total / (dst->width * dst->height), 0.5);
}

TEST_F(GridRenderer, AffineTransformIsTakenInQ15) {
  const TestImage src = TestImage::random(64, 64, kFormatUint8);
  TestImage dst(20, 16, kFormatUint8);
  // Maps x to 2x + 3 and y to y + 5, the offsets being in Q15 too. Row 11 comes from row 16 and
  // the last column, 19, from 41. These are whole pixels, so the bytes must match exactly.
  const nad_Mvec6F32 everySecondColumn{2 * kQ15One, 0, 3 * kQ15One, 0, kQ15One, 5 * kQ15One};
  ASSERT_EQ(nad_Renderer2_renderWithMvec6F32(&renderer, dst.get(), src.get(), &everySecondColumn), NADREL_OK);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(dst.plane().at(x, 11), src.plane().at(2 * x + 3, 16));
}

TEST_F(GridRenderer, EveryWayOfSchedulingGivesTheSameBytes) {
  const TestImage src = TestImage::random(256, 192, kFormatYuv420Semiplanar);
  TestGrid grid(heap, {0, 0, 240, 170}, 16);  // Eleven rows of cells, which no band count divides.
  EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &kHomography), NADREL_OK);
  const TestImage expected = rendered(src, grid, 240, 170);

  const TestPool pool(4);
  EXPECT_EQ(nad_Renderer2_initWithPel(&renderer, pool), NADREL_OK);
  EXPECT_TRUE(samePixels(*rendered(src, grid, 240, 170), *expected));

  for (const auto& [threads, overPool] : {std::pair{0, false}, {1, false}, {3, false}, {1, true}}) {
    nad_ParallelExecutor executor{};
    EXPECT_EQ(nad_construct_ParallelExecutor(&executor, heap), NADREL_OK);
    executor.params.threads = threads;
    executor.params.pool = overPool ? pool.get() : nullptr;
    ASSERT_EQ(nad_ParallelExecutor_init(&executor, 4, 8), NADREL_OK);
    EXPECT_EQ(nad_Renderer2_init(&renderer, &executor), NADREL_OK);
    EXPECT_TRUE(samePixels(*rendered(src, grid, 240, 170), *expected)) << threads << " " << overPool;
    // Goes only after the render that was told to run on it; the next round initialises the
    // renderer with a new one.
    EXPECT_EQ(nad_destruct_ParallelExecutor(&executor), NADREL_OK);
  }

  TestImage dst(240, 170, src->format);
  const nad_PelTaskDescriptor* task = nullptr;
  nad_Renderer2_KernelArg argument{};
  ASSERT_EQ(nad_Renderer2_getKernel(&renderer, &task), NADREL_OK);
  ASSERT_EQ(nad_Renderer2_getKernelArg(&renderer, &argument, dst.get(), src.get(), &grid, 7), NADREL_OK);
  // The 15 by 11 cells make 165. At 7 to a task that is 165 / 7 + 1 = 24 tasks, the last with 4
  // cells.
  ASSERT_EQ(nad_Pel_execute(pool, task, &argument, grid.cellCount() / 7 + 1), NADREL_OK);
  EXPECT_TRUE(samePixels(*dst, *expected));
}

TEST_F(GridRenderer, CellsBeyondTheDestinationKeepTheirMapping) {
  const TestImage src = TestImage::random(256, 192, kFormatUint8);
  // With nodes at x = -8, 24, 56, 88 and y = -6, 26, 58, a destination of 75 by 41 cuts cells on
  // all four sides. A cut cell must still be mapped from its four nodes; stretching the mapping
  // over the visible part would shift its pixels against the larger render.
  TestGrid grid(heap, {-8, -6, 200, 150}, 32);
  EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &kHomography), NADREL_OK);
  TestImage whole = rendered(src, grid, 240, 170);
  const nad_Image corner = wrapPlane(whole->planes[0], 75, 41, whole->pitches[0], kFormatUint8);
  EXPECT_TRUE(samePixels(*rendered(src, grid, 75, 41), corner));
}

TEST_F(GridRenderer, CellsThatLeaveTheSourceAreSkippedOrTrimmed) {
  struct Case {
    uint32_t boundaryCheck;
    double left, topRight, bottomRight;
    int drawn;  ///< Pixels of the top row.
  };
  // Without the check a cell is drawn whole or not at all: a right edge at 32 fits the source,
  // 32.5 does not. With it the outside part is cut: from -4, columns 4 to 15 remain, which is 12.
  // From 24, eight columns sample inside but 6 are expected, so the cut stops short of the far
  // border. With NAN, the invalid mark or -70000 the top row lies inside, yet one bad node drops
  // the whole cell.
  const Case cases[] = {
      {0, 16, 32, 32, 16}, {0, 16, 32, 32.5, 0},  {0, -0.5, 16, 16, 0}, {0, 8, 24, NAN, 0},
      {1, 24, 40, 40, 6},  {1, -4, 12, 12, 12},   {1, 33, 49, 49, 0},   {1, 8, 24, kInvalidNodeSource, 0},
      {1, 8, 24, NAN, 0},  {1, 8, 24, -70000, 0},
  };
  TestImage src(32, 32, kFormatUint8);
  src.fill(1);
  TestGrid grid(heap, {0, 0, 16, 16}, 16);
  for (const Case& test : cases) {
    // The nodes run top left, top right, bottom left, bottom right. Only x changes; srcY keeps the
    // 0 and 16 of the fresh grid.
    std::copy_n(std::array{test.left, test.topRight, test.left, test.bottomRight}.begin(), 4, grid.srcX);
    EXPECT_EQ(nad_Renderer2_setBoundaryCheck(&renderer, test.boundaryCheck), NADREL_OK);
    const TestImage dst = rendered(src, grid, 16, 16);
    EXPECT_EQ(std::ranges::count(dst.plane().rowSpan(0), 1), test.drawn) << &test - cases;
  }
}

TEST_F(GridRenderer, TwistAndTiltChooseTheKernel) {
  const TestImage src(300, 300, kFormatUint8);
  TestImage dst(256, 128, kFormatUint8);
  // Has to come before the stubs go in. The calls below use the same size and format, so they keep
  // the stubs instead of selecting again.
  ASSERT_EQ(nad_Renderer2_selectKernels(&renderer, 256, 128, kFormatUint8), NADREL_OK);
  using Cell = const nad_Renderer2_DrawRectArg*;
  renderer.kernels = {[](Cell) { return nad_Result{1}; }, [](Cell) { return nad_Result{2}; },
                      [](Cell) { return nad_Result{3}; }};
  const auto kernelFor = [&](double tilt, double twistX, double twistY) {
    // The twist is how far the last corner lies from closing the parallelogram at (256 + 9, 128 +
    // tilt). Half a pixel on either axis takes the first kernel. Below that the rise of the top
    // edge decides: 0.5 takes the second and 0.49 the third, even where the bottom edge rises by
    // 0.98.
    const CellQuad quad{0, 0, 256, tilt, 9, 128, 265 + twistX, 128 + tilt + twistY};
    const nad_Rect rect = boundsOf(*dst);
    return nad_Renderer2_drawRect(&renderer, dst.get(), src.get(), quad.data(), &rect);
  };
  EXPECT_EQ(kernelFor(0, -0.5, 0), 1U);
  EXPECT_EQ(kernelFor(0, 0, 0.5), 1U);
  EXPECT_EQ(kernelFor(0.5, 0.49, -0.49), 2U);
  EXPECT_EQ(kernelFor(0.49, 0.49, 0.49), 3U);
}

TEST_F(GridRenderer, UnsupportedModeKeepsThePreviousKernels) {
  ASSERT_EQ(nad_Renderer2_selectKernels(&renderer, 16, 16, kFormatYuv420Planar), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_setMode(&renderer, kRendererModeHighQuality), NADREL_OK);
  // Setting a mode selects kernels at once for the planar format chosen above, hence the error.
  // The refused mode is kept all the same: the semiplanar selection at the end uses it.
  EXPECT_EQ(nad_Renderer2_setMode(&renderer, kRendererModeNearest), NADREL_ERROR_UNSUPPORTED);
  // Same size and format as before, so the selection in place stands. A new width forces a new
  // choice, which fails and leaves the kernels alone.
  EXPECT_EQ(nad_Renderer2_selectKernels(&renderer, 16, 16, kFormatYuv420Planar), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_selectKernels(&renderer, 32, 16, kFormatYuv420Planar), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(renderer.kernels.drawRect, nad_Renderer2_Yuv420PlanarHQ_drawRect);
  EXPECT_EQ(nad_Renderer2_selectKernels(&renderer, 16, 16, kFormatYuv420Semiplanar), NADREL_OK);
  EXPECT_EQ(renderer.kernels.drawRect, nad_Renderer2_Yuv420SemiplanarNN_drawRect);
}

TEST_F(GridRenderer, RefusesWhatItCannotDraw) {
  const TestGrid grid(heap, {0, 0, 16, 16}, 8);
  const auto render = [&](int32_t dstFormat, int32_t srcFormat) {
    TestImage dst(16, 16, dstFormat);
    return nad_Renderer2_render(&renderer, dst.get(), TestImage(16, 16, srcFormat).get(), &grid);
  };
  EXPECT_EQ(render(kFormatRgb888, kFormatRgb888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(render(kFormatYuv420Planar, kFormatYuv420Semiplanar), NADREL_ERROR_PARAM);
  EXPECT_EQ(render(kFormatFloat, kFormatUint8), NADREL_ERROR_PARAM);
  EXPECT_EQ(render(kFormatYvu420Semiplanar, kFormatYuv420Semiplanar), NADREL_OK);

  TestImage image(16, 16, kFormatUint8);
  CellQuad quad = grid.sourceQuad(0, 0);
  const nad_Rect odd{0, 0, 7, 8};
  const nad_Rect even{0, 0, 8, 8};
  EXPECT_EQ(nad_Renderer2_drawRect(&renderer, image.get(), image.get(), quad.data(), &odd), NADREL_ERROR_PARAM);
  quad[3] = NAN;
  EXPECT_EQ(nad_Renderer2_drawRect(&renderer, image.get(), image.get(), quad.data(), &even), NADREL_ERROR_PARAM);

  EXPECT_EQ(nad_destruct_Renderer2(&renderer), NADREL_OK);
  // Leaves the renderer constructed but not initialised: rendering must fail, yet the fixture's
  // destructor still has something to destroy.
  EXPECT_EQ(nad_construct_Renderer2(&renderer, heap), NADREL_OK);
  EXPECT_EQ(render(kFormatUint8, kFormatUint8), NADREL_ERROR_STATE);
}

TEST_F(GridRenderer, EmptyGridsAndDestinationsDrawNothing) {
  const TestImage src = TestImage::random(16, 16, kFormatUint8);
  const TestGrid grid(heap, {0, 0, 16, 16}, 8);
  nad_Image blank{};
  EXPECT_EQ(nad_Renderer2_render(&renderer, &blank, src.get(), &grid), NADREL_OK);

  const TestImage untouched(16, 16, kFormatUint8);
  // One grid was never initialised and has no nodes, the other has an area of no width.
  EXPECT_TRUE(samePixels(*rendered(src, TestGrid(heap), 16, 16), *untouched));
  EXPECT_TRUE(samePixels(*rendered(src, TestGrid(heap, {0, 0, 0, 16}, 8), 16, 16), *untouched));
}

}  // namespace
}  // namespace nadrel
