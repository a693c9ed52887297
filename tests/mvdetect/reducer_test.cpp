/*
 * Checks the image reducer, the two pyramid filters and the luma normalization against plain
 * per-pixel arithmetic, done here or in the reference reduction. The reducer and filter cases
 * compare the whole result image, so a stray write outside the requested rectangle shows up as
 * well as a wrong value inside it. The reducer is tried both as a single pass over a rectangle and
 * as an object, which has to be constructed, configured and initialized before it can shrink.
 */
#include "mvdetect/reduce/reducer.h"

#include "filmed_scene.h"
#include "image/descriptor/scoped_image.h"
#include "mvdetect/reduce/luma_normalization.h"
#include "mvdetect/reduce/pyramid_filter.h"
#include "mvdetect/reference_reduction.h"
#include "runtime/thread/executor.h"
#include "support/test_engine.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int32_t kPd10 = NADREL_IMAGE_FORMAT_PD10;

TEST(Reducer, EveryKernelEqualsTheFourTapAverageAndStaysInItsRectangle) {
  const TestPool pool(3);
  for (const int32_t format : {kFormatYvu420Semiplanar, kFormatUint16, kPd10}) {
    // 198 and 66 divide by 1, 2, 3 and 6 but not by 4, 5 or 7, so some ratios leave over pixels
    // that belong to no output: at 4 the result is 49 x 16 and the last two columns and rows go
    // unused.
    const TestImage source = TestImage::random(198, 66, format);
    for (const int32_t ratio : {1, 2, 3, 4, 5, 6, 7}) {
      // The second rectangle's edges round down to whole output pixels: at ratio 4, left 13 and
      // right 191 select output columns 3 to 46.
      for (const nad_Rect& rect : {boundsOf(*source), nad_Rect{13, 7, 191, 64}}) {
        for (nad_Pel* pel : {pool.get(), static_cast<nad_Pel*>(nullptr)}) {
          SCOPED_TRACE(testing::Message() << "format " << format << ", ratio " << ratio << ", left " << rect.left);
          TestImage result(source->width / ratio, source->height / ratio, kFormatUint8);
          ASSERT_EQ(nad_MvecDetectMulti2_Shrink_processWithPel(result.get(), source.get(), ratio, &rect, pel),
                    NADREL_OK);
          EXPECT_TRUE(samePixels(*result, *referenceReduction(source, ratio, rect)));
          EXPECT_TRUE(result.paddingIsIntact());
        }
      }
    }
  }
}

TEST(Reducer, BandsOnAnExecutorCoverTheImage) {
  TestHeap heap;
  nad_ParallelExecutor executor;
  EXPECT_OK(nad_construct_ParallelExecutor(&executor, heap));
  executor.params.threads = 3;
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 3, 8), NADREL_OK);
  const TestImage source = TestImage::random(70, 47, kFormatUint8);
  TestImage result(23, 15, kFormatUint8);
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_process(result.get(), source.get(), 3, nullptr, &executor), NADREL_OK);
  EXPECT_TRUE(samePixels(*result, *referenceReduction(source, 3, boundsOf(*source))));
  EXPECT_OK(nad_destruct_ParallelExecutor(&executor));
}

TEST(Reducer, RunsTheLargestFactorFirstWithinItsBufferSize) {
  const TestImage source = TestImage::random(263, 131, kFormatUint8);
  const struct {
    int32_t ratio;
    bool multistage;
    // The factors multiply up to the ratio, and their order matters because each pass rounds its
    // own means: 30 has to run as 5, 3, 2. With stages off, 40 is one single pass.
    std::vector<int32_t> passes;
  } cases[] = {
      {1, true, {1}},   {7, true, {7}}, {12, true, {3, 2, 2}}, {30, true, {5, 3, 2}}, {32, true, {2, 2, 2, 2, 2}},
      {40, false, {40}}};
  for (const auto& [ratio, multistage, passes] : cases) {
    SCOPED_TRACE(ratio);
    TestImage expected = source;
    for (const int32_t factor : passes) expected = referenceReduction(expected, factor, boundsOf(*expected));

    // The multistage heap gets just the size that the library asks for, so passes that needed more
    // would fail below.
    TestHeap heap(multistage ? nad_MvecDetectMulti2_Shrink_getBufferSize(263, 131, ratio) : 64);
    nad_MvecDetectMulti2_Shrink reducer;
    EXPECT_OK(nad_construct_MvecDetectMulti2_Shrink(&reducer, heap));
    EXPECT_OK(nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&reducer, multistage));
    ASSERT_EQ(nad_MvecDetectMulti2_Shrink_init(&reducer, 263, 131, ratio), NADREL_OK);
    int32_t width = 0, height = 0;
    EXPECT_OK(nad_MvecDetectMulti2_Shrink_getOutputSize(&reducer, &width, &height));
    TestImage result(width, height, kFormatUint8);
    EXPECT_EQ(nad_MvecDetectMulti2_Shrink_shrink(&reducer, result.get(), source.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*result, *expected));
    EXPECT_OK(nad_destruct_MvecDetectMulti2_Shrink(&reducer));
  }
}

