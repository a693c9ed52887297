/*
 * Checks the adapter between a host and the stabilizer engine, on two levels. Some tests call the
 * adapter directly, in the order init, estimation per lens, start, then windows, samples or
 * frames, and finally uninit. Others run whole sessions through TestHost and judge them by the
 * pictures drawn, the captured log or the dumped files. Debug settings and dump paths decide what
 * is written, so those tests set them before the session opens.
 */
#include "host/adapter/adapter.h"

#include <sys/system_properties.h>

#include <array>
#include <limits>
#include <regex>
#include <span>
#include <vector>

#include "engine/api/state.h"
#include "host/adapter/graphic_buffer_lock.h"
#include "host/test_host.h"

namespace nadrel {
namespace {

// A 320x192 input with a 240x144 clip. Fields not named here are zero, so a test that draws on the
// CPU copies this and adds the output size. The delay of 1 also matters to the dumps: a stream
// with sensors and no delay counts as a preview and gets none.
constexpr video_stabilizer_initParams kParams = {.mode = kGridMode,
                                                 .width = 320,
                                                 .height = 192,
                                                 .format = 48,
                                                 .clip_width = 240,
                                                 .clip_height = 144,
                                                 .delay_num = 1,
                                                 .frame_rate = 30,
                                                 .sensor_available = 1};

std::string bytesOf(const sim::Frame& frame) { return {frame.bytes.begin(), frame.bytes.end()}; }

TEST(Adapter, AsksForSamplesFromTheNewestOneToPastTheReadout) {
  video_stabilizer_internal adapter;
  const video_stabilizer_debug_params debug{};
  ASSERT_EQ(video_stabilizer_internal_init(&adapter, &kParams, &debug), NADREL_OK);
  for (const int32_t lens : {0, 1}) {
    const video_stabilizer_estParams estimate = {
        .use_eos = lens, .view_angle = 60, .rs_skew = 20'000'000, .gyro_ts_offset = -3'000'000};
    ASSERT_EQ(video_stabilizer_internal_estimation(&adapter, lens, &estimate), NADREL_OK);
  }
  ASSERT_EQ(video_stabilizer_internal_start(&adapter, 0), NADREL_OK);
  const auto window = [&](int32_t type, int32_t lens) {
    const _video_stabilizer_metadata metadata = {.lens_id = lens, .exp_time = 10'000'000, .timestamp = 1'000'000'000};
    video_stabilizer_time_interval interval{};
    EXPECT_EQ(video_stabilizer_internal_get_interval(&adapter, type, &metadata, &interval), NADREL_OK);
    // Whole milliseconds keep the expected pairs short; the division drops any fraction.
    return std::pair(interval.start / 1'000'000, interval.end / 1'000'000);
  };
  // In milliseconds, the end adds up as the stamp 1000, exposure 10, readout skew 20, 3 for the
  // negative gyroscope offset and 20 beyond: 1053. Lens 1, with use_eos set, gets the same span 30
  // earlier. Type 2 leaves out the offset and ends at 970 + 50 = 1020.
  EXPECT_EQ(window(0, 0), std::pair(1000L, 1053L));
  EXPECT_EQ(window(0, 1), std::pair(970L, 1023L));
  EXPECT_EQ(window(2, 1), std::pair(970L, 1020L));

  const double values[3] = {};
  // The newest sample is deliberately not the last one: the next window has to start at 1020 ms,
  // not at 1015. Type 1 was fed nothing, so its window still starts at the frame's stamp.
  const int64_t times[] = {1'010'000'000, 1'020'000'000, 1'015'000'000};
  EXPECT_EQ(video_stabilizer_internal_add_sensor_data(&adapter, 0, 3, values, values, values, times), NADREL_OK);
  EXPECT_EQ(window(0, 0), std::pair(1020L, 1053L));
  EXPECT_EQ(window(1, 0), std::pair(1000L, 1053L));
  EXPECT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK);
}

TEST(Adapter, FillsTheDelayOnTheCpuWithoutTheEngineKeepingACopy) {
  // The host hands each frame in again as the delayed image of its output. The engine used to copy every frame of the
  // first delay calls all the same, and drop the copies unused at the first output.
  for (const int32_t delay : {1, 3, 15}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    video_stabilizer_initParams params = kParams;
    params.mode = kCpuMode;
    params.delay_num = delay;
    params.output_width = params.clip_width;
    params.output_height = params.clip_height;
    video_stabilizer_internal adapter;
    const video_stabilizer_debug_params debug{};
    ASSERT_EQ(video_stabilizer_internal_init(&adapter, &params, &debug), NADREL_OK);
    const video_stabilizer_estParams estimate = {.view_angle = 60, .rs_skew = 20'000'000};
    ASSERT_EQ(video_stabilizer_internal_estimation(&adapter, 0, &estimate), NADREL_OK);
    ASSERT_EQ(video_stabilizer_internal_start(&adapter, 0), NADREL_OK);
    // The engine's own state is read after each call, because the return codes would not reveal a
    // needless copy.
    const EngineState& engine = *adapter.stabilizer.state;

    const sim::HandheldCamera camera({.width = params.width, .height = params.height});
    // A deque leaves its elements in place when it grows at the end, so the references and plane
    // pointers taken from earlier frames stay valid until they come back as delayed images.
    std::deque<sim::Frame> inputs;
    std::deque<_video_stabilizer_buffer> sources;
    const auto heapBuffer = [](sim::Frame& frame) {
      return _video_stabilizer_buffer{
          .buf_type = BUFFER_TYPE_HEAP,
          .image = {frame.width, frame.height, {frame.luma(), frame.chroma()}, {frame.width, frame.width}}};
    };
    // The first `delay` frames are only preprocessed, and two more are drawn. With a delay of 3,
    // frames 0 to 2 fill it, then frame 3 is processed with source 0 and frame 4 with source 1,
    // which makes 5 processed frames.
    for (int frame = 0; frame < delay + 2; ++frame) {
      _video_stabilizer_buffer& source = sources.emplace_back(heapBuffer(inputs.emplace_back(camera.film(frame))));
      if (frame < delay) {
        EXPECT_EQ(video_stabilizer_internal_preprocess(&adapter, &source), NADREL_OK) << frame;
      } else {
        sim::Frame output(params.output_width, params.output_height);
        _video_stabilizer_buffer destination = heapBuffer(output);
        EXPECT_EQ(video_stabilizer_internal_process(&adapter, &destination, &source, &sources[frame - delay], nullptr),
                  NADREL_OK)
            << frame;
      }
      EXPECT_EQ(engine.images.copyBytes, 0u) << frame;
    }
    EXPECT_EQ(engine.processedFrames, delay + 2);
    EXPECT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK);
  }
}

TEST(Adapter, AnswersEveryEventAlikeOnceItsEngineIsReleased) {
  video_stabilizer_internal adapter;
  const video_stabilizer_debug_params debug{};
  ASSERT_EQ(video_stabilizer_internal_init(&adapter, &kParams, &debug), NADREL_OK);
  ASSERT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK);
  for (int32_t event = 0; event <= NADREL_CONTEXT_EVENT_MOTION_DATA; ++event) {
    // One zeroed payload serves all events, since the released engine has to be noticed whatever
    // the event number is.
    alignas(double) video_stabilizer_motion_data payload{};
    int32_t isInside = 0;
    EXPECT_EQ(handle_context_event(event, &payload, &isInside, &adapter), NADREL_ERROR_STATE) << event;
  }
}

TEST(Adapter, ChangesTheSuperStableTuningOnlyWhenTheZoomCrossesItsThreshold) {
  TestHost host(kGridMode);
  ASSERT_EQ(host.open(), NADREL_OK);
  // The order matters, as each zoom is judged against the tuning left by the one before. The first
  // frame logs 24; 3.75 already counts as past the threshold and logs 20; 5.0 stays on that side
  // and logs nothing, marked by 0; 1.0 crosses back to 24.
  for (const auto& [zoom, frames] : {std::pair{3.74, 24}, {3.75, 20}, {5.0, 0}, {1.0, 24}}) {
    // A fresh capture for each zoom keeps an earlier update from answering for this one.
    const platform::LogCapture log;
    HostFrame& frame = host.film();
    frame.metadata.total_zoom_ratio = zoom;
    EXPECT_EQ(host.process(frame), NADREL_OK);
    // The text has to match the logged line letter by letter, spelling included.
    EXPECT_EQ(log.contains("updata deshaker params"), frames != 0) << zoom;
    EXPECT_EQ(log.contains("is_fixed_num_frame        = " + std::to_string(frames)), frames != 0) << zoom;
  }
}

/// What the engine's own log says that it was given for one frame with a face, behind a rotating optical stabiliser.
std::string engineInputsIn(int32_t sensorMode) {
  TestHost host(kGridMode, 1);
  host.params.option = NADREL_VIDEO_STABILIZER_OPTION_FACE;
  host.lenses[0].oisMode = NADREL_MOVIE_STABILIZER_OIS_ROTATION;
  // One hall sample at the start of the requested window; its x of 90 is degrees, which the log
  // later shows converted or not.
  host.handler.acquire_hall_data = [](int32_t, int64_t start, int64_t, auto* block, void*) {
    *block = {.x_data = {90}, .time = {start}, .num = 1};
  };
  host.setDebugProperty("dump.mask", kDumpDelay);
  EXPECT_EQ(host.init(), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setSensorMode(&host.engine, sensorMode), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_start(&host.engine), NADREL_OK);
  HostFrame& frame = host.film();
  frame.metadata.face_num = 2;
  frame.metadata.ratio_frame_duration = 30;
  frame.metadata.ratio_exposure = 10'000;
  EXPECT_EQ(host.process(frame), NADREL_OK);
  host.uninit();
  // Directory order is unspecified, so this relies on the log being the only regular file at the
  // top level; subdirectories are skipped.
  for (const auto& entry : std::filesystem::directory_iterator(host.dumpDirectory())) {
    if (entry.is_regular_file()) return contentsOf(entry.path());
  }
  return {};
}

TEST(Adapter, PegsTheCentreAndConvertsHallSamplesAndPreZoomUnlessDebugged) {
  // In normal mode 90 degrees arrive as 1.570796, half of pi, and the pre-zoom as 1.5; debug mode
  // passes 90 and 1.0. The face line is the same in both: a 20x20 box at (150, 86), whose centre
  // (160, 96) is that of the 320x192 image.
  for (const auto& [sensorMode, hall, preZoom] :
       {std::tuple{NADREL_VIDEO_STABILIZER_SENSOR_MODE_NORMAL, R"(\nH( \S+){4} 1\.570796)", R"( 1\.50+ 1\.0+\n)"},
        {NADREL_VIDEO_STABILIZER_SENSOR_MODE_DEBUG, R"(\nH( \S+){4} 90\.000000)", R"( 1\.0+ 1\.0+\n)"}}) {
    const std::string inputs = engineInputsIn(sensorMode);
    for (const char* line : {hall, preZoom, R"(\nF( \S+){3} 150 86 20 20\n)"}) {
      EXPECT_TRUE(std::regex_search(inputs, std::regex(line))) << line;
    }
  }
}

TEST(Adapter, KeepsTheRateInForceAndTheSamplesOfAFrameWhoseMetadataHasNoRate) {
  // The pictures of a session whose frames from the fourth on have `rates` in their metadata, until they run out.
  const auto pictures = [](std::span<const double> rates) {
    TestHost host(kCpuMode, 2);
    EXPECT_EQ(host.open(), NADREL_OK);
    std::vector<std::vector<uint8_t>> drawn;
    for (size_t frame = 0; frame < 10; ++frame) {
      HostFrame& shown = host.film();
      // Frames 3 to 6 take the four unusable rates, and frames 7 to 9 keep what film() gave them,
      // so lasting damage would show as well. An empty span changes no frame and gives the
      // reference.
      if (frame >= 3 && frame - 3 < rates.size()) shown.metadata.frame_rate = rates[frame - 3];
      EXPECT_EQ(host.process(shown), NADREL_OK) << frame;
      if (frame >= 2) drawn.push_back(host.frames[frame].drawn().bytes);
    }
    return drawn;
  };
  constexpr std::array kUnusable = {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity()};
  // Byte equality is meant: a rate that got through, or samples dropped with it, would show up in
  // the pictures.
  EXPECT_TRUE(pictures(kUnusable) == pictures({}));
}

TEST(DebugSettings, AreReadOnlyBehindTheirGate) {
  video_stabilizer_debug_params debug{};
  __system_property_set("debug.nadrel.dump.mask", "-1");
  // The gate opens for 1, not for any nonzero value. Once it is open, the mask of -1, with every
  // bit set, is cut to its low six bits, 63.
  __system_property_set("debug.nadrel.debug.enable", "2");
  video_stabilizer_check_setting(&debug);
  EXPECT_EQ(debug.dump_mask, 0);
  __system_property_set("debug.nadrel.debug.enable", "1");
  video_stabilizer_check_setting(&debug);
  EXPECT_EQ(debug.dump_mask, 63);
  EXPECT_STREQ(debug.dump_path, "/data/local/tmp");
  // Properties outlive the test within the process, so they are reset; the checks above are
  // EXPECTs, which do not return before this line.
  platform::resetProperties();
}

TEST(Dumps, HoldTheImagesThatWentInAndCameOutWithTheFacesMarked) {
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    TestHost host(mode, 1);
    host.setDebugProperty("dump.mask", kDumpInput | kDumpOutput);
    host.setDebugProperty("face_check.enable", 1);
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(2);
    HostFrame& withFace = host.film();
    withFace.metadata.face_num = 5;
    // The rectangle reaches far beyond the 320 columns, so the mark has to be clipped to the
    // image. In row 0 it leaves columns 300 to 319 black, the 20 zero bytes looked for below.
    withFace.metadata.face_rect[2] = {300, 0, 900, 900};
    EXPECT_EQ(host.process(withFace), NADREL_OK);

    const std::string dumps = host.dumpDirectory();
    EXPECT_TRUE(contentsOf(dumps + "input/00001_320x192.yuv") == bytesOf(host.frames[1].input));
    // Inputs and outputs are numbered separately: with a delay of 1 the first output, 00000, is
    // drawn when frame 1 goes in.
    EXPECT_TRUE(contentsOf(dumps + "output/00000_240x144.yuv") == bytesOf(host.frames[1].drawn()));
    EXPECT_EQ(contentsOf(dumps + "input/00002_320x192.yuv").substr(300, 20), std::string(20, '\0'));
  }
}

