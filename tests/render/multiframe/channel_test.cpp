/*
 * Feeds numbered frames to a channel and reads back its history, aligned by one transform per age,
 * with the newest frame at index 0. After init, a frame goes through three steps: fill the input
 * image, align to a rectangle, fetch the aligned images. Transforms belong to ages, not frames,
 * and stay until the next init. Rectangles and transforms are scaled to the channel's own plane,
 * in the first test by 0.5.
 */
#include "render/multiframe/channel.h"

#include "render/resample/resampling_fixtures.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

using TestChannel =
    Constructed<nad_FineRenderer_Channel, nad_construct_FineRenderer_Channel, nad_destruct_FineRenderer_Channel>;

/// Feeds a frame in which a sample tells its frame and its position, and returns each aligned frame's first sample, or
/// -1 for one that is not valid.
std::vector<int> feed(TestChannel& channel, int frame, const nad_Rect& rect) {
  nad_Image* input = nullptr;
  EXPECT_EQ(nad_FineRenderer_Channel_getInputImagePointer(&channel, &input), NADREL_OK);
  // The largest sample, in frame 5, is 50000 + 2900 + 39 = 52939, which still fits 16 bits.
  Component(*input).generate([&](int x, int y) { return frame * 10000 + y * 100 + x; });
  EXPECT_EQ(nad_FineRenderer_Channel_align(&channel, &rect), NADREL_OK);

  nad_Image* images = nullptr;
  int32_t* isValid = nullptr;
  EXPECT_EQ(nad_FineRenderer_Channel_getAlignedImage(&channel, &images, &isValid), NADREL_OK);
  std::vector<int> samples(channel.frameCount);
  for (int age = 0; age < channel.frameCount; ++age) samples[age] = isValid[age] ? Component(images[age])(0, 0) : -1;
  return samples;
}

TEST(Channel, AlignsItsHistoryInItsOwnCoordinates) {
  TestHeap heap;
  const TestPool pool(2);
  TestChannel channel(heap);
  EXPECT_EQ(nad_FineRenderer_Channel_setPel(&channel, pool), NADREL_OK);
  const nad_Rect rect = {10, 4, 50, 24};
  // Going back to 1 checks that init replaces images that were views. It also has to clear the
  // transforms of the round before.
  for (const int32_t usesFullMatrix : {1, 0, 1}) {
    SCOPED_TRACE(usesFullMatrix);
    channel.usesFullMatrix = usesFullMatrix;
    ASSERT_EQ(nad_FineRenderer_Channel_init(&channel, 40, 30, 8, 8, kFormatUint16, 3, 0.5, 0.5, 0, 0.5), NADREL_OK);
    // The corner (10, 4) is (5, 2) here, so frame 1 reads 10000 + 200 + 5. Ages without a frame
    // yet repeat the oldest one.
    EXPECT_EQ(feed(channel, 1, rect), (std::vector{10205, 10205, 10205}));
    EXPECT_EQ(feed(channel, 2, rect), (std::vector{20205, 10205, 10205}));
    EXPECT_EQ(feed(channel, 3, rect), (std::vector{30205, 20205, 10205}));
    // In 1/128 pixel: 5 * 128 = 640 and 25 * 128 = 3200.
    EXPECT_EQ(channel.alignedRect, (nad_Rect{640, 256, 3200, 1536}));
    EXPECT_EQ(channel.aligned[1].width, 20);
    EXPECT_EQ(channel.aligned[1].isExternal, !usesFullMatrix);

    const nad_Mvec8Real outside = translationMvec({-12, 0}), inside = translationMvec({10.6, 3.2});
    EXPECT_EQ(nad_FineRenderer_Channel_setMvec8Real(&channel, &outside, 1), NADREL_OK);
    EXPECT_EQ(nad_FineRenderer_Channel_setMvec8Real(&channel, &inside, 2), NADREL_OK);
    // The shifts are halved too. Age 1 starts at 5 - 6 = -1, outside, and is not valid; age 2
    // starts at (10.3, 3.6), which rounds to (10, 4) of frame 2.
    EXPECT_EQ(feed(channel, 4, rect), (std::vector{40205, -1, 20410}));
    // An odd rectangle is no whole crop of this plane, so it must not be drawn into a view of the ring.
    EXPECT_EQ(feed(channel, 5, {10, 4, 51, 24}), (std::vector{50205, -1, 30410}));
    EXPECT_FALSE(channel.aligned[0].isExternal);
  }
}

TEST(Channel, RefusesCountsBeyondItsArrays) {
  TestHeap heap;
  TestChannel channel(heap);
  const auto init = [&](int32_t count) {
    return nad_FineRenderer_Channel_init(&channel, 8, 8, 8, 8, kFormatUint8, count, 1, 1, 0, 0);
  };
  const nad_Rect rect = {0, 0, 4, 4};
  EXPECT_EQ(init(0), NADREL_ERROR_PARAM);
  EXPECT_EQ(init(33), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_FineRenderer_Channel_align(&channel, &rect), NADREL_ERROR_STATE);
  EXPECT_EQ(init(32), NADREL_OK);
  EXPECT_EQ(nad_FineRenderer_Channel_align(&channel, &rect), NADREL_OK);
  // Ages run from 0 to 31.
  EXPECT_EQ(nad_FineRenderer_Channel_setMvec8Real(&channel, &kIdentityMvec, 32), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
