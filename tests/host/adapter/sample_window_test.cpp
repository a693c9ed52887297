// The samples that the adapter feeds the engine: only those of the window that it asked for.

#include <algorithm>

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

/// The shake that is left in the view, in pixels, of frames 12 on; and the gyroscope's requests per frame at most.
std::pair<double, int> viewOfGyroscope(int64_t samplePeriod, double framesPerSecond) {
  constexpr int kDelay = 3, kFrames = 60, kSettled = 12;
  TestHost host(kGridMode, kDelay,
                {.width = 320,
                 .height = 192,
                 .frameRate = framesPerSecond,
                 .samplePeriod = samplePeriod,
                 .motion = {.tremor = 0.5}});
  EXPECT_EQ(host.open(), NADREL_OK);
  sim::ShakeMeter meter;
  int mostRequests = 0;
  for (int index = 0; index < kFrames + kDelay; ++index) {
    const size_t before = host.requests.size();
    host.run(1);
    const auto requests = std::count_if(host.requests.begin() + static_cast<ptrdiff_t>(before), host.requests.end(),
                                        [](const TestHost::SampleRequest& request) {
                                          return request.type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO;
                                        });
    mostRequests = std::max(mostRequests, static_cast<int>(requests));
    if (index >= kDelay + kSettled) {
      meter.add(warpAlongGrid(host.frames[index], host.frames[index - kDelay].input).lumaView());
    }
  }
  return {meter.shake(), mostRequests};
}

TEST(SampleWindow, AGyroscopeOfUpTo8kHzKeepsTheViewAsSteadyAsOneOf1kHz) {
  // The host gives at most 128 samples a block, the oldest of the window; a full block is followed by another request
  // from the newest sample fed. The adapter used to ask once a frame, and so fell further behind with every frame.
  struct Case {
    int64_t samplePeriod;
    double framesPerSecond;
  };
  for (const double fps : {30.0, 24.0}) {
    const auto [steady, requests] = viewOfGyroscope(1'000'000, fps);
    EXPECT_EQ(requests, 1);
    for (const Case& test : {Case{250'000, 30}, {125'000, 30}, {312'500, 24}}) {
      if (test.framesPerSecond != fps) continue;
      SCOPED_TRACE(testing::Message() << test.samplePeriod << " ns a sample at " << fps << " frames a second");
      const auto [shake, fastRequests] = viewOfGyroscope(test.samplePeriod, fps);
      EXPECT_LT(shake, 1.5 * steady) << "pixels, against " << steady;
      EXPECT_GT(fastRequests, 1);
    }
  }
}

}  // namespace
}  // namespace nadrel
