/*
 * Takes the host API from init through process to uninit and checks its result codes, its log
 * lines and the answers that a frame's context gives. A test shapes its TestHost by changing
 * params, lenses or handler, and has to do so before init or open. After open the host can process
 * frames at once, whereas a test that calls init itself must also call start before its first
 * frame. The contexts live in the host's frames and outlast the stabiliser, which lets tests query
 * them after uninit. The calibration tests at the end run no engine and call the loader and the
 * converter directly.
 */
#include "host/api/calibration.h"
#include "host/api/wrapper.h"
#include "host/test_host.h"

namespace nadrel {
namespace {

// Each case spoils one aspect of an otherwise valid host. The logged text matters as much as the
// code, because many cases share NADREL_ERROR_PARAM and only the text tells which check refused.
TEST(HostInit, RefusesBadParametersAndLeavesNothingBehind) {
  const struct {
    // A plain function pointer, so the lambdas in the table cannot capture and must reach
    // everything through the host they are given.
    void (*spoil)(TestHost&);
    nad_Result result;
    const char* logged;
  } cases[] = {
      {[](TestHost& host) { host.params.mode = -1; }, NADREL_ERROR_PARAM, "init_params->mode >= 0"},
      {[](TestHost& host) { host.params.clip_width = host.params.clip_height = -8; }, NADREL_ERROR_PARAM,
       "clip_height > 0"},
      {[](TestHost& host) { host.params.clip_width = 322; }, NADREL_ERROR_PARAM, "width >= init_params->clip_width"},
      {[](TestHost& host) { host.params.output_height = 0; }, NADREL_ERROR_PARAM, "output_height > 0"},
      {[](TestHost& host) { host.params.format = NADREL_IMAGE_FORMAT_RGB888; }, NADREL_ERROR_PARAM,
       "UBWCTP10' is false"},
      {[](TestHost& host) { host.params.delay_num = NADREL_VIDEO_STABILIZER_MAX_DELAY + 1; }, NADREL_ERROR_PARAM,
       "delay_num <= NADREL_VIDEO_STABILIZER_MAX_DELAY"},
      {[](TestHost& host) { host.params.lens_num = 5; }, NADREL_ERROR_PARAM, "lens_num <= 4"},
      {[](TestHost& host) { host.params.lens_num = 2; }, NADREL_ERROR_INTERNAL, "Need nadrel calibration"},
      {[](TestHost& host) { host.params.calibration_file = nullptr; }, kFailed, "Failed to load calibration data"},
      {[](TestHost& host) { host.lenses[0].height = 0; }, NADREL_ERROR_PARAM, "calib_height > 0"},
      {[](TestHost& host) { host.lenses[0].imuAxes = 0x60; }, NADREL_ERROR_PARAM,
       "Failed to video_stabilizer_estimate"},
      {[](TestHost& host) {
         // The callback is only missed in offline mode, so the case has to switch that on as well.
         host.params.use_async = 1;
         host.handler.handle_result_data = nullptr;
       },
       NADREL_ERROR_PARAM, "cb_handler->handle_result_data"},
      {[](TestHost& host) {
         // Four lenses pass the limit of 4 that the case above tests, so it is the offline
         // channel's own, lower limit that refuses here. The list of lenses grows along with
         // lens_num so that the calibration has a record for each.
         host.params.use_async = 1;
         host.params.lens_num = 4;
         std::ranges::fill(host.params.which_lens, kTestLensId);
         host.lenses.resize(4);
       },
       NADREL_ERROR_PARAM, "lens_count < 3"},
  };
  for (const auto& [spoil, result, logged] : cases) {
    SCOPED_TRACE(logged);
    const platform::LogCapture log;
    // A fresh host for each case keeps one spoilt parameter from hiding the next.
    TestHost host(kCpuMode);
    spoil(host);
    EXPECT_EQ(host.init(), result);
    EXPECT_TRUE(log.contains(logged));
    // After a failed init there must be nothing left to take down, so uninit answers as it would
    // for a stabiliser that was never initialised.
    EXPECT_EQ(host.uninit(), NADREL_ERROR_STATE);
  }
}

/// The engine looks as far ahead as its motion detectors remember, and further with separate matrices.
TEST(HostInit, TakesTheLongestDelayOfTheModeAndNoLonger) {
  // The option moves the limit of the delay in grid mode, so the table tries each limit and the
  // value one above it. The delay of 100 stands for a value well inside the longer limit.
  constexpr uint32_t kSeparate = NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX;
  constexpr int32_t kLongest = NADREL_VIDEO_STABILIZER_MAX_DELAY;
  constexpr int32_t kLongestSeparate = NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX;
  const struct {
    int32_t mode;
    uint32_t option;
    int32_t delay;
    nad_Result initialized;
  } cases[] = {
      {kCpuMode, 0, kLongest, NADREL_OK},
      {kCpuMode, 0, kLongest + 1, NADREL_ERROR_PARAM},
      {kGridMode, 0, kLongest, NADREL_OK},
      {kGridMode, 0, kLongest + 1, NADREL_ERROR_PARAM},
      {kGridMode, kSeparate, 100, NADREL_OK},
      {kGridMode, kSeparate, kLongestSeparate, NADREL_OK},
      {kGridMode, kSeparate, kLongestSeparate + 1, NADREL_ERROR_PARAM},
  };
  for (const auto& [mode, option, delay, initialized] : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", option " << option << ", delay " << delay);
    TestHost host(mode, delay);
    host.params.option = option;
    // The assertion covers both kinds of case: a refused delay must be refused by init already,
    // not by start or by the first frame.
    ASSERT_EQ(host.init(), initialized);
    if (initialized != NADREL_OK) continue;
    ASSERT_EQ(NadrelVideoStabilizer_start(&host.engine), NADREL_OK);
    // Two frames more than the delay give two finished outputs, enough to see that the distance
    // stays the same from one to the next.
    host.run(delay + 2);
    // The first `delay` contexts carry no finished frame yet and are skipped. With a delay of 100,
    // frame 100 must name the source of frame 0 and frame 101 that of frame 1.
    for (int index = delay; index < std::ssize(host.frames); ++index) {
      EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[index].context), host.frames[index - delay].source);
    }
  }
}

