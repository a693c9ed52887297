/*
 * Runs the host API on compressed frames with a companion library that the fixture loads. A probe
 * inside that library counts live engines, live images and reductions, and can make one chosen
 * call fail. The fixture clears the probe before a test and demands afterwards that no engine or
 * image is left. The tests choose the compressed format, start a TestHost and mostly feed it
 * frames, then compare result codes, log text, dump files or drawn pixels. Grid mode reduces fewer
 * frames when it has sensors, so several tests take the sensor callback away.
 */
#include <regex>
#include <tuple>

#include "host/adapter/buffer_handle.h"
#include "host/adapter/debug_settings.h"
#include "host/adapter/ubwc_loader.h"
#include "host/companion/ubwc_companion.h"
#include "host/test_host.h"
#include "host/util/resource_owners.h"

namespace nadrel {
namespace {

const sim::CameraSettings kCamera = {.width = 640, .height = 384};

// The order of the members matters: `probe` lives inside the library that `companion` holds open,
// so it can be bound only after the load. The destructor's body runs before the members go, so its
// checks still read loaded memory, and after the TestHost of the test's body has been destroyed.
class Ubwc : public testing::Test {
 protected:
  ~Ubwc() override {
    EXPECT_EQ(probe.liveEngines, 0);
    EXPECT_EQ(probe.liveImages, 0);
  }