TEST(Reducer, RecommendsRatiosOfTwosAndThrees) {
  int32_t ratio = 0;
  // The answer is the largest product of twos and threes not above the wanted ratio: 23 gives 18,
  // as the next product is 24. -3 comes back unchanged, and 36 is refused.
  for (const auto& [wanted, expected] :
       {std::pair{-3, -3}, {1, 1}, {2, 2}, {5, 4}, {10, 9}, {23, 18}, {24, 24}, {35, 32}}) {
    EXPECT_EQ(nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(&ratio, wanted), NADREL_OK);
    EXPECT_EQ(ratio, expected);
  }
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(&ratio, 36), NADREL_ERROR_PARAM);
  // Ratio 6 runs as 3, then 2, so the size counts the 200 x 100 image between the passes but not
  // the final 100 x 50 one.
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_getBufferSize(600, 300, 6), 128u + 200 * 100);
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_getBufferSize(600, 300, 36), kInvalidBufferSize);
}

TEST(Reducer, RefusesWhatItCannotDoAndWritesNothing) {
  const TestImage source = TestImage::random(40, 20, kFormatUint8);
  TestImage result(10, 5, kFormatUint8);
  const auto pass = [&](const TestImage& image, int32_t ratio, nad_Rect rect) {
    return nad_MvecDetectMulti2_Shrink_processWithPel(result.get(), image.get(), ratio, &rect, nullptr);
  };
  EXPECT_EQ(pass(TestImage(40, 20, kFormatRgb888), 4, {0, 0, 40, 20}), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(pass(source, 0, {0, 0, 40, 20}), NADREL_ERROR_PARAM);
  // At ratio 2 this rectangle makes 20 x 10 output pixels, more than the 10 x 5 result holds.
  EXPECT_EQ(pass(source, 2, {0, 0, 40, 20}), NADREL_ERROR_PARAM);
  EXPECT_EQ(pass(source, 4, {-4, 0, 40, 20}), NADREL_ERROR_PARAM);
  // The 6 x 2 output would fit; what gets this refused is the right edge at 48, past the source's
  // 40 columns.
  EXPECT_EQ(pass(source, 8, {0, 0, 48, 20}), NADREL_ERROR_PARAM);
  EXPECT_EQ(pass(source, 4, {8, 8, 8, 20}), NADREL_OK);

  TestHeap heap;
  nad_MvecDetectMulti2_Shrink reducer;
  EXPECT_OK(nad_construct_MvecDetectMulti2_Shrink(&reducer, heap));
  int32_t size = 0;
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_getOutputSize(&reducer, &size, &size), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_init(&reducer, 40, 20, 36), NADREL_ERROR_PARAM);
  // A failed init leaves the reducer uninitialized, so shrinking is refused too.
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_shrink(&reducer, result.get(), source.get()), NADREL_ERROR_PARAM);
  EXPECT_OK(nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&reducer, 0));
  EXPECT_EQ(nad_MvecDetectMulti2_Shrink_init(&reducer, 40, 20, 0), NADREL_ERROR_PARAM);
  EXPECT_TRUE(samePixels(*result, *TestImage(10, 5, kFormatUint8)));
}

