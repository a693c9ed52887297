/*
 * Holds the library's cell kernels to CellModel and to pixel values worked out by hand. The random
 * test draws the same cells with a kernel and with the model into two equal images, compares them
 * after each cell, and counts the model's block pixels to prove that the block path was reached.
 * Another test feeds corners such as NaN and checks only the status and the padding. The remaining
 * tests draw simple translations or one sloping cell from sources whose results can be computed on
 * paper.
 */
#include "render/grid/cell_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "render/grid/cell_model.h"
#include "render/grid/kernel_table.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

// Ties a family of the model to the format and mode under which the library is asked for its
// kernels. hasBlocks says whether the model ever draws that family eight pixels at a time.
struct FamilyCase {
  Family family;
  int32_t format;
  uint32_t mode;
  bool hasBlocks;
};

constexpr FamilyCase kFamilies[] = {
    {Family::Uint8, kFormatUint8, 7, true},
    {Family::Float, kFormatFloat, 0, false},
    {Family::Semiplanar, kFormatYuv420Semiplanar, kRendererModeBilinear, true},
    {Family::SemiplanarHq, kFormatYvu420Semiplanar, kRendererModeHighQuality, true},
    {Family::SemiplanarNearest, kFormatYuv420Semiplanar, kRendererModeNearest, true},
    {Family::SemiplanarCopy, kFormatYvu420Semiplanar, kRendererModeTranslation, false},
    {Family::Planar, kFormatYuv420Planar, kRendererModeBilinear, true},
    {Family::PlanarHq, kFormatYuv420Planar, kRendererModeHighQuality, true},
    {Family::PlanarCopy, kFormatYuv420Planar, kRendererModeTranslation, false},
    {Family::Planar422, NADREL_IMAGE_FORMAT_YUV422_PLANAR, 0, false},
    {Family::Float422, NADREL_IMAGE_FORMAT_YUV32F422_PLANAR, 0, false},
    {Family::Yuyv, NADREL_IMAGE_FORMAT_YUV422_YVYU, 0, true},
    {Family::Uyvy, NADREL_IMAGE_FORMAT_YUV422_VYUY, 2, true},
};

constexpr ModelShape kShapes[] = {ModelShape::General, ModelShape::Parallel, ModelShape::NoRot};

nad_Renderer2_DrawRectFunc kernelOf(const FamilyCase& family, ModelShape shape) {
  // The result is dereferenced unchecked, so each row of kFamilies must name a format and mode
  // that have a kernel set.
  const CellKernelSet& set = *findCellKernels(family.format, family.mode);
  return shape == ModelShape::General    ? set.drawRect
         : shape == ModelShape::Parallel ? set.drawRectParallel
                                         : set.drawRectNoRot;
}

/// Random bytes, but finite luma in a float format: which NaN a sum yields is the CPU's choice.
TestImage randomSource(int32_t width, int32_t height, const FamilyCase& family, int32_t padding) {
  TestImage image = TestImage::random(width, height, family.format, width + height, padding);
  if (family.family != Family::Float && family.family != Family::Float422) return image;
  for (int32_t y = 0; y < height; ++y) {
    // Works in place: byte 4 * x is the first byte of the float about to be written, and is read
    // before the write. The values run from 0 to 255 / 7, about 36.4, mostly with a fraction.
    for (int32_t x = 0; x < width; ++x) image.plane<float>().at(x, y) = image.plane().at(4 * x, y) / 7.0F;
  }
  return image;
}

/// Cells of every kind, most of them of the kind that blocks serve and many at the edges of both images.
class RandomCells {
 public:
  int whole(int low, int high) { return std::uniform_int_distribution(low, high)(generator_); }
  double real(double low, double high) { return std::uniform_real_distribution(low, high)(generator_); }
  bool oneIn(int cases) { return whole(1, cases) == 1; }

  nad_Rect rect(const nad_Image& dst) {
    const int width = 2 * whole(1, 24);
    const int height = 2 * whole(1, 4);
    // One cell in four lies about the right edge, the others from 4 pixels left of the image
    // onwards; the top is chosen likewise. Cells may therefore hang over any edge.
    const int left = oneIn(4) ? dst.width - width + whole(-2, 3) : whole(-4, dst.width - 16);
    const int top = oneIn(4) ? dst.height - height + whole(-2, 3) : whole(-2, dst.height - 2);
    // Clearing the lowest bit makes the origin even, also below zero: -3 becomes -4. With the even
    // sizes this keeps whole pixel pairs and row pairs, the unit in which chroma is drawn.
    return {left & ~1, top & ~1, (left & ~1) + width, (top & ~1) + height};
  }

