#include "image/convert/clear.h"

#include <functional>

#include "support/test_image.h"

namespace nadrel {
namespace {

TEST(Clear, FillsExactlyTheRectangleOfAView) {
  const struct {
    int32_t format;
    std::function<nad_Result(nad_Image*)> clear;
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
    for (int i = 0; i < 6; ++i) std::ranges::copy(pixel, &expected.plane().at((2 + i % 3) * pixel.size(), 1 + i / 3));

    nad_Image view = {};
    ASSERT_EQ(nad_Image_initSubImage(&view, image.get(), 2, 1, 3, 2), NADREL_OK);
    EXPECT_EQ(clear(&view), NADREL_OK);
    EXPECT_TRUE(samePixels(*image, *expected)) << format;
  }
}

}  // namespace
}  // namespace nadrel
