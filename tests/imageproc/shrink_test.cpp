/*
 * Checks the averaging shrink against a reference that reduces an image in rounds, none of which
 * goes below half of either side. `shrunk` plans the rounds, `reducedOnce` picks the order of the
 * passes in one round, and `reducedAcross` does a single pass, with channels transposed for the
 * one down. The order matters because each pass rounds. Small images with known results and the
 * refused arguments follow.
 */
#include "imageproc/shrink.h"

#include "imageproc/reference_image.h"

namespace nadrel {
namespace {

// Needs a width of at least half the input's, so that a result sample covers no more than three
// source samples.
Channel reducedAcross(const Channel& in, int64_t width, bool startsAtCentres) {
  if (width == in.width) return in;
  const int64_t step = in.width * 32768 / width;
  const int64_t ratio = width * 128 / in.width;
  // Passes across and down differ in where they start, so 0, 128, 255 becomes 64, 234 as a row but
  // 43, 212 as a column.
  const int64_t start = startsAtCentres ? (in.width - width) * 32768 / (2 * width) : 0;
  return in.generate(width, in.height, [&](int64_t x, int64_t y) {
    if (in.width == 2 * width) return (in(2 * x, y) + in(2 * x + 1, y) + 1) >> 1;
    const int64_t i = (start + x * step) >> 15;
    const int64_t f = (((start + x * step) & 32767) + 128) >> 8;
    const int64_t a = ((128 - f) * ratio + 64) >> 7;
    // The second sample gets what the window has left after the first, at most a whole sample, and
    // the third gets the rest, so the weights add up to 128. For the second result of 3 to 2
    // columns they are 21, 85 and 22.
    const int64_t b = (std::min<int64_t>((step >> 8) - 128 + f, 128) * ratio + 64) >> 7;
    return (a * in(i, y) + b * in(i + 1, y) + (128 - a - b) * in(i + 2, y) + 64) >> 7;
  });
}

Channel reducedOnce(const Channel& in, Size size) {
  const auto down = [&](const Channel& c) { return reducedAcross(c.transposed(), size.height, false).transposed(); };
  // Across comes first unless the height is exactly halved. If both sides are, one rounding serves
  // the whole block: -1, -2, -2, -2 gives -2, where two passes would give -1.
  if (in.height != 2 * size.height) return down(reducedAcross(in, size.width, true));
  if (in.width != 2 * size.width) return reducedAcross(down(in), size.width, true);
  return in.generate(size.width, size.height, [&](int64_t x, int64_t y) {
    return (in(2 * x, 2 * y) + in(2 * x + 1, 2 * y) + in(2 * x, 2 * y + 1) + in(2 * x + 1, 2 * y + 1) + 2) >> 2;
  });
}

// A side more than twice too long is halved, rounding up, while the other goes straight to its
// final size. From 101 x 37 to 6 x 20 the rounds give 51 x 20, 26 x 20, 13 x 20, 7 x 20 and 6 x
// 20.
Channel shrunk(const Channel& in, Size size) {
  const bool tooWide = in.width > 2 * size.width;
  const bool tooTall = in.height > 2 * size.height;
  if (!tooWide && !tooTall) return reducedOnce(in, size);
  return shrunk(
      reducedOnce(in, {tooWide ? (in.width + 1) / 2 : size.width, tooTall ? (in.height + 1) / 2 : size.height}), size);
}

TEST(Shrink, EqualsTheReferenceForEveryCombinationOfPasses) {
  constexpr std::pair<Size, Size> kCases[] = {
      {{80, 12}, {40, 6}},  {{80, 12}, {40, 12}}, {{80, 11}, {40, 8}},  {{70, 12}, {70, 6}},   {{71, 12}, {50, 6}},
      {{70, 12}, {70, 12}}, {{71, 12}, {44, 12}}, {{101, 37}, {6, 20}}, {{1101, 3}, {600, 2}}, {{9, 451}, {2, 102}}};
  TestProcs procs;
  for (const int32_t format :
       {kFormatUint8, kFormatUint16, kFormatInt32, kFormatUint88, kFormatYuv420Planar, kFormatYvu420Semiplanar}) {
    for (const auto& [from, to] : kCases) {
      const TestImage source = TestImage::random(from.width, from.height, format);
      expectResult(procs, nad_ImageProc2_averageShrink, source, mapChannels(source, to, shrunk));
    }
  }
}

TEST(Shrink, GivesWorkedValues) {
  TestProcs procs;
  const Operation shrink = nad_ImageProc2_averageShrink;
  expectResult(procs, shrink, imageOf(3, 1, kFormatUint8, {0, 128, 255}), imageOf(2, 1, kFormatUint8, {64, 234}));
  expectResult(procs, shrink, imageOf(1, 3, kFormatUint8, {0, 128, 255}), imageOf(1, 2, kFormatUint8, {43, 212}));
  expectResult(procs, shrink, imageOf(5, 1, kFormatUint8, {0, 64, 128, 192, 255}),
               imageOf(3, 1, kFormatUint8, {40, 154, 242}));
  // Five columns are more than twice two, so they first become the 40, 154, 242 of the case above
  // and then 97, 228.
  expectResult(procs, shrink, imageOf(5, 1, kFormatUint8, {0, 64, 128, 192, 255}),
               imageOf(2, 1, kFormatUint8, {97, 228}));
  expectResult(procs, shrink,
               imageOf(4, 4, kFormatUint8, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 250}),
               imageOf(2, 2, kFormatUint8, {25, 45, 105, 150}));
  expectResult(procs, shrink, imageOf(2, 2, kFormatInt32, {-1, -2, -2, -2}), imageOf(1, 1, kFormatInt32, {-2}));

  // Each channel of every 2 x 2 block adds up to 4k + 1, which rounds down to k, in vector lanes and after them.
  const TestImage pairs = mapChannels({70, 2, kFormatUint88}, {70, 2}, [](const Channel& in, Size) {
    return in.generate([](int64_t x, int64_t y) { return 3 * (x / 2) + (x % 2) * y; });
  });
  const TestImage means = mapChannels({35, 1, kFormatUint88}, {35, 1}, [](const Channel& in, Size) {
    return in.generate([](int64_t x, int64_t) { return 3 * x; });
  });
  expectResult(procs, shrink, pairs, means);
}

TEST(Shrink, RefusesWhatItCannotReduce) {
  const Operation shrink = nad_ImageProc2_averageShrink;
  expectNullsAreRefused(shrink);
  for (const Size size : {Size{0, 4}, {4, 0}, {9, 4}, {4, 9}}) {
    EXPECT_EQ(resultFor(shrink, size, kFormatUint8, {8, 8}, kFormatUint8), NADREL_ERROR_UNSUPPORTED);
  }
  EXPECT_EQ(resultFor(shrink, {4, 4}, kFormatRgb888, {8, 8}, kFormatRgb888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(resultFor(shrink, {4, 4}, kFormatUint8, {8, 8}, kFormatUint16), NADREL_ERROR_UNSUPPORTED);
  // An odd width is refused for a 4:2:0 destination only; the comparisons above shrink 4:2:0
  // sources with odd sides.
  EXPECT_EQ(resultFor(shrink, {5, 4}, kFormatYuv420Planar, {8, 8}, kFormatYuv420Planar), NADREL_ERROR_UNSUPPORTED);
  TestProc proc;
  TestImage image(8, 8, kFormatUint8);
  // Equal sizes are fine between two images, but not in place.
  EXPECT_EQ(shrink(proc, image.get(), image.get()), NADREL_ERROR_UNSUPPORTED);
}

}  // namespace
}  // namespace nadrel
