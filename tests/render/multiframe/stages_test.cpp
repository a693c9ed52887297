/*
 * Checks single stages of the fine renderer against per-pixel arithmetic written out in the tests.
 * atBothDepths initialises one renderer per depth and passes it with its sample format, so one
 * lambda body serves 8-bit and 16-bit samples. A check feeds painted or random planes to a stage,
 * builds the expected plane from the formula and compares the pixels, so a stage has to round just
 * as the formula does; the contrast test allows a small tolerance instead. The last test needs no
 * renderer.
 */
#include "render/multiframe/stages.h"

#include "render/multiframe/test_fine_renderer.h"
#include "render/multiframe/work_rect.h"
#include "render/resample/rect_grid.h"

namespace nadrel {
namespace {

constexpr int kWidth = 76;
constexpr int kHeight = 48;

/// Calls check(renderer, sampleFormat) with an initialised renderer of four frames at each depth.
void atBothDepths(auto check) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  EXPECT_EQ(nad_FineRenderer_setInterpolationAlgorithm(&renderer, kInterpolationTent, kInterpolationTent), NADREL_OK);
  for (const int32_t format : {kFormatYuv420Planar, kFormatYuv10b420Semiplanar}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(nad_FineRenderer_init(&renderer, kWidth, kHeight, kWidth, kHeight, format, 4), NADREL_OK);
    check(renderer, renderer.layout.sampleFormat);
  }
}

using PlaneSet = std::vector<TestImage>;

// Weighs a frame at chroma sample (c, r) by the two chroma differences, counted four times, and
// the four luma pixels over the same area. At 8 bits a difference of 4 everywhere gives 4 * 32 +
// 64 = 192 and so 131072 / 320 = 409; identical frames get the largest weight, 1024.
int64_t fusionWeight(const PlaneSet& current, const PlaneSet& other, int c, int r) {
  // At 16 bits both each square and the sum are shifted by 8, which brings the sum to the scale of
  // 8-bit squares, so the 128 counts alike at both depths.
  const int shift = Component(*current[0]).level() == 1 ? 0 : 8;
  const auto squared = [&](int plane, int x, int y) {
    const int64_t difference = Component(*current[plane])(x, y) - Component(*other[plane])(x, y);
    return difference * difference >> shift;
  };
  int64_t sum = 4 * (squared(1, c, r) + squared(2, c, r));
  for (int k = 0; k < 4; ++k) sum += squared(0, 2 * c + k % 2, 2 * r + k / 2);
  return 131072 / ((sum >> shift) + 128);
}

TEST(FineRendererStages, FusionWeighsTheValidFramesByTheirLikeness) {
  atBothDepths([](TestFineRenderer& renderer, int32_t format) {
    std::mt19937 generator(1);
    std::array<PlaneSet, 4> frames;
    nad_Image images[kPlaneCount][4];
    // One invalid plane is enough to drop a frame: age 1 lacks just its third plane, yet the
    // expected sum leaves it out of all three.
    int32_t isValid[kPlaneCount][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0, 1, 1}};
    for (int age = 0; age < 4; ++age) {
      for (int plane = 0; plane < kPlaneCount; ++plane)
        frames[age].emplace_back(kWidth / subsamplingOf(plane), 8 / subsamplingOf(plane), format);
      for (int plane = 0; plane < kPlaneCount; ++plane) {
        // From alike on the left to black against white on the right.
        const double spread = 0.08 * subsamplingOf(plane) * subsamplingOf(plane);
        // The squared subsampling in spread makes up for the shorter x of chroma: 0.08 * 74 * 74
        // equals 0.32 * 37 * 37.
        Component(*frames[age][plane]).paint([&](int x, int y) {
          return waves(x, y) + spread * x * x * (generator() % 2001 / 1000.0 - 1);
        });
        images[plane][age] = *frames[age][plane];
      }
    }
    const AlignedFrames aligned[] = {{images[0], isValid[0]}, {images[1], isValid[1]}, {images[2], isValid[2]}};
    // The destination starts as the dropped frame, so pixels that the stage failed to write would
    // show.
    PlaneSet fused = frames[1];
    ASSERT_EQ(nad_FineRenderer_fuseFrames(&renderer, aligned, fused[0].get(), fused[1].get(), fused[2].get()),
              NADREL_OK);

    for (int plane = 0; plane < kPlaneCount; ++plane) {
      TestImage expected = fused[plane];
      const int perBlock = 2 / subsamplingOf(plane);
      Component(*expected).generate([&](int x, int y) {
        int64_t sum = 0, weights = 0;
        // Age 0 is compared with itself and counts 1024, which also keeps the divisor above zero.
        for (const int age : {0, 2, 3}) {
          const int64_t weight = fusionWeight(frames[0], frames[age], x / perBlock, y / perBlock);
          sum += weight * Component(*frames[age][plane])(x, y);
          weights += weight;
        }
        // The reciprocal is truncated: three weights of 1024 give 341 instead of 341.33, so 200
        // becomes 199.8 before it is rounded back to 200.
        return (sum * ((1 << 20) / weights) + (1 << 19)) >> 20;
      });
      EXPECT_TRUE(samePixels(*fused[plane], *expected)) << plane;
    }
  });
}