// The engine's own log line is the witness here: it prints mode, option and accuracy as they
// arrived after translation, so one string checks three values. The options are given as raw bits,
// which covers combinations rather than single flags.
TEST(HostInit, TranslatesOptionsForTheEngine) {
  const struct {
    uint32_t option;
    bool hasSensors;
    const char* logged;
  } cases[] = {
      {0x77, true, "mode(0x0) (GYROSCOPE/HYBRID/SOFTGYRO/COPY) option(0x1f1) accuracy(0x1)"},
      {0x6D, true, "mode(0x7fff0002) (GYROSCOPE/HYBRID/SOFTGYRO/COPY) option(0x184) accuracy(0x0)"},
      {0x12, false, "mode(0x2) (GYROSCOPE/HYBRID/SOFTGYRO/COPY) option(0x100) accuracy(0x1)"},
  };
  for (const auto& [option, hasSensors, logged] : cases) {
    // Opened before the host, so that it also catches what init and start write.
    const platform::LogCapture log;
    TestHost host(kGridMode, 1);
    host.params.option = option;
    host.params.ultrazoom_thd = 1;
    // Leaving out the sensor callback changes the translated mode, which is why the third case
    // expects another mode than the first two.
    if (!hasSensors) host.handler.acquire_sensor_data = nullptr;
    ASSERT_EQ(host.open(), NADREL_OK) << logged;
    host.run(3);
    EXPECT_TRUE(log.contains(logged)) << logged;
  }
}

// Only opening is tested, since the buffers are sized before the first frame. The formats are
// plain numbers cast to the enum, and the number is printed when one of them fails.
TEST(HostInit, FindsRoomForEveryFormatAt4k) {
  for (const int32_t format : {44, 47, 48, 49, 52, 53}) {
    TestHost host(kGridMode, 1, {.width = 3840, .height = 2160});
    host.params.format = static_cast<_nadrel_ImageFormat>(format);
    EXPECT_EQ(host.open(), NADREL_OK) << format;
  }
}

