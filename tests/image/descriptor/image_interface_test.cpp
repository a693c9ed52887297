/*
 * Checks the conversions between host image records and nad_Image, the layout of a named format in
 * a buffer, and the sorting of resolutions into display modes. A descriptor rebuilt from a record
 * must point at the same planes with the same pitches. Several limits are tried from both sides,
 * with the last accepted value beside the first refused one.
 */
#include "image/descriptor/image_interface.h"

#include "support/test_image.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = kFormatYuv420Semiplanar;

void expectSamePlanes(const nad_Image& actual, const nad_Image& expected) {
  EXPECT_TRUE(haveSameSize(actual, expected));
  EXPECT_EQ(std::to_array(actual.planes), std::to_array(expected.planes));
  EXPECT_EQ(std::to_array(actual.pitches), std::to_array(expected.pitches));
}

TEST(ImageInterface, EachRecordLeadsBackToTheSameImage) {
  for (const int32_t format : {kFormatRgb888, kNv12, kFormatYuv420Planar}) {
    const TestImage padded(7, 5, format);
    const TestImage packed(7, 5, format, 0);
    nadrel_ImageDataEx withPitches;
    nadrel_ImagePlaneData byPlane;
    nadrel_ImageData plain;
    ASSERT_EQ(nad_IF_initImageDataEx(&withPitches, padded.get()), NADREL_OK);
    ASSERT_EQ(nad_IF_Image_export(&byPlane, padded.get()), NADREL_OK);
    ASSERT_EQ(nad_IF_initImageData(&plain, packed.get()), NADREL_OK);

    std::array<nad_Image, 3> images = {};
    ASSERT_EQ(nad_IF_initImageEx(&images[0], &withPitches, format), NADREL_OK);
    ASSERT_EQ(nad_IF_Image_import(&images[1], &byPlane, format), NADREL_OK);
    ASSERT_EQ(nad_IF_initImage(&images[2], &plain, format), NADREL_OK);
    expectSamePlanes(images[0], *padded);
    expectSamePlanes(images[1], *padded);
    expectSamePlanes(images[2], *packed);
  }
}

TEST(ImageInterface, ChecksAHostsPlanesAndPitches) {
  uint8_t pixel = 0;
  // At 641 columns NV12 has 321 chroma pairs, so a chroma pitch of 642 passes and 641 does not. A
  // height of 0 permits null planes, but the pitches are still checked. In the last case 2^30
  // pixels of 4 bytes make 2^32 bytes a row, which would wrap to 0 in 32 bits and so fit the pitch
  // of 4.
  const struct {
    nadrel_ImageDataEx record;
    int32_t format;
    nad_Result expected;
  } cases[] = {
      {{641, 481, {&pixel, &pixel}, {642, 642}}, kNv12, NADREL_OK},
      {{641, 481, {&pixel, &pixel}, {642, 641}}, kNv12, NADREL_ERROR_PARAM},
      {{4, 4, {&pixel, &pixel, nullptr}, {4, 2, 2}}, kFormatYuv420Planar, NADREL_ERROR_PARAM},
      {{4, 0, {}, {4, 2, 2}}, kFormatYuv420Planar, NADREL_OK},
      {{4, 0, {}, {4, 2, 1}}, kFormatYuv420Planar, NADREL_ERROR_PARAM},
      {{4, -1, {&pixel}, {4}}, kFormatUint8, NADREL_ERROR_PARAM},
      {{4, 4, {&pixel}, {4}}, kFormatCount, NADREL_ERROR_PARAM},
      {{1 << 30, 1, {&pixel}, {4}}, kFormatInt32, NADREL_ERROR_PARAM},
  };
  for (const auto& test : cases) {
    nad_Image image = {};
    EXPECT_EQ(nad_IF_initImageEx(&image, &test.record, test.format), test.expected) << "case " << &test - cases;
  }

  nad_Image image = {.height = 1, .isExternal = 1};
  // A width of 0 empties the descriptor: the height becomes 0 although the record says 9, and the
  // old isExternal is cleared, but the format is still set.
  const nadrel_ImageDataEx noColumns = {0, 9};
  ASSERT_EQ(nad_IF_initImageEx(&image, &noColumns, kNv12), NADREL_OK);
  EXPECT_EQ((std::array{image.height, image.format, image.isExternal}), (std::array{0, kNv12, 0}));

  const nadrel_ImageDataEx evenWidth = {640, 1};
  EXPECT_EQ(nad_IF_isAvailableImageEx(&cases[0].record, kNv12), 1);
  EXPECT_EQ(nad_IF_isAvailableImageEx(&cases[1].record, kNv12), 0);
  EXPECT_EQ(nad_IF_isAvailableImageEx(&evenWidth, kNv12), 1);
}

TEST(ImageInterface, LaysAnImageOutInABuffer) {
  uint8_t buffer[24];
  // Both sides round up from 3 to 4, so 16 luma bytes and 4 x 2 chroma bytes make 24, with the
  // chroma at byte 16.
  ASSERT_EQ(nad_IF_getImageSize(3, 3, "NV21"), 24);
  EXPECT_EQ(nad_IF_getImageLinesUV(481, "NV21"), 241);
  nadrel_ImageDataEx record;
  EXPECT_EQ(nad_IF_initializeImageDataExByBuffer(&record, buffer, 23, 3, 3, "NV21"), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_IF_initializeImageDataExByBuffer(&record, buffer, 24, 3, 3, "NV21"), NADREL_OK);
  EXPECT_EQ(std::to_array(record.dat), (std::array<void*, 3>{buffer, buffer + 16}));
  EXPECT_EQ(std::to_array(record.pitch), (std::array{4, 4, 0}));

  nadrel_ImageData plain;
  EXPECT_EQ(nad_IF_initializeImageDataByBuffer(&plain, buffer, 24, 3, 3, nullptr), NADREL_ERROR_PARAM);
  // Unlike a null name, an unknown one is accepted and leaves a null plane.
  ASSERT_EQ(nad_IF_initializeImageDataByBuffer(&plain, buffer, 24, 3, 3, "no such format"), NADREL_OK);
  EXPECT_EQ(plain.dat[0], nullptr);
}

TEST(ImageInterface, ClassifiesResolutions) {
  for (int32_t mode = 0; mode <= 22; ++mode) {
    // The pixel size of a mode is its smallest pixel count: one pixel fewer falls into the next
    // mode, so counts shrink as mode numbers grow.
    EXPECT_EQ(nad_IF_getDisplayMode(nad_IF_getPixelSize(mode), 1), mode);
    EXPECT_EQ(nad_IF_getDisplayMode(nad_IF_getPixelSize(mode) - 1, 1), mode + 1);
  }
  EXPECT_EQ(nad_IF_getDisplayMode(1920, 1080), 8);
  EXPECT_EQ(nad_IF_getDisplayMode(7681, 4320), 24);
  // This is 2^32 pixels, which a 32-bit product would wrap to 0.
  EXPECT_EQ(nad_IF_getDisplayMode(65536, 65536), 24);
  EXPECT_EQ(nad_IF_getPixelSize(23), 0);
  EXPECT_EQ(nad_IF_getPixelSize(-1), 0);
}

}  // namespace
}  // namespace nadrel
