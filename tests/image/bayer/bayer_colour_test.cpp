/*
 * Checks conversions from colour to Bayer mosaics and back against values worked out pixel by
 * pixel. Random images are compared with a direct lookup or with referenceWithParam, and a
 * hand-made 2x2 tile pins exact numbers. A destination is either a ScopedImage, which starts empty
 * on a test heap and gets its planes from the converter, or a TestImage, whose planes exist
 * already and must be large enough. Unsuitable formats, small destinations and failing allocations
 * must come back as errors.
 */
#include <gtest/gtest.h>

#include "image/bayer/demosaic.h"
#include "image/bayer/mosaic.h"
#include "image/convert/convert.h"
#include "image/convert/reference_conversion.h"
#include "image/descriptor/scoped_image.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

TEST(Mosaic, EachPixelKeepsTheChannelOfItsTile) {
  const struct {
    Converter* convert;
    int32_t sourceFormat;
    // The first of four consecutive Bayer formats, all of which the loop below visits.
    int32_t firstFormat;
    // The factor from an 8-bit source sample to the stored one: with 256, a sample of 200 becomes
    // 51200.
    int scale;
    // When false, the converter takes the pixel's bytes by position, so channel 0 is the first
    // byte whatever the source format calls it.
    bool honoursOrder;
  } kCases[] = {{nad_Image_conv_toBayer8, kFormatRgb888, 68, 1, true},
                {nad_Image_conv_toBayer16, kFormatRgb888, 84, 1, true},
                {nad_ImageRgb888_toBayer8, kFormatBgr888, 68, 1, true},
                {nad_ImageRgb888_toBayer16, kFormatBgr888, 84, 1, true},
                {nad_Image_conv_Rgb888ToBayer16, kFormatRgb888, 84, 256, false},
                {nad_ImageYuv444Interleaved_toBayer8, NADREL_IMAGE_FORMAT_YUV444_VUY, 68, 1, false}};
  TestHeap heap;
  for (const auto& c : kCases) {
    const TestImage source = randomImage(37, 5, c.sourceFormat);
    ScopedImage mosaic(heap);
    for (int32_t format = c.firstFormat; format < c.firstFormat + 4; ++format) {
      // The empty image only tells the converter which tile to produce. The converter then gives
      // it its size: 37x5 is cut to 36x4, since only whole 2x2 tiles are kept.
      ASSERT_EQ(mosaic.allocate(0, 0, format), NADREL_OK);
      ASSERT_EQ(c.convert(mosaic.get(), source.get()), NADREL_OK);
      ASSERT_EQ(boundsOf(*mosaic), (nad_Rect{0, 0, 36, 4}));
      EXPECT_TRUE(hasSamples(*mosaic, [&](int, int x, int y) {
        const int channel = bayerChannelAt(SampleModel(*mosaic), x, y);
        return c.scale *
               (c.honoursOrder ? SampleModel(*source).get(channel, x, y) : source.plane().at(3 * x + channel, y));
      })) << format;
    }
    // A source one pixel wide holds no whole tile, yet the call succeeds.
    EXPECT_EQ(c.convert(mosaic.get(), TestImage(1, 4, c.sourceFormat).get()), NADREL_OK);
    EXPECT_EQ(c.convert(TestImage(2, 2, c.firstFormat).get(), source.get()), NADREL_ERROR_MALLOC);
    // The destination is too small here as well, so this also shows that the format is checked
    // before the size.
    EXPECT_EQ(c.convert(TestImage(2, 2, c.firstFormat - 1).get(), source.get()), NADREL_ERROR_PARAM);
  }
}