TEST(HostInit, FindsRoomForTenBitFramesAt8k) {
  TestHost host(kGridMode, 1);
  host.params.format = NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR;
  // The clip grows together with the input, as init refuses a clip that is wider than the input.
  // The simulated camera keeps its small size, which does no harm because no frame is filmed.
  host.params.width = host.params.clip_width = 7680;
  host.params.height = host.params.clip_height = 4320;
  EXPECT_EQ(host.open(), NADREL_OK);
}

// A lens has an id that the host chose, a place in which_lens and a place in the calibration file.
// The test makes the three disagree, so that mixing up any two of them gives a wrong answer.
TEST(HostProcess, NamesLensesByTheHostsIdsAndRefusesUnregisteredOnes) {
  TestHost host(kGridMode);
  // The right-hand list is built before the assignment replaces the vector, so host.lenses[0] is
  // still the host's own lens here. The file's order is 9, the host's lens, 11, while which_lens
  // says 5, 7, 9: matching by position would give lens 5 the record of lens 9.
  host.lenses = {sim::calibrationOf({.oisShare = 1}, 9), host.lenses[0], sim::calibrationOf({}, 11)};
  host.params.lens_num = 3;
  std::ranges::copy(std::array{5, 7, 9}, host.params.which_lens);
  ASSERT_EQ(host.open(), NADREL_OK);
  // Films a new frame for every call, so a refused frame is never handed in again under another
  // id.
  const auto processWithLens = [&](int32_t lensId) {
    HostFrame& frame = host.film();
    frame.metadata.lens_id = lensId;
    return host.process(frame);
  };
  // Lens 5 is named in which_lens but has no record in the file, which shows only when a frame
  // asks for it and not at init.
  EXPECT_EQ(processWithLens(5), NADREL_ERROR_UNSUPPORTED);
  // The request count of 2 checked next also proves that the refused frame before it asked for no
  // samples.
  EXPECT_EQ(processWithLens(7), NADREL_OK);
  EXPECT_EQ(host.requests.size(), 2U) << "this lens has no hall sensor";
  EXPECT_EQ(processWithLens(9), NADREL_OK);
  // Lens 9 has an optical stabiliser and therefore asks for a third kind of sample: 2 requests
  // from before and 3 new ones make 5.
  ASSERT_EQ(host.requests.size(), 5U);
  // The callback must see the host's id 9, not the index of the lens.
  EXPECT_EQ(host.requests.back().lensId, 9);
}

// The wrong kind depends on the mode: the GPU path is given a plain memory record, the CPU path a
// graphic buffer, and both are given a compressed handle. Each is tried once as source and once as
// destination.
TEST(HostProcess, RefusesBuffersOfTheWrongTypeAndCarriesOn) {
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    TestHost host(mode);
    ASSERT_EQ(host.open(), NADREL_OK);
    GraphicBufferPointer buffer = makeGraphicBuffer(320, 192, NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR);
    const nadrel_ImageDataEx image{};
    uint8_t compressed[16] = {};
    for (void* wrong : {mode == kGpuMode ? NadrelVideoStabilizer_createBufHandle(&image, &host)
                                         : NadrelVideoStabilizer_createBufHandle(buffer, &host),
                        NadrelVideoStabilizer_createBufHandle(compressed, 0, &host)}) {
      HostFrame& frame = host.film();
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, wrong, frame.destination, nullptr, nullptr),
                NADREL_ERROR_PARAM);
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, frame.source, wrong, nullptr, nullptr), NADREL_ERROR_PARAM);
      // The user data must survive both refusals, since the host may need it to find its own
      // buffer again.
      EXPECT_EQ(NadrelVideoStabilizer_getBufHandleData(wrong), &host);
      NadrelVideoStabilizer_destroyBufHandle(wrong);
    }
    // One reference is left, the local pointer itself, so neither the destroyed handle nor the
    // refused calls kept the buffer alive.
    EXPECT_EQ(buffer->getStrongCount(), 1);
    // Frames processed after the refusals show that they left the engine in working order.
    host.run(2);
  }
}

