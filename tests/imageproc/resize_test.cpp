/*
 * Checks both resize entry points against the naive references, for random images and for a few
 * small ones with known results. `resizeImage` is expected to average blocks when both sides are
 * within a pixel of half, and to interpolate otherwise, while `resizeImageBilinear` interpolates
 * at half the size too. Each comparison runs without a pool, with a few workers and with many.
 */
#include "imageproc/resize.h"

#include "imageproc/reference_resize.h"

namespace nadrel {
namespace {

// Between them these reach the branches of the reference: samples of different widths, interleaved
// pairs, three channels in one plane, and chroma both in planes of its own and interleaved.
constexpr int32_t kFormats[] = {kFormatUint8,        kFormatUint16,           kFormatInt32,
                                kFormatUint88,       kFormatUint1616,         kFormatRgb888,
                                kFormatYuv420Planar, kFormatYuv420Semiplanar, kFormatYvu10b420Semiplanar};

TEST(Resize, AveragesBlocksWithinAPixelOfHalfTheSize) {
  TestProcs procs;
  for (const int32_t format : kFormats) {
    for (const Size from : {Size{150, 12}, {71, 9}, {5, 4}}) {
      const TestImage source = TestImage::random(from.width, from.height, format);
      // A width of 5 gives 2, 3 and 1 columns. The third column has no full block left and
      // averages column 4 alone, while a single column leaves columns 2 to 4 unread.
      for (const Size excess : {Size{0, 0}, {1, 1}, {-1, 1}, {1, -1}}) {
        const Size to = {from.width / 2 + excess.width, from.height / 2 + excess.height};
        expectResult(procs, nad_ImageProc2_resizeImage, source, mapChannels(source, to, halved));
      }
    }
  }
  // Interpolation at exactly half the size rounds the mean of each pair and then the mean of the two rows.
  const TestImage rows = imageOf(4, 2, kFormatUint8, {0, 1, 10, 13, 2, 2, 20, 20});
  expectResult(procs, nad_ImageProc2_resizeImage, rows, imageOf(2, 1, kFormatUint8, {1, 16}));
  // In the first block 0 and 1 round to 1, and 1 with the 2 of the row below rounds to 2. The call
  // above divides the sum 5 by 4 once and gets 1.
  expectResult(procs, nad_ImageProc2_resizeImageBilinear, rows, imageOf(2, 1, kFormatUint8, {2, 16}));
}

TEST(Resize, InterpolatesAtEveryOtherRatio) {
  // Half the size in one direction is not enough for averaging: 129 x 7 to 64 x 20 is half across
  // only, and 11 x 4 to 300 x 2 is half down only.
  constexpr std::pair<Size, Size> kCases[] = {
      {{150, 21}, {100, 14}}, {{64, 8}, {131, 19}}, {{77, 9}, {77, 14}}, {{77, 9}, {78, 9}}, {{203, 31}, {41, 6}},
      {{129, 7}, {64, 20}},   {{2, 2}, {37, 5}},    {{1, 1}, {9, 3}},    {{40, 30}, {1, 1}}, {{11, 4}, {300, 2}}};
  TestProcs procs;
  for (const int32_t format : kFormats) {
    for (const auto& [from, to] : kCases) {
      const TestImage source = TestImage::random(from.width, from.height, format);
      expectResult(procs, nad_ImageProc2_resizeImage, source, mapChannels(source, to, interpolated));
    }
    const TestImage source = TestImage::random(128, 8, format);
    expectResult(procs, nad_ImageProc2_resizeImageBilinear, source, mapChannels(source, {64, 4}, interpolated));
  }
}

TEST(Resize, MapsPixelCentresEvenWherePositionsExceed32Bits) {
  TestProcs procs;
  expectResult(procs, nad_ImageProc2_resizeImage, imageOf(2, 1, kFormatUint8, {0, 200}),
               imageOf(4, 1, kFormatUint8, {0, 50, 150, 200}));
  // The last of the seven columns lies near 92,857 source samples, about 3.04 billion in 15-bit
  // fixed point, which is beyond a signed 32-bit integer.
  const TestImage wide = TestImage::random(100'000, 1, kFormatUint8);
  expectResult(procs, nad_ImageProc2_resizeImage, wide, mapChannels(wide, {7, 2}, interpolated));
}

TEST(Resize, ChecksItsArguments) {
  const Operation resize = nad_ImageProc2_resizeImage;
  expectNullsAreRefused(resize);
  EXPECT_EQ(resultFor(resize, {4, 4}, kFormatUint8, {4, 4}, kFormatUint16), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(resultFor(resize, {4, 4}, kFormatFloat, {8, 8}, kFormatFloat), NADREL_ERROR_UNSUPPORTED);
  // An empty image on either side is a success with nothing to do, not an error.
  EXPECT_EQ(resultFor(resize, {0, 4}, kFormatUint8, {8, 8}, kFormatUint8), NADREL_OK);
  EXPECT_EQ(resultFor(resize, {4, 4}, kFormatUint8, {8, 0}, kFormatUint8), NADREL_OK);

  // A destination inside the source, as a view of a quarter of it at any offset.
  TestProc proc;
  TestImage whole = TestImage::random(64, 64, kFormatUint8);
  // At offset 0 both images begin at the same byte, and at the others they overlap without doing
  // so, so comparing the plane pointers for equality would not be enough.
  for (const int32_t offset : {0, 1, 64 * 48}) {
    nad_Image inside = wrapPlane(whole->planes[0] + offset, 32, 16, whole->pitches[0], kFormatUint8);
    EXPECT_EQ(nad_ImageProc2_resizeImageBilinear(proc, &inside, whole.get()), NADREL_ERROR_PARAM) << offset;
    EXPECT_EQ(nad_ImageProc2_resizeImage(proc, whole.get(), &inside), NADREL_ERROR_PARAM) << offset;
  }

  TestProcs procs;
  const TestImage floats = TestImage::random(5, 3, kFormatFloat);
  // Floats are refused at a new size but accepted at the same size, where the samples come through
  // unchanged.
  expectResult(procs, resize, floats, floats);
}

}  // namespace
}  // namespace nadrel
