/*
 * Checks the super-resolution stage against a scalar model that repeats its integer arithmetic.
 * The model takes the stage's own doubled image as input, estimates for each source pixel which
 * way the doubled picture should be displaced, blends that with the estimate recalled from the
 * frame before, then displaces and sharpens. Since estimates carry over, stage and model must see
 * the same frames and motions in the same order. The helpers for blurring and sharpening also
 * serve as the definition that the unsharp mask is tested against.
 */
#include "render/multiframe/super_resolution.h"

#include "render/multiframe/unsharp_mask.h"
#include "render/resample/resampling_fixtures.h"

namespace nadrel {
namespace {

using TestStage = Constructed<nad_FineRenderer_SR, nad_construct_FineRenderer_SR, nad_destruct_FineRenderer_SR>;

/// `base`, with valueAt(x, y) in place of all but its outer `border` pixels.
TestImage withInterior(TestImage base, int border, auto valueAt) {
  // An image no larger than twice the border has no interior and comes back as it was. Since base
  // is a copy, valueAt may read the image it was copied from without meeting new pixels.
  for (int y = border; y < base->height - border; ++y) {
    for (int x = border; x < base->width - border; ++x) Component(*base).set(x, y, valueAt(x, y));
  }
  return base;
}

TestImage blurred(const TestImage& image) {
  constexpr int kKernel[] = {1, 4, 13, 28, 36, 28, 13, 4, 1};
  const Component in(*image);
  return withInterior(image, 4, [&](int x, int y) {
    int sum = 0;
    for (int j = 0; j < 9; ++j) {
      int row = 0;
      for (int i = 0; i < 9; ++i) row += kKernel[i] * in(x + i - 4, y + j - 4);
      // The kernel sums to 128. Each weighted row is truncated before it is added and only the
      // total is rounded, so the order of the shifts is part of the result; a flat image still
      // keeps its level.
      sum += kKernel[j] * row >> 7;
    }
    return (sum + 64) >> 7;
  });
}

TestImage sharpened(const TestImage& base, const TestImage& image) {
  const TestImage blur = blurred(image);
  const Component in(*image);
  return withInterior(base, 1, [&](int x, int y) {
    // The outermost ring stays as in base. One pixel further in, the reach of 0 makes low and high
    // the pixel itself, so it is copied from image; beyond that the limits come from a diamond of
    // 13 pixels.
    const int reach = std::min({x, y, in.width() - 1 - x, in.height() - 1 - y}) >= 2 ? 2 : 0;
    int low = 255, high = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = std::abs(dy) - reach; dx <= reach - std::abs(dy); ++dx) {
        low = std::min(low, in(x + dx, y + dy));
        high = std::max(high, in(x + dx, y + dy));
      }
    }
    // A quarter of the difference from the blur is added, rounded down: 100 over a blur of 80
    // becomes 105, unless the brightest pixel of the diamond is darker than that.
    return std::clamp(in(x, y) + ((in(x, y) - Component(*blur)(x, y)) >> 2), low, high);
  });
}

/// The stage without its enlargement, one pixel at a time.
class StageModel {
 public:
  static constexpr int kWidth = 37;
  static constexpr int kHeight = 22;