  const SharedLibrary companion{dlopen(UBWC_COMPANION_PATH, RTLD_NOW)};
  // The assignment also wipes the counts and the `failing` call of an earlier test, should the
  // library have stayed loaded in the process.
  UbwcProbe& probe = *static_cast<UbwcProbe*>(dlsym(companion.get(), "ubwcProbe")) = {};
};

TEST(UbwcWithoutCompanion, InitFails) {
  const platform::LogCapture log;
  TestHost host(kGridMode);
  host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
  EXPECT_EQ(host.init(), NADREL_ERROR_NOT_FOUND);
  EXPECT_TRUE(log.contains("Failed to load ubwc lib"));
}

TEST(UbwcWithoutCompanion, TheLoadersCallsTouchNothing) {
  _gcl_ubwc_mgr manager;
  nadrel_ImageDataEx image{};
  EXPECT_EQ(ubwc_cl_alloc(&manager, &image), NADREL_ERROR_STATE);
  EXPECT_EQ(image.dat[0], nullptr);
  uint8_t pixel = 0;
  // A non-null address shows whether a refused free clears the pointer, as the null one above
  // shows whether a refused alloc fills it in.
  image.dat[0] = &pixel;
  EXPECT_EQ(ubwc_cl_free(&manager, &image), NADREL_ERROR_STATE);
  EXPECT_EQ(image.dat[0], &pixel);
  EXPECT_EQ(ubwc_cl_unint(&manager), NADREL_ERROR_STATE);
}

TEST_F(Ubwc, IsRefusedInGpuMode) {
  TestHost host(kGpuMode, 1, kCamera);
  host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
  EXPECT_EQ(host.init(), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(probe.liveEngines, 0);
}

TEST_F(Ubwc, AFailedInitReleasesTheCompanion) {
  const platform::LogCapture quiet;
  for (const auto call : {UbwcProbe::kInitialize, UbwcProbe::kSetMode, UbwcProbe::kStart, UbwcProbe::kAllocate}) {
    probe.failing = call;
    TestHost host(kGridMode);
    host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    EXPECT_EQ(host.init(), kUbwcFailure) << call;
    // Counted while the host still exists, so the release has to come from the failed init and not
    // from the host's destructor.
    EXPECT_EQ(probe.liveEngines, 0) << call;
  }
}

TEST_F(Ubwc, GridModeAnswersInTheHostsPixelsAndReducesOnlyTheFramesThatAreRead) {
  for (const bool hasSensors : {true, false}) {
    // The probe outlives the round: without this reset the second one would count 1 + 4 = 5
    // reductions.
    probe.downscales = 0;
    TestHost host(kGridMode, 1, kCamera);
    host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    if (!hasSensors) host.handler.acquire_sensor_data = nullptr;
    host.setDebugProperty("dump.mask", 1);
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(4);
    EXPECT_EQ(probe.downscales, hasSensors ? 1 : 4);
    EXPECT_TRUE(std::filesystem::is_empty(host.dumpDirectory() + "input"));

    const HostFrame& last = host.frames.back();
    nadrel_VideoStabilizer_Rect rect{};
    nadrel_VideoStabilizer_Point point = {500, 300};
    EXPECT_EQ(NadrelVideoStabilizer_getTargetRect(last.context, &rect), NADREL_OK);
    EXPECT_EQ(NadrelVideoStabilizer_getDstPoint(last.context, &point, &point), NADREL_OK);
    // The host's clip, 480 x 288 about the centre.
    EXPECT_NEAR(last.grid().back().x, 560, 16);
    // (384 - 288) / 2 + 288 = 336. In the reduced image's pixels the answer would be 168, far
    // outside the tolerance.
    EXPECT_NEAR(rect.ey, 336, 16);
    EXPECT_NEAR(point.x, 500 - 80, 16);
  }
}

TEST_F(Ubwc, ReportsTheStepsThatRanWhenItIsUnloaded) {
  for (const int frames : {0, 2}) {
    TestHost host(kGridMode, 1, kCamera);
    host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    host.handler.acquire_sensor_data = nullptr;  // So that every frame is reduced.
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(frames);
    // Capturing starts after the frames have run, so just the messages of uninit are gathered.
    const platform::LogCapture log;
    ASSERT_EQ(host.uninit(), NADREL_OK);

    std::string steps;
    for (const platform::LogMessage& message : log.messages()) {
      // What follows the colon is dropped, so the comparison rests on the names and the order of
      // the steps.
      if (message.tag == "gcl_ubwc_engine") steps += message.text.substr(0, message.text.find(':')) + "|";
    }
    EXPECT_EQ(steps, frames == 0 ? "Average [     Initialize] |Average [       Finalize] |"
                                 : "Average [     Initialize] |Average [        Process] |Average [       Finalize] |");
  }
}

TEST_F(Ubwc, PegsTheCentreOfTheImageThatTheEngineWorksOn) {
  TestHost host(kGridMode, 1, kCamera);
  host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
  host.params.option = NADREL_VIDEO_STABILIZER_OPTION_FACE;
  host.setDebugProperty("dump.mask", kDumpDelay);
  ASSERT_EQ(host.open(), NADREL_OK);
  HostFrame& frame = host.film();
  frame.metadata.face_num = 1;
  ASSERT_EQ(host.process(frame), NADREL_OK);
  host.uninit();

  std::string inputs;
  for (const auto& entry : std::filesystem::directory_iterator(host.dumpDirectory())) {
    if (entry.is_regular_file()) inputs = contentsOf(entry.path());
  }
  // The middle of the reduced 320 x 192 image, not of the host's 640 x 384 one.
  EXPECT_TRUE(std::regex_search(inputs, std::regex(R"(\nF( \S+){3} 150 86 20 20\n)"))) << inputs;
}

TEST_F(Ubwc, RefusesAFrameWithoutItsBuffer) {
  int user = 0;
  void* const handle = NadrelVideoStabilizer_createBufHandle(nullptr, kUbwcParameter, &user);
  EXPECT_EQ(handle, nullptr);
  NadrelVideoStabilizer_destroyBufHandle(handle);
  // Without sensors grid mode reduces every frame too, so each mode hands the companion the frame.
  for (const auto& [mode, delay] : {std::pair{kCpuMode, 0}, {kCpuMode, 2}, {kGridMode, 0}, {kGridMode, 2}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", delay " << delay);
    TestHost host(mode, delay, kCamera);
    host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    host.handler.acquire_sensor_data = nullptr;
    ASSERT_EQ(host.open(), NADREL_OK);
    // Fills the delay exactly, so the frame filmed next is the first whose processing finishes
    // one: frames[0], which is that frame itself when the delay is 0.
    host.run(delay);
    HostFrame& frame = host.film();
    // The loader also refuses a handle that has no frame, before the companion could read through it.
    _video_stabilizer_buffer bufferless = {.buf_type = BUFFER_TYPE_QCOM_UBWCTP10, .ubwc_parameter = kUbwcParameter};
    for (_video_stabilizer_buffer* source : {static_cast<_video_stabilizer_buffer*>(nullptr), &bufferless}) {
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, source, frame.destination, &frame.metadata, frame.context),
                NADREL_ERROR_PARAM);
    }
    // The refused frames took no place in the delay: the next finishes the first one.
    ASSERT_EQ(host.process(frame), NADREL_OK);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(frame.context), host.frames[0].source);
  }
}

