/*
 * Checks the luma reducers, which shrink a rectangle of an image by a whole factor into an 8-bit
 * luma image. The expected value of an output pixel comes from referencePixel, which reads the
 * source through SampleModel, picks sample offsets for the format and factor (greensOf does so for
 * Bayer), then averages and narrows to a byte. The tests run this against random images, then
 * cover argument errors, and the family members called directly. Within a test one destination is
 * reused from call to call, so later calls meet the buffer of earlier ones.
 */
#include "image/convert/reduce_luma.h"

#include <gtest/gtest.h>

#include "image/bayer/reduce_green.h"
#include "image/convert/convert.h"
#include "image/convert/reference_conversion.h"
#include "image/descriptor/scoped_image.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

using Offsets = std::vector<std::pair<int, int>>;

// Offsets two apart keep the colour of a Bayer mosaic, so the four samples share the colour of the
// first one. Other formats use the same square at factors 3 and 4.
const Offsets kSquare = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};

// A format listed here must reduce with NADREL_OK at factors 1 to 7; one left out must answer
// NADREL_ERROR_UNSUPPORTED. The first test relies on both halves, so a format that gains a reducer
// has to be added.
bool hasReducer(int32_t format) {
  return format == 1 || format == 3 || format == 8 || format == 9 || (format >= 11 && format <= 22) ||
         (format >= 29 && format <= 49) || format == 52 || format == 53 || format == 65 || format == 66 ||
         (format >= 68 && format <= 87);
}

/// The greens behind output `column`, whose block starts at (x, y).
Offsets greensOf(const SampleModel& image, int factor, int column, int x, int y) {
  const auto isGreen = [&](int dx, int dy) { return bayerChannelAt(image, x + dx, y + dy) == 1; };
  const bool isPacked = image.is("BAYER10_M8");
  const int skip = isGreen(0, 0) ? 0 : 1;
  // At factor 1 an odd output column that is not on green takes its left neighbour, so a pair of
  // outputs shares one green. With row R G R G and the rectangle at x = 0, columns 0 and 1 both
  // read x = 1.
  if (factor == 1 && !isPacked && column % 2 == 1) return {{-skip, 0}};
  // A block starting off green looks one to the right, unless that leaves the image: at width 75,
  // a red at x = 74 falls back to x = 73.
  if (factor == 1 || (factor > 4 && isPacked)) return {{x + skip < image.width() ? skip : -1, 0}};
  // With a green centre the corners are green too, but the centre is left out of the mean;
  // otherwise the four edge middles are the greens. Either way the divisor is 4.
  if (factor == 3) return isGreen(1, 1) ? kSquare : Offsets{{1, 0}, {0, 1}, {2, 1}, {1, 2}};
  if (factor == 4) return {{skip, 0}, {skip + 2, 0}, {skip, 2}, {skip + 2, 2}};
  // Eight-bit mosaics average just four greens of the 5x5 block, chosen by its phase. Deeper ones
  // go on to the loop below and average 12 or 13.
  if (factor == 5 && image.bits == 8) {
    return isGreen(0, 1) ? Offsets{{0, 1}, {2, 1}, {2, 3}, {4, 3}} : Offsets{{1, 1}, {3, 1}, {1, 3}, {3, 3}};
  }
  // Reached at factors 2, 6 and 7, and at 5 for samples deeper than 8 bits. It gathers the block's
  // greens row by row: 2 of 4 at factor 2, 18 of 36 at factor 6.
  Offsets all;
  for (int i = 0; i < factor * factor; ++i) {
    if (isGreen(i % factor, i / factor)) all.emplace_back(i % factor, i / factor);
  }
  return all;
}