  TestImage process(const TestImage& base, const TestImage& src, const nad_Image& doubled,
                    const nad_Mvec8Real& motion) {
    TestImage black(kWidth, kHeight, kFormatUint8), offsetsX = base;
    black.fill(0);
    offsetsX.fill(0);
    TestImage offsetsY = offsetsX;
    const TestImage source = sharpened(black, src);
    const Component enlarged(doubled);
    // A copy, because recall reads neighbours at displaced positions while this loop overwrites
    // the estimates.
    const Estimates previous = estimates_;
    // These ranges keep the 8 x 8 blocks, shifted by up to one pixel, inside the source. Pixels
    // outside them keep a stored 0, the neutral 128.
    for (int y = 4; y <= kHeight - 5; ++y) {
      for (int x = 4; x <= kWidth - 6; ++x) {
        const std::array measured = measure(Component(*source), enlarged, x, y);
        for (int axis = 0; axis < 2; ++axis) {
          const int recalled = recall(previous, axis, mapPoint(motion, {1.0 * x, 1.0 * y}));
          // Three parts memory to one part measurement: a neutral 128 and a measured 256 give 160.
          const int estimate = (96 * recalled + 32 * measured[axis] + 64) >> 7;
          estimates_[y][x][axis] = estimate - 128;
          for (int k = 0; k < 4; ++k) {
            const bool isSecond = (axis == 0 ? k % 2 : k / 2) != 0;
            // Offsets are in 1/8 of a doubled pixel with 2 pixels added. The neutral 128 gives 12
            // and 20, which is half a pixel back for the first of the pair and half a pixel on for
            // the second.
            Component(axis == 0 ? *offsetsX : *offsetsY)
                .set(2 * x + k % 2, 2 * y + k / 2, (isSecond ? 28 : 20) - ((estimate + 8) >> 4));
          }
        }
      }
    }
    offsetsX = blurred(offsetsX);
    offsetsY = blurred(offsetsY);
    // Offsets are blurred first, so neighbouring pixels move together. With at most 28 per offset,
    // a border of 8 keeps both bilinear samples inside the image.
    const TestImage displaced = withInterior(base, 8, [&](int x, int y) {
      const int a = Component(*offsetsX)(x, y), b = Component(*offsetsY)(x, y);
      const int c = x - 2 + (a >> 3), r = y - 2 + (b >> 3), fx = a & 7, fy = b & 7;
      const auto across = [&](int row) { return (8 - fx) * enlarged(c, row) + fx * enlarged(c + 1, row); };
      return (across(r + 1) * fy + across(r) * (8 - fy) + 32) >> 6;
    });
    return sharpened(displaced, displaced);
  }

 private:
  using Estimates = std::array<std::array<std::array<int, 2>, kWidth>, kHeight>;  ///< Less 128.

  // Compares a block of the doubled image with four blocks of the source, one pixel apart on each
  // axis. Returns a score per axis: 256 for a perfect match unshifted, 0 for a perfect match
  // shifted, and 128 once the best mismatch reaches 4096.
  static std::array<int, 2> measure(const Component& source, const Component& enlarged, int x, int y) {
    const auto mismatch = [&](int sx, int sy) {
      int sum = 0;
      for (int k = 0; k < 64; ++k)
        sum +=
            std::abs(source(x - 4 + k % 8 + sx, y - 4 + k / 8 + sy) - enlarged(2 * x - 3 + k % 8, 2 * y - 3 + k / 8));
      return sum;
    };
    const int a = mismatch(0, 0), b = mismatch(1, 0), c = mismatch(0, 1), e = mismatch(1, 1);
    const int p = std::min(a, b), q = std::min(p, c), m = std::min({q, e, 4096});
    const auto scored = [&](bool isUnshifted) { return (isUnshifted ? 1050624 - 128 * m : 128 * m + 2048) >> 12; };
    // On a tie the earlier of a, b, c, e wins. With a = 300, b = 200, c = 250 and e = 400 the best
    // is b, shifted in x alone, which scores 6 and 250.
    return {scored((p > c || a <= b) && q <= e), scored(p <= c && q <= e)};
  }

  static int recall(const Estimates& previous, int axis, Point2d at) {
    const int x = std::floor(at.x), y = std::floor(at.y);
    // A fraction may round up to 128, which puts the full weight on the next pixel and needs no
    // carry.
    const int fx = std::lround(128 * (at.x - x)), fy = std::lround(128 * (at.y - y));
    const auto value = [&](int i, int j) {
      return 128 + (i >= 0 && i < kWidth && j >= 0 && j < kHeight ? previous[j][i][axis] : 0);
    };
    const auto across = [&](int row) { return (128 - fx) * value(x, row) + fx * value(x + 1, row); };
    return (across(y + 1) * fy + across(y) * (128 - fy) + 8192) >> 14;
  }

  Estimates estimates_ = {};
};

