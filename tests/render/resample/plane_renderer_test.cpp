/*
 * Draws small frames with the plane renderer, alone or behind the renderer switch, and compares
 * them with pictures worked out in the test. Smooth formulas serve where samples are interpolated,
 * random pixels where the result must be an exact copy. A renderer is constructed on a test heap,
 * given its settings, initialised for two sizes and a format, and then asked to draw by grid,
 * rectangle or zoom. The margin counts from the next init on, whereas the pool may change between
 * frames.
 */
#include "render/resample/plane_renderer.h"

#include "render/grid/test_grid.h"
#include "render/resample/renderer_switch.h"
#include "render/resample/resampling_fixtures.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

using TestRenderer = Constructed<nad_Renderer3, nad_construct_Renderer3, nad_destruct_Renderer3>;
using TestSwitch = Constructed<nad_RendererX, nad_construct_RendererX, nad_destruct_RendererX>;

constexpr int32_t kFormats[] = {kFormatUint8,
                                kFormatUint16,
                                kFormatYuv420Planar,
                                kFormatYuv420Semiplanar,
                                kFormatYvu420Semiplanar,
                                kFormatYuv10b420Semiplanar};

TEST(PlaneRenderer, DrawsEveryPlaneWhereItsSamplesLie) {
  const TestPool pool(3);
  // The grids have a heap of their own, because the renderer's heap below is only as large as
  // getBufferSize says.
  TestHeap gridHeap;
  const Point2d location = {0.25, 0.5};
  for (const int32_t format : kFormats) {
    const int planes = frameLayoutOf(format)->planeCount();
    TestImage src(96, 80, format);
    for (int plane = 0; plane < planes; ++plane)
      Component(*src, plane).paint([&](int x, int y) { return waves(x, y, plane); });

    // Sized by the function under test, so an answer that is too small shows up as a failed init
    // or draw.
    TestHeap heap(nad_Renderer3_getBufferSize(96, 80, 64, 48, format));
    TestRenderer renderer(heap);
    EXPECT_EQ(nad_Renderer3_setUVLocation(&renderer, location.x, location.y), NADREL_OK);
    ASSERT_EQ(nad_Renderer3_init(&renderer, 96, 80, 64, 48, format), NADREL_OK);
    // The second map also turns the picture: read by rows, it takes (64, 48) to (79.6, 68.2),
    // still inside the 96 by 80 source. A cell of 64 spans the whole 64 by 48 target, while cells
    // of 16 divide it into 4 by 3.
    for (const auto& [map, cellSize] :
         {std::pair{scalingMvec(1.25, 1.3, {6.2, 7.1}), 64}, {toMvec({1.1, -0.1, 14, 0.1, 1.1, 9, 0, 0, 1}), 16}}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", cells of " << cellSize);
      TestImage dst(64, 48, format), pooled = dst;
      TestGrid grid(gridHeap, boundsOf(*dst), cellSize);
      EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &map), NADREL_OK);
      // The round for the first map leaves the pool set, so it is taken away again before the
      // reference is drawn.
      EXPECT_EQ(nad_Renderer3_setPel(&renderer, nullptr), NADREL_OK);
      ASSERT_EQ(nad_Renderer3_processWithGrid(&renderer, dst.get(), src.get(), &grid), NADREL_OK);
      for (int plane = 0; plane < planes; ++plane) {
        const auto expected = [&, toSource = map](double x, double y) {
          const Point2d at = plane == kPlaneLuma ? mapPoint(toSource, {x, y})
                                                 : (mapPoint(toSource, (Point2d{x, y} + location) * 2) - location) / 2;
          return waves(at.x, at.y, plane);
        };
        // worstError counts in 8-bit levels for either depth. One-byte samples are rounded to
        // whole levels in the source and again in the result; two-byte ones have 256 steps a
        // level, hence the tighter limit.
        EXPECT_LT(Component(*dst, plane).worstError(expected), Component(*dst).level() == 1 ? 2.1 : 0.6)
            << "plane " << plane;
      }
      EXPECT_EQ(nad_Renderer3_setPel(&renderer, pool), NADREL_OK);
      ASSERT_EQ(nad_Renderer3_processWithGrid(&renderer, pooled.get(), src.get(), &grid), NADREL_OK);
      // Exact, with no tolerance: sharing the work among the pool's tasks must not change a single
      // sample.
      EXPECT_TRUE(samePixels(*pooled, *dst));
    }
    // Two maps, each drawn without and with the pool. The renderer is new for each format, so the
    // count starts again at zero.
    EXPECT_EQ(renderer.frameCount, 4U);
  }
}