int referencePixel(const SampleModel& image, const nad_Rect& rect, int factor, int column, int row) {
  const bool startsAtPair = image.is("YUV422_") && !image.name().ends_with("PLANAR");
  // Interleaved 4:2:2 starts at a whole pixel pair, so a rectangle from column 3 is read from
  // column 2. The planar kinds keep the exact column.
  const int x = (startsAtPair ? rect.left / 2 * 2 : rect.left) + factor * column;
  const int y = rect.top + factor * row;
  const Offsets offsets = image.is("BAYER")            ? greensOf(image, factor, column, x, y)
                          : factor == 2                ? Offsets{{0, 0}, {1, 1}}
                          : factor == 3 || factor == 4 ? kSquare
                                                       : Offsets{{0, 0}};
  int sum = 0;
  for (const auto& [dx, dy] : offsets) {
    const int sample = image.get(image.isYuv || image.channels == 1 ? 0 : 1, x + dx, y + dy);
    // The place of the narrowing affects the result. RGB565 green is scaled from 6 to 8 bits and
    // 16-bit YUV is rounded to a byte before the sum, while 10-bit YUV is rounded after the mean.
    // Both roundings need the cap: (65535 + 128) >> 8 and (1023 + 2) >> 2 are each 256.
    sum += image.is("RGB565")                ? 4 * sample
           : image.isYuv && image.bits == 16 ? std::min((sample + 128) >> 8, 255)
                                             : sample;
  }
  const int mean = sum / static_cast<int>(offsets.size());
  if (image.isYuv) return image.bits == 10 ? std::min((mean + 2) >> 2, 255) : mean;
  return mean >> (image.bits - 8);
}

TEST(ReduceLuma, EveryFormatAndFactorEqualsTheReference) {
  TestHeap heap;
  ScopedImage reduced(heap);
  for (int32_t format = 1; format < kFormatCount; ++format) {
    if (!hasReducer(format)) {
      const nad_Rect rect = {0, 0, 6, 2};
      EXPECT_EQ(nad_Image_toYUint8Shrink(reduced.get(), TestImage(6, 2, format).get(), &rect, 1),
                NADREL_ERROR_UNSUPPORTED)
          << format;
      continue;
    }
    const TestImage source = randomImage(75, 10, format);
    const SampleModel model(*source);
    // Rectangles are left, top, right, bottom. The second starts at an odd column, which splits a
    // chroma pair; the third starts at an odd row, which shifts the Bayer phase.
    for (const nad_Rect& rect : {nad_Rect{0, 0, 75, 10}, {3, 2, 70, 10}, {2, 1, 16, 9}}) {
      for (int32_t factor = 1; factor <= 7; ++factor) {
        SCOPED_TRACE(testing::Message() << model.name() << " from column " << rect.left << " by " << factor);
        ASSERT_EQ(nad_Image_toYUint8Shrink(reduced.get(), source.get(), &rect, factor), NADREL_OK);
        // Partial blocks at the right and bottom are dropped: 75 by 10 at factor 7 gives 10 by 1.
        ASSERT_EQ(boundsOf(*reduced), (nad_Rect{0, 0, rect.width() / factor, rect.height() / factor}));
        EXPECT_TRUE(hasSamples(*reduced, [&](int, int x, int y) { return referencePixel(model, rect, factor, x, y); }));
      }
    }
  }
}

TEST(ReduceLuma, ThePlanar444MemberAveragesOnlyAtFactorTwo) {
  TestHeap heap;
  ScopedImage reduced(heap);
  const TestImage source = randomImage(9, 9, kFormatYuv444Planar);
  const nad_Rect rect = {1, 1, 9, 9};
  const auto luma = source.plane();
  for (int32_t factor = 2; factor <= 4; ++factor) {
    ASSERT_EQ(nad_ImageYuv444Planar_toYUint8Shrink(reduced.get(), source.get(), &rect, factor), NADREL_OK);
    // Output column 1 starts at source x = 1 + factor. At factor 2 it is the mean of that pixel
    // and its diagonal neighbour, (3, 1) and (4, 2); at 3 and 4 it is a single sample, where
    // referencePixel would average four.
    EXPECT_EQ(reduced->planes[0][1], factor == 2 ? (luma.at(3, 1) + luma.at(4, 2)) / 2 : luma.at(1 + factor, 1));
  }
}

