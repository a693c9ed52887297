/*
 * Checks the renderer switch with the grid renderer and with no version chosen, and then the test
 * that tells rectangular grids from others. The drawing tests choose source areas of exactly the
 * target's size, so the result must equal a crop of the source.
 */
#include "render/resample/renderer_switch.h"

#include <gtest/gtest.h>

#include "render/resample/rect_grid.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

TEST(RendererSwitch, TheGridRendererTakesRectanglesAndZooms) {
  TestHeap heap;
  nad_RendererX renderer;
  ASSERT_EQ(nad_construct_RendererX(&renderer, heap), NADREL_OK);
  EXPECT_EQ(nad_RendererX_setVersion(&renderer, kRendererVersionGrid), NADREL_OK);
  // The second init finds the renderer already set up and must succeed as well.
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(nad_RendererX_init(&renderer, 64, 32, 32, 16, kFormatUint8), NADREL_OK);

  const TestImage source = TestImage::random(64, 32, kFormatUint8);
  // Describes a part of the source in place: the pointer is moved to (x, y) and the source's pitch
  // is kept.
  const auto crop = [&](int32_t x, int32_t y) {
    return wrapPlane(source->planes[0] + y * source->pitches[0] + x, 32, 16, source->pitches[0], kFormatUint8);
  };
  TestImage drawn(32, 16, kFormatUint8);
  // 35 - 3 = 32 and 21 - 5 = 16, the size of the target, so pixels are copied one to one.
  const nad_Rect rect = {3 * kRectUnitsPerPixel, 5 * kRectUnitsPerPixel, 35 * kRectUnitsPerPixel,
                         21 * kRectUnitsPerPixel};
  ASSERT_EQ(nad_RendererX_processWithRect(&renderer, drawn.get(), source.get(), &rect), NADREL_OK);
  EXPECT_TRUE(samePixels(*drawn, crop(3, 5)));
  ASSERT_EQ(nad_RendererX_processWithZoomRatio(&renderer, drawn.get(), source.get(), 2), NADREL_OK);
  // The zoom keeps the middle 32 by 16 of 64 by 32, which starts at ((64 - 32) / 2, (32 - 16) / 2)
  // = (16, 8).
  EXPECT_TRUE(samePixels(*drawn, crop(16, 8)));
  EXPECT_EQ(nad_destruct_RendererX(&renderer), NADREL_OK);
}

TEST(RendererSwitch, DrawsNothingWithoutAVersion) {
  nad_RendererX renderer;
  ASSERT_EQ(nad_construct_RendererX(&renderer, nullptr), NADREL_OK);
  EXPECT_EQ(nad_RendererX_getBufferSize(8, 8, 8, 8, kFormatUint8, 4), kInvalidBufferSize);
  EXPECT_EQ(nad_RendererX_init(&renderer, 8, 8, 8, 8, kFormatUint8), NADREL_ERROR_STATE);

  const TestImage source = TestImage::random(8, 8, kFormatUint8);
  TestImage drawn(8, 8, kFormatUint8);
  // With no version, drawing succeeds and leaves the target as it was. Once a version is chosen,
  // the missing init is an error.
  EXPECT_EQ(nad_RendererX_processWithZoomRatio(&renderer, drawn.get(), source.get(), 2), NADREL_OK);
  EXPECT_TRUE(samePixels(*drawn, *TestImage(8, 8, kFormatUint8)));
  EXPECT_EQ(nad_RendererX_setVersion(&renderer, kRendererVersionGrid), NADREL_OK);
  EXPECT_EQ(nad_RendererX_processWithZoomRatio(&renderer, drawn.get(), source.get(), 2), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_destruct_RendererX(&renderer), NADREL_OK);
}

TEST(RectGrid, ATwistOfAnyCornerIsNoRectangle) {
  SingleCellGrid grid({}, {});
  EXPECT_EQ(nad_FineRenderer_Util_zoomRatioToGrid(&grid, 100, 60, 50, 30, 1.25), NADREL_OK);
  // 100 / 1.25 = 80 and 60 / 1.25 = 48, centred: x runs from 10 to 90 and y from 6 to 54. The
  // corners go row by row.
  EXPECT_EQ(grid.sourceQuad(0, 0), (CellQuad{10, 6, 90, 6, 10, 54, 90, 54}));
  EXPECT_EQ(nad_FineRenderer_Util_isRect(&grid), 1);
  for (double* coordinates : {grid.srcX, grid.srcY}) {
    for (double& coordinate : std::span(coordinates, kCellCornerCount)) {
      coordinate += 0.002;
      EXPECT_EQ(nad_FineRenderer_Util_isRect(&grid), 0);
      // Put back, so that just one of the eight coordinates is off at a time.
      coordinate -= 0.002;
    }
  }
}

}  // namespace
}  // namespace nadrel