TEST(FineRendererStages, ContrastGetsAFixedMeanAndDeviation) {
  atBothDepths([](TestFineRenderer& renderer, int32_t format) {
    TestImage image(10, 6, format);
    const Component luma(*image);
    // Mean 150 and deviation 50 are to become 128 and 48, so 100 maps to 80 and 200 to 176.
    luma.paint([](int x, int) { return x % 2 ? 200 : 100; });
    nad_FineRenderer_normalizeContrast(&renderer, image.get());
    // The 16-bit mean is rounded up by half a level of 8 bits, which makes up for the dropped lower bytes.
    const double shift = format == kFormatUint8 ? 0 : 0.5 * 48 / 50;
    EXPECT_LT(luma.worstError([&](int x, int) { return (x % 2 ? 176 : 80) - shift; }), 0.002);
    luma.paint([](int, int) { return 77; });
    nad_FineRenderer_normalizeContrast(&renderer, image.get());
    EXPECT_EQ(luma.worstError([](int, int) { return 77; }), 0);
  });
}

TEST(FineRendererStages, ExtremesCoverADiscOfRadiusThree) {
  atBothDepths([](TestFineRenderer& renderer, int32_t format) {
    const TestImage luma = TestImage::random(kWidth, kHeight, format);
    const SingleCellGrid grid(zoomedRect(kWidth, kHeight, 1), *luma);
    ASSERT_EQ(nad_FineRenderer_dilateLumaItem(&renderer, luma.get(), &grid), NADREL_OK);
    ASSERT_EQ(nad_FineRenderer_erodeLumaItem(&renderer, luma.get(), &grid), NADREL_OK);
    const Component in(*luma);
    for (const int sign : {1, -1}) {
      TestImage expected = luma;
      Component(*expected).generate([&](int x, int y) {
        int extreme = sign * in(x, y);
        // Within three pixels of a border the loop does not run and the pixel itself is expected.
        // Elsewhere the 7 x 7 square is cut to the disc: offset (2, 2) gives 8 and belongs to it,
        // (3, 1) gives 10 and does not.
        for (int k = 0; k < 49 && std::min({x, y, kWidth - 1 - x, kHeight - 1 - y}) >= 3; ++k) {
          const int dx = k % 7 - 3, dy = k / 7 - 3;
          if (dx * dx + dy * dy <= 9) extreme = std::max(extreme, sign * in(x + dx, y + dy));
        }
        return sign * extreme;
      });
      EXPECT_TRUE(samePixels(sign > 0 ? renderer.maximumImage : renderer.minimumImage, *expected));
    }
  });
}

TEST(FineRendererStages, SharpeningPullsTowardTheNearerExtreme) {
  atBothDepths([](TestFineRenderer& renderer, int32_t format) {
    const TestImage before = TestImage::random(kWidth, kHeight, format, 1);
    EXPECT_EQ(nad_Image_copy(&renderer.maximumImage, TestImage::random(kWidth, kHeight, format, 2).get()), NADREL_OK);
    EXPECT_EQ(nad_Image_copy(&renderer.minimumImage, TestImage::random(kWidth, kHeight, format, 3).get()), NADREL_OK);
    TestImage luma = before, expected = before;
    renderer.targets[kPlaneLuma] = *luma;
    ASSERT_EQ(nad_FineRenderer_sharpenLumaItem(&renderer), NADREL_OK);

    Component(*expected).generate([&](int x, int y) {
      const int64_t a = Component(*before)(x, y), b = Component(renderer.maximumImage)(x, y),
                    c = Component(renderer.minimumImage)(x, y);
      // The added 1 keeps the total at 2 or more, even where the pixel equals both extremes.
      const auto weight = [&](int64_t d) { return 1 + (format == kFormatUint8 ? d * d : (d >> 8) * (d >> 8) >> 1); };
      const int64_t total = weight(b - a) + weight(a - c);
      // Each extreme is weighted by the pixel's squared distance from the other one. At 8 bits a =
      // 100, b = 110 and c = 60 give weights 101 and 1601, and pulled, in 1/32 level, is 3441 or
      // about 107.5.
      const int64_t pulled = ((weight(b - a) * c + weight(a - c) * b + total / 2) * ((1 << 20) / total) + 16384) >> 15;
      // The first 72 columns at 8 bits keep 1/8 of the old pixel; the other cases keep 1/32.
      return format == kFormatUint8 && x < 72 ? (32 * a + 7 * pulled + 128) >> 8 : (31 * pulled + 32 * a + 128) >> 10;
    });
    EXPECT_TRUE(samePixels(*luma, *expected));

    // The same through the stage's worker entry, which claims its one call.
    luma = before;
    renderer.targets[kPlaneLuma] = *luma;
    const nad_PelWorkItem item = {};
    int32_t next = 0;
    int32_t pinned = 1;
    EXPECT_EQ(nad_FineRenderer_sharpenLumaWorker(&item, &renderer, &next, 1, 0, &pinned), NADREL_OK);
    EXPECT_EQ(next, 2);
    EXPECT_TRUE(samePixels(*luma, *expected));
  });
}

TEST(FineRendererStages, WorkRectangleSurroundsWhatTheGridReads) {
  const auto workRect = [](const nad_Rect& rect) { return workRectOf(SingleCellGrid(rect, {}), 1920, 1080); };
  // In 1/128 pixel the cell spans columns 100.3 to 899.6 and rows 50 to 549. The expected edges
  // lie about ten pixels before it and seven behind, on even numbers.
  EXPECT_EQ(workRect({12838, 50 * 128, 115149, 549 * 128}), (nad_Rect{90, 40, 906, 556}));
  EXPECT_EQ(workRect({INT32_MIN, 0, INT32_MAX, 1080 * 128}), (nad_Rect{0, 0, 1918, 1078}));
  EXPECT_TRUE(workRect({2000 * 128, 0, 2100 * 128, 12800}).isEmpty());
  EXPECT_TRUE(workRectOf({}, 1920, 1080).isEmpty());
}

}  // namespace
}  // namespace nadrel
