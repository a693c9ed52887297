/*
 * Checks the 3 x 3 minimum and maximum filters, in place and out of place. Integer and luma
 * results are compared with extremes, which takes a window as a whole. Floats need more care,
 * because NaNs and signed zeros come out differently in columns that belong to groups of four and
 * in the columns around them; floatExtremeAt models that rule, and a table of worked windows pins
 * it down independently. The remaining tests cover format pairs, a heap that is too small and a
 * direct call of the worker entry.
 */
#include "imageproc/filter3x3/filter3x3.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "imageproc/filter3x3/driver.h"
#include "imageproc/filter3x3/reference_rank_filter.h"
#include "imageproc/reference_image.h"

namespace nadrel {
namespace {

// The first sizes are narrower or lower than the window, so a pixel can lie on two opposite edges
// at once.
constexpr Size kSizes[] = {{1, 1}, {1, 7}, {2, 2}, {3, 1}, {35, 4}, {101, 19}, {1030, 3}};

Operation filterFor(bool isMaximum) { return isMaximum ? nad_ImageProc2_filterMax3x3 : nad_ImageProc2_filterMin3x3; }

// Both ranges include their ends; formats 40 to 43 between them are refused.
bool isFilterableYuv(int32_t format) { return (format >= 29 && format <= 39) || (format >= 44 && format <= 49); }

/// Pixel x's luma, where the format's name says it is.
uint8_t& lumaAt(TestImage& image, int64_t x, int64_t y) {
  const FormatInfo& format = formatInfo(image->format);
  if (format.layout.planeCount() > 1) return image.plane().at(x, y);
  // In a single plane, the letters after the name's first underscore give the byte order, so the
  // name must contain one. Three letters describe one pixel, otherwise two bytes belong to each
  // pixel: with UYVY, pixel 2 has its luma at byte 2 * 2 + 1 = 5.
  const std::string_view order = std::strchr(format.name, '_') + 1;
  return image.plane().at(x * (order.size() == 3 ? 3 : 2) + order.find('Y'), y);
}

TEST(RankFilter, FiltersEverySampleOfIntegerImages) {
  TestProcs procs;
  for (const int32_t format : {kFormatUint8, kFormatUint16, kFormatInt32, kFormatRgb888}) {
    for (const Size size : kSizes) {
      for (const bool isMaximum : {false, true}) {
        const TestImage source = TestImage::random(size.width, size.height, format);
        const TestImage expected =
            mapChannels(source, size, [&](const Channel& in, Size) { return extremes(in, isMaximum); });
        expectResultAlsoInPlace(procs, filterFor(isMaximum), source, expected);
      }
    }
  }
}

// Checks two kinds of destination. A separate one is a UINT8 image that receives the filtered luma
// alone; in place, the image keeps its format, and its chroma must come through unchanged. As the
// two differ in format, expectResultAlsoInPlace cannot serve here. The source is taken by value
// because lumaAt needs an image that it may write to.
void expectOnlyLumaIsFiltered(TestProcs& procs, TestImage source, bool isMaximum) {
  const auto [width, height] = Size{source->width, source->height};
  const Channel luma = extremes(
      Channel().generate(width, height, [&](int64_t x, int64_t y) { return lumaAt(source, x, y); }), isMaximum);
  expectResult(procs, filterFor(isMaximum), source, imageOf(width, height, kFormatUint8, luma.samples));

  TestImage expected = source;
  for (int i = 0; i < width * height; ++i) lumaAt(expected, i % width, i / width) = luma.samples[i];
  for (nad_ImageProc2* proc : procs.all()) {
    // Filtering in place overwrites the image, so each context starts from a fresh copy.
    TestImage image = source;
    ASSERT_EQ(filterFor(isMaximum)(proc, image.get(), image.get()), NADREL_OK);
    ASSERT_TRUE(samePixels(*image, *expected)) << describe(*image);
    ASSERT_TRUE(image.paddingIsIntact());
  }
}

TEST(RankFilter, FiltersOnlyTheLumaOfYuvImages) {
  TestProcs procs;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    if (!isFilterableYuv(format)) continue;
    for (const Size size : kSizes) {
      for (const bool isMaximum : {false, true}) {
        expectOnlyLumaIsFiltered(procs, TestImage::random(size.width, size.height, format), isMaximum);
      }
    }
  }
}

TEST(RankFilter, OrdersOrdinaryFloatsByValue) {
  const auto asFloats = [](const Channel& in) {
    // Subtracting 127.5 keeps the order of the samples, so the integer model still gives the right
    // answer. It also yields negative values and no zero: a kernel that compared bits as integers
    // would rank -127.5 above -0.5, and no result here depends on the rule for NaNs or signed
    // zeros.
    const Channel bits = in.generate([&](int64_t x, int64_t y) { return std::bit_cast<int32_t>(in(x, y) - 127.5F); });
    return imageOf(in.width, in.height, kFormatFloat, bits.samples);
  };
  TestProcs procs;
  for (const Size size : kSizes) {
    for (const bool isMaximum : {false, true}) {
      const Channel in = channelsOf(*TestImage::random(size.width, size.height, kFormatUint8))[0];
      expectResultAlsoInPlace(procs, filterFor(isMaximum), asFloats(in), asFloats(extremes(in, isMaximum)));
    }
  }
}

TEST(RankFilter, TreatsNanAndSignedZeroByColumn) {
  struct Case {
    std::array<float, 9> window;
    // Expected in columns 1 to 36, where a NaN anywhere in the window wins and -0.0 counts as less
    // than 0.
    float inGroup;
    // Expected in columns 37 to 39, where a failed comparison takes the second operand. In the
    // first case 1 <= NAN fails and gives NaN, then NAN <= 5 fails and gives 5, which stays below
    // the 9s.
    float afterGroups;
  };
  // For the minimum; the maximum mirrors them.
  const Case cases[] = {
      {{1, NAN, 5, 9, 9, 9, 9, 9, 9}, NAN, 5},
      {{1, 1, 1, 2, 2, NAN, 3, 3, 3}, NAN, 3},
      {{1, 1, 1, 1, 1, 1, 1, 1, NAN}, NAN, NAN},
      {{0, 0, 0, 0, 0, 0, 0, 0, -0.0F}, -0.0F, 0},
      {{-0.0F, 0, 0, 0, 0, 0, 0, 0, 0}, -0.0F, -0.0F},
      {{1, 1, -INFINITY, 1, 1, 1, INFINITY, 1, 1}, -INFINITY, -INFINITY},
  };
  constexpr int kWidth = 41;  // Columns 1 to 36 form groups.
  TestProc proc;
  // Negating the window turns its minimum into the maximum and flips the signs of zeros too, so
  // one table serves both filters.
  for (const float sign : {1.0F, -1.0F}) {
    for (const Case& test : cases) {
      // Both ends and the middle of the grouped columns, then the first and last column after them
      // that still have a neighbour on each side. Column 40 follows the edge rule, which this
      // table does not describe.
      for (const int x : {1, 20, 36, 37, 39}) {
        SCOPED_TRACE(testing::Message() << "case " << &test - cases << ", sign " << sign << ", column " << x);
        TestImage image(kWidth, 3, kFormatFloat);
        for (int k = 0; k < 9; ++k) image.plane<float>().at(x + k % 3 - 1, k / 3) = sign * test.window[k];
        ASSERT_EQ(filterFor(sign < 0)(proc, image.get(), image.get()), NADREL_OK);
        const float actual = image.plane<float>().at(x, 1);
        const float expected = sign * (x <= 36 ? test.inGroup : test.afterGroups);
        // Compares bits because == would accept 0 for -0.0. NaNs are merely required to be NaN,
        // whatever their payload.
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(actual)
                                         : std::bit_cast<int32_t>(actual) == std::bit_cast<int32_t>(expected))
            << actual;
      }
    }
  }
}