TEST(Dumps, HoldNoRecordThatTheEngineRefuses) {
  TestHost host(kCpuMode, 0, {.width = 64, .height = 48});
  host.handler.acquire_sensor_data = nullptr;  // A preview stream with sensors is never dumped.
  host.setDebugProperty("dump.mask", kDumpInput);
  ASSERT_EQ(host.open(), NADREL_OK);
  // Rows one byte shorter than the image, over exactly the bytes that they describe.
  constexpr int32_t kPitch = 63, kHeight = 48;
  // This is 4536 bytes, 3024 of luma and 1512 of chroma. Writing 64 bytes a row would take 4608
  // and read past the end, so the record has to be refused before it is dumped.
  const std::unique_ptr<uint8_t[]> pixels(new uint8_t[kPitch * kHeight * 3 / 2]());
  const nadrel_ImageDataEx record = {64, kHeight, {pixels.get(), pixels.get() + kPitch * kHeight}, {kPitch, kPitch}};
  void* source = NadrelVideoStabilizer_createBufHandle(&record, nullptr);
  HostFrame& frame = host.film();
  EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, source, frame.destination, &frame.metadata, frame.context),
            NADREL_ERROR_PARAM);
  NadrelVideoStabilizer_destroyBufHandle(source);
  // The directory itself has to exist, as is_empty throws on a missing path; opening the session
  // creates it.
  EXPECT_TRUE(std::filesystem::is_empty(host.dumpDirectory() + "input"));
}

