// The simulated camera through the host API, judged by the pixels that come out.

#include <numeric>

#include "host/test_host.h"
#include "sim/shake_meter.h"

namespace nadrel {
namespace {

constexpr int kDelay = 3;
constexpr int kFinished = 30;

// One camera and one way of stabilising it. The channel is left out, as every scenario runs on
// both.
struct Scenario {
  int32_t mode;
  bool hasSensors;
  sim::CameraSettings camera = {.width = 320, .height = 192, .motion = {.tremor = 0.5}};
  int delay = kDelay;
};

/// The first kFinished pictures, after checking that they are steadier than the input and came back as they should.
std::vector<std::vector<uint8_t>> stabilize(const Scenario& scenario, bool isOffline) {
  SCOPED_TRACE(isOffline ? "offline" : "sync");
  TestHost host(scenario.mode, scenario.delay, scenario.camera);
  host.params.use_async = isOffline;
  if (!scenario.hasSensors) host.handler.acquire_sensor_data = nullptr;
  std::vector<std::vector<uint8_t>> pictures;
  sim::ShakeMeter before, after;
  // `result` holds the output and `shown` the source that it was made from. On the sync channel
  // they are `delay` frames apart; on the offline channel they are the same frame.
  const auto collect = [&](HostFrame& result, HostFrame& shown) {
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(result.context), shown.source);
    EXPECT_EQ(NadrelVideoStabilizer_getOutputHandle(result.context), result.destination);
    // Grid mode draws no pixels, so the test bends the source along the returned nodes to get a
    // picture to measure.
    const sim::Frame picture = scenario.mode == kGridMode ? warpAlongGrid(result, shown.input) : result.drawn();
    before.add(shown.input.lumaView());
    after.add(picture.lumaView());
    pictures.push_back(picture.bytes);
  };

  EXPECT_EQ(host.open(), NADREL_OK);
  // A delay of 3 takes 33 frames to finish 30 on the sync channel.
  for (int index = 0; index < kFinished + scenario.delay; ++index) {
    host.run(1);
    if (!isOffline && index >= scenario.delay) collect(host.frames[index], host.frames[index - scenario.delay]);
  }
  // The offline channel delivers its last frames during uninit, so its results are collected only
  // after this.
  EXPECT_EQ(host.uninit(), NADREL_OK);

  // Empty for the sync channel, which must deliver nothing by callback. This also makes the loop
  // below do nothing there.
  std::vector<int> everyFrame(isOffline ? host.frames.size() : 0);
  std::iota(everyFrame.begin(), everyFrame.end(), 0);
  EXPECT_EQ(host.delivered, everyFrame);
  for (const int index : everyFrame) {
    EXPECT_EQ(host.frames[index].failCode(), NADREL_OK) << "frame " << index;
    // The offline channel finishes the frames in the delay too. Dropping those beyond the
    // thirtieth gives both channels equally many pictures to compare.
    if (index < kFinished) collect(host.frames[index], host.frames[index]);
  }
  EXPECT_LT(after.shake(), before.shake() / 3);
  return pictures;
}

void expectSteadyOnBothChannels(const Scenario& scenario) {
  const auto sync = stabilize(scenario, false);
  // Compares every byte. A plain truth check keeps a failure from printing whole pictures.
  EXPECT_TRUE(sync == stabilize(scenario, true)) << "the channels disagree";
}

TEST(HostStabilization, CpuWithSensors) { expectSteadyOnBothChannels({kCpuMode, true}); }
TEST(HostStabilization, GridWithSensors) { expectSteadyOnBothChannels({kGridMode, true}); }
TEST(HostStabilization, CpuWithoutSensors) { expectSteadyOnBothChannels({kCpuMode, false}); }
TEST(HostStabilization, GpuWithoutSensors) { expectSteadyOnBothChannels({kGpuMode, false}); }
TEST(HostStabilization, GridWithoutSensors) { expectSteadyOnBothChannels({kGridMode, false}); }

// With a delay, this mode's smoother searches until a timer stops it, so that no two runs need agree.
TEST(HostStabilization, GpuWithSensors) {
  expectSteadyOnBothChannels({.mode = kGpuMode, .hasSensors = true, .delay = 0});
}

TEST(HostStabilization, WithoutDelayBehindAnOpticalStabiliser) {
  Scenario scenario = {kCpuMode, true};
  scenario.camera.oisShare = 0.6;
  // Without a delay the first output already shows its own source, so 30 frames are enough.
  scenario.delay = 0;
  expectSteadyOnBothChannels(scenario);
}

TEST(HostStabilization, InLiteMode) {
  // Covers both runs, so the line may come from either channel.
  const platform::LogCapture log;
  Scenario scenario = {kCpuMode, true};
  scenario.camera.frameRate = 60;
  expectSteadyOnBothChannels(scenario);
  EXPECT_TRUE(log.contains("Lite mode !!!"));
}

}  // namespace
}  // namespace nadrel
