/*
 * Checks that an image is admitted only if its plane addresses and pitches are multiples of its
 * sample size. Known offsets from an aligned block are passed to four ways of describing caller
 * memory, which must all give the same answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/descriptor/image.h"
#include "image/descriptor/image_interface.h"

namespace nadrel {
namespace {

/// Memory for any image of the tests below, at an address of any offset from a 16-byte boundary.
struct Memory {
  // The alignment makes the offset alone decide whether an address is a multiple of 2 or 4.
  alignas(16) std::array<uint8_t, 1 << 16> bytes{};
  uint8_t* at(size_t offset) { return bytes.data() + offset; }
};

TEST(SampleAlignment, ImagesOfWideSamplesAreAdmittedOnlyAtMultiplesOfTheirSize) {
  // What counts is the sample and not the pixel: a kFormatUint1616 pixel has 4 bytes but needs
  // only multiples of 2.
  const struct {
    int32_t format;
    int32_t sampleBytes;
  } cases[] = {
      {kFormatUint8, 1},
      {kFormatYuv420Semiplanar, 1},
      {kFormatUint16, 2},
      {kFormatUint1616, 2},
      {NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR, 2},
      {NADREL_IMAGE_FORMAT_BAYER10_UNPACKED_RGGB, 2},
      {kFormatInt32, 4},
      {kFormatFloat, 4},
  };
  static Memory memory;
  for (const auto& [format, sampleBytes] : cases) {
    SCOPED_TRACE(format);
    // The extra 4 bytes suit all the sample sizes, so a pitch is misaligned only by the skew added
    // to it.
    const int32_t pitch = nad_Image_getSize(8, 4, format, NADREL_IMAGE_PITCH_Y) + 4;
    for (const int32_t skew : {0, 1, 2, 3}) {
      // A skew of 2 is fine for samples of 2 bytes but not for those of 4.
      const bool isAligned = skew % sampleBytes == 0;
      const nad_Result expected = isAligned ? NADREL_OK : NADREL_ERROR_PARAM;
      nad_Image image = {};
      void* const planes[] = {memory.at(64 + skew), memory.at(4096 + skew)};
      const nad_ImagePlanes shifted = packPlanes(format, {planes[0], planes[1], nullptr}, {pitch, pitch, 0});
      // Here the addresses are aligned and only the pitches are skewed, so neither check can stand
      // in for the other.
      const nad_ImagePlanes stretched =
          packPlanes(format, {memory.at(64), memory.at(4096), nullptr}, {pitch + skew, pitch + skew, 0});
      EXPECT_EQ(nad_Image_initWithPitch(&image, 8, 4, &shifted, format), expected) << skew;
      EXPECT_EQ(nad_Image_initWithPitch(&image, 8, 4, &stretched, format), expected) << skew;
      void* const onePlane = planes[0];
      EXPECT_EQ(
          nad_Image_init(&image, 8, 4, formatInfo(format).layout.planeCount() == 1 ? onePlane : (void*)planes, format),
          expected)
          << skew;
      EXPECT_EQ(nad_Image_initByBuffer(&image, 8, 4, planes[0], 4096, format), expected) << skew;

      const nadrel_ImageDataEx record = {8, 4, {planes[0], planes[1], nullptr}, {pitch, pitch, 0}};
      EXPECT_EQ(nad_IF_initImageEx(&image, &record, format), expected) << skew;
    }
  }
}

}  // namespace
}  // namespace nadrel
