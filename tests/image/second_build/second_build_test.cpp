/*
 * Runs the nad_com_ functions beside their nad_ counterparts and expects equal results and equal
 * pixels. The two builds number some formats differently, so a format is translated by its name,
 * with inCom before a call to the second build and inEngine before a comparison. The tests go from
 * format tables and descriptors to conversions, and finally to the converters in the macro lists
 * with many pairs of formats. Routes that the second build lacks are skipped through
 * isMissingRoute and checked on their own at the end.
 */
#include <gtest/gtest.h>

#include "image/bayer/mosaic.h"
#include "image/bayer/reduce_green.h"
#include "image/convert/convert.h"
#include "image/convert/from_deep_rgb.h"
#include "image/convert/from_deep_yuv.h"
#include "image/convert/from_rgb565.h"
#include "image/convert/from_rgb888.h"
#include "image/convert/from_scalar.h"
#include "image/convert/from_uint8888.h"
#include "image/convert/from_yuv420.h"
#include "image/convert/from_yuv444_422.h"
#include "image/convert/reduce_luma.h"
#include "image/convert/sample_model.h"
#include "image/descriptor/scoped_image.h"
#include "image/second_build/converters.h"
#include "image/second_build/descriptor.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// The second build's value for one of the engine's formats, found by name; 0 if it has none.
int32_t comFormat(int32_t format) { return nad_com_Image_getImageFormat(nad_Image_getImageFormatStr(format)); }

// The descriptor is taken by value, so the caller's keeps its number. The result points at the
// same pixels and owns nothing of its own.
nad_Image inCom(nad_Image image) {
  image.format = comFormat(image.format);
  return image;
}

nad_Image inEngine(nad_Image image) {
  image.format = formatNamed(nad_com_Image_getImageFormatStr(image.format));
  return image;
}

TEST(SecondImageBuild, NumbersItsFormatsWithoutGaps) {
  for (const auto& [name, value] : {std::pair{"YUV10B422_PLANAR", 50},
                                    {"YUV10B420_SEMIPLANAR", 51},
                                    {"YUV16B422_PLANAR", 63},
                                    {"YUV32F422_PLANAR", 64},
                                    {"LAB", 86},
                                    {"NV21", 0},
                                    {"PD10", 0},
                                    {"YUV10B420_PLANAR", 0}}) {
    EXPECT_EQ(nad_com_Image_getImageFormat(name), value) << name;
  }
  // LAB at 86 is the last format, so 87 has no name.
  EXPECT_STREQ(nad_com_Image_getImageFormatStr(87), "(unknown)");
  EXPECT_STREQ(nad_com_Image_formatNameTable[65], "BAYER8_RGGB");
  EXPECT_EQ(nad_com_Image_planeLayoutTable[61].widthAlignment, 6);
  // A name that this build does not know gives size 0.
  EXPECT_EQ(nad_com_IF_getImageSize(640, 480, "NV21"), 0);
  EXPECT_EQ(nad_com_IF_getDisplayMode(1920, 1080), 8);

  uint32_t at[4];
  EXPECT_EQ(nad_com_ImageYuv10bPacked422Interleaved_getYuvIndex(at, at + 1, at + 2, at + 3, 55), NADREL_OK);
  EXPECT_EQ(std::to_array(at), (std::array<uint32_t, 4>{1, 3, 0, 2}));
  EXPECT_EQ(nad_com_ImageYuv10bPacked422Interleaved_getYuvIndex(at, at + 1, at + 2, at + 3, 61),
            NADREL_ERROR_UNSUPPORTED);
}

TEST(SecondImageBuild, DescriptorsAgreeWithTheEnginesByName) {
  TestHeap heap;
  for (int32_t own = 1; own < kComFormatCount; ++own) {
    const char* const name = nad_com_Image_getImageFormatStr(own);
    SCOPED_TRACE(name);
    const int32_t format = formatNamed(name);
    // The odd 641 x 481 makes the two builds agree on rounding as well.
    for (int32_t query = 0; query < 14; ++query) {
      EXPECT_EQ(nad_com_Image_getSize(641, 481, own, query), nad_Image_getSize(641, 481, format, query));
    }
    EXPECT_EQ(nad_com_IF_getImageSizeV(7, 5, name), nad_IF_getImageSizeV(7, 5, name));
    EXPECT_EQ(nad_com_IF_getImageLinesUV(5, name), nad_IF_getImageLinesUV(5, name));
    EXPECT_EQ(nad_com_Image_isYuvPlanar(own), nad_Image_isYuvPlanar(format));
    EXPECT_EQ(nad_com_Image_isBayerUnpacked(own), nad_Image_isBayerUnpacked(format));

    const TestImage source = TestImage::random(12, 6, format);
    const nad_Image comSource = inCom(*source);
    nad_Image copy;
    nad_com_construct_Image(&copy, heap);
    ASSERT_EQ(nad_com_Image_copy(&copy, &comSource), NADREL_OK);
    EXPECT_TRUE(samePixels(inEngine(copy), *source));
    EXPECT_EQ(nad_com_destruct_Image(&copy), NADREL_OK);

    for (const auto& [twin, init] : {std::pair{&nad_com_Image_initSubImage, &nad_Image_initSubImage},
                                     {nad_com_Image_initSubImageY, nad_Image_initSubImageY},
                                     {nad_com_Image_initSubImageU, nad_Image_initSubImageU},
                                     {nad_com_Image_initSubImageV, nad_Image_initSubImageV},
                                     {nad_com_Image_initSubImageUV, nad_Image_initSubImageUV}}) {
      // Both start zeroed, so where the two builds refuse a view the descriptors can still be
      // compared.
      nad_Image view = {}, expected = {};
      EXPECT_EQ(twin(&view, &comSource, 4, 2, 6, 4), init(&expected, source.get(), 4, 2, 6, 4));
      EXPECT_TRUE(samePixels(inEngine(view), expected));
    }
  }
}