// The count comes from the host's callback and cannot be taken at its word, as the sample block
// has room for 128. The test drives the callback directly and then lets the engine do the same.
TEST(HostProcess, TakesNoMoreSamplesThanABlockHolds) {
  TestHost host(kGridMode);
  ASSERT_EQ(host.open(), NADREL_OK);
  // Claimed and taken counts: one too many and a huge one are cut to 128, and a negative one
  // becomes 0.
  for (const auto& [claimed, taken] : {std::pair{129, 128}, {INT32_MAX, 128}, {-5, 0}}) {
    host.claimedSampleCount = claimed;
    for (const int32_t type : {0, 1, 2}) {
      // The 3 is a lens index that this host never registered, and the pair after it is the time
      // span asked for.
      video_stabilizer_sensor_request request = {type, 3, {0, 10'000'000}};
      EXPECT_EQ(get_params(kAcquireSamples, &request, host.engine.p), NADREL_OK);
      EXPECT_EQ(request.samples.num, taken);
    }
    EXPECT_EQ(host.requests.back().lensId, -1) << "no lens has index 3";
    // The false count is still in force here, so the engine itself has to cope with the clamped
    // block while it processes a frame.
    host.run(1);
  }
}

// Goes through the life of a stabiliser in order: a null engine, one before init, and one between
// init and start, where the settings are stored. What was stored is read back through get_params,
// the same way in which the engine fetches it.
TEST(HostSettings, AreCheckedStoredAndHandedOut) {
  TestHost host(kGridMode);
  nadrel_VideoStabilizer* engine = &host.engine;
  EXPECT_EQ(NadrelVideoStabilizer_setSensorMode(nullptr, 0), NADREL_ERROR_PARAM);
  EXPECT_EQ(NadrelVideoStabilizer_setSensorMode(engine, 0), NADREL_ERROR_STATE);
  ASSERT_EQ(host.init(), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setSensorMode(engine, 2), NADREL_ERROR_PARAM);
  EXPECT_EQ(NadrelVideoStabilizer_setPreviewParams(engine, nullptr), NADREL_ERROR_PARAM);
  // Each triple breaks one argument and keeps the others valid: a zoom choice of 2, 7 nodes
  // across, and 129 nodes down.
  for (const auto& [zoom, across, down] : {std::array{2, 16, 16}, {0, 7, 16}, {0, 16, 129}}) {
    EXPECT_EQ(NadrelVideoStabilizer_setRenderGridNum(engine, zoom, across, down), NADREL_ERROR_PARAM);
  }
  EXPECT_EQ(NadrelVideoStabilizer_setRenderGridNum(engine, 1, 9, 8), NADREL_OK);
  // The two blocks lie on either side of the limit, so 7 is the largest first value that is taken.
  const nadrel_VideoStabilizer_RuntimeParams firmest = {7, 0}, tooFirm = {8, 0};
  EXPECT_EQ(NadrelVideoStabilizer_setParams(engine, &firmest), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setParams(engine, &tooFirm), NADREL_ERROR_PARAM);

  const nadrel_VideoStabilizer_BlurAlleviatorParams blur = {4, 2, 0.5, 1};
  const nadrel_VideoStabilizer_MotionData motion = {{42}};
  EXPECT_EQ(NadrelVideoStabilizer_setBlurAlleviatorParameter(engine, &blur), NADREL_OK);
  EXPECT_EQ(NadrelVideoStabilizer_setMotionData(engine, &motion), NADREL_OK);
  // A negative mode is accepted and not kept as given: the -3 comes back as -1 below.
  EXPECT_EQ(NadrelVideoStabilizer_setSensorMode(engine, -3), NADREL_OK);
  const ChannelOwner owner = {engine->p, {get_params}};
  EXPECT_EQ(owner.acquired<nadrel_VideoStabilizer_BlurAlleviatorParams>(kAcquireBlurParams).res_y, 2);
  EXPECT_EQ(owner.acquired<int32_t>(kAcquireSensorMode), -1);
  EXPECT_EQ(owner.acquired<nadrel_VideoStabilizer_MotionData>(kAcquireMotionData).bytes[0], 42);
  // Motion data is handed out once. The acquire above emptied the store, so the second one fails
  // although nothing else happened in between.
  nadrel_VideoStabilizer_MotionData again{};
  EXPECT_EQ(owner.acquire(kAcquireMotionData, &again), kFailed);
  EXPECT_EQ(owner.acquire(9, &again), NADREL_ERROR_UNSUPPORTED);

  ASSERT_EQ(NadrelVideoStabilizer_start(engine), NADREL_OK);
  host.run(1);
  // The grid set before start is the one in use: 9 nodes across and 8 down give 72.
  EXPECT_EQ(host.frames[0].grid().size(), 9U * 8);
}