  CellQuad quad(const nad_Rect& rect, const nad_Image& src) {
    // The usual scale of 0.3 to 1.7 stays below the 1.875 source pixels per pixel at which the
    // model refuses blocks. The wide range includes mirrored cells, which are drawn pixel by
    // pixel, and a scale of exactly 1 has its own share.
    const double acrossX = rect.width() * (oneIn(4) ? real(-1, 2.5) : oneIn(4) ? 1 : real(0.3, 1.7));
    const double acrossY = rect.width() * (oneIn(8) ? real(-2.5, 2.5) : oneIn(2) ? real(-0.3, 0.3) : real(-0.03, 0.03));
    const double downX = rect.height() * real(-0.3, 0.3);
    const double downY = rect.height() * (oneIn(4) ? real(-4, 4) : real(0.5, 1.5));
    const double x = placed(src.width, acrossX);
    const double y = placed(src.height, downY);
    // Corners go top left, top right, bottom left, bottom right, as x and y. The last one is moved
    // by up to a pixel, so the cell is no parallelogram; the model reads it only for the General
    // shape.
    return {x,
            y,
            x + acrossX,
            y + acrossY,  //
            x + downX,
            y + downY,
            x + acrossX + downX + real(-1, 1),
            y + acrossY + downY + real(-1, 1)};
  }

 private:
  /// Where a span of `extent` begins: about an edge of [0, size), or anywhere between.
  double placed(int size, double extent) {
    // For a size of 96 and an extent of 30, the start is within 3 of 0, between 62 and 69, or
    // between 0 and 66.
    const double start = oneIn(6) ? real(-3, 3) : oneIn(3) ? size - extent + real(-4, 3) : real(0, 1) * (size - extent);
    // A whole start has no fraction, which puts positions exactly on the limits of the rounding
    // and edge rules.
    return oneIn(8) ? std::round(start) : start;
  }

  // The fixed seed repeats the same cells on every run with the same standard library. One
  // generator serves a whole test, so an added draw or family changes all the cells after it.
  std::mt19937 generator_{1};
};

/// Returns how many pixels were drawn in blocks.
int expectRandomCellsMatchTheModel(const FamilyCase& family, ModelShape shape, const TestImage& src, TestImage drawn,
                                   RandomCells& random) {
  // Both images start equal and keep what earlier cells drew, so a pixel written outside its own
  // cell shows up as a difference too.
  TestImage expected = drawn;
  int blockPixels = 0;
  for (int index = 0; index < 400 && !testing::Test::HasFailure(); ++index) {
    const nad_Rect rect = random.rect(*drawn);
    const CellQuad quad = random.quad(rect, *src);
    nad_Renderer2_DrawRectArg cell{drawn.get(), src.get(), quad.data(), &rect, random.oneIn(4)};
    EXPECT_EQ(kernelOf(family, shape)(&cell), NADREL_OK);
    // Only the destination changes; the model gets the very quad, rectangle and boundary flag that
    // the kernel had.
    cell.dst = expected.get();
    CellModel model(family.family, shape, cell);
    model.draw();
    blockPixels += model.blockPixels();
    EXPECT_TRUE(samePixels(*drawn, *expected)) << "cell " << index << " from " << testing::PrintToString(quad);
  }
  EXPECT_TRUE(drawn.paddingIsIntact());
  return blockPixels;
}