/// Runs both builds' function on equal images, and expects the same result and the same destination.
template <typename Function, typename... Arguments>
void expectTwins(nad_Env* heap, Function* twin, Function* engine, int32_t to, const nad_Image& source,
                 Arguments... arguments) {
  ScopedImage expected(heap);
  // The destination starts with known pixels, and `actual` gets the same ones before either
  // function runs. Pixels that a converter leaves alone therefore compare equal too.
  ASSERT_EQ(nad_Image_copy(expected.get(), TestImage(source.width, source.height, to).get()), NADREL_OK);
  const nad_Image blank = inCom(*expected), comSource = inCom(source);
  nad_Image actual = {.heap = heap};
  ASSERT_EQ(nad_com_Image_copy(&actual, &blank), NADREL_OK);

  // A pair of formats that both builds refuse with the same result passes as well, so callers need
  // not know which routes exist.
  EXPECT_EQ(twin(&actual, &comSource, arguments...), engine(expected.get(), &source, arguments...))
      << source.format << " to " << to;
  EXPECT_TRUE(samePixels(inEngine(actual), *expected)) << source.format << " to " << to;
  nad_com_destruct_Image(&actual);
}

// The numbers are those of the engine. A route listed here exists in only one build, so comparing
// the results would fail.
bool isMissingRoute(int32_t to, int32_t from) {
  return to == 4 || from == 4 || (to == 47 && (from == 48 || from == 49)) || (from == 47 && (to == 48 || to == 49));
}

TEST(SecondImageBuild, ConvertsAsTheEngineDoesByName) {
  TestHeap heap;
  nad_Rect rect = {2, 2, 6, 4};
  for (int32_t from = 1; from < kFormatCount; ++from) {
    if (comFormat(from) == 0) continue;
    TestImage source(7, 5, from);
    source.fillRandom(from);
    // Arbitrary bytes read as floats can be NaN or infinite, so float sources are filled again
    // sample by sample.
    if (SampleModel(*source).isFloat) SampleModel(*source).randomise();
    expectTwins(heap, nad_com_Image_toYUint8Shrink, nad_Image_toYUint8Shrink, 67, *source, &rect, 2);
    for (int32_t to = 1; to < kFormatCount; ++to) {
      if (comFormat(to) == 0 || isMissingRoute(to, from)) continue;
      expectTwins(heap, nad_com_Image_convert, nad_Image_convert, to, *source);
    }
    // The loop above leaves this format out through isMissingRoute, but the calls below do not ask
    // it.
    if (from == kFormatInt32) continue;
    expectTwins(heap, nad_com_Image_conv_toRgb888_withRect, nad_Image_conv_toRgb888_withRect, 9, *source, &rect);
    expectTwins(heap, nad_com_Image_conv_toUint8888, nad_Image_conv_toUint8888, 16, *source);
    expectTwins(heap, nad_com_Image_conv_toBayer8, nad_Image_conv_toBayer8, 69, *source);
    expectTwins(heap, nad_com_Image_conv_toBayer16, nad_Image_conv_toBayer16, 86, *source);
  }
}

TEST(SecondImageBuild, DirectCallsReadItsOwnNumbers) {
  TestHeap heap;
  // The rectangle starts at column 1, inside the first group of four pixels of the packed Bayer
  // source, and ends at the right edge.
  const nad_Rect rect = {1, 0, 7, 4};
  const auto image = [](int32_t format) { return randomImage(7, 5, format); };
  // The image is a temporary that lives until the whole call ends, so expectTwins can take it by
  // reference. Its number is the engine's and is translated inside.
  expectTwins(heap, nad_com_Image_conv_Rgb888ToBayer16, nad_Image_conv_Rgb888ToBayer16, 85, *image(9));
  expectTwins(heap, nad_com_ImageBayer16_toRgb888WithParam, nad_ImageBayer16_toRgb888WithParam, 63, *image(81),
              nullptr);
  expectTwins(heap, nad_com_ImageBayer10M8L2Packed_toYUint8Shrink, nad_ImageBayer10M8L2Packed_toYUint8Shrink, 1,
              *image(77), &rect, 2);
  expectTwins(heap, nad_com_ImageYuv10b422planar_toYuv10bPakced422Interleaved,
              nad_ImageYuv10b422planar_toYuv10bPakced422Interleaved, 56, *image(50));
  expectTwins(heap, nad_com_ImageYuv10b420Semiplanar_toYuv420Semiplanar,
              nad_ImageYuv10b420Semiplanar_toYuv420Semiplanar, 48, *image(53));
}