TEST(HostSettings, SetTheLevellingOrientationBesideTheRuntimeBlock) {
  TestHost host(kGridMode, 1);
  host.params.option = NADREL_VIDEO_STABILIZER_OPTION_LEVELING;
  ASSERT_EQ(host.init(), NADREL_OK);
  // Opened after init, so that orientation lines written during init do not enter the count below.
  const platform::LogCapture log;
  ASSERT_EQ(NadrelVideoStabilizer_setLevelingOrientation(&host.engine, 3), NADREL_OK);
  EXPECT_TRUE(log.contains("Leveling Orientation(3)->(2)"));
  const nadrel_VideoStabilizer_RuntimeParams firm = {4, 1};
  ASSERT_EQ(NadrelVideoStabilizer_setParams(&host.engine, &firm), NADREL_OK);
  // Setting the runtime block must apply the orientation once more instead of dropping it, so the
  // line appears exactly twice: once from the orientation call and once from setParams.
  EXPECT_EQ(std::ranges::count_if(
                log.messages(),
                [](const auto& message) { return message.text.find("Orientation(3)->(2)") != std::string::npos; }),
            2);
  EXPECT_EQ(NadrelVideoStabilizer_setLevelingOrientation(nullptr, 3), NADREL_ERROR_PARAM);
}

// With a delay of 1 the first context carries nothing finished and the later ones do. The same
// five queries are put to a null context, an unfinished one and a finished one.
TEST(HostContext, AnswersQueriesOnlyOnceItHasCarriedAFinishedFrame) {
  TestHost host(kGridMode, 1);
  host.params.option = NADREL_VIDEO_STABILIZER_OPTION_LEVELING | NADREL_VIDEO_STABILIZER_OPTION_RECOMMEND_EXPOSURE;
  ASSERT_EQ(host.open(), NADREL_OK);
  host.run(4);
  // Recognisable values, which show whether a query wrote into the rectangle or left it alone.
  nadrel_VideoStabilizer_Rect rect = {1, 2, 3, 4};
  nadrel_VideoStabilizer_Point point = {160, 96}, mapped{};
  nadrel_VideoStabilizer_Matrix3x3 matrix;
  nadrel_VideoStabilizer_MotionData motion;
  long long exposure = 0;
  int orientation = -1;
  // The results come in the order of the list, which the expected array below has to follow.
  const auto query = [&](void* context) {
    return std::array{NadrelVideoStabilizer_getTargetRect(context, &rect),
                      NadrelVideoStabilizer_getDstPoint(context, &point, &mapped),
                      NadrelVideoStabilizer_getRecommendExpTime(context, &exposure),
                      Nadrel_VideoStabilizer_getLevelingOrientation(context, &orientation),
                      NadrelVideoStabilizer_getMotionData(context, &motion)};
  };
  for (const nad_Result result : query(nullptr)) EXPECT_EQ(result, NADREL_ERROR_PARAM);
  EXPECT_EQ(query(host.frames[0].context), (std::array{NADREL_OK, NADREL_ERROR_NOT_FOUND, NADREL_ERROR_UNSUPPORTED,
                                                       NADREL_ERROR_UNSUPPORTED, NADREL_ERROR_SYSTEM}));
  // The rectangle query answered OK for the unfinished context but left the 4 from above in place,
  // so OK alone does not mean that the rectangle was filled.
  EXPECT_EQ(rect.ey, 4);

  void* finished = host.frames[3].context;
  for (const nad_Result result : query(finished)) EXPECT_EQ(result, NADREL_OK);
  EXPECT_NEAR(rect.ex - rect.sx, 240, 8);
  // A mapped point counts from the corner of the target rectangle. If that starts at 40, the
  // centre at 160 lands near 120.
  EXPECT_NEAR(mapped.x, 160 - rect.sx, 4);
  EXPECT_GT(exposure, 0);
  EXPECT_GE(orientation, 0);
  EXPECT_EQ(NadrelVideoStabilizer_getStableMatrix(finished, &matrix), NADREL_ERROR_UNSUPPORTED);
  // The input's corner lies outside the target rectangle and so has no place in the output, which
  // is an answer of its own and not a bad parameter.
  point = {0, 0};
  EXPECT_EQ(NadrelVideoStabilizer_getDstPoint(finished, &point, &mapped), NADREL_ERROR_NOT_FOUND);
}

