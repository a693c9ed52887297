/*
 * Checks where each lookup says the channels of a format lie, and what its outputs hold after a
 * refusal. Both tests reuse one array from call to call, so an expectation about untouched or
 * zeroed entries depends on the calls before it.
 */
#include "image/convert/channel_order.h"

#include <gtest/gtest.h>

namespace nadrel {
namespace {

TEST(ChannelOrder, RgbLookupsAnswerInTheOrderOfTheirArguments) {
  // The 8888 lookup answers in the order blue, green, red, alpha: in ARBG8888 these lie at 2, 3, 1
  // and 0. Its refusal keeps the outputs, while the float and RGB888 lookups zero theirs.
  std::array<int32_t, 4> at = {};
  EXPECT_EQ(nad_ImageUint8888_getUint8888Index(&at[0], &at[1], &at[2], &at[3], NADREL_IMAGE_FORMAT_ARBG8888),
            NADREL_OK);
  EXPECT_EQ(at, (std::array{2, 3, 1, 0}));
  EXPECT_EQ(nad_ImageUint8888_getUint8888Index(&at[0], &at[1], &at[2], &at[3], -1), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(at, (std::array{2, 3, 1, 0}));

  EXPECT_EQ(nad_ImageRgba32f_getIndex(&at[0], &at[1], &at[2], &at[3], NADREL_IMAGE_FORMAT_ARGB32F), NADREL_OK);
  EXPECT_EQ(at, (std::array{1, 2, 3, 0}));
  EXPECT_EQ(nad_ImageRgba32f_getIndex(&at[0], &at[1], &at[2], &at[3], kFormatRgba8888), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(at, (std::array{0, 0, 0, 0}));

  nad_Image image = {.format = kFormatBgr888};
  EXPECT_EQ(nad_ImageRgb888_getRgbIndex(&image, &at[0], &at[1], &at[2]), NADREL_OK);
  EXPECT_EQ(at, (std::array{2, 1, 0, 0}));
  image.format = kFormatRgb565;
  EXPECT_EQ(nad_ImageRgb888_getRgbIndex(&image, &at[0], &at[1], &at[2]), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(at, (std::array{0, 0, 0, 0}));
}

TEST(ChannelOrder, YuvLookupsLeaveTheirOutputsAloneForAnotherFamily) {
  std::array<uint32_t, 4> at = {};
  // The refused call comes second, so `at` must still hold the first answer. The 4:4:4 lookup has
  // no fourth output and runs first, while that entry is still zero.
  const auto check = [&](auto lookUp, int32_t format, std::array<uint32_t, 4> expected) {
    EXPECT_EQ(lookUp(&at[0], &at[1], &at[2], &at[3], format), NADREL_OK);
    EXPECT_EQ(lookUp(&at[0], &at[1], &at[2], &at[3], kFormatYuv444Planar), NADREL_ERROR_UNSUPPORTED);
    EXPECT_EQ(at, expected) << format;
  };
  check([](auto y, auto u, auto v, auto,
           int32_t format) { return nad_ImageYuv444Interleaved_getYuvIndex(y, u, v, format); },
        NADREL_IMAGE_FORMAT_YUV444_VYU, {1, 2, 0, 0});
  check(nad_ImageYuv422Interleaved_getYuvIndex, NADREL_IMAGE_FORMAT_YUV422_UYVY, {1, 3, 0, 2});
  check(nad_ImageYuv10bPacked422Interleaved_getYuvIndex, NADREL_IMAGE_FORMAT_YUV10B_PACKED_LE_422_VUYY, {2, 3, 1, 0});
}

}  // namespace
}  // namespace nadrel
