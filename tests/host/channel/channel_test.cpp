#include <algorithm>
#include <semaphore>
#include <thread>

#include "host/api/wrapper.h"
#include "host/channel/offline_messages.h"
#include "host/test_host.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// Gives the frame a source of the wrong size, which the engine refuses.
HostFrame& spoilt(HostFrame& frame) {
  static_cast<_video_stabilizer_buffer*>(frame.source)->image.width -= 2;
  return frame;
}

TEST(SyncChannel, AFrameRefusedWhilePrimingTakesNoPlaceInTheDelay) {
  TestHost host(kCpuMode, 2);
  ASSERT_EQ(host.open(), NADREL_OK);
  EXPECT_EQ(host.process(spoilt(host.film())), NADREL_ERROR_PARAM);
  host.run(3);
  EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[2].context), nullptr);
  EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[3].context), host.frames[1].source);
}

TEST(SyncChannel, AFrameRefusedOncePrimedLeavesEachLaterOutputWithItsOwnSource) {
  for (const int32_t mode : {kCpuMode, kGridMode}) {
    SCOPED_TRACE(mode);
    TestHost host(mode, 2);
    host.handler.acquire_sensor_data = nullptr;  // So that grid mode reads the images too.
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(3);
    EXPECT_EQ(host.process(spoilt(host.film())), NADREL_ERROR_PARAM);
    host.run(2);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[2].context), host.frames[0].source);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[4].context), host.frames[1].source);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[5].context), host.frames[2].source);
  }
}

TEST(SyncChannel, LaysACentredGridWithAMarginOverARectangle) {
  TestHost plain(kGridMode), ringed(kGridMode);
  ASSERT_EQ(plain.init() | ringed.init(), NADREL_OK);
  const _video_stabilizer_rect inner = {1, 1, 9, 9};
  ASSERT_EQ(NadrelVideoStabilizer_setRenderGridNum(&plain.engine, 1, 9, 9), NADREL_OK);
  ASSERT_EQ(video_stabilizer_set_grid_rect(wrapperOf(&ringed.engine).channel.get(), 1, 11, 11, &inner, 1), NADREL_OK);
  for (TestHost* host : {&plain, &ringed}) {
    ASSERT_EQ(NadrelVideoStabilizer_start(&host->engine), NADREL_OK);
    host->run(1);
  }
  const auto nodes = ringed.frames[0].grid();
  ASSERT_EQ(nodes.size(), 11U * 11);
  EXPECT_NEAR(nodes[11 + 1].x, plain.frames[0].grid()[0].x - 159, 1e-6);
  EXPECT_NEAR(nodes[11 + 1].y, plain.frames[0].grid()[0].y - 95, 1e-6);
}

TEST(OfflineChannel, GivesEveryFailedFrameBackWithItsCode) {
  constexpr nad_Result kOk = NADREL_OK, kRefused = NADREL_ERROR_PARAM, kNoCompanion = NADREL_ERROR_NOT_FOUND;
  const struct {
    const char* name;
    int32_t mode, delay, spoiltFrame;
    std::vector<int> order;
    std::vector<nad_Result> codes;
    _nadrel_ImageFormat format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR;
  } cases[] = {
      {"refused while priming", kCpuMode, 2, 1, {1, 0, 2, 3}, {kOk, kRefused, kOk, kOk}},
      {"refused once primed", kCpuMode, 2, 3, {0, 3, 1, 2, 4}, {kOk, kOk, kOk, kRefused, kOk}},
      {"refused without a delay", kCpuMode, 0, 1, {0, 1, 2}, {kOk, kRefused, kOk}},
      {"clip shorter than the delay", kGridMode, 4, -1, {0, 1, 2}, {kRefused, kRefused, kRefused}},
      // The worker's init fails, which start reports.
      {"failed initialisation",
       kGridMode,
       0,
       -1,
       {0, 1},
       {kNoCompanion, kNoCompanion},
       NADREL_IMAGE_FORMAT_QCOM_UBWCTP10},
  };
  for (const auto& [name, mode, delay, spoiltFrame, order, codes, format] : cases) {
    SCOPED_TRACE(name);
    const platform::LogCapture quiet;
    TestHost host(mode, delay);
    host.params.use_async = 1;
    host.params.format = format;
    ASSERT_EQ(host.open(), format == NADREL_IMAGE_FORMAT_QCOM_UBWCTP10 ? kNoCompanion : kOk);
    for (int index = 0; index < std::ssize(order); ++index) {
      EXPECT_EQ(host.process(index == spoiltFrame ? spoilt(host.film()) : host.film()), NADREL_OK);
    }
    host.uninit();
    EXPECT_EQ(host.delivered, order);
    for (const HostFrame& frame : host.frames) EXPECT_EQ(frame.failCode(), codes[frame.index]) << frame.index;
  }
}