TEST(RankFilter, FollowsTheColumnRuleForFloatsAtEveryWidth) {
  // Mostly ties, zeros of both signs and NaNs, so that every region meets them in every order.
  constexpr std::array<float, 8> kValues = {NAN, -0.0F, 0.0F, 0.0F, 1, -1, INFINITY, -INFINITY};
  std::mt19937 random(7);
  TestProcs procs;
  // A group needs four columns between the first and the last, so widths 5 and 6 have none and
  // one, 9 and 10 one and two, 13 and 14 two and three.
  for (const int32_t width : {1, 2, 3, 4, 5, 6, 7, 9, 10, 13, 14, 41}) {
    for (const int32_t height : {1, 2, 7}) {
      TestImage source(width, height, kFormatFloat);
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) source.plane<float>().at(x, y) = kValues[random() % kValues.size()];
      }
      for (const bool isMaximum : {false, true}) {
        for (nad_ImageProc2* proc : procs.all()) {
          TestImage outOfPlace(width, height, kFormatFloat);
          TestImage inPlace = source;
          ASSERT_EQ(filterFor(isMaximum)(proc, outOfPlace.get(), source.get()), NADREL_OK);
          ASSERT_EQ(filterFor(isMaximum)(proc, inPlace.get(), inPlace.get()), NADREL_OK);
          for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
              const float expected = floatExtremeAt(source, x, y, isMaximum);
              for (const TestImage* actual : {&outOfPlace, &inPlace}) {
                const float value = actual->plane<float>().at(x, y);
                ASSERT_TRUE(std::isnan(expected) ? std::isnan(value)
                                                 : std::bit_cast<int32_t>(value) == std::bit_cast<int32_t>(expected))
                    << "width " << width << ", height " << height << ", maximum " << isMaximum << ", at " << x << ","
                    << y << ": " << value << " for " << expected << (actual == &inPlace ? " in place" : "");
              }
            }
          }
          ASSERT_TRUE(outOfPlace.paddingIsIntact() && inPlace.paddingIsIntact());
        }
      }
    }
  }
}