TEST(CellKernels, EveryFamilyAndShapeEqualsTheModel) {
  struct Sizes {
    int32_t srcWidth, srcHeight, dstWidth, dstHeight, padding;
  };
  RandomCells random;
  for (const FamilyCase& family : kFamilies) {
    for (const ModelShape shape : kShapes) {
      SCOPED_TRACE(testing::Message() << "family " << int(family.family) << ", shape " << int(shape));
      int blockPixels = 0;
      // The odd sizes need chroma planes rounded up, 83 columns giving 42, and the third has row
      // padding. In the 3 x 2 source almost every position depends on clamping.
      for (const Sizes& sizes :
           {Sizes{96, 32, 64, 12, 0}, {83, 21, 57, 11, 0}, {72, 24, 48, 10, 4}, {3, 2, 24, 4, 0}}) {
        blockPixels += expectRandomCellsMatchTheModel(
            family, shape, randomSource(sizes.srcWidth, sizes.srcHeight, family, sizes.padding),
            TestImage(sizes.dstWidth, sizes.dstHeight, family.format, sizes.padding), random);
      }
      // Works both ways over 1600 cells: a family with blocks must pass 10 000 block pixels, or
      // the comparison has hardly touched that path, and one without must stay below.
      EXPECT_EQ(blockPixels > 10'000, family.hasBlocks) << blockPixels;
    }
  }
}

TEST(CellKernels, WildCornersStayInsideBothImages) {
  // Reaches beyond the 34 x 6 images on all four sides.
  const nad_Rect rect{-2, -2, 40, 8};
  // There is no comparison with the model here: converting NaN or 1e300 to int, as it would, has
  // no defined result in C++.
  const double wild[] = {NAN, INFINITY, -1e300, 65536, -65536, kInvalidNodeSource, 0, 20};
  RandomCells random;
  for (const FamilyCase& family : kFamilies) {
    const TestImage src = randomSource(34, 6, family, 0);
    TestImage dst(34, 6, family.format, 4);
    for (int index = 0; index < 60; ++index) {
      CellQuad quad{};
      for (double& coordinate : quad) coordinate = wild[random.whole(0, 7)];
      const nad_Renderer2_DrawRectArg cell{dst.get(), src.get(), quad.data(), &rect, random.oneIn(2)};
      // The shapes take turns, 20 cells each.
      EXPECT_EQ(kernelOf(family, kShapes[index % 3])(&cell), NADREL_OK);
    }
    EXPECT_TRUE(dst.paddingIsIntact());
  }
}

/// Draws the 12 x 2 pixels at the origin from a translation by (x, y).
TestImage drawTranslated(nad_Renderer2_DrawRectFunc kernel, const TestImage& src, double x, double y) {
  TestImage dst(64, 16, src->format);
  // Twelve pixels make one block of eight and four single pixels, so one call shows both paths
  // where the family has blocks. Pixels from column 12 on keep the filler.
  const nad_Rect rect{0, 0, 12, 2};
  const CellQuad quad{x, y, x + 12, y, x, y + 2, x + 12, y + 2};
  const nad_Renderer2_DrawRectArg cell{dst.get(), src.get(), quad.data(), &rect, 0};
  kernel(&cell);
  return dst;
}

TEST(CellKernels, BlocksRoundAndSinglePixelsTruncate) {
  TestImage src(64, 16, kFormatUint8);
  // Each pixel holds its own column number, so a drawn value reads directly as a source position.
  for (int32_t y = 0; y < 16; ++y) std::iota(src.plane().row(y), src.plane().row(y) + 64, 0);
  const TestImage dst = drawTranslated(nad_Renderer2_Uint8_drawRectNoRot, src, 10.5, 4);
  // The first eight positions, 10.5 to 17.5, round up to 11 to 18. The single pixels at 18.5 to
  // 21.5 are cut to 18 to 21, which is why 18 appears twice.
  const std::vector<uint8_t> expected{11, 12, 13, 14, 15, 16, 17, 18, 18, 19, 20, 21, TestImage::kFiller};
  EXPECT_EQ(std::vector(dst.plane().row(1), dst.plane().row(1) + 13), expected);
}

TEST(CellKernels, ChromaComesFromTheFamilysSite) {
  struct Case {
    nad_Renderer2_DrawRectFunc kernel;
    int32_t format;
    double x, y;
    int32_t column, row;
  };
  // At 5, the plain planar kernel halves the position and gets column 2, while the high quality
  // one halves the pair's centre, 5 + 0.5 + 0.5 = 6, and gets 3. In 4:2:2 the column is the whole
  // pixel plus one, halved: 2.9 gives 1 and 0.7 gives 0. Row 15.2 is held at 14, so that the row
  // below it exists.
  const Case cases[] = {
      {nad_Renderer2_Yuv420Planar_drawRect, kFormatYuv420Planar, 5, 5, 2, 2},
      {nad_Renderer2_Yuv420PlanarHQ_drawRect, kFormatYuv420Planar, 5, 5, 3, 3},
      {nad_Renderer2_Yuv420PlanarHQ_drawRect, kFormatYuv420Planar, 4.5, 4.5, 2, 2},
      {nad_Renderer2_Yuv420Planar_drawRectMemcpy, kFormatYuv420Planar, 11.7, 9.3, 5, 4},
      {nad_Renderer2_Yuv422Planar_drawRect, kFormatYuv422Planar, 2.9, 5.4, 1, 5},
      {nad_Renderer2_Yuv422Planar_drawRect, kFormatYuv422Planar, 1.2, 5.6, 1, 6},
      {nad_Renderer2_Yuv422Planar_drawRect, kFormatYuv422Planar, 0.7, 15.2, 0, 14},
  };
  for (const Case& test : cases) {
    const TestImage src = TestImage::random(64, 16, test.format);
    const TestImage dst = drawTranslated(test.kernel, src, test.x, test.y);
    for (int32_t pair = 0; pair < 6; ++pair) {
      EXPECT_EQ(dst.plane(2).at(pair, 0), src.plane(2).at(test.column + pair, test.row)) << test.x << " " << pair;
    }
    EXPECT_EQ(dst.plane(2).at(6, 0), TestImage::kFiller);
  }
}

TEST(CellKernels, InterleavedChromaComesFromTheNearestMacropixelAndRows) {
  struct Case {
    double x, y;
    int32_t macropixel, evenRow, oddRow;
  };
  // One source pixel per destination pixel: the midpoint of a pair is half a pixel on, and its nearest macropixel has
  // its centre between its two pixels.
  const Case cases[] = {{3.2, 5.4, 2, 5, 6}, {2.9, 5.6, 1, 6, 7}, {1.4, 15.2, 1, 15, 15}};
  struct Layout {
    nad_Renderer2_DrawRectFunc kernel;
    int32_t format;
    int32_t firstChromaByte;
  };
  for (const Layout layout : {Layout{nad_Renderer2_Yuv422Yuyv_drawRectNoRot, NADREL_IMAGE_FORMAT_YUV422_YVYU, 1},
                              Layout{nad_Renderer2_Yuv422Uyvy_drawRectNoRot, NADREL_IMAGE_FORMAT_YUV422_UYVY, 0}}) {
    for (const Case& test : cases) {
      const TestImage src = TestImage::random(64, 16, layout.format);
      const TestImage dst = drawTranslated(layout.kernel, src, test.x, test.y);
      for (int32_t pair = 0; pair < 6; ++pair) {
        for (const int32_t byte : {layout.firstChromaByte, layout.firstChromaByte + 2}) {
          // A macropixel is four bytes: for macropixel 2, pair 3 and first byte 1, the chroma is
          // read from bytes 21 and 23.
          const int32_t from = 4 * (test.macropixel + pair) + byte;
          EXPECT_EQ(dst.plane().at(4 * pair + byte, 0), src.plane().at(from, test.evenRow)) << test.x << " " << pair;
          EXPECT_EQ(dst.plane().at(4 * pair + byte, 1), src.plane().at(from, test.oddRow)) << test.y << " " << pair;
        }
      }
    }
  }
}

TEST(CellKernels, BlockLanesOfASlopingRowTakeTheirOwnRows) {
  // Rows slope down by a tenth of a pixel per pixel, and the block starts half way into a row. Its lanes lie 0, 1, 3,
  // 4, 6, 7, 9 and 11 sixteenths lower, so the last two reach into the next row.
  constexpr int32_t kSlope = 3276;
  constexpr double kTop = 4.5;
  TestImage src(64, 16, kFormatUint8);
  // With 16 levels per row, a sixteenth of a pixel down is one grey level, and the last row's 240
  // still fits a byte.
  for (int32_t y = 0; y < 16; ++y) std::fill_n(src.plane().row(y), 64, static_cast<uint8_t>(16 * y));
  TestImage dst(64, 16, kFormatUint8);
  const nad_Rect rect{0, 0, 16, 2};
  // The drop over the 16 pixels of the cell, about 1.6. Dividing by a power of two is exact, so
  // the kernel gets back a step of precisely 3276.
  const double rise = kSlope / 32768.0 * 16;
  const CellQuad quad{10, kTop, 26, kTop + rise, 10, kTop + 2, 26, kTop + rise + 2};
  const nad_Renderer2_DrawRectArg cell{dst.get(), src.get(), quad.data(), &rect, 0};
  EXPECT_EQ(nad_Renderer2_Uint8_drawRectParallel(&cell), NADREL_OK);
  // Rows of 16 grey levels a pixel: a lane's value is 16 x its row plus its fraction, rounded in a block.
  const int32_t sixteenthsDown[] = {0, 1, 3, 4, 6, 7, 9, 11};
  for (int32_t lane = 0; lane < 8; ++lane) {
    // Row 4.5 is 72 sixteenths, so lane 0 is 72 and lane 7 is 83.
    const int32_t sixteenths = static_cast<int32_t>(16 * kTop) + sixteenthsDown[lane];
    EXPECT_EQ(dst.plane().at(lane, 0), sixteenths) << lane;
    EXPECT_EQ(dst.plane().at(lane, 1), sixteenths + 16) << lane;
  }
}

}  // namespace
}  // namespace nadrel