TEST(Demosaic, WorkedTile) {
  uint8_t bytes[] = {200, 100, 120, 50};
  // The same four samples as above, moved to the upper byte of each word.
  uint16_t words[] = {200 << 8, 100 << 8, 120 << 8, 50 << 8};
  const nad_Image shallow = wrapPlane(bytes, 2, 2, 2, NADREL_IMAGE_FORMAT_BAYER8_RGGB);
  const nad_Image deep = wrapPlane(words, 2, 2, 4, NADREL_IMAGE_FORMAT_BAYER16_RGGB);
  TestHeap heap;
  ScopedImage rgb(heap);
  // Reads two rows of 6 bytes in one go, which relies on the rows having no padding between them.
  const auto pixels = [&] { return std::vector<int>(rgb->planes[0], rgb->planes[0] + 12); };
  ASSERT_EQ(nad_ImageBayer8_toRgb888(rgb.get(), &shallow), NADREL_OK);
  // The 8-bit converter keeps a green sample at its own site, 100 or 120, and uses their mean of
  // 110 at the red and blue sites.
  EXPECT_EQ(pixels(), (std::vector{200, 110, 50, 200, 100, 50, 200, 120, 50, 200, 110, 50}));
  ASSERT_EQ(nad_ImageBayer16_toRgb888(rgb.get(), &deep), NADREL_OK);
  // The 16-bit converter gives all four pixels the mean of the two greens.
  EXPECT_EQ(pixels(), (std::vector{200, 110, 50, 200, 110, 50, 200, 110, 50, 200, 110, 50}));

  // A gain of 2.0 takes a 10-bit red of 512 at its own site to 256, which is clamped.
  uint16_t tenBits[] = {512, 0, 0, 0};
  const nad_Image red = wrapPlane(tenBits, 2, 2, 4, NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_RGGB);
  nad_ImageBayer16ConvParam doubled;
  EXPECT_EQ(nad_ImageBayer16ConvParam_init(&doubled), NADREL_OK);
  // Gains are fixed-point numbers with 15 fractional bits, so 2 << 15 is 2.0.
  doubled.gain[0] = 2 << 15;
  ASSERT_EQ(nad_ImageBayer16_toRgb888WithParam(rgb.get(), &red, &doubled), NADREL_OK);
  EXPECT_EQ(rgb->planes[0][0], 255);
  // This is 1.5: 512 becomes 768 of 1024 levels, which is 192 of 256.
  doubled.gain[0] = 3 << 14;
  ASSERT_EQ(nad_ImageBayer16_toRgb888WithParam(rgb.get(), &red, &doubled), NADREL_OK);
  EXPECT_EQ(rgb->planes[0][0], 192);
}

// Recomputes one output sample in integers, in the order offset, gain, matrix. The sum has 10-bit
// levels and 15 fractional bits, so the final shift by 17 drops the fraction and two more bits to
// reach 8. With 10-bit input, a raw 512, no offset, a gain of 1.5 and a matrix row of 32768, 0, 0
// give 768 and then 192.
double referenceWithParam(const SampleModel& source, const nad_ImageBayer16ConvParam& param, int output, int x, int y) {
  const int64_t levels = 1 << source.bits;
  int64_t sum = 0;
  for (int channel = 0; channel < 3; ++channel) {
    const int64_t raw = std::min<int64_t>(referenceDemosaic(source, channel, x, y), levels - 1);
    // Only the whole part of the offset counts: 100000 >> 15 is 3. The product needs 64 bits,
    // since 65535 * 70000 is above 4 billion. Negative products become 0 before the matrix, so
    // they cannot add light through a negative coefficient.
    const int64_t product = param.gain[channel] * (raw - (param.offset[channel] >> 15));
    sum += param.matrix[output][channel] * (product < 0 ? 0 : (product >> 15) * 1024 / levels);
  }
  return std::clamp<int64_t>(sum >> 17, 0, 255);
}