TEST(OfflineChannel, StartReportsThatTheEnginesHeapRanOut) {
  TestHost host(kCpuMode, 2);
  host.params.use_async = 1;
  ASSERT_EQ(host.init(), NADREL_OK);
  failEveryHeapAllocation(true);
  const nad_Result started = NadrelVideoStabilizer_start(&host.engine);
  failEveryHeapAllocation(false);
  EXPECT_EQ(started, NADREL_ERROR_MALLOC);
  EXPECT_EQ(host.uninit(), NADREL_OK);
}

TEST(OfflineChannel, AnswersQueriesInsideTheCallbackWhileContextsAreReused) {
  constexpr int kInFlight = 6, kFrames = 60;
  TestHost host(kGridMode, 2);
  host.params.use_async = 1;
  std::counting_semaphore<kInFlight> freeFrames(kInFlight);
  int answered = 0;
  const std::thread::id hostThread = std::this_thread::get_id();
  host.onResult = [&](HostFrame& frame) {
    EXPECT_NE(std::this_thread::get_id(), hostThread);
    EXPECT_GT(frame.grid().back().x, 200);
    nadrel_VideoStabilizer_Rect rect{};
    nadrel_VideoStabilizer_MotionData motion;
    for (const nad_Result result : {NadrelVideoStabilizer_getTargetRect(frame.context, &rect),
                                    NadrelVideoStabilizer_getMotionData(frame.context, &motion)}) {
      EXPECT_TRUE(result == NADREL_OK || result == NADREL_ERROR_STATE);
    }
    answered += rect.ex > rect.sx;
    freeFrames.release();
  };
  ASSERT_EQ(host.open(), NADREL_OK);
  for (int index = 0; index < kFrames; ++index) {
    while (!freeFrames.try_acquire()) std::this_thread::yield();
    HostFrame& frame = index < kInFlight ? host.film() : host.frames[index % kInFlight];
    frame.metadata.timestamp = host.camera.exposureStart(index);
    EXPECT_EQ(host.process(frame), NADREL_OK);
  }
  host.uninit();
  EXPECT_EQ(std::ssize(host.delivered), kFrames);
  EXPECT_GE(answered, kFrames - kInFlight);
}

TEST(Dispatchers, RefuseWhatNoChannelCanDo) {
  const video_stabilizer_estParams lens{};
  _video_stabilizer* channel = video_stabilizer_offline_channel_create(nullptr);
  EXPECT_EQ(video_stabilizer_start(nullptr), kFailed);
  EXPECT_EQ(video_stabilizer_init(channel, nullptr, nullptr), kFailed);
  EXPECT_EQ(video_stabilizer_set_grid_rect(channel, 0, 8, 8, nullptr, 0), kFailed);
  EXPECT_EQ(video_stabilizer_estimate(channel, 5, &lens), NADREL_ERROR_PARAM);
  video_stabilizer_destroy(channel);
  Relay relay;
  for (const int32_t event : {kEventResult, kEventSamples, kEventSuperParams}) {
    EXPECT_EQ(result_relay(event, nullptr, &relay), kFailed) << event;
  }
  EXPECT_EQ(result_relay(kEventUnanswered, nullptr, &relay), kEventUnanswered);
  EXPECT_EQ(result_relay(9, nullptr, &relay), 9);
}

TEST(WorkerThread, RunsEachPostersMessagesOnceInOrderBeforeItStops) {
  struct Recorder : kx_thread {
    Recorder() : kx_thread("recorder") {}
    void handle(const kx_msg& received) override { byPoster[received.code % 3].push_back(received.code); }
    std::array<std::vector<uint32_t>, 3> byPoster;
  } thread;
  ASSERT_EQ(thread.start(), 0);
  {
    std::vector<std::jthread> posters;
    for (uint32_t first = 0; first < 3; ++first) {
      posters.emplace_back([&thread, first] {
        for (uint32_t code = first; code < 600; code += 3) thread.post(std::make_unique<kx_msg>(code));
      });
    }
  }
  EXPECT_EQ(thread.post(nullptr, /*wait=*/true), -1);
  thread.stop();
  thread.post(std::make_unique<kx_msg>(0));  // Never runs, and must not leak.
  for (const auto& codes : thread.byPoster) {
    EXPECT_EQ(codes.size(), 200U);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  }
}

