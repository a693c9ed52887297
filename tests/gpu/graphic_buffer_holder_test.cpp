/*
 * Takes graphic buffers through a holder's life, from init through locks and an EGL image to
 * recycle. The holder's fields and results show what it reports; the buffer's strong count, lock
 * depth and the live EGL images show what it still keeps. The test's own pointer is one strong
 * reference, so a count of 2 includes the holder's.
 */
#include "gpu/graphic_buffer_holder.h"

#include <platform/test_controls.h>

#include "gpu/host_context.h"
#include "support/test_graphic_buffer.h"

namespace nadrel {
namespace {

constexpr int32_t kNv21 = NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR;

TEST(GraphicBufferHolder, DescribesEveryLayoutAlsoAfterReincarnation) {
  for (const int32_t format : {NADREL_IMAGE_FORMAT_YUV420_PLANAR, NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
                               NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR}) {
    SCOPED_TRACE(format);
    const TestImage pixels = TestImage::random(20, 10, format);
    GraphicBufferPointer buffer = graphicBufferOf(*pixels);
    nad_IF_GraphicBuffer_tag holder{};
    ASSERT_EQ(nad_IF_GraphicBuffer_init(&holder, buffer), NADREL_OK);
    ASSERT_EQ(nad_IF_GraphicBuffer_reincarnate(&holder), NADREL_OK);
    // Just the test's pointer is left: after reincarnation the holder has no reference to this
    // object, yet it reports the same native handle.
    EXPECT_EQ(buffer->getStrongCount(), 1);
    EXPECT_EQ(holder.buffer->getPixelFormat(), HAL_PIXEL_FORMAT_YCBCR_420_888);
    EXPECT_EQ(nad_IF_GraphicBuffer_getNativeHandle(&holder), buffer->getNativeBuffer()->handle);

    ASSERT_EQ(nad_IF_GraphicBuffer_lockYCbCr(&holder, 0), NADREL_OK);
    // The copy brings size and layout; with planes and pitches replaced, the comparison reads the
    // memory that the lock mapped.
    nad_Image seen = *pixels;
    for (int plane = 0; plane < 3; ++plane) {
      seen.planes[plane] = static_cast<uint8_t*>(holder.image.dat[plane]);
      seen.pitches[plane] = holder.image.pitch[plane];
    }
    EXPECT_TRUE(samePixels(seen, *pixels));
    EXPECT_EQ(holder.image.dat[2] != nullptr, format == NADREL_IMAGE_FORMAT_YUV420_PLANAR);
    // The buffer now calls itself flexible, and only the planes tell the order of its chroma.
    EXPECT_EQ(holder.format, format);

    EXPECT_EQ(nad_IF_GraphicBuffer_unlock(&holder), NADREL_OK);
    EXPECT_EQ(holder.image.dat[0], nullptr);
    EXPECT_EQ(holder.format, NADREL_IMAGE_FORMAT_NONE);
    EXPECT_EQ(holder.image.width, 20);
    EXPECT_EQ(nad_IF_GraphicBuffer_recycle(&holder), NADREL_OK);
  }
}

TEST(GraphicBufferHolder, GivesBackItsReferenceLockAndImage) {
  const HostContext host;
  GraphicBufferPointer buffer = makeGraphicBuffer(16, 16, kNv21);
  nad_IF_GraphicBuffer_tag holder{};
  ASSERT_EQ(nad_IF_GraphicBuffer_init(&holder, buffer), NADREL_OK);
  EXPECT_EQ(nad_IF_GraphicBuffer_lockYCbCr(&holder, 0), NADREL_OK);
  EXPECT_EQ(nad_IF_GraphicBuffer_lockYCbCr(&holder, 1), NADREL_OK);
  EGLImageKHR image = nad_IF_GraphicBuffer_getEGLImage(&holder);
  EXPECT_NE(image, EGL_NO_IMAGE_KHR);
  EXPECT_EQ(nad_IF_GraphicBuffer_getEGLImage(&holder), image);
  {
    // Without a display the recycle fails and the holder keeps its reference, so a later call can
    // still release it.
    const platform::ScopedDriver driver({.hasDisplay = false});
    EXPECT_EQ(nad_IF_GraphicBuffer_recycle(&holder), NADREL_ERROR_GENERAL);
    EXPECT_EQ(buffer->getStrongCount(), 2);
  }

  GraphicBufferPointer none;
  // Although it refuses the null buffer, this init releases the previous one: the count falls from
  // 2 to 1, and both locks and the image are gone.
  EXPECT_EQ(nad_IF_GraphicBuffer_init(&holder, none), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_IF_GraphicBuffer_getNativeBuffer(&holder), nullptr);
  EXPECT_EQ(buffer->getStrongCount(), 1);
  EXPECT_EQ(platform::lockDepth(*buffer), 0);
  EXPECT_EQ(platform::liveEglImages(), 0);
  EXPECT_TRUE(host.isCurrent());
}

TEST(GraphicBufferHolder, ReportsWhatThePlatformRefuses) {
  const HostContext host;
  // This usage grants software reads alone, and the platform's own error code comes back as the
  // result of the lock.
  GraphicBufferPointer readOnly = makeGraphicBuffer(16, 16, kNv21, android::GraphicBuffer::USAGE_SW_READ_OFTEN);
  nad_IF_GraphicBuffer_tag holder{};
  ASSERT_EQ(nad_IF_GraphicBuffer_init(&holder, readOnly), NADREL_OK);
  EXPECT_EQ(nad_IF_GraphicBuffer_lockYCbCr(&holder, 1), static_cast<nad_Result>(android::BAD_VALUE));
  EXPECT_EQ(holder.image.dat[0], nullptr);
  EXPECT_EQ(nad_IF_GraphicBuffer_getEGLImage(&holder), EGL_NO_IMAGE_KHR);
  EXPECT_EQ(nad_IF_GraphicBuffer_recycle(&holder), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
