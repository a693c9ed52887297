/*
 * Checks the pixel kernels against scalar loops that work out the same result one pixel at a time,
 * and histogram equalization against levels worked out by hand. Where a loop runs over widths, the
 * failure message carries the width, so a break in whole vectors can be told from one in the
 * leftover pixels.
 */
#include "engine/detector/pixel_kernels.h"

#include <gtest/gtest.h>

#include "engine/detector/equalization.h"
#include "support/test_image.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

// Rows shorter than a vector, of whole vectors and with a rest, up to the 128 lanes of 16 bits of a 2048-bit vector.
constexpr int32_t kWidths[] = {1, 3, 8, 9, 10, 16, 17, 18, 33, 70, 127, 128, 129, 130, 131, 258, 300};

TEST(PixelKernels, SquaredDifferencesMatchAPlainSum) {
  for (const int32_t width : kWidths) {
    TestImage a = TestImage::random(width, 5, kFormatUint8, 1);
    TestImage b = TestImage::random(width, 5, kFormatUint8, 2, 3);
    // Black against white gives the largest difference, 255 * 255 = 65025 a pixel. At width 300
    // this row alone adds 19,507,500, which a sum kept in 16 bits would lose.
    std::ranges::fill(a.plane().rowSpan(0), 0);
    std::ranges::fill(b.plane().rowSpan(0), 255);
    uint64_t expected = 0;
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int difference = a.plane().at(x, y) - b.plane().at(x, y);
        expected += difference * difference;
      }
    }
    EXPECT_EQ(sumOfSquaredDifferences(a.plane(), b.plane()), expected) << width;
  }
}

TEST(PixelKernels, SmoothingMatchesAPlainFilterAndLeavesTheBorder) {
  for (const int32_t width : kWidths) {
    const TestImage source = TestImage::random(width, 5, kFormatUint8);
    TestImage expected(width, 5, kFormatUint8);
    for (int32_t y = 1; y < 4; ++y) {
      for (int32_t x = 1; x + 1 < width; ++x) {
        // Starting at half the divisor rounds to nearest: a weighted sum of 24 becomes 32 / 16 =
        // 2. The weights are 4, 2 and 1 and total 16, so an even area keeps its level.
        int sum = 8;
        for (const int dy : {-1, 0, 1}) {
          for (const int dx : {-1, 0, 1}) sum += source.plane().at(x + dx, y + dy) * (2 - dx * dx) * (2 - dy * dy);
        }
        expected.plane().at(x, y) = sum / 16;
      }
    }
    TestImage smoothed(width, 5, kFormatUint8);
    smoothInterior(smoothed.plane(), source.plane());
    EXPECT_TRUE(samePixels(*smoothed, *expected)) << width;
    EXPECT_TRUE(smoothed.paddingIsIntact());
  }
}

TEST(Equalization, LooksUpEveryLevelInItsTable) {
  std::array<uint8_t, 256> table;
  // As 37 is odd, the 256 entries are all different, and reading a wrong entry shows. Level 7
  // gives 270, stored as 14.
  for (size_t level = 0; level < table.size(); ++level) table[level] = static_cast<uint8_t>(level * 37 + 11);
  // Rows shorter than a vector, of whole vectors, and with a rest.
  for (const int32_t width : {1, 31, 32, 64, 257, 511, 512, 513, 600}) {
    const TestImage source = TestImage::random(width, 4, kFormatUint8, width);
    TestImage looked(width, 4, kFormatUint8);
    LookUpTask task = {source.get(), looked.get(), &table, 1};
    ASSERT_EQ(nad_RvMotionDetector_Gyroscope_lutItem(&task, 0, nullptr), NADREL_OK);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < width; ++x) ASSERT_EQ(looked.plane().at(x, y), table[source.plane().at(x, y)]) << width;
    }
  }
}

TEST(Equalization, MapsEachLevelToItsRankAmongTheSampledPixels) {
  // At this size every second row and column is sampled; the others are black and must not count.
  const auto stripes = [](std::array<uint8_t, 4> levels) {
    TestImage image(160, 121, kFormatUint8);
    image.fill(0);
    for (int32_t y = 0; y < 121; y += 2) {
      for (int32_t x = 0; x < 160; x += 2) image.plane().at(x, y) = levels[x / 40];
    }
    return image;
  };
  for (const int workers : {0, 3}) {
    TestImage image = stripes({10, 11, 11, 40});
    ASSERT_EQ(equalizeHistogram(*image, TestPool(workers)), NADREL_OK);
    // A quarter of the samples lie at or below 10, three quarters at or below 11 and all at or
    // below 40. Counting the black pixels, about three quarters of the image, would raise the
    // lower ranks.
    EXPECT_TRUE(samePixels(*image, *stripes({64, 192, 192, 255})));
  }
}

}  // namespace
}  // namespace nadrel
