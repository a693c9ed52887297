/*
 * Clears images and checks both what is written and what is left alone. Scalar and two-channel
 * formats are compared byte by byte through a view inside a random image, which exposes a write
 * outside the rectangle. Colour formats are read back by channel, which exposes values that land
 * in the wrong place.
 */
#include "image/convert/clear.h"

#include <functional>

#include "image/convert/sample_model.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

TEST(Clear, FillsExactlyTheRectangleOfAView) {
  const struct {
    int32_t format;
    std::function<nad_Result(nad_Image*)> clear;
    // The bytes of one pixel in memory order, low byte first. A value too wide for its sample
    // keeps its low bits: 0x180 becomes 0x80.
    std::vector<uint8_t> pixel;
  } cases[] = {
      {kFormatUint8, [](nad_Image* image) { return nad_ImageUint8_clear(image, 0x180); }, {0x80}},
      {kFormatInt16, [](nad_Image* image) { return nad_ImageInt16_clear(image, -2); }, {0xFE, 0xFF}},
      {kFormatUint16, [](nad_Image* image) { return nad_ImageUint16_clear(image, 32768); }, {0, 0x80}},
      {kFormatInt32, [](nad_Image* image) { return nad_ImageInt32_clear(image, 0x04030201); }, {1, 2, 3, 4}},
      {kFormatFloat, [](nad_Image* image) { return nad_ImageFloat_clear(image, 1); }, {0, 0, 0x80, 0x3F}},
      {kFormatUint88, [](nad_Image* image) { return nad_ImageUint88_clear(image, 5, 7); }, {5, 7}},
      {kFormatUint1616, [](nad_Image* image) { return nad_ImageUint1616_clear(image, 1, 2); }, {1, 0, 2, 0}},
  };
  for (const auto& [format, clear, pixel] : cases) {
    TestImage image = TestImage::random(6, 4, format);
    TestImage expected = image;
    // Paints the expected rectangle by hand, two rows of three pixels from column 2 and row 1. The
    // column counts bytes, hence the factor: i = 4 gives pixel (3, 2), which for a two-byte format
    // starts at byte 6.
    for (int i = 0; i < 6; ++i) std::ranges::copy(pixel, &expected.plane().at((2 + i % 3) * pixel.size(), 1 + i / 3));

    nad_Image view = {};
    ASSERT_EQ(nad_Image_initSubImage(&view, image.get(), 2, 1, 3, 2), NADREL_OK);
    EXPECT_EQ(clear(&view), NADREL_OK);
    EXPECT_TRUE(samePixels(*image, *expected)) << format;
  }
}

TEST(Clear, ColourFormatsGetEachValueInItsChannel) {
  // Channel 0 must read 1, channel 1 must read 2 and so on, whatever order a function takes its
  // values in. GBRA8888 is given 3, 2, 1, 4 because its function expects blue first.
  const auto check = [](const char* format, auto clear, auto... values) {
    TestImage image(7, 3, formatNamed(format), 1);
    EXPECT_EQ(clear(image.get(), values...), NADREL_OK);
    EXPECT_TRUE(hasSamples(*image, [](int channel, int, int) { return channel + 1; })) << format;
    EXPECT_TRUE(image.paddingIsIntact()) << format;
  };
  check("BGR888", nad_ImageRgb888_clear, 1, 2, 3);
  check("GBRA8888", nad_ImageUint8888_clear, 3, 2, 1, 4);
  check("ARGB32F", nad_ImageRgba32f_clear, 1, 2, 3, 4);
  check("RGB161616", nad_ImageRgb161616_clear, 1, 2, 3);
  // A 10-bit field keeps the low ten bits, so 0x403 is stored as 3.
  check("RGB10B_PACKED_LE_XBGR", nad_ImageRgb10bPackedXbgr_clear, 0x403, 2, 1);
  // The packed word 0x0843 splits into 1, 2 and 3 as fields of 5, 6 and 5 bits.
  check("RGB565", nad_ImageRgb565_clear, 0x0843);
  check("BAYER10_UNPACKED_RGGB", nad_ImageBayerUnpacked_clear, 1);
  check("YUV444_VYU", nad_ImageYuv444Interleaved_clear_sub, 3, 1, 2);
  // The `_clear_sub` functions take the values in memory order, here U, Y, V, Y.
  check("YUV422_UYVY", nad_ImageYuv422Interleaved_clear_sub, 2, 1, 3, 1);
  check("YUV10B_PACKED_LE_422_YVYU", nad_ImageYuv10bPacked422Interleaved_clear_sub, 1, 0x403, 1, 2);
  check("YUV444_PLANAR", nad_ImageYuv444Planar_clear, 1, 2, 3);
  check("YUV422_PLANAR", nad_ImageYuv422Planar_clear, 1, 2, 3);
  check("YUV420_PLANAR", nad_ImageYuv420Planar_clear, 1, 2, 3);
  check("YUV10B422_PLANAR", nad_ImageYuv10b422Planar_clear, 1, 2, 3);
  check("YUV16B422_PLANAR", nad_ImageYuv16b422Planar_clear, 1, 2, 3);
  check("YUV16B444_PLANAR", nad_ImageYuv16b444Planar_clear, 1, 2, 3);
  check("YUV32F422_PLANAR", nad_ImageYuv32f422Planar_clear, 1, 2, 3);
  check("YUV422_SEMIPLANAR", nad_ImageYuv422Semiplanar_clear, 1, 2, 3);
  check("YUV420_SEMIPLANAR", nad_ImageYuv420Semiplanar_clear, 1, 2, 3);
  check("YUV10B420_SEMIPLANAR", nad_ImageYuv10b420Semiplanar_clear, 1, 2, 3);
  check("YUV16B420_SEMIPLANAR", nad_ImageYuv16b420Semiplanar_clear, 1, 2, 3);
}

}  // namespace
}  // namespace nadrel