TEST(HostContext, AnswersStateOnceItsStabiliserIsGone) {
  for (const int32_t useAsync : {0, 1}) {
    SCOPED_TRACE(useAsync);
    TestHost host(kCpuMode, 1);
    host.params.use_async = useAsync;
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(3);
    // The frames and their contexts stay with the host, so the queries below reach contexts whose
    // engine has been taken down.
    ASSERT_EQ(host.uninit(), NADREL_OK);
    nadrel_VideoStabilizer_Rect rect{};
    nadrel_VideoStabilizer_Point point = {160, 96}, mapped{};
    nadrel_VideoStabilizer_MotionData motion;
    for (const HostFrame& frame : {host.frames[1], host.frames[2]}) {  // Each carried a finished frame.
      EXPECT_EQ(NadrelVideoStabilizer_getTargetRect(frame.context, &rect), NADREL_ERROR_STATE) << frame.index;
      EXPECT_EQ(NadrelVideoStabilizer_getDstPoint(frame.context, &point, &mapped), NADREL_ERROR_STATE);
      EXPECT_EQ(NadrelVideoStabilizer_getMotionData(frame.context, &motion), NADREL_ERROR_STATE);
    }
  }
  TestHost grid(kGridMode, 1);  // Whose contexts share the sync channel's nodes.
  ASSERT_EQ(grid.open(), NADREL_OK);
  grid.run(2);
  // The size has to be asked for while the stabiliser lives, because afterwards the context
  // refuses to give its grid.
  std::vector<nadrel_VideoStabilizer_Point> nodes(grid.frames[1].grid().size());
  ASSERT_EQ(grid.uninit(), NADREL_OK);
  nadrel_VideoStabilizer_RenderGrid record = {.nodes = nodes.data()};
  EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(grid.frames[1].context, &record), NADREL_ERROR_STATE);
}

// A context is used with one stabiliser, which ends, and then with a second one of another mode.
// Neither the old grid nor the old finished frame may show through.
TEST(HostContext, ForgetsAStabiliserThatIsGoneWhenItIsHandedToTheNext) {
  const platform::LogCapture quiet;
  for (const int32_t useAsync : {0, 1}) {
    SCOPED_TRACE(useAsync);
    TestHost host(kGridMode);
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(1);
    host.uninit();

    host.params.mode = kCpuMode;
    host.params.delay_num = 2;
    host.params.use_async = useAsync;
    HostFrame& reused = host.frames[0];
    // Starts as OK, a value that the test does not accept, so a callback that never runs fails it
    // too.
    nad_Result answer = NADREL_OK;
    host.onResult = [&](HostFrame& frame) {
      nadrel_VideoStabilizer_MotionData motion;
      answer = NadrelVideoStabilizer_getMotionData(frame.context, &motion);
      EXPECT_TRUE(frame.grid().empty());
    };
    ASSERT_EQ(host.open(), NADREL_OK);
    ASSERT_EQ(host.process(reused), NADREL_OK);
    // The sync channel calls nobody back, so the same checks are run by hand.
    if (!useAsync) host.onResult(reused);
    // A single frame cannot fill a delay of 2. The offline channel gives it back at uninit at the
    // latest, so `answer` may only be judged after this call.
    host.uninit();
    EXPECT_EQ(answer, NADREL_ERROR_SYSTEM) << "it has carried no finished frame of this stabiliser";
  }
}

