/*
 * Checks nad_ImageProc2_boxBlur against plain, slow models: averaged for integer formats and
 * floatsAveragedIntoColumns for floats. Both models make one horizontal pass and hand back the
 * transposed means, so a second call covers the other axis and restores the orientation. The last
 * two tests need no model: one states levels worked out by hand, the other the result codes for
 * refused arguments.
 */
#include "imageproc/box_blur.h"

#include <bit>
#include <cmath>

#include "imageproc/reference_image.h"

namespace nadrel {
namespace {

Operation boxOf(uint32_t size) {
  return [=](auto* proc, auto* destination, auto* source) {
    return nad_ImageProc2_boxBlur(proc, destination, source, size);
  };
}

Channel averagedIntoColumns(const Channel& in, int64_t size, int bits) {
  // The truncation shows in the output: 1024 / 13 = 78, so thirteen samples of 255 give (3315 * 78
  // + 512) >> 10 = 253. The reciprocal is 0 once size exceeds 1 << bits, and the mean is then
  // divided out and rounded.
  const int64_t reciprocal = (1 << bits) / size;
  const Channel means = in.generate([&](int64_t x, int64_t y) {
    int64_t sum = 0;
    for (int64_t k = -size / 2; k <= size / 2; ++k) sum += in(x + k, y);
    return reciprocal ? (sum * reciprocal + (1 << (bits - 1))) >> bits : std::llround(static_cast<double>(sum) / size);
  });
  return means.transposed();
}

TestImage averaged(const TestImage& source, int64_t size) {
  return mapChannels(source, {source->width, source->height}, [&](const Channel& in, Size) {
    // Chroma gets about half the window, kept odd so that it has a centre: 13 becomes 7, and 31
    // becomes 16 | 1 = 17.
    const int64_t side = in.isChroma ? (size / 2 + 1) | 1 : size;
    const bool hasTwoPrecisions = in.sampleBytes == 1 && !in.isChroma;
    return averagedIntoColumns(averagedIntoColumns(in, side, hasTwoPrecisions ? 10 : 15), side,
                               hasTwoPrecisions ? 20 : 15);
  });
}

TEST(BoxBlur, EqualsTheReference) {
  // 1025 lies just beyond 1 << 10 and 70001 beyond 1 << 15, where the reciprocal of a first pass
  // turns 0.
  constexpr std::pair<Size, uint32_t> kCases[] = {{{45, 35}, 1}, {{45, 35}, 3}, {{300, 3}, 9},  {{2, 270}, 13},
                                                  {{1, 1}, 5},   {{6, 5}, 31},  {{6, 4}, 1025}, {{3, 2}, 70001}};
  TestProcs procs;
  for (const int32_t format : {kFormatUint8, kFormatUint16, kFormatInt32, kFormatRgb888, kFormatYuv420Semiplanar}) {
    for (const auto& [size, box] : kCases) {
      SCOPED_TRACE(box);
      const TestImage source = TestImage::random(size.width, size.height, format);
      expectResultAlsoInPlace(procs, boxOf(box), source, averaged(source, box));
    }
  }
}

/// The channel holds the bits of floats. Their rounding depends on the order in which the window sum slides.
Channel floatsAveragedIntoColumns(const Channel& in, int size) {
  const int radius = size / 2;
  float sum = 0;
  const Channel means = in.generate([&](int64_t x, int64_t y) {
    const auto at = [&](int64_t column) { return std::bit_cast<float>(static_cast<int32_t>(in(column, y))); };
    if (x == 0) {
      // Starts from the window centred on column -1, so that column 0 slides like the rest: radius
      // 2 gives 3 * at(0) + at(0) + at(1). The sum outlives each call, so generate has to visit a
      // row from left to right.
      sum = static_cast<float>(radius + 1) * at(0);
      for (int column = 0; column < radius; ++column) sum += at(column);
    }
    sum = sum + at(x + radius) - at(x - radius - 1);
    return std::bit_cast<int32_t>(sum * (1.0F / static_cast<float>(size)));
  });
  return means.transposed();
}

TEST(BoxBlur, SlidesFloatSumsInSinglePrecision) {
  TestProcs procs;
  const Channel levels = channelsOf(*TestImage::random(270, 18, kFormatUint16))[0];
  const Channel in = levels.generate([&](int64_t x, int64_t y) { return std::bit_cast<int32_t>(levels(x, y) / 7.0F); });
  for (const int size : {5, 51}) {
    const Channel expected = floatsAveragedIntoColumns(floatsAveragedIntoColumns(in, size), size);
    expectResultAlsoInPlace(procs, boxOf(size), imageOf(in.width, in.height, kFormatFloat, in.samples),
                            imageOf(in.width, in.height, kFormatFloat, expected.samples));
  }
}

TEST(BoxBlur, GivesWorkedValuesOnFlatImages) {
  TestProcs procs;
  TestImage white(8, 6, kFormatYvu420Semiplanar);
  white.fill(255);
  TestImage luma(8, 6, kFormatUint8);
  // By the model, size 13 loses two levels in the first pass and none in the second, while
  // UINT32_MAX leaves no reciprocal and so keeps 255.
  for (const auto& [size, level] : {std::pair<uint32_t, uint8_t>{3, 255}, {13, 253}, {UINT32_MAX, 255}}) {
    luma.fill(level);
    expectResult(procs, boxOf(size), white, luma);
  }
  for (const int64_t level : {INT32_MIN, INT32_MAX}) {
    const TestImage extreme = imageOf(2, 1, kFormatInt32, {level, level});
    expectResult(procs, boxOf(UINT32_MAX), extreme, extreme);
  }
}

TEST(BoxBlur, ChecksItsArguments) {
  expectNullsAreRefused(boxOf(3));
  EXPECT_EQ(resultFor(boxOf(4), {4, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_ERROR_PARAM);
  EXPECT_EQ(resultFor(boxOf(3), {0, 4}, kFormatUint8, {0, 4}, kFormatUint8), NADREL_ERROR_PARAM);
  // The differing heights win over the even window, which alone gives NADREL_ERROR_PARAM.
  EXPECT_EQ(resultFor(boxOf(4), {4, 4}, kFormatUint8, {4, 5}, kFormatUint8), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(resultFor(boxOf(3), {4, 4}, kFormatUint8, {4, 4}, kFormatRgb888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(resultFor(boxOf(3), {4, 4}, kFormatUint88, {4, 4}, kFormatUint88), NADREL_ERROR_UNSUPPORTED);
}

}  // namespace
}  // namespace nadrel