TEST(ReduceLuma, BadArgumentsFailEvenWithABufferLeftFromBefore) {
  TestHeap heap;
  ScopedImage reduced(heap), heapless;
  for (int32_t format = 1; format < kFormatCount; ++format) {
    if (!hasReducer(format)) continue;
    SCOPED_TRACE(format);
    TestImage source(8, 8, format);
    const auto reduce = [&](nad_Image* destination, nad_Rect rect, int32_t factor) {
      return nad_Image_toYUint8Shrink(destination, source.get(), &rect, factor);
    };
    // This success leaves a buffer in `reduced`, so the failures below cannot come from a
    // destination that was never filled.
    ASSERT_EQ(reduce(reduced.get(), {0, 0, 8, 8}, 2), NADREL_OK);
    // In turn: left past right, top past bottom, a negative left, a bottom one past the 8 rows,
    // and edges whose difference does not fit in 32 bits.
    for (const nad_Rect& rect :
         {nad_Rect{8, 0, 0, 8}, {0, 8, 8, 0}, {-1, 0, 7, 8}, {0, 1, 8, 9}, {INT32_MIN, 0, INT32_MAX, 8}}) {
      EXPECT_EQ(reduce(reduced.get(), rect, 2), NADREL_ERROR_PARAM);
    }
    EXPECT_EQ(reduce(reduced.get(), {0, 0, 8, 8}, 0), NADREL_ERROR_PARAM);
    EXPECT_EQ(reduce(reduced.get(), {0, 0, 8, 8}, -2), NADREL_ERROR_PARAM);
    EXPECT_EQ(reduce(source.get(), {0, 0, 8, 8}, 2), NADREL_ERROR_PARAM);
    // 5 / 6 leaves no output pixel, which is reported as an allocation failure and not as a bad
    // parameter.
    EXPECT_EQ(reduce(reduced.get(), {0, 0, 5, 5}, 6), NADREL_ERROR_MALLOC);
    EXPECT_EQ(reduce(heapless.get(), {0, 0, 8, 8}, 2), NADREL_ERROR_MALLOC);
  }
}

TEST(ReduceLuma, DirectCallsCheckTheFamilyAndOnlyBayerTakesFactorZero) {
  TestHeap heap;
  ScopedImage reduced(heap);
  const nad_Rect rect = {0, 0, 8, 8};
  // Each reducer is paired with the first format of its family, so `format - 1` below always lies
  // outside that family.
  const std::pair<LumaReducer*, int32_t> kCases[] = {{nad_ImageYuv444Interleaved_toYUint8Shrink, 29},
                                                     {nad_ImageYuv422Interleaved_toYUint8Shrink, 36},
                                                     {nad_ImageBayer8_toYUint8Shrink, 68},
                                                     {nad_ImageBayer10Unpacked_toYUint8Shrink, 72},
                                                     {nad_ImageBayer10M8L2Packed_toYUint8Shrink, 76},
                                                     {nad_ImageBayer12Unpacked_toYUint8Shrink, 80},
                                                     {nad_ImageBayer16_toYUint8Shrink, 84}};
  for (const auto& [reduce, format] : kCases) {
    SCOPED_TRACE(format);
    const TestImage source(8, 8, format);
    EXPECT_EQ(reduce(reduced.get(), TestImage(8, 8, format - 1).get(), &rect, 2), NADREL_ERROR_PARAM);
    EXPECT_EQ(reduce(reduced.get(), nullptr, &rect, 2), NADREL_ERROR_PARAM);
    EXPECT_EQ(reduce(reduced.get(), source.get(), &rect, -1), NADREL_ERROR_PARAM);
    EXPECT_EQ(reduce(reduced.get(), source.get(), &rect, 0), format >= 68 ? NADREL_OK : NADREL_ERROR_PARAM);
    // Factor 0 succeeds for Bayer and leaves an empty image. The YUV rows stand first in the table
    // because they expect `reduced` not to be empty, which an earlier Bayer row would upset.
    EXPECT_EQ(isEmpty(*reduced), format >= 68);
  }
}

}  // namespace
}  // namespace nadrel