TEST(SuperResolution, UnsharpMaskMatchesItsDefinitionInAndOutOfPlace) {
  TestHeap heap;
  const TestStage stage(heap);
  for (const auto& [width, height] : {std::pair{75, 21}, {9, 9}, {8, 30}, {30, 4}, {5, 2}}) {
    TestImage src = TestImage::random(width, height, kFormatUint8), dst(width, height, kFormatUint8);
    // Both expectations are made before the calls, since the second call overwrites src.
    const TestImage apart = sharpened(dst, src), inPlace = sharpened(src, src);
    ASSERT_EQ(nad_FineRenderer_SR_unsharpMask(&stage, dst.get(), src.get()), NADREL_OK);
    ASSERT_EQ(nad_FineRenderer_SR_unsharpMask(&stage, src.get(), src.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *apart)) << width;
    EXPECT_TRUE(samePixels(*src, *inPlace)) << width;
  }
}

TEST(SuperResolution, FramesMatchTheScalarModel) {
  constexpr int kWidth = StageModel::kWidth, kHeight = StageModel::kHeight;
  TestHeap heap;
  TestStage stage(heap);
  ASSERT_EQ(nad_FineRenderer_SR_init(&stage, kWidth + 5, kHeight + 3, kFormatUint8), NADREL_OK);
  StageModel model;
  // The third motion turns and shifts the frame, so estimates are recalled between pixels and from
  // outside the frame.
  const nad_Mvec8Real motions[] = {kIdentityMvec, kIdentityMvec, toMvec({1, 0.1, -6.3, -0.1, 1, 3.6, 0, 0, 1})};
  for (int frame = 0; frame < 3; ++frame) {
    // Flat on the left, where all four matches tie.
    const auto picture = [&](double x, double y) { return x < 14 ? 90 : waves(x + frame, y); };
    TestImage src(kWidth, kHeight, kFormatUint8), dst = TestImage::random(2 * kWidth, 2 * kHeight, kFormatUint8);
    Component(*src).paint(picture);
    const TestImage base = dst;
    EXPECT_EQ(nad_FineRenderer_SR_setMvec8Real(&stage, &motions[frame]), NADREL_OK);
    ASSERT_EQ(nad_FineRenderer_SR_process(&stage, dst.get(), src.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *model.process(base, src, stage.doubled, motions[frame]))) << frame;

    TestImage plain = base;
    EXPECT_EQ(nad_Image_copy(plain.get(), &stage.doubled), NADREL_OK);
    // Doubled pixel x has its centre at x / 2 - 0.25 in the source, so row 20 shows row 9.75. The
    // range starts well to the right of the flat part.
    for (int x = 40; x < 2 * kWidth - 6; ++x)
      EXPECT_NEAR(Component(*plain)(x, 20), picture(x / 2.0 - 0.25, 9.75), 1.6) << x;
    EXPECT_EQ(Component(*plain)(50, 0), Component(*src)(25, 0));
    nad_Image* lent = nullptr;
    ASSERT_EQ(nad_FineRenderer_SR_getUnsharpMaskResult(&stage, &lent), NADREL_OK);
    EXPECT_TRUE(samePixels(*lent, *sharpened(plain, plain)));
  }
}

TEST(SuperResolution, TakesAnySourceUpToItsSize) {
  TestHeap heap;
  TestStage stage(heap);
  const auto process = [&](int side, int dstSide) {
    TestImage dst(dstSide, dstSide, kFormatUint8);
    return nad_FineRenderer_SR_process(&stage, dst.get(), TestImage::random(side, side, kFormatUint8).get());
  };
  EXPECT_EQ(nad_FineRenderer_SR_init(&stage, 12, 12, kFormatUint16), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_FineRenderer_SR_init(&stage, INT32_MAX, 12, kFormatUint8), NADREL_ERROR_PARAM);
  // The refused calls to init above must not leave the stage usable.
  EXPECT_EQ(process(12, 24), NADREL_ERROR_STATE);
  ASSERT_EQ(nad_FineRenderer_SR_init(&stage, 12, 12, kFormatUint8), NADREL_OK);
  for (int side = 1; side <= 12; ++side) EXPECT_EQ(process(side, 2 * side), NADREL_OK) << side;
  EXPECT_EQ(process(13, 26), NADREL_ERROR_PARAM);
  // The destination has to be exactly twice the source, so a larger one is refused too.
  EXPECT_EQ(process(12, 26), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