TEST(RankFilter, AcceptsExactlyItsFormatPairs) {
  TestProc proc;
  std::array<uint32_t, 16> first = {};
  std::array<uint32_t, 16> second = {};
  for (const bool isMaximum : {false, true}) {
    for (int32_t to = -1; to <= kFormatCount; ++to) {
      // Both loops run one step past each end of the format numbers, so that invalid ones are
      // tried as well.
      for (int32_t from = -1; from <= kFormatCount; ++from) {
        const bool isPlain = from == 1 || from == 3 || from == 4 || from == 5 || from == 9;
        // The source lies in first, so passing first filters in place and passing second filters
        // into another buffer.
        const auto resultIn = [&](void* pixels) {
          nad_Image destination = wrapPlane(pixels, 2, 2, 32, to);
          const nad_Image source = wrapPlane(first.data(), 2, 2, 32, from);
          return filterFor(isMaximum)(proc, &destination, &source);
        };
        const auto resultIf = [](bool accepted) { return accepted ? NADREL_OK : NADREL_ERROR_UNSUPPORTED; };
        ASSERT_EQ(resultIn(first.data()), resultIf(to == from && (isPlain || isFilterableYuv(from))))
            << to << " " << from;
        // Out of place, a YUV source goes into format 1 alone and not into its own format, the
        // reverse of the rule in place.
        ASSERT_EQ(resultIn(second.data()), resultIf(isPlain ? to == from : to == 1 && isFilterableYuv(from)))
            << to << " " << from;
      }
    }
    expectNullsAreRefused(filterFor(isMaximum));
    // A missing context is refused before the sizes are looked at.
    nad_Image empty = {};
    EXPECT_EQ(filterFor(isMaximum)(nullptr, &empty, &empty), NADREL_ERROR_PARAM);
    EXPECT_EQ(resultFor(filterFor(isMaximum), {4, 4}, kFormatUint8, {4, 5}, kFormatUint8), NADREL_ERROR_UNSUPPORTED);
    // An empty image gives NADREL_ERROR_UNSUPPORTED here, whereas the box blur answers
    // NADREL_ERROR_PARAM and the Gaussian blur NADREL_OK.
    EXPECT_EQ(resultFor(filterFor(isMaximum), {0, 4}, kFormatUint8, {0, 4}, kFormatUint8), NADREL_ERROR_UNSUPPORTED);
  }
}

TEST(RankFilter, LeavesImageAndHeapAsTheyWereWhenTheHeapIsTooSmall) {
  const TestImage source = TestImage::random(40, 9, kFormatUint8);
  expectEveryAllocationFailureIsHandled(
      [&](nad_Env* heap) {
        nad_ImageProc2 proc = {heap, nullptr};
        TestImage image = source;
        const nad_Result result = nad_ImageProc2_filterMin3x3(&proc, image.get(), image.get());
        // Works in both directions: a failed call must leave the pixels alone, and a successful
        // one must have changed the random image.
        EXPECT_EQ(static_cast<bool>(samePixels(*image, *source)), result != NADREL_OK);
        return result;
      },
      4096);
}

TEST(RankFilter, ItsWorkerEntryFiltersTheRowsThatItClaims) {
  const TestImage source = TestImage::random(35, 9, kFormatUint8);
  // claimed is copied before the filter fills expected, so it cannot match unless the worker
  // writes it.
  TestImage expected(35, 9, kFormatUint8), claimed = expected;
  TestProc proc;
  ASSERT_EQ(nad_ImageProc2_filterMax3x3(proc, expected.get(), source.get()), NADREL_OK);

  nad_ImageProc2_Filter3x3Args args = {claimed.get(), source.get(),
                                       findRankKernels(Rank::kMaximum, kFormatUint8).outOfPlace};
  int32_t next = 0;
  int32_t pinned = 1;
  const nad_PelWorkItem item = {.count = 9};
  // This single call has to filter all nine rows, since the next line compares the whole image.
  // The kernels in args are the out-of-place ones because source and claimed are separate images.
  EXPECT_EQ(nad_ImageProc2_filter3x3Worker(&item, &args, &next, 9, 0, &pinned), NADREL_OK);
  EXPECT_TRUE(samePixels(*claimed, *expected));
}

}  // namespace
}  // namespace nadrel