TEST(CopyChannel, CopiesEachFrameAtOnceWhateverTheDelay) {
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    TestHost host(mode, 2);
    host.setDebugProperty("usecase.type", kUseCaseCopy);
    host.params.output_width = host.params.width;
    host.params.output_height = host.params.height;
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(4);
    for (HostFrame& frame : host.frames) {
      const int stamp = 16 * frame.input.width;  // The top rows carry the frame's number.
      EXPECT_TRUE(std::equal(frame.input.luma() + stamp, frame.input.chroma(), frame.drawn().luma() + stamp))
          << "mode " << mode << ", frame " << frame.index;
    }
    EXPECT_EQ(host.requests.empty(), mode == kCpuMode);
    EXPECT_TRUE(std::filesystem::exists(host.dumpDirectory() + "input/00003_320x192.yuv"));
  }
}

TEST(DebugChannels, ReportTheIdentityGridThatStartMade) {
  for (const int useCase : {kUseCaseCopy, kUseCaseDummy}) {
    SCOPED_TRACE(useCase);
    // Copy mode dumps its inputs, but a stream without delay gets no dump directory.
    TestHost host(kGridMode, useCase == kUseCaseCopy ? 1 : 0);
    host.setDebugProperty("usecase.type", useCase);
    host.params.use_async = 1;
    host.params.option = NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX;
    ASSERT_EQ(host.init(), NADREL_OK);
    ASSERT_EQ(NadrelVideoStabilizer_setRenderGridNum(&host.engine, 1, 9, 13), NADREL_OK);
    ASSERT_EQ(NadrelVideoStabilizer_start(&host.engine), NADREL_OK);
    (void)NadrelVideoStabilizer_setRenderGridNum(&host.engine, 1, 128, 128);  // Changes nothing, whatever it answers.
    host.run(1);

    const auto nodes = host.frames[0].grid();
    ASSERT_EQ(nodes.size(), 9U * 13);
    EXPECT_EQ(std::pair(nodes[10].x, nodes[10].y), std::pair(40.0, 16.0));
    EXPECT_EQ(std::pair(nodes.back().x, nodes.back().y), std::pair(320.0, 192.0));
    if (useCase != kUseCaseDummy) continue;
    nadrel_VideoStabilizer_Matrix3x3 matrix{};
    EXPECT_EQ(NadrelVideoStabilizer_getStableMatrix(host.frames[0].context, &matrix), NADREL_OK);
    EXPECT_EQ(matrix.m[4], 1);
    ASSERT_EQ(host.requests.size(), 3U);
    EXPECT_EQ(host.requests[2].end - host.requests[2].start, 33'000'000);
  }
}

TEST(SharedGrid, OutlivesNoContextThatItWasLentTo) {
  const auto sameNodes = [](const auto& a, const auto& b) {
    return std::ranges::equal(a, b, [](auto p, auto q) { return p.x == q.x && p.y == q.y; });
  };
  for (const int useCase : {kUseCaseNormal, kUseCaseCopy, kUseCaseDummy}) {
    SCOPED_TRACE(useCase);
    TestHost host(kGridMode, 0);
    if (useCase != kUseCaseNormal) {  // The sync channel otherwise.
      host.setDebugProperty("usecase.type", useCase);
      host.params.use_async = 1;
    }
    ASSERT_EQ(host.init(), NADREL_OK);
    ASSERT_EQ(NadrelVideoStabilizer_setRenderGridNum(&host.engine, 1, 9, 13), NADREL_OK);
    ASSERT_EQ(NadrelVideoStabilizer_start(&host.engine), NADREL_OK);
    host.run(1);
    const auto before = host.frames[0].grid();
    ASSERT_EQ(before.size(), 9U * 13);

    std::vector<nadrel_VideoStabilizer_Point> nodes(9 * 13);
    nadrel_VideoStabilizer_RenderGrid grid{.nodes = nodes.data()};
    const nad_Result restarted = NadrelVideoStabilizer_start(&host.engine);
    if (useCase == kUseCaseNormal) {
      // A running engine refuses to start again, which leaves the frame its nodes.
      EXPECT_EQ(restarted, NADREL_ERROR_STATE);
      EXPECT_TRUE(sameNodes(host.frames[0].grid(), before));
    } else {
      ASSERT_EQ(restarted, NADREL_OK);
      EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(host.frames[0].context, &grid), NADREL_ERROR_STATE);
    }
    host.run(1);
    EXPECT_EQ(host.frames[1].grid().size(), 9U * 13);
    if (useCase != kUseCaseNormal) {
      EXPECT_TRUE(sameNodes(host.frames[1].grid(), before));  // The identity again.
    }

    ASSERT_EQ(host.uninit(), NADREL_OK);
    for (const HostFrame& frame : host.frames) {
      EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(frame.context, &grid), NADREL_ERROR_STATE);
    }
  }
}

}  // namespace
}  // namespace nadrel