TEST(Dumps, HoldGridsMatricesTransformsAndPoints) {
  TestHost host(kGridMode, 1);
  host.params.option = NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX;
  host.setDebugProperty("dump.mask", 255);
  ASSERT_EQ(host.open(), NADREL_OK);
  // This frame fills the delay of 1, so the next one gives the first output, and the records below
  // carry number 0.
  host.run(1);
  HostFrame& frame = host.film();
  const nadrel_VideoStabilizer_Matrix3x3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const nadrel_VideoStabilizer_Rect crop = {2, 4, 318, 188};
  EXPECT_EQ(NadrelVideoStabilizer_setTransformMatrix(frame.context, 0, 0, 320, 192, &identity), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setAppliedCrop(frame.context, &crop), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setValidInputRect(frame.context, &crop), NADREL_OK);
  ASSERT_EQ(host.process(frame), NADREL_OK);
  nadrel_VideoStabilizer_Point point = {160, 96};
  // The point is mapped in place, so the dump is checked against the literal 160 and 96 for the
  // source and against `point` for the result.
  ASSERT_EQ(NadrelVideoStabilizer_getDstPoint(frame.context, &point, &point), NADREL_OK);

  const std::string dumps = host.dumpDirectory();
  const auto expectMatch = [](const std::string& text, const char* pattern) {
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << text.substr(0, 400);
  };
  expectMatch(dumps, R"(/\d{8}_\d{6}_1/$)");
  expectMatch(contentsOf(dumps + "grid/grid_00000.txt"),
              R"(^I 320 192 \d+ \d+ 1\.000000 \nRv( \S+){9}\nMA( \S+){9}\nG 0( -?\d+\.\d{20}){2}\nG 1 )");
  expectMatch(contentsOf(dumps + "stable_matrix.txt"), R"(^0( -?\d+\.\d{6}){9}\n$)");
  expectMatch(contentsOf(dumps + "applied_transform.txt"), R"(^M 0( [01]\.0{10}){9}\nR 0 2 4 318 188\n$)");
  EXPECT_EQ(contentsOf(dumps + "point_map/map.txt"),
            "D 0 1 160.000000 96.000000 " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n");
}

TEST(Dumps, AreOffWhenTheirDirectorysNameWouldNotFit) {
  const ScratchDirectory directory;
  // A path of 237 characters is the longest that still gets dumps; from 238 on the mask is cleared
  // and no directory is created, while init succeeds all the same.
  for (const auto& [length, mask] : {std::pair{237, 1}, {238, 0}, {255, 0}}) {
    video_stabilizer_debug_params debug = {.dump_mask = kDumpInput};
    const std::string path = (directory / std::string(300, 'x')).substr(0, length);
    // copy() writes no terminator; the zeros of the initialised struct end the string.
    path.copy(debug.dump_path, length);
    video_stabilizer_internal adapter;
    ASSERT_EQ(video_stabilizer_internal_init(&adapter, &kParams, &debug), NADREL_OK);
    EXPECT_EQ(adapter.dump_mask, mask) << length;
    EXPECT_EQ(std::filesystem::exists(path), mask != 0) << length;
    EXPECT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK);
  }
}

TEST(LockedBuffer, HasNoImageWithoutALockOrAKnownLayout) {
  const platform::LogCapture log;
  const GraphicBufferPointer buffer = makeGraphicBuffer(32, 16, 48);
  // The temporary is destroyed at the end of this statement, so the lock depth on the next line
  // shows that nothing stays locked even when the layout, 52, is unknown.
  EXPECT_EQ(LockedBuffer(buffer, LockedBuffer::kRead, 52).image(), nullptr);
  EXPECT_EQ(platform::lockDepth(*buffer), 0);
  EXPECT_FALSE(LockedBuffer(makeGraphicBuffer(32, 16, 48, kGpuUsage), LockedBuffer::kWrite, 48).isLocked());
  EXPECT_TRUE(log.contains("graphic_buffer_lock GraphicBuffer Lock fail !"));
}

}  // namespace
}  // namespace nadrel
