// The samples that the adapter feeds the engine: only those of the window that it asked for.

#include "host/adapter/adapter.h"
#include "host/test_host.h"
#include "sim/shake_meter.h"

namespace nadrel {
namespace {

constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;

TEST(SampleWindow, ASampleOutsideTheWindowIsIgnoredAndDoesNotMoveIt) {
  video_stabilizer_internal adapter;
  const video_stabilizer_debug_params debug{};
  const video_stabilizer_initParams params = {.mode = kGridMode,
                                              .width = 320,
                                              .height = 192,
                                              .format = 48,
                                              .clip_width = 240,
                                              .clip_height = 144,
                                              .frame_rate = 30,
                                              .sensor_available = 1};
  ASSERT_EQ(video_stabilizer_internal_init(&adapter, &params, &debug), NADREL_OK);
  const video_stabilizer_estParams estimate = {.view_angle = 60, .rs_skew = 20'000'000};
  ASSERT_EQ(video_stabilizer_internal_estimation(&adapter, 0, &estimate), NADREL_OK);
  ASSERT_EQ(video_stabilizer_internal_start(&adapter, 0), NADREL_OK);
  const auto window = [&](int32_t type, int64_t timestamp) {
    const _video_stabilizer_metadata metadata = {.exp_time = 10 * kMillisecond, .timestamp = timestamp};
    video_stabilizer_time_interval interval{};
    EXPECT_EQ(video_stabilizer_internal_get_interval(&adapter, type, &metadata, &interval), NADREL_OK);
    return std::pair(interval.start / kMillisecond, interval.end / kMillisecond);
  };
  const double values[4] = {};
  const auto feed = [&](int32_t type, std::initializer_list<int64_t> milliseconds) {
    std::vector<int64_t> times;
    for (const int64_t time : milliseconds) times.push_back(time * kMillisecond);
    const auto count = static_cast<int32_t>(times.size());
    return type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL
               ? video_stabilizer_internal_add_hall_data(&adapter, 0, count, values, values, values, times.data())
               : video_stabilizer_internal_add_sensor_data(&adapter, type, count, values, values, values, times.data());
  };

  for (const int32_t type : {NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO, NADREL_VIDEO_STABILIZER_SENSOR_TYPE_ACCEL,
                             NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(window(type, 1000 * kMillisecond), std::pair(1000L, 1050L));
    // One sample 5 s ahead, among others that are in order; the one before the window's start is older than the frame.
    EXPECT_EQ(feed(type, {990, 1010, 6010, 1020}), NADREL_OK);
    EXPECT_EQ(window(type, 1033 * kMillisecond), std::pair(1020L, 1083L));
    // A stamp that goes back still makes a window of 20 ms after the newest sample.
    EXPECT_EQ(feed(type, {1040, 1050}), NADREL_OK);
    EXPECT_EQ(window(type, 900 * kMillisecond), std::pair(1050L, 1070L));
  }
  EXPECT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK);
}

/// The host's samples, and for one frame also a gyroscope sample stamped `ahead` later than the window's end.
nadrel_VideoStabilizer_CallbackHandler withFutureSample(nadrel_VideoStabilizer_CallbackHandler handler) {
  static decltype(handler.acquire_sensor_data) samples = nullptr;
  samples = handler.acquire_sensor_data;
  handler.acquire_sensor_data = [](int32_t type, int64_t start, int64_t end, auto* block, void* user) {
    samples(type, start, end, block, user);
    const auto& host = *static_cast<const TestHost*>(user);
    if (type != NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO || host.frames.size() != 9 || block->num == 128) return;
    block->time[block->num++] = end + 5 * kSecond;
  };
  return handler;
}

TEST(SampleWindow, AGyroscopeSampleFromTheFutureUnsettlesNoLaterFrame) {
  constexpr int kFrames = 48, kSettled = 12;
  const auto shakeAfterFrame8 = [&](bool withFuture) {
    TestHost host(kCpuMode);
    if (withFuture) host.handler = withFutureSample(host.handler);
    EXPECT_EQ(host.open(), NADREL_OK);
    host.run(kFrames);
    sim::ShakeMeter meter;
    for (int frame = kSettled; frame < kFrames; ++frame) meter.add(host.frames[frame].drawn().lumaView());
    return meter.shake();
  };
  const double clean = shakeAfterFrame8(false);
  const double spoiled = shakeAfterFrame8(true);
  EXPECT_LT(spoiled, 1.2 * clean) << "pixels of shake";
}

}  // namespace
}  // namespace nadrel