/// Three planes with room for 6 x 4 pixels of any format, so that a converter stays inside whatever the formats are.
struct RoomyImage {
  // A pitch of 96 bytes holds six pixels of 16 bytes, and the three planes have the full four
  // rows, 1152 bytes in all.
  static constexpr int32_t kWidth = 6, kHeight = 4, kPitch = 16 * kWidth;

  RoomyImage(nad_Heap2* heap, int32_t format)
      : image{.width = kWidth,
              .height = kHeight,
              .format = format,
              .isExternal = 1,
              .pitches = {kPitch, kPitch, kPitch},
              .heap = heap} {
    // The noise is made once and copied into each image, so the images given to the two builds
    // start with equal bytes.
    static const TestImage noise = TestImage::random(sizeof bytes, 1, kFormatUint8);
    std::memcpy(bytes.data(), noise->planes[0], sizeof bytes);
    // The planes point into this very object, so a plain copy of it would still refer to the bytes
    // of the first.
    for (int plane = 0; plane < kMaxPlanes; ++plane) image.planes[plane] = &bytes[plane * kHeight * kPitch];
  }
  ~RoomyImage() { EXPECT_EQ(nad_destruct_Image(&image), NADREL_OK); }

  std::array<uint8_t, kMaxPlanes * kHeight * kPitch> bytes;
  nad_Image image;
};

/// Calls a converter of any shape, with as many of a rectangle and a factor as it takes.
template <typename... Extras>
nad_Result call(nad_Result (*convert)(nad_Image*, const nad_Image*, Extras...), RoomyImage& to, RoomyImage&& from) {
  // The 4 x 3 rectangle has an odd corner and lies inside the 6 x 4 image.
  nad_Rect rect = {1, 1, 5, 4};
  // The branches must be `if constexpr`: a call with the wrong number of arguments would not
  // compile if it were instantiated.
  if constexpr (sizeof...(Extras) == 0) return convert(&to.image, &from.image);
  if constexpr (sizeof...(Extras) == 1) return convert(&to.image, &from.image, &rect);
  if constexpr (sizeof...(Extras) == 2) return convert(&to.image, &from.image, &rect, 2);
}

/// Tries every format as the source and as the destination, opposite RGB888 and opposite itself.
template <typename Function>
void expectTwinsOnEveryFormat(nad_Heap2* heap, const char* name, Function* twin, Function* engine) {
  for (int32_t format = 1; format < kFormatCount; ++format) {
    for (const auto& [to, from] : {std::pair{format, kFormatRgb888}, {kFormatRgb888, format}, {format, format}}) {
      if (comFormat(format) == 0 || isMissingRoute(to, from)) continue;
      RoomyImage actual(heap, comFormat(to)), expected(heap, to);
      // Both converters have run before the bytes are compared, as && evaluates from left to
      // right. The whole storage is compared, so a stray write into padding or an unused plane
      // counts as a difference, and samePixels adds the pixels that the descriptors point at.
      const bool agree = call(twin, actual, {heap, comFormat(from)}) == call(engine, expected, {heap, from}) &&
                         actual.bytes == expected.bytes && samePixels(inEngine(actual.image), expected.image);
      // This ends the check of one converter at its first difference, and the next one in the list
      // still runs.
      ASSERT_TRUE(agree) << name << " from " << from << " to " << to;
    }
  }
}

TEST(SecondImageBuild, EveryTwinEqualsItsNamesake) {
  TestHeap heap;
// The name is pasted after both prefixes, and the explicit type requires the two functions to have
// the same signature. Another entry in the lists is tested without a change here.
#define EXPECT_TWIN(Type, name) expectTwinsOnEveryFormat<Type>(heap, #name, nad_com_##name, nad_##name);
  NAD_COM_CONVERTERS(EXPECT_TWIN)
  NAD_COM_DISPATCHERS(EXPECT_TWIN)
#undef EXPECT_TWIN
}

TEST(SecondImageBuild, LacksTheInt32AndThePlanarToSemiplanarRoutes) {
  for (const auto& [to, from] : {std::pair{4, 1}, {1, 4}, {4, 4}, {47, 48}, {47, 49}, {48, 47}, {49, 47}}) {
    TestImage destination(4, 2, to), source(4, 2, from);
    // The images keep the engine's numbers here, so this test needs these formats to have the same
    // numbers in both builds.
    EXPECT_EQ(nad_com_Image_convert(destination.get(), source.get()), NADREL_ERROR_UNSUPPORTED);
    // A destination other than 47 is a wrong parameter for this function, and only with 47 does it
    // get as far as finding the route missing.
    EXPECT_EQ(nad_com_Image_conv_toYuv420Planar(destination.get(), source.get()),
              to == 47 ? NADREL_ERROR_UNSUPPORTED : NADREL_ERROR_PARAM);
  }
}

}  // namespace
}  // namespace nadrel
