/*
 * Pins down how the Android log, system properties and graphic buffers behave in the test
 * environment, where environment variables and a few extra controls steer them. Environment
 * variables and properties outlive a single test, so the cases that set them also clear them
 * again.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <platform/test_controls.h>
#include <sys/system_properties.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace nadrel {
namespace {

using android::GraphicBuffer;
using android::sp;

constexpr uint32_t kRead = GraphicBuffer::USAGE_SW_READ_OFTEN;
constexpr uint32_t kWrite = GraphicBuffer::USAGE_SW_WRITE_OFTEN;

std::string property(const char* name) {
  char value[PROP_VALUE_MAX];
  const int length = __system_property_get(name, value);
  EXPECT_EQ(value[length], '\0');
  return value;
}

TEST(Log, PrintsErrorsAlwaysAndTracesOnRequest) {
  unsetenv("NADREL_LOG_TRACE");
  testing::internal::CaptureStderr();
  __android_log_print(ANDROID_LOG_DEBUG, "camera", "hidden");
  // The null tag prints as an empty one, and the message's own newline is not doubled.
  __android_log_print(ANDROID_LOG_ERROR, nullptr, "code %d\n", 7);
  setenv("NADREL_LOG_TRACE", "1", 1);
  __android_log_print(ANDROID_LOG_DEBUG, "camera", "shown");
  unsetenv("NADREL_LOG_TRACE");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "E/: code 7\nD/camera: shown\n");
}

TEST(Log, CaptureCollectsEveryThread) {
  const platform::LogCapture capture;
  {
    const auto chatter = [] {
      for (int i = 0; i < 100; ++i) __android_log_print(ANDROID_LOG_DEBUG, "camera", "frame %d", i);
    };
    // Leaving this block joins both threads, so all 200 messages are in before the capture is
    // read.
    const std::jthread first(chatter), second(chatter);
  }
  EXPECT_EQ(capture.messages().size(), 200u);
  EXPECT_EQ(capture.messages()[0].tag, "camera");
  EXPECT_TRUE(capture.contains("frame 99"));
  EXPECT_FALSE(capture.contains("frame 100"));
}

TEST(SystemProperties, ASetValueHidesTheEnvironment) {
  EXPECT_EQ(property("debug.some.name"), "");
  setenv("DEBUG_SOME_NAME", std::string(200, 'e').c_str(), 1);
  // A value from the environment is cut to the longest that fits with its terminator, whereas
  // setting a property that long fails below and leaves the old value, 12, in place.
  EXPECT_EQ(property("debug.some.name"), std::string(PROP_VALUE_MAX - 1, 'e'));

  EXPECT_EQ(__system_property_set("debug.some.name", "12"), 0);
  EXPECT_EQ(__system_property_set("debug.some.name", std::string(PROP_VALUE_MAX, 's').c_str()), -1);
  EXPECT_EQ(property("debug.some.name"), "12");

  unsetenv("DEBUG_SOME_NAME");
  platform::resetProperties();
  EXPECT_EQ(property("debug.some.name"), "");
}

TEST(GraphicBuffer, EveryLayoutGivesEachSampleItsOwnByte) {
  struct Layout {
    int format;
    size_t chromaStep;
    bool cbFirst;
  };
  for (const Layout layout :
       {Layout{HAL_PIXEL_FORMAT_YCBCR_420_888, 2, true}, Layout{HAL_PIXEL_FORMAT_YCRCB_420_SP, 2, false},
        Layout{HAL_PIXEL_FORMAT_YV12, 1, false}}) {
    SCOPED_TRACE(layout.format);
    const sp<GraphicBuffer> buffer = new GraphicBuffer(64, 5, layout.format, 1, kWrite);
    android_ycbcr planes{};
    ASSERT_EQ(buffer->lockYCbCr(kWrite, &planes), android::NO_ERROR);
    EXPECT_GT(planes.ystride, 64u);
    EXPECT_EQ(planes.chroma_step, layout.chromaStep);
    EXPECT_EQ(planes.cb < planes.cr, layout.cbFirst);

    std::set<uint8_t*> samples;
    for (size_t y = 0; y < 5; ++y) {
      for (size_t x = 0; x < 64; ++x) {
        const size_t chroma = y / 2 * planes.cstride + x / 2 * planes.chroma_step;
        samples.insert({static_cast<uint8_t*>(planes.y) + y * planes.ystride + x,
                        static_cast<uint8_t*>(planes.cb) + chroma, static_cast<uint8_t*>(planes.cr) + chroma});
      }
    }
    // A set drops repeated addresses, so any overlap between planes would lower the count. Five
    // rows need three chroma rows, since y / 2 reaches 2: 320 luma and 2 * 32 * 3 = 192 chroma
    // samples make 512.
    EXPECT_EQ(samples.size(), 64u * 5 + 2 * 32 * 3);
    for (const uint8_t* sample : samples) ASSERT_EQ(*sample, 0);
  }
}

TEST(GraphicBuffer, LocksNestAndRespectTheUsage) {
  const sp<GraphicBuffer> buffer = new GraphicBuffer(8, 8, HAL_PIXEL_FORMAT_YV12, 1, kRead);
  android_ycbcr planes{};
  // The buffer was made for reading only, so a write lock is refused and adds nothing to the depth
  // checked below.
  EXPECT_EQ(buffer->lockYCbCr(kWrite, &planes), android::BAD_VALUE);
  EXPECT_EQ(buffer->lockYCbCr(kRead, &planes), android::NO_ERROR);
  EXPECT_EQ(buffer->lockYCbCr(kRead, &planes), android::NO_ERROR);
  EXPECT_EQ(platform::lockDepth(*buffer), 2);
  EXPECT_EQ(buffer->unlock(), android::NO_ERROR);
  EXPECT_EQ(buffer->unlock(), android::NO_ERROR);
  EXPECT_EQ(buffer->unlock(), android::INVALID_OPERATION);
}

TEST(GraphicBuffer, AHandleNamesOneAllocationForEver) {
  constexpr int kFormat = HAL_PIXEL_FORMAT_YCRCB_420_SP;
  sp<GraphicBuffer> first = new GraphicBuffer(8, 8, kFormat, 1, kRead);
  // Copied by value, so that the handle can still be compared and wrapped after the buffer itself
  // is gone.
  const ANativeWindowBuffer native = *first->getNativeBuffer();
  const auto wrap = [&]() -> sp<GraphicBuffer> {
    return new GraphicBuffer(native.handle, GraphicBuffer::WRAP_HANDLE, 8, 8, kFormat, 1, kRead, native.stride);
  };

  // The wrapper shares the allocation and keeps it alive once the first buffer is cleared, so
  // wrapping the handle again still works.
  sp<GraphicBuffer> wrapper = wrap();
  first.clear();
  EXPECT_EQ(wrap()->initCheck(), android::NO_ERROR);

  // This drops the last reference. The handle is now dead: a new buffer of the same size must not
  // reuse it, and wrapping it reports NO_INIT.
  wrapper.clear();
  const sp<GraphicBuffer> next = new GraphicBuffer(8, 8, kFormat, 1, kRead);
  EXPECT_NE(next->getNativeBuffer()->handle, native.handle);
  EXPECT_EQ(wrap()->initCheck(), android::NO_INIT);
}

}  // namespace
}  // namespace nadrel