TEST_F(Ubwc, AFrameThatTheCompanionRefusesComesBackWithALibraryCode) {
  for (const auto& [mode, delay, useAsync] : {std::tuple{kCpuMode, 0, 0}, {kGridMode, 2, 0}, {kGridMode, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", delay " << delay << (useAsync ? ", offline" : ""));
    const platform::LogCapture log;
    TestHost host(mode, delay, kCamera);
    host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    host.params.use_async = useAsync;
    host.handler.acquire_sensor_data = nullptr;  // So that grid mode reduces every frame.
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(delay);
    HostFrame& frame = host.film();
    NadrelVideoStabilizer_destroyBufHandle(frame.source);
    // This handle does have a frame, so it is the changed parameter that makes the companion
    // refuse it.
    frame.source = NadrelVideoStabilizer_createBufHandle(frame.input.luma(), kUbwcParameter + 1, nullptr);
    const nad_Result answer = host.process(frame);
    ASSERT_EQ(host.uninit(), NADREL_OK);
    // Offline the verdict is read from the frame and not from process, and only after uninit has
    // ended the session.
    EXPECT_EQ(useAsync ? frame.failCode() : answer, NADREL_ERROR_INTERNAL);
    // The companion's own value is for the log.
    EXPECT_TRUE(log.contains("failed [0x8BAD0000]"));
    if (useAsync) {
      EXPECT_TRUE(log.contains("process [0x80000040] frame 0: "));
    }
  }
}

TEST_F(Ubwc, CpuModeDrawsTheDelayedFrameAtHalfSize) {
  TestHost host(kCpuMode, 2, {.width = 640, .height = 384, .motion = {.tremor = 0}});
  host.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
  host.params.output_width = 320;
  host.params.output_height = 192;
  ASSERT_EQ(host.open(), NADREL_OK);
  for (int index = 0; index < 5; ++index) {
    HostFrame& frame = host.film();
    // A flat picture keeps its luma under a shift or a crop, so the value alone tells which frame
    // was drawn: at index 4 it is 10 * 3 = 30, the fill of frame 2.
    std::ranges::fill(frame.input.bytes, 10 * (index + 1));
    ASSERT_EQ(host.process(frame), NADREL_OK);
    EXPECT_EQ(frame.output.lumaView().at(160, 96), index < 2 ? 0 : 10 * (index - 1));
    // The companion gives no colour, so the picture is grey.
    const std::span chroma(frame.output.chroma(), frame.output.bytes.data() + frame.output.bytes.size());
    // The fill above covers the input's chroma too, with 10 to 30 in the frames drawn here, so 128
    // cannot have been copied from it.
    if (index >= 2) {
      EXPECT_EQ(std::ranges::count(chroma, 128), std::ssize(chroma)) << index;
    }
  }
}

}  // namespace
}  // namespace nadrel