TEST(PlaneRenderer, ZoomOfOneCopiesAndAMarginIsBlank) {
  TestHeap heap;
  TestRenderer renderer(heap);
  EXPECT_EQ(nad_Renderer3_setUVLocation(&renderer, 0, 0), NADREL_OK);
  // Every shift below is a whole number of samples, also in the chroma planes, so neither filter
  // may alter a value.
  EXPECT_EQ(nad_Renderer3_setInterpolationAlgorithm(&renderer, kInterpolationCubic, kInterpolationTent), NADREL_OK);
  for (const int32_t format : kFormats) {
    SCOPED_TRACE(format);
    const TestImage src = TestImage::random(44, 26, format);
    TestImage dst(44, 26, format), expected = dst;
    // The previous format left a margin of 6 by 4, which this init would otherwise take up.
    EXPECT_EQ(nad_Renderer3_setMargin(&renderer, 0, 0), NADREL_OK);
    ASSERT_EQ(nad_Renderer3_init(&renderer, 44, 26, 44, 26, format), NADREL_OK);
    EXPECT_EQ(nad_Renderer3_setMargin(&renderer, 6, 4), NADREL_OK);  // For the next init only.
    ASSERT_EQ(nad_Renderer3_processWithZoomRatio(&renderer, dst.get(), src.get(), 1), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *src));

    for (int plane = 0; plane < frameLayoutOf(format)->planeCount(); ++plane) {
      const Component from(*src, plane);
      // Blank means black: luma 0 and neutral chroma, which is 128 in one-byte samples and 128 *
      // 256 = 32768 in two-byte ones.
      const int blank = plane == kPlaneLuma ? 0 : 128 * from.level();
      const int dx = 4 / subsamplingOf(plane), dy = 2 / subsamplingOf(plane);
      Component(*expected, plane).generate([&](int x, int y) {
        return x < dx || y < dy ? blank : from(x - dx, y - dy);
      });
    }
    // The rectangle counts in 128ths of a pixel. It is 44 by 26 pixels like the target, so nothing
    // is scaled, and it starts 4 columns and 2 rows outside the source, which lies within the
    // margin of 6 by 4.
    const nad_Rect shifted = {-4 * 128, -2 * 128, 40 * 128, 24 * 128};
    ASSERT_EQ(nad_Renderer3_init(&renderer, 44, 26, 44, 26, format), NADREL_OK);
    ASSERT_EQ(nad_Renderer3_processWithRect(&renderer, dst.get(), src.get(), &shifted), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *expected));
  }
}