TEST(Demosaic, OffsetGainAndMatrixApplyWithAndWithoutAHeap) {
  nad_ImageBayer16ConvParam defaults;
  EXPECT_EQ(nad_ImageBayer16ConvParam_init(&defaults), NADREL_OK);
  // The first triple has a whole, a fractional and a negative entry, and the matrix has negative
  // ones, so that rounding and sign handling are exercised too.
  const nad_ImageBayer16ConvParam tuned = {{64 << 15, 100000, -(3 << 15)},
                                           {70000, 32768, 45000},
                                           {},
                                           {{50000, -12000, -5000}, {-6000, 44000, -5000}, {900, -20000, 52000}}};
  TestHeap heap;
  for (const int32_t format : {72, 73, 82, 87}) {
    const TestImage source = randomImage(21, 6, format);
    const SampleModel model(*source);
    model.set(0, 4, 2, 0xFFFF);  // Beyond the levels of the 10-bit and 12-bit formats.
    // as_const gives both pointers the same type, without which the braced list could not be
    // deduced.
    for (const auto* param : {&tuned, &std::as_const(defaults)}) {
      ScopedImage owned(heap);
      TestImage wrapped(21, 6, kFormatRgb888);
      ASSERT_EQ(nad_ImageBayer16_toRgb888WithParam(owned.get(), source.get(), param), NADREL_OK);
      EXPECT_TRUE(hasSamples(*owned, [&](int channel, int x, int y) {
        return referenceWithParam(model, *param, channel, x, y);
      })) << format;
      // In the round with the defaults this passes null, which must give the same picture as the
      // explicit defaults did.
      ASSERT_EQ(nad_ImageBayer16_toRgb888WithParam(wrapped.get(), source.get(), param == &tuned ? param : nullptr),
                NADREL_OK);
      EXPECT_TRUE(samePixels(*wrapped, *owned)) << format;
    }
  }
}

TEST(Demosaic, WritesIntoTheCallersPlanesEvenWhenTheDescriptorCarriesAHeap) {
  TestHeap heap;
  for (const int32_t format : {68, 80}) {
    const TestImage source = randomImage(8, 6, format);
    ScopedImage expected(heap);
    TestImage wrapped(8, 6, kFormatRgb888);
    // A heap on the descriptor would let the converter allocate new planes, and the caller's
    // buffer would then stay unwritten. The pointer comparison below rules that out.
    wrapped.get()->heap = heap;
    uint8_t* const callersPlane = wrapped->planes[0];
    const auto convert = format == 68 ? nad_ImageBayer8_toRgb888 : nad_ImageBayer16_toRgb888;
    ASSERT_EQ(convert(expected.get(), source.get()), NADREL_OK);
    ASSERT_EQ(convert(wrapped.get(), source.get()), NADREL_OK);
    EXPECT_EQ(wrapped->planes[0], callersPlane) << format;
    EXPECT_TRUE(samePixels(*wrapped, *expected)) << format;
  }
}

TEST(Demosaic, Failures) {
  for (const auto& [convert, format] : {std::pair{&nad_ImageBayer8_toRgb888, 68}, {nad_ImageBayer16_toRgb888, 80}}) {
    const TestImage source(4, 4, format);
    TestImage small(2, 2, kFormatRgb888);
    EXPECT_EQ(convert(small.get(), source.get()), NADREL_ERROR_MALLOC);
    EXPECT_EQ(convert(small.get(), TestImage(2, 2, format - 1).get()), NADREL_ERROR_PARAM);
    // One pixel in either direction leaves no whole tile, which is an error here, although the
    // converters to Bayer accept such a source.
    EXPECT_EQ(convert(small.get(), TestImage(1, 2, format).get()), NADREL_ERROR_PARAM);
    EXPECT_EQ(convert(small.get(), TestImage(2, 1, format).get()), NADREL_ERROR_PARAM);
    // Each run starts with a new empty image on the given heap, so the converter has to allocate
    // the result there and nothing from a failed run is reused.
    expectEveryAllocationFailureIsHandled(
        [&, demosaic = convert](nad_Env* heap) { return demosaic(ScopedImage(heap).get(), source.get()); });
  }
}

}  // namespace
}  // namespace nadrel