TEST(Calibration, LoadsOnlyFilesThatAreWholeAndTruthful) {
  const platform::LogCapture quiet;
  const ScratchDirectory directory;
  std::vector<_video_stabilizer_calibration_data> records(kMaxCalibrationRecords);
  // Returns the number of records, or -1 when the loader failed and left the count untouched. It
  // also checks that the result code and the count tell the same story.
  const auto recordsIn = [&](const std::string& bytes) {
    int count = -1;
    const nad_Result result = load_calibration_data(directory.write("file", bytes).c_str(), records.data(), &count);
    EXPECT_EQ(result, count < 0 ? kFailed : NADREL_OK);
    return count;
  };
  const std::string good = sim::calibrationFileOf({{.lensId = 3}, {.lensId = 4, .gyroTimeOffset = -9}});
  EXPECT_EQ(recordsIn(good), 2);
  EXPECT_EQ(records[1].gyro_ts_offset, -9);
  // The file starts with a four-byte length and then the magic. Lowering the length to 21 and
  // leaving out byte 25, the last one of the magic, keeps the rest aligned: 4 + 21 = 25 bytes,
  // followed by what used to begin at 26.
  EXPECT_EQ(recordsIn("\x15" + good.substr(1, 24) + good.substr(26)), 2) << "the magic without its zero";
  EXPECT_EQ(recordsIn(sim::calibrationFileOf({})), 0);
  EXPECT_EQ(recordsIn(std::string(good).replace(4, 1, "n")), -1);
  // Cuts the file at every possible length, so each read in the loader meets the end of the file
  // at least once.
  for (size_t length = 0; length < good.size(); ++length) EXPECT_EQ(recordsIn(good.substr(0, length)), -1) << length;

  // The count is the four bytes just before the two records that end the file.
  const size_t countOffset = good.size() - 2 * sizeof records[0] - 4;
  // Each pair is the place of a length or count and a value that is too large for it: the magic's
  // length at 0, the next length at 26, and the number of records.
  for (const auto& [offset, tooLarge] : {std::pair<size_t, int32_t>{0, 256}, {26, 256}, {countOffset, 11}}) {
    for (const int32_t lie : {-1, tooLarge, INT32_MAX}) {
      // The padding gives a length of 256 enough bytes to read, so it is the value that gets
      // refused and not the end of the file.
      std::string bytes = good + std::string(4096, '\0');
      // Copied bytewise, since offsets such as 26 are not aligned for an int32_t.
      std::memcpy(&bytes[offset], &lie, sizeof lie);
      EXPECT_EQ(recordsIn(bytes), -1) << lie << " at " << offset;
    }
  }
}

TEST(Calibration, ConvertsToTheInputSize) {
  const video_stabilizer_estParams lens = convertCalibration({.calib_width = 4000,
                                                              .calib_height = 3000,
                                                              .hall_coeff_x = 1,
                                                              .hall_coeff_y = 1,
                                                              .rs_skew = 30'000'000,
                                                              .hall_ts_offset = 5,
                                                              .gyro_ts_offset = 6},
                                                             1920, 1080);
  // A picture of 1920x1080 uses 4000 * 1080 / 1920 = 2250 of the 3000 calibrated rows, which is
  // 0.75 of the readout: 30'000'000 becomes 22'500'000.
  EXPECT_EQ(lens.rs_skew, 22'500'000);
  EXPECT_EQ(lens.image_ts_offset, 125'000);
  // The hall coefficients scale with the picture, each along its own axis: 1920 / 4000 = 0.48 and
  // 1080 / 3000 = 0.36.
  EXPECT_DOUBLE_EQ(lens.hall_coeff_x, 0.48);
  EXPECT_DOUBLE_EQ(lens.hall_coeff_y, 0.36);
  // The time offsets do not depend on the picture size and pass through unchanged.
  EXPECT_EQ(std::pair(lens.hall_ts_offset, lens.gyro_ts_offset), std::pair(5L, 6L));
}

}  // namespace
}  // namespace nadrel