TEST(PlaneRenderer, ReportsBadArgumentsAndFailedTasks) {
  TestHeap heap;
  TestRenderer renderer(heap);
  const TestImage src(32, 32, kFormatYuv420Semiplanar);
  TestImage dst = src, narrower(30, 32, kFormatYuv420Semiplanar), planar(32, 32, kFormatYuv420Planar);
  const auto zoom = [&](TestImage& to, const TestImage& from) {
    return nad_Renderer3_processWithZoomRatio(&renderer, to.get(), from.get(), 2);
  };
  EXPECT_EQ(nad_Renderer3_getBufferSize(32, 32, 32, 32, kFormatRgb888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_Renderer3_init(&renderer, 32, 32, 32, 32, kFormatRgb888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_Renderer3_init(&renderer, 32, 32, 32, 31, src->format), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_Renderer3_setMargin(&renderer, 0, -1), NADREL_ERROR_PARAM);
  // Both inits above were refused, so the renderer must still count as not initialised.
  EXPECT_EQ(zoom(dst, src), NADREL_ERROR_STATE);

  const TestPool pool(2);
  EXPECT_EQ(nad_Renderer3_setPel(&renderer, pool), NADREL_OK);
  EXPECT_EQ(nad_Renderer3_setInterpolationAlgorithm(&renderer, kInterpolationTent, kInterpolationTentFast), NADREL_OK);
  ASSERT_EQ(nad_Renderer3_init(&renderer, 32, 32, 32, 32, src->format), NADREL_OK);
  EXPECT_EQ(zoom(narrower, src), NADREL_ERROR_PARAM);
  EXPECT_EQ(zoom(planar, src), NADREL_ERROR_PARAM);
  EXPECT_EQ(zoom(dst, planar), NADREL_ERROR_PARAM);
  // The setter and init both accept this pair of filters; the refusal comes only while drawing
  // with the pool set, and must still reach the caller.
  EXPECT_EQ(zoom(dst, src), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(renderer.frameCount, 0U);
}

TEST(PlaneRenderer, SurvivesAShortHeap) {
  for (const int32_t format : {kFormatYuv420Planar, kFormatYuv10b420Semiplanar}) {
    const TestImage src(16, 16, format);
    TestImage dst = src;
    const auto scenario = [&](nad_Env* heap) {
      // Built anew in each run. Its destructor expects success, so a renderer whose init or
      // drawing ran out of memory must still be destructible.
      TestSwitch renderer(heap);
      EXPECT_EQ(nad_RendererX_setVersion(&renderer, kRendererVersionPlanes), NADREL_OK);
      EXPECT_EQ(nad_RendererX_setMargin(&renderer, 2, 2), NADREL_OK);
      NAD_TRY(nad_RendererX_init(&renderer, 16, 16, 16, 16, format));
      return nad_RendererX_processWithZoomRatio(&renderer, dst.get(), src.get(), 1.5);
    };
    expectEveryAllocationFailureIsHandled(scenario, 1 << 20);
  }
}

TEST(RendererSwitch, ChangesRendererAtEachInit) {
  TestHeap heap;
  TestSwitch renderer(heap);
  TestImage src(64, 48, kFormatUint8);
  Component(*src).paint([](int x, int y) { return waves(x, y); });
  EXPECT_EQ(nad_RendererX_setInterpolationAlgorithm(&renderer, kInterpolationTent, kInterpolationTent), NADREL_OK);
  // Goes to the other renderer and back, so each init has to replace what the one before it set
  // up.
  for (const int32_t version : {kRendererVersionPlanes, kRendererVersionGrid, kRendererVersionPlanes}) {
    // A new target each round, so that a renderer that draws nothing cannot pass on the picture
    // left by the last one.
    TestImage dst(32, 32, kFormatUint8);
    EXPECT_EQ(nad_RendererX_setVersion(&renderer, version), NADREL_OK);
    ASSERT_EQ(nad_RendererX_init(&renderer, 64, 48, 32, 32, kFormatUint8), NADREL_OK);
    ASSERT_EQ(nad_RendererX_processWithZoomRatio(&renderer, dst.get(), src.get(), 2), NADREL_OK);
    // A zoom of 2 shows the middle 32 by 24 of the 64 by 48 source, which starts at (16, 12). Its
    // 24 rows fill 32, a step of 0.75: row 16 of the target shows source row 24.
    EXPECT_LT(Component(*dst).worstError([](int x, int y) { return waves(16 + x, 12 + 0.75 * y); }), 2) << version;
  }
}

}  // namespace
}  // namespace nadrel
