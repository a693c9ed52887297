/*
 * Draws frame numbers into a luma plane as a row of black and white 16 by 16 blocks and reads them
 * back, with a known bit count or with 0 for an unknown one. Pixels, padding and planes too small
 * for the stamp are checked as well.
 */
#include "gpu/frame_stamp.h"

#include "support/test_image.h"

namespace nadrel {
namespace {

TEST(FrameStamp, PaintsTheHighestBitLeftmostAndReadsItBack) {
  TestImage image = TestImage::random(288, 20, NADREL_IMAGE_FORMAT_UINT8);
  TestImage expected = image;
  for (int y = 0; y < 16; ++y) {
    // Sixteen columns make one bit, so x = 32 to 47 shows the third digit, a 1.
    for (int x = 0; x < 256; ++x) expected.plane().at(x, y) = "1010000000000011"[x / 16] == '1' ? 255 : 0;
  }
  drawFrameStamp(image.plane(), 0xA003);
  EXPECT_TRUE(samePixels(*image, *expected));
  EXPECT_EQ(readFrameStamp(image.plane(), 16), 0xA003u);
  EXPECT_EQ(readFrameStamp(image.plane(), 0), 0xA003u);

  // A blemish ends a reading of unknown length, but not one that goes by each block's mean.
  image.plane().at(3 * 16 + 5, 9) = 200;
  // The blemish at x = 53 lies in the fourth block, so only 101 is read, which is 5.
  EXPECT_EQ(readFrameStamp(image.plane(), 0), 5u);
  // One pixel of 200 among 256 barely moves the block's mean, so it still counts as 0 and 1010
  // gives 10.
  EXPECT_EQ(readFrameStamp(image.plane(), 4), 10u);
}

TEST(FrameStamp, StaysInsideASmallPlane) {
  TestImage narrow(40, 16, NADREL_IMAGE_FORMAT_UINT8);
  drawFrameStamp(narrow.plane(), 0xA000);
  EXPECT_TRUE(narrow.paddingIsIntact());
  // Forty columns hold two whole blocks, and the top bits 10 read as 2.
  EXPECT_EQ(readFrameStamp(narrow.plane(), 16), 2u);

  TestImage low(256, 15, NADREL_IMAGE_FORMAT_UINT8);
  drawFrameStamp(low.plane(), 0xFFFF);
  // Fifteen rows are one too few for a block, so nothing can be read.
  EXPECT_EQ(readFrameStamp(low.plane(), 16), 0u);
}

}  // namespace
}  // namespace nadrel