TEST(PyramidFilter, BothEqualTheirWeights) {
  const struct {
    PyramidFilter filter;
    // Weights by row and column of a 4 x 4 source window. Each set adds up to 8, so flat areas
    // keep their value; the first filter truncates the sum, the second adds 4 to round it.
    int32_t eighths[4][4];
    int32_t rounding;
  } cases[] = {
      {nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetect, {{0, 0, 1, 0}, {0, 2, 0, 1}, {1, 0, 2, 0}, {0, 1, 0, 0}}, 0},
      {nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple, {{}, {0, 2, 2, 0}, {0, 2, 2, 0}, {}}, 4}};
  for (const auto& [filter, eighths, rounding] : cases) {
    for (const int32_t format : {kFormatUint8, kFormatUint16}) {
      for (const nad_Rect& rect : {nad_Rect{0, 0, 48, 5}, nad_Rect{3, 1, 46, 4}}) {
        // Windows start at twice the output position and span four pixels, so 48 x 5 needs 2 * 47
        // + 4 = 98 columns and 2 * 4 + 4 = 12 rows, with none to spare.
        const TestImage source = TestImage::random(98, 12, format);
        TestImage result(48, 5, kFormatUint8);
        TestImage expected = result;
        changePixels(expected, [&, &weights = eighths, sum0 = rounding](int32_t old, int32_t x, int32_t y) {
          if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return old;
          int32_t sum = sum0;
          for (int32_t tap = 0; tap < 16; ++tap) {
            // Every other column mirrors the weights, counted from the rectangle's left edge and
            // not the image's: with left 3, column 4 is mirrored and column 5 is not.
            const int32_t column = (x - rect.left) % 2 ? 3 - tap % 4 : tap % 4;
            sum += weights[tap / 4][column] * lumaToReduce(source, 2 * x + tap % 4, 2 * y + tap / 4);
          }
          return sum / 8;
        });
        ASSERT_EQ(filter(result.get(), source.get(), &rect), NADREL_OK);
        EXPECT_TRUE(samePixels(*result, *expected)) << "format " << format << ", left " << rect.left;
      }
    }
    const nad_Rect tooWide{0, 0, 5, 1};
    EXPECT_EQ(filter(TestImage(8, 8, kFormatUint8).get(), TestImage(11, 8, kFormatUint8).get(), &tooWide),
              NADREL_ERROR_PARAM);
  }
}

TEST(LumaNormalization, LocalLumaKeepsOnlyWhatDiffersFromTheSurroundings) {
  TestHeap heap;
  TestImage lit(9, 9, kFormatUint8);
  lit.fill(50);
  lit.plane().at(0, 0) = 140;
  ScopedImage image(heap);
  ASSERT_EQ(nad_Image_copy(image.get(), lit.get()), NADREL_OK);
  // Source and destination are the same image, so the means must come from the original pixels,
  // not from ones already replaced.
  ASSERT_EQ(nad_ImageUint8_calcLocalY(image.get(), image.get()), NADREL_OK);
  const PlaneView<const uint8_t> local(*image);
  // The corner cuts the window to 3 x 3, whose mean is (140 + 8 * 50) / 9 = 60. One pixel to the
  // right it is 4 x 3, and 690 / 12 truncates to 57.
  EXPECT_EQ(local.at(0, 0), 128 + 140 - 60);
  EXPECT_EQ(local.at(1, 0), 128 + 50 - 57);
  EXPECT_EQ(local.at(5, 5), 129);  // A full window's mean falls just short.
  EXPECT_EQ(local.at(8, 5), 128);
}

TEST(LumaNormalization, LocalLumaIsEachPixelLessItsWindowsMean) {
  TestHeap heap;
  // Images narrower and lower than the window, and one wider than the strips in which the sums slide.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 7}, std::pair{40, 30}, std::pair{300, 9}}) {
    const TestImage source = TestImage::random(width, height, kFormatUint8, width);
    ScopedImage local(heap);
    ASSERT_EQ(nad_Image_copy(local.get(), source.get()), NADREL_OK);
    ASSERT_EQ(nad_ImageUint8_calcLocalY(local.get(), local.get()), NADREL_OK);
    const PlaneView<const uint8_t> result(*local);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        int32_t sum = 0;
        int32_t count = 0;
        for (int32_t v = std::max(y - 2, 0); v <= std::min(y + 2, height - 1); ++v) {
          for (int32_t u = std::max(x - 2, 0); u <= std::min(x + 2, width - 1); ++u, ++count) {
            sum += source.plane().at(u, v);
          }
        }
        // A full window is divided by 25 through a multiplication by 2621 / 65536, slightly less
        // than 1 / 25: a sum of 1250 gives 49, not 50. Windows cut by an edge use plain division.
        const int32_t mean = count == 25 ? sum * 2621 >> 16 : sum / count;
        ASSERT_EQ(result.at(x, y), std::clamp(128 + source.plane().at(x, y) - mean, 0, 255))
            << width << " x " << height << " at " << x << ", " << y;
      }
    }
  }
}

TEST(LumaNormalization, ContrastPutsADeviationAt64Levels) {
  TestHeap heap;
  TestImage source(8, 4, kFormatUint8);
  changePixels(source, [](int32_t, int32_t x, int32_t) { return x % 2 ? 68 : 52; });
  ScopedImage result(heap);
  ASSERT_EQ(nad_ImageUint8_normForMvecDetect(result.get(), source.get()), NADREL_OK);
  // The input lies 8 either side of its mean of 60, which has to become 64 either side of 128. The
  // source is no longer needed as input, so it is overwritten with the expected image.
  changePixels(source, [](int32_t, int32_t x, int32_t) { return x % 2 ? 192 : 64; });
  EXPECT_TRUE(samePixels(*result, *source));
}

}  // namespace
}  // namespace nadrel
