// The life cycle, the rules of the frame calls, and what becomes of bad input.

#include <cmath>

#include "engine/api/frame_calls.h"
#include "engine/api/state.h"
#include "platform/test_controls.h"
#include "support/test_engine.h"
#include "support/test_graphic_buffer.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

using Handle = nadrel_MovieStabilizer*;

constexpr uint32_t kNoGpu = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;

// Each case spoils one setting and keeps the defaults for the rest, which describe a valid
// session: 4 MiB of buffer and a 48 x 36 clip of a 64 x 48 input. Bounds are tried just outside:
// one byte less than the engine's state, and clip widths of 0 and 65. An unknown format is
// unsupported, while a null one is a bad argument.
TEST(EngineLifeCycle, InitializeRefusesBadArgumentsAndLeavesNoHandle) {
  std::vector<uint8_t> buffer(4 << 20);
  struct Case {
    nad_Result expected;
    int32_t size = 4 << 20, clipWidth = 48;
    const char* format = "YUV420_PLANAR";
    uint32_t mode = 0, options = kNoGpu, accuracy = 0;
  };
  for (const Case& c :
       {Case{NADREL_ERROR_PARAM, kEngineStateSize - 1}, Case{.expected = NADREL_ERROR_PARAM, .clipWidth = 0},
        Case{.expected = NADREL_ERROR_PARAM, .clipWidth = 65},
        Case{.expected = NADREL_ERROR_UNSUPPORTED, .format = "NV16"},
        Case{.expected = NADREL_ERROR_PARAM, .format = nullptr}, Case{.expected = NADREL_ERROR_PARAM, .mode = 5},
        Case{.expected = NADREL_ERROR_PARAM, .accuracy = 3},
        Case{.expected = NADREL_ERROR_PARAM,
        .options = NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM | NADREL_MOVIE_STABILIZER_OPTION_LEVELING}}) {
    // The handle starts out pointing at the buffer, so that the finalize below meets a cleared
    // handle only if the failed initialize cleared it.
    nadrel_MovieStabilizer engine = {reinterpret_cast<EngineState*>(buffer.data())};
    EXPECT_EQ(nadrel_MovieStabilizer_initialize(&engine, buffer.data(), c.size, 64, 48, c.clipWidth, 36, c.format,
                                                c.mode, c.options, c.accuracy),
              c.expected);
    EXPECT_EQ(nadrel_MovieStabilizer_finalize(&engine), NADREL_ERROR_STATE);
  }
}

// Tries ever larger heaps until start succeeds. Initialize and the three settings must work in the
// smallest one already; start alone may run out, and then has to answer NADREL_ERROR_MALLOC and
// leave a session that finalize can still close. The same buffer serves every round, so each
// begins on what the last left behind.
TEST(EngineLifeCycle, AHeapTooSmallFailsCleanlyWhereverItRunsOut) {
  const sim::HandheldCamera camera({.width = 160, .height = 96});
  std::vector<uint8_t> buffer(
      nadrel_MovieStabilizer_getBufferSize(160, 96, NADREL_MOVIE_STABILIZER_MODE_HYBRID, kNoGpu, 0));
  nad_Result result = NADREL_ERROR_MALLOC;
  for (int32_t size = kEngineStateSize + 256; result != NADREL_OK; size += 9973) {
    // The size that getBufferSize gives must be enough, so the search may not pass it.
    ASSERT_LE(size, std::ssize(buffer));
    nadrel_MovieStabilizer engine;
    ASSERT_OK(nadrel_MovieStabilizer_initialize(&engine, buffer.data(), size, 160, 96, 128, 80, "YUV420_PLANAR",
                                                NADREL_MOVIE_STABILIZER_MODE_HYBRID, kNoGpu, 0));
    EXPECT_OK(nadrel_MovieStabilizer_changeCamera(&engine, 0));
    EXPECT_OK(nadrel_MovieStabilizer_setCoreSetting(&engine, 1, 0));
    EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(&engine, 1));
    result = nadrel_MovieStabilizer_start(&engine);
    ASSERT_TRUE(result == NADREL_OK || result == NADREL_ERROR_MALLOC) << size;
    ASSERT_OK(nadrel_MovieStabilizer_finalize(&engine)) << size;
  }
  // After finalize the whole engine state has to be zero.
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + kEngineStateSize, 0), kEngineStateSize);
}

// Turns on the second matcher, blur alleviation, lite mode, sensor buffering and a delay of 5
// together, so that a buffer size figured too small shows up as a failed call.
TEST(EngineLifeCycle, EveryModeRunsInTheBufferItAsksFor) {
  const sim::HandheldCamera camera({.width = 1280, .height = 720});
  // The largest 8-bit format, with everything that takes memory.
  const TestImage input = TestImage::random(1280, 720, kFormatYuv422Planar), output(1280, 720, kFormatYuv422Planar);
  const nadrel_ImageDataEx source = input.record(), destination = output.record();
  for (const uint32_t mode : {0, 1, 2, 3, 0x7FFF0001, 0x7FFF0002}) {
    SCOPED_TRACE(mode);
    const uint32_t options =
        kNoGpu | NADREL_MOVIE_STABILIZER_OPTION_SECOND_MATCHER | NADREL_MOVIE_STABILIZER_OPTION_BLUR_ALLEVIATION;
    // Accuracy and type are derived from the mode number, so that the six runs cover every
    // accuracy from 0 to 2 and every type from 0 to 4. The last two modes, for instance, get
    // accuracies 2 and 0 and types 3 and 4.
    TestEngine engine(camera, {.mode = mode,
                               .options = options,
                               .accuracy = mode % 3,
                               .format = "YUV422_PLANAR",
                               .delay = 5,
                               .type = mode % 5,
                               .workers = 2});
    EXPECT_OK(nadrel_MovieStabilizer_setOutputImageSize(engine, 1280, 720));
    EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, 1));
    EXPECT_OK(nadrel_MovieStabilizer_setSensorDataBufferingNum(engine, 4));
    for (const int32_t cameraId : {1, 2, 3, 0}) EXPECT_OK(nadrel_MovieStabilizer_changeCamera(engine, cameraId));
    ASSERT_OK(engine.start());
    // The first five frames fill the delay without a destination, and the sixth is the first to
    // render.
    for (int frame = 0; frame < 6; ++frame) {
      engine.feedSamples(frame);
      engine.stampFrame(frame);
      ASSERT_OK(nadrel_MovieStabilizer_processEx(engine, frame < 5 ? nullptr : &destination, &source, &source))
          << frame;
    }
  }
}

// The setters accept each of these values alone, and start judges them together, so a bad
// combination shows up there and not at the setter.
TEST(EngineLifeCycle, StartChecksTheSettingsAgainstEachOther) {
  const sim::HandheldCamera camera(smallCamera());
  // Makes a configure function for a session with a delay of 1. There the sensor data may be
  // buffered for one frame without lite mode and for none with it; one more fails at start. The
  // inner function copies its values, since it outlives this call.
  const auto buffering = [](int lite, int frames) {
    return [=](Handle engine) {
      EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, lite));
      EXPECT_OK(nadrel_MovieStabilizer_setSensorDataBufferingNum(engine, frames));
    };
  };
  const std::vector<std::pair<nad_Result, std::function<void(Handle)>>> cases = {
      {NADREL_OK, buffering(0, 1)},
      {NADREL_ERROR_STATE, buffering(0, 2)},
      {NADREL_OK, buffering(1, 0)},
      {NADREL_ERROR_STATE, buffering(1, 1)},
      {NADREL_ERROR_PARAM,
       [](Handle engine) {
         EXPECT_OK(nadrel_MovieStabilizer_setHallSensorAxes(engine, NADREL_MOVIE_STABILIZER_HALL_XZY));
       }},
      {NADREL_ERROR_PARAM,
       [](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setHallSensorCoeff_for3axesOis(engine, 1, 1, 1, 0)); }},
      {NADREL_ERROR_PARAM, [](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setRenderingGridSize(engine, 4, 4)); }},
      {NADREL_ERROR_PARAM, [](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setOutputImageSize(engine, 0, 0)); }},
      {NADREL_ERROR_PARAM,
       [](Handle engine) { EXPECT_OK(nadrel_MovieStabilizer_setLensDistortionCoeff(engine, NAN, 0, 0, 0)); }},
      {NADREL_ERROR_PARAM, [](Handle engine) {
         // Cameras 1 to 4 are accepted and 5 is not. The session is left on camera 4, and start
         // then answers NADREL_ERROR_PARAM.
         for (int32_t cameraId = 1; cameraId < 5; ++cameraId)
           EXPECT_OK(nadrel_MovieStabilizer_changeCamera(engine, cameraId));
         EXPECT_EQ(nadrel_MovieStabilizer_changeCamera(engine, 5), NADREL_ERROR_UNSUPPORTED);
       }}};
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(TestEngine(camera, {.delay = 1, .configure = cases[i].second}).start(), cases[i].first) << "case " << i;
  }
  // Lite mode only renders, and with separate matrices the caller renders.
  EXPECT_EQ(
      TestEngine(camera, {.options = kNoGpu | NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX,
                          .delay = 1,
                          .configure = [](Handle engine) { ASSERT_OK(nadrel_MovieStabilizer_setLiteMode(engine, 1)); }})
          .start(),
      NADREL_ERROR_UNSUPPORTED);
}

// A session with separate matrices refuses processEx both without a destination and with a full
// set of images. After that every frame must still go through stabilize, and the matrix for the
// caller's own rendering can be read.
TEST(EngineFrames, WithSeparateMatricesTheCallerRendersAndTheProcessCallsRefuse) {
  // They drew the newest frame's undistortion at absolute pixels: the input's top-left corner, unsteadied.
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 4);
  TestEngine engine(camera, {.options = kNoGpu | NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX, .delay = 1});
  ASSERT_OK(engine.start());
  const sim::Frame output = engine.blankOutput();
  const nadrel_ImageDataEx current = recordOf(clip[1]), delayed = recordOf(clip[0]), destination = recordOf(output);
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, nullptr, &delayed, nullptr), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &destination, &current, &delayed), NADREL_ERROR_UNSUPPORTED);
  // The refusals chose no family.
  for (int frame = 0; frame < std::ssize(clip); ++frame) EXPECT_OK(engine.stabilize(clip[frame], frame));
  double stabilization[9];
  EXPECT_OK(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, stabilization));
}

// Pins the longest delay of each kind of session: 64 frames normally and 65 in lite mode, with the
// next one up refused at start. With separate matrices 128 frames still work. Accepted delays also
// run three frames past the point where they are full, and the clip of 131 covers the longest of
// these runs.
TEST(EngineLifeCycle, ADelayEitherWorksOrIsRefusedAtStart) {
  const sim::HandheldCamera camera({.width = 160, .height = 100});
  const Clip clip(131, camera.film(0));
  constexpr uint32_t kSeparate = NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX;
  struct Case {
    int delay, lite;
    uint32_t options;
    nad_Result expected;
  };
  for (const Case& c : {Case{64, 0, 0, NADREL_OK}, Case{65, 0, 0, NADREL_ERROR_UNSUPPORTED}, Case{65, 1, 0, NADREL_OK},
                        Case{66, 1, 0, NADREL_ERROR_UNSUPPORTED}, Case{128, 0, kSeparate, NADREL_OK}}) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", lite " << c.lite);
    TestEngine engine(camera, {.options = kNoGpu | c.options, .delay = c.delay});
    EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, c.lite));
    ASSERT_EQ(engine.start(), c.expected);
    Clip output;
    for (int frame = 0; c.expected == NADREL_OK && frame < c.delay + 3; ++frame) {
      engine.feedSamples(frame);
      engine.stampFrame(frame);
      // A session with separate matrices refuses the process calls, so it is driven by stabilize,
      // which here gets no image.
      ASSERT_OK(c.options ? nadrel_MovieStabilizer_stabilize(engine, nullptr) : engine.process(clip, frame, output));
    }
  }
}

// Runs the clip once undisturbed and once with wrong calls between the frames, and compares the
// last output byte for byte. Before start, frames, samples, stamps and queries all answer
// NADREL_ERROR_STATE. During the run, images that do not fit the moment are NADREL_ERROR_PARAM,
// and so is changeCamera, while the other calls that a running session does not allow are
// NADREL_ERROR_STATE.
TEST(EngineFrames, CallsOutOfOrderAreRefusedAndChangeNothing) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 4);
  const Clip expected = TestEngine(camera, {.delay = 2}).run(clip);

  // Opened after the reference run, so that the messages looked for below come from the engine
  // under test.
  const platform::LogCapture log;
  TestEngine engine(camera, {.delay = 2});
  const sim::Frame spare = engine.blankOutput();
  const nadrel_ImageDataEx input = recordOf(clip[0]), destination = recordOf(spare);
  nadrel_MovieStabilizer_Mvec warp{};
  int32_t isInside = 0;
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, nullptr, &input, nullptr), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_addGyroData(engine, 1, 1, 1, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_setSATMatrix(engine, 0, 0, 400, 240, warp.matrix), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_getMvec(engine, &warp), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, warp.matrix, warp.matrix, 0, 0),
            NADREL_ERROR_STATE);

  const Clip output = engine.run(clip, [&](int frame) {
    // Wrong on both sides of the delay of 2: a destination for frames 0 and 1, which have nothing
    // to show yet, and none from frame 2 on, when an output is due.
    EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, frame < 2 ? &destination : nullptr, &input, &input),
              NADREL_ERROR_PARAM);
    // Here the sizes are wrong: an image of the output's size as the source at first, and later
    // one of the input's size as the destination.
    EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, frame < 2 ? nullptr : &input, frame < 2 ? &destination : &input,
                                               nullptr),
              NADREL_ERROR_PARAM);
    EXPECT_EQ(nadrel_MovieStabilizer_stabilize(engine, &input), NADREL_ERROR_STATE);
    EXPECT_EQ(nadrel_MovieStabilizer_setDelayFrameNum(engine, 1), NADREL_ERROR_STATE);
    EXPECT_EQ(nadrel_MovieStabilizer_setOutputImageSize(engine, 200, 120), NADREL_ERROR_STATE);
    EXPECT_EQ(nadrel_MovieStabilizer_changeCamera(engine, 1), NADREL_ERROR_PARAM);
    EXPECT_EQ(engine.start(), NADREL_ERROR_STATE);
  });
  EXPECT_EQ(output.back().bytes, expected.back().bytes);
  EXPECT_EQ(nadrel_MovieStabilizer_getCurrentFrameIndex(engine), 16u);
  EXPECT_TRUE(log.contains("Processed frames (1) doesn't reach delay_frame_num(2). Don't input dst_image."));
  EXPECT_OK(nadrel_MovieStabilizer_finalize(engine));
  EXPECT_TRUE(log.contains("Average[       render]: "));

  // A frame refused before start leaves the engine free to choose either family.
  TestEngine stabilizing(camera, {.delay = 2});
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(stabilizing, nullptr, &input, nullptr), NADREL_ERROR_STATE);
  ASSERT_OK(stabilizing.start());
  EXPECT_OK(stabilizing.stabilize(clip[0], 0));
}

// Checks the buffer size from three sides: a session of each format starts in what it asks for and
// keeps its own copies there, a size beyond 32 bits is answered with the largest number, and a
// large one that does fit covers the copies.
TEST(EngineLifeCycle, TheBufferItAsksForHoldsEveryFormatOrSaysItCannotBeHad) {
  const sim::HandheldCamera camera({.width = 1280, .height = 720});
  for (const char* format : {"YUV16B420_SEMIPLANAR", "YVU16B420_SEMIPLANAR", "YUV422_PLANAR", "YUV420_SEMIPLANAR"}) {
    for (const uint32_t mode : {NADREL_MOVIE_STABILIZER_MODE_COPY, NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE}) {
      SCOPED_TRACE(testing::Message() << format << " " << mode);
      TestEngine engine(camera, {.mode = mode, .format = format, .delay = 2});
      ASSERT_OK(engine.start());
      if (mode == NADREL_MOVIE_STABILIZER_MODE_COPY) continue;
      // Without the delayed frame the engine keeps three copies of the input; the CPU then renders only 8 bits.
      const TestImage input = TestImage::random(1280, 720, nad_Image_getImageFormat(format));
      const TestImage output(1024, 576, input->format);
      const nadrel_ImageDataEx source = input.record(), destination = output.record();
      // The expected answer follows from the format's name. A 16-bit input is accepted for frames
      // 0 and 1, which have no output, and fails from frame 2 on, where the CPU would have to
      // render it; 8-bit input works throughout.
      const bool is16Bit = std::string_view(format).find("16B") != std::string_view::npos;
      for (int frame = 0; frame < 5; ++frame) {
        engine.feedSamples(frame);
        engine.stampFrame(frame);
        EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, frame < 2 ? nullptr : &destination, &source, nullptr),
                  frame < 2 || !is16Bit ? NADREL_OK : NADREL_ERROR_UNSUPPORTED)
            << frame;
      }
    }
  }
  // 30000 x 30000 needs more than 5 GB: 32 bits would wrap to about 1.1 GB.
  for (const uint32_t mode : {0, 3, 0x7FFF0001}) {
    EXPECT_EQ(nadrel_MovieStabilizer_getBufferSize(30000, 30000, mode, kNoGpu, 0), 0xFFFFFFFFu);
  }
  // Three copies at 3 bytes a pixel, which is what 16-bit 4:2:0 samples take: 108 million pixels
  // make 972 million bytes, and that still fits in 32 bits.
  const uint64_t frameCopies = uint64_t{3} * 12000 * 9000 * 3;
  EXPECT_GE(nadrel_MovieStabilizer_getBufferSize(12000, 9000, 0, kNoGpu, 0), frameCopies);
}

// The host here hands over only the current image and reuses one buffer for it. Each frame
// overwrites the one before, so an output that matches the reference run can only come from the
// engine's own copy. With a delay of 1, call 3 has to show frame 2.
TEST(EngineFrames, WithoutADelayedImageTheEngineRendersItsOwnCopy) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 6);
  const Clip expected = TestEngine(camera, {.delay = 1}).run(clip);

  TestEngine engine(camera, {.delay = 1});
  ASSERT_OK(engine.start());
  sim::Frame reused = clip[0], output = engine.blankOutput();
  const nadrel_ImageData source = {400, 240, {reused.luma(), reused.chroma()}};
  const nadrel_ImageData destination = {output.width, output.height, {output.luma(), output.chroma()}};
  for (int frame = 0; frame < 6; ++frame) {
    std::ranges::copy(clip[frame].bytes, reused.bytes.begin());
    engine.feedSamples(frame);
    engine.stampFrame(frame);
    ASSERT_OK(nadrel_MovieStabilizer_process(engine, frame > 0 ? &destination : nullptr, &source, nullptr));
    EXPECT_TRUE(frame == 0 || output.bytes == expected[frame - 1].bytes) << frame;
  }
}

// Compares five ways of handing in the delayed frame with a reference run, for three delays, with
// and without lite mode. Each call that is due an output must either show exactly the frame the
// delay calls for, or be refused and leave the destination's bytes alone. A wrong picture with a
// good result is the failure this looks for.
TEST(EngineFrames, EveryOutputShowsTheFrameOfTheDelayOrIsRefusedAndLeftAsItWas) {
  // Once the host left the delayed frame out, the first outputs used to show the current frame, drawn with another
  // frame's warp, and answer 0.
  const sim::HandheldCamera camera(smallCamera());
  // Later than the longest delay of 5, so that in every run some outputs with the delayed image
  // handed in can come before it.
  constexpr int kFirstLeftOut = 9;
  struct Pattern {
    const char* name;
    std::function<bool(int call, int delay)> bringsDelayed;
    std::function<bool(int call, int delay)> isRefused;
  };
  // The engine holds no copies while the host brings the delayed frame, so it has nothing for the
  // calls right after. With a delay of 2, calls 9 and 10 need frames 7 and 8 and are refused,
  // while call 11 shows frame 9, copied when the delayed image was first left out.
  const auto refusedAfterLeavingOut = [](int call, int delay) {
    return call >= kFirstLeftOut && call < kFirstLeftOut + delay;
  };
  // The last pattern leaves the image out for delay + 3 calls: the first ones, as many as the
  // delay, are refused, and the other three show the engine's copies before the host takes over
  // again.
  const std::vector<Pattern> patterns = {
      {"always", [](int, int) { return true; }, [](int, int) { return false; }},
      {"never", [](int, int) { return false; }, [](int, int) { return false; }},
      {"from a call on", [](int call, int) { return call < kFirstLeftOut; }, refusedAfterLeavingOut},
      {"once", [](int call, int) { return call != kFirstLeftOut; },
       [](int call, int) { return call == kFirstLeftOut; }},
      {"for a while, then again",
       [](int call, int delay) { return call < kFirstLeftOut || call >= kFirstLeftOut + delay + 3; },
       refusedAfterLeavingOut}};
  for (const int delay : {1, 2, 5}) {
    for (const int lite : {0, 1}) {
      const EngineConfig config = {.delay = delay, .workers = 1 + lite};
      const auto configure = [&](TestEngine& engine) { EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, lite)); };
      const Clip clip = filmClip(camera, kFirstLeftOut + delay + 8);
      TestEngine reference(camera, config);
      configure(reference);
      const Clip expected = reference.run(clip);  // expected[k] shows frame k.

      for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(testing::Message() << "delay " << delay << ", lite " << lite << ", delayed frame "
                                        << pattern.name);
        TestEngine engine(camera, config);
        configure(engine);
        ASSERT_OK(engine.start());
        // The host fills one buffer again and again, so that only the engine's own copies can show an older frame.
        sim::Frame input = clip[0];
        const nadrel_ImageDataEx current = recordOf(input);
        for (int call = 0; call < std::ssize(clip); ++call) {
          std::ranges::copy(clip[call].bytes, input.bytes.begin());
          engine.feedSamples(call);
          engine.stampFrame(call);
          const bool isOutput = call >= delay;
          const bool bringsDelayed = isOutput && pattern.bringsDelayed(call, delay);
          sim::Frame output = engine.blankOutput();
          const sim::Frame blank = output;
          const nadrel_ImageDataEx destination = recordOf(output);
          // Before the delay is full the index would be negative; the record made from frame 0 is
          // then not handed in.
          const nadrel_ImageDataEx delayed = recordOf(clip[std::max(call - delay, 0)]);
          const nad_Result result = nadrel_MovieStabilizer_processEx(engine, isOutput ? &destination : nullptr,
                                                                     &current, bringsDelayed ? &delayed : nullptr);
          if (!isOutput) {
            EXPECT_OK(result) << call;
          } else if (pattern.isRefused(call, delay)) {
            EXPECT_EQ(result, NADREL_ERROR_PARAM) << call;
            EXPECT_TRUE(output.bytes == blank.bytes) << "call " << call << " wrote its destination";
          } else {
            EXPECT_OK(result) << call;
            EXPECT_TRUE(output.bytes == expected[call - delay].bytes) << "call " << call << " shows another frame";
          }
          // A host that hands the delayed frame in holds no copy after that.
          if (bringsDelayed) {
            EXPECT_EQ(engine->state->images.copyBytes, 0u) << call;
          }
        }
      }
    }
  }
}

// Every call brings a destination, even while the delay is filling. Those calls are refused and
// leave the destination as it was, but their frames still count: with a delay of 2, calls 0 and 1
// are refused and call 2 shows frame 0.
TEST(EngineFrames, AGraphicBufferOutputBeforeTheDelayIsFilledIsRefusedOnTheCpu) {
  // The output of the last call before the delay is filled used to answer NADREL_ERROR_MALLOC, as if its frame had
  // found no room, because the copy after its own had not yet had a turn.
  const sim::HandheldCamera camera(smallCamera());
  // A view on the frame's own bytes, with rows as wide as the image. The frame has to outlive it,
  // and writing to the view writes to the frame.
  const auto imageOf = [](sim::Frame& frame) {
    return nad_Image{frame.width,
                     frame.height,
                     kFormatYuv420Semiplanar,
                     1,
                     {frame.luma(), frame.chroma()},
                     {frame.width, frame.width}};
  };
  for (const int delay : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    const Clip clip = filmClip(camera, delay + 4);
    const Clip expected = TestEngine(camera, {.delay = delay}).run(clip);  // expected[k] shows frame k.
    TestEngine engine(camera, {.delay = delay});
    ASSERT_OK(engine.start());
    // One buffer, filled again for each frame, so that only the engine's own copies can show an older frame.
    GraphicBufferPointer current =
        makeGraphicBuffer(camera.settings().width, camera.settings().height, kFormatYuv420Semiplanar);
    for (int call = 0; call < std::ssize(clip); ++call) {
      sim::Frame input = clip[call];
      writeGraphicBuffer(current, imageOf(input));
      sim::Frame blank = engine.blankOutput();
      GraphicBufferPointer destination = makeGraphicBuffer(blank.width, blank.height, kFormatYuv420Semiplanar);
      // Filled with the blank picture first, so that an untouched destination can be told by its
      // bytes.
      writeGraphicBuffer(destination, imageOf(blank));
      engine.feedSamples(call);
      engine.stampFrame(call);
      const nad_Result result = nadrel_MovieStabilizer_process(engine, destination, current);
      sim::Frame output = blank;
      nad_Image view = imageOf(output);
      ASSERT_OK(nad_Image_copy(&view, readGraphicBuffer(destination, kFormatYuv420Semiplanar).get()));
      if (call < delay) {
        EXPECT_EQ(result, NADREL_ERROR_PARAM) << call;
        EXPECT_TRUE(output.bytes == blank.bytes) << "call " << call << " wrote its destination";
      } else {
        EXPECT_OK(result) << call;
        EXPECT_TRUE(output.bytes == expected[call - delay].bytes) << "call " << call << " shows another frame";
      }
    }
  }
}

// Covers the call by which a host fills the delay and promises to bring each delayed frame itself,
// so that the engine keeps no copy. Two hosts are played out: one keeps that promise and gets the
// reference's pictures from its first output on, the other leaves the delayed image out.
TEST(EngineFrames, AFrameThatFillsTheDelayForTheHostTakesNoCopyAndChangesNoOutput) {
  const sim::HandheldCamera camera(smallCamera());
  for (const int delay : {1, 3, 8}) {
    for (const int lite : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "delay " << delay << ", lite " << lite);
      const EngineConfig config = {.delay = delay, .workers = 1 + lite, .configure = [lite](Handle engine) {
                                     EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, lite));
                                   }};
      const Clip clip = filmClip(camera, delay + 4);
      const Clip expected = TestEngine(camera, config).run(clip);  // expected[k] shows frame k.
      for (const bool bringsDelayed : {true, false}) {
        TestEngine engine(camera, config);
        ASSERT_OK(engine.start());
        for (int call = 0; call < std::ssize(clip); ++call) {
          engine.feedSamples(call);
          engine.stampFrame(call);
          const nadrel_ImageDataEx current = recordOf(clip[call]);
          if (call < delay) {
            EXPECT_OK(fillDelayWithoutCopy(engine, &current)) << call;
            EXPECT_EQ(engine->state->images.copyBytes, 0u) << call;
            continue;
          }
          sim::Frame output = engine.blankOutput();
          const sim::Frame blank = output;
          const nadrel_ImageDataEx destination = recordOf(output), delayed = recordOf(clip[call - delay]);
          const nad_Result result =
              nadrel_MovieStabilizer_processEx(engine, &destination, &current, bringsDelayed ? &delayed : nullptr);
          // For the host that breaks its word, the frames of the filling calls are gone. With a
          // delay of 3, calls 3 to 5 need frames 0 to 2 and are refused, and call 6 shows frame 3,
          // copied in its own call. With a delay of 8 the clip of 12 frames ends before call 16,
          // so each of that host's outputs is refused.
          if (bringsDelayed || call >= 2 * delay) {
            EXPECT_OK(result) << call;
            EXPECT_TRUE(output.bytes == expected[call - delay].bytes) << "call " << call << " shows another frame";
          } else {
            // A caller who breaks its word gets what one gets who leaves the delayed image out after handing it in.
            EXPECT_EQ(result, NADREL_ERROR_PARAM) << call;
            EXPECT_TRUE(output.bytes == blank.bytes) << "call " << call << " wrote its destination";
          }
        }
        const nadrel_ImageDataEx late = recordOf(clip[0]);
        EXPECT_EQ(fillDelayWithoutCopy(engine, &late), NADREL_ERROR_PARAM);  // The delay rule holds as for processEx.
      }
    }
  }
}

// Running out of room for copies costs one output at a time. The host never hands in the delayed
// image, and frames 6, 13 and 20 find no room. That shows when they are due: calls 12, 19 and 26
// answer NADREL_ERROR_MALLOC and leave the destination blank, while every other output matches the
// reference.
TEST(EngineFrames, AFrameThatFindsNoRoomForItsCopyIsRefusedItselfAlone) {
  // Seven copies of the input do not fit where getBufferSize leaves room for three of the largest format, six of this.
  constexpr int kDelay = 6, kCopiesThatFit = 6;
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 3 * (kDelay + 1) + kDelay);
  const Clip expected = TestEngine(camera, {.delay = kDelay}).run(clip);
  TestEngine engine(camera, {.delay = kDelay});
  ASSERT_OK(engine.start());
  for (int call = 0; call < std::ssize(clip); ++call) {
    engine.feedSamples(call);
    engine.stampFrame(call);
    sim::Frame output = engine.blankOutput();
    const sim::Frame blank = output;
    const nadrel_ImageDataEx current = recordOf(clip[call]), destination = recordOf(output);
    const nad_Result result =
        nadrel_MovieStabilizer_processEx(engine, call >= kDelay ? &destination : nullptr, &current, nullptr);
    // At call 12, (12 - 6) % 7 is 6 and the output is lost; at call 13 it is 0 again and six
    // outputs come through.
    const bool hadRoom = call < kDelay || (call - kDelay) % (kDelay + 1) < kCopiesThatFit;
    EXPECT_EQ(result, hadRoom ? NADREL_OK : NADREL_ERROR_MALLOC) << call;
    if (call < kDelay) continue;
    EXPECT_TRUE(output.bytes == (hadRoom ? expected[call - kDelay].bytes : blank.bytes)) << call;
  }
}

// Puts one fault into frame 4 of an otherwise good clip and checks both the report and the
// recovery. The bad samples themselves are accepted; the timing bit of that frame's failure code
// tells of them, and it must be gone from frame 6 on.
TEST(EngineFrames, BadSamplesAreReportedAndTheNextGoodFramesRecover) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 44);
  constexpr int kBadFrame = 4, kRecovered = 22;
  const double shake = shakeOfClip(Clip(clip.begin() + kRecovered, clip.end()));
  struct Fault {
    const char* name;
    uint32_t bits;
    std::function<void(TestEngine&)> feed;  ///< In place of the frame's samples and stamp.
  };
  // Gives the frame its regular samples and stamp first, so that the extra call is the only thing
  // wrong. The result holds its own copy of that call, since it is kept in the table of faults.
  const auto feedThen = [](std::function<void(TestEngine&)> extra) {
    return [=](TestEngine& engine) {
      engine.feedSamples(kBadFrame);
      engine.stampFrame(kBadFrame);
      extra(engine);
    };
  };
  constexpr uint32_t kTiming = NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_TIMING;
  const std::vector<Fault> faults = {
      {"missing", kTiming, [](TestEngine& engine) { engine.skipSamples(kBadFrame), engine.stampFrame(kBadFrame); }},
      {"late", kTiming, [](TestEngine& engine) { engine.stampFrame(kBadFrame); }},
      {"repeated stamp", kTiming, feedThen([](TestEngine& engine) { engine.stampFrame(kBadFrame - 1); })},
      {"repeated sample", kTiming, feedThen([](TestEngine& engine) {
         // Both samples carry the same time, just before the end of the frame's samples.
         for (int twice = 0; twice < 2; ++twice)
           EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, 0, 0, 0, engine.samplesEnd(kBadFrame) - 1));
       })},
      {"NaN rate", kTiming, feedThen([](TestEngine& engine) {
         EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, NAN, NAN, NAN, engine.samplesEnd(kBadFrame) - 1));
       })}};

  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    TestEngine engine(camera, {.delay = 0});
    ASSERT_OK(engine.start());
    Clip output;
    for (int frame = 0; frame < std::ssize(clip); ++frame) {
      frame == kBadFrame ? fault.feed(engine) : (engine.feedSamples(frame), engine.stampFrame(frame));
      ASSERT_OK(engine.process(clip, frame, output));
      // Frame 5 may or may not still report the fault, so its code is not checked.
      if (frame == kBadFrame + 1) continue;
      EXPECT_EQ(engine.failureCode() & kTiming, frame == kBadFrame ? fault.bits : 0) << "frame " << frame;
    }
    // Without a delay, output k belongs to input k, so the same tail of both clips can be
    // compared. From frame 22 on, the output must keep less than 15 % of the input's shake.
    EXPECT_LT(shakeOfClip(Clip(output.begin() + kRecovered, output.end())), 0.15 * shake);
  }
}

// Compares the last warp of two runs of 90 frames that differ in frame 1 alone, where one run gets
// NaN from the accelerometer and infinity from the Hall sensor. A value of that kind that stayed
// in the engine's running state could still be there at the end.
TEST(EngineFrames, LevellingAndOisOutliveAFrameOfNaNSamples) {
  const sim::HandheldCamera camera({.width = 400, .height = 240, .oisShare = 0.3, .motion = {.tilt = 3}});
  const sim::Frame image = camera.film(0);
  const auto finalWarp = [&](bool spoilsFrame) {
    TestEngine engine(camera, {.options = kNoGpu | NADREL_MOVIE_STABILIZER_OPTION_LEVELING, .delay = 2});
    EXPECT_OK(engine.start());
    for (int frame = 0; frame < 90; ++frame) {
      if (frame == 1 && spoilsFrame) {
        for (const auto& [x, y, z, time] : camera.gyroscope(engine.samplesEnd(0), engine.samplesEnd(1))) {
          EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, x, y, z, time));
          EXPECT_OK(nadrel_MovieStabilizer_addAccelerometerData(engine, NAN, 0, 0, time));
          EXPECT_OK(nadrel_MovieStabilizer_addHallData(engine, 0, INFINITY, 0, time));
        }
        // The samples of frame 1 were given above, so the regular ones must not be fed as well.
        engine.skipSamples(1);
      }
      EXPECT_OK(engine.stabilize(image, frame));
    }
    nadrel_MovieStabilizer_Mvec warp{};
    EXPECT_OK(nadrel_MovieStabilizer_getMvec(engine, &warp));
    return matrixFrom(warp.matrix);
  };
  // The point (0, 0) must land less than half a pixel apart in the two runs. A NaN in either warp
  // fails as well, since no such comparison with NaN holds.
  EXPECT_LT(length(mapPoint(finalWarp(true), {0, 0}) - mapPoint(finalWarp(false), {0, 0})), 0.5);
}

// Sets one absurd value in the middle of a short run, for each value and each type of
// stabilization. The result of that call is not checked, and frames from then on may fail; what
// counts is that none of them reads or writes outside the images.
TEST(EngineFrames, AbsurdMetadataStaysInsideTheImages) {
  const sim::HandheldCamera camera({.width = 160, .height = 96});
  const Clip clip = filmClip(camera, 6);
  static constexpr int32_t kHuge = INT32_MAX;
  const std::vector<std::function<nad_Result(Handle)>> absurdities = {
      [](Handle engine) { return nadrel_MovieStabilizer_setPreZoomRatio(engine, 1e300); },
      [](Handle engine) { return nadrel_MovieStabilizer_setFrameRate(engine, NAN); },
      [](Handle engine) { return nadrel_MovieStabilizer_setFrameRate(engine, 1e4); },
      [](Handle engine) { return nadrel_MovieStabilizer_setExposureTime(engine, INT64_MAX); },
      [](Handle engine) { return nadrel_MovieStabilizer_addEndOfScanTimestamp(engine, INT64_MIN); },
      [](Handle engine) { return nadrel_MovieStabilizer_addGyroData(engine, 1, 1, 1, INT64_MIN); },
      [](Handle engine) { return nadrel_MovieStabilizer_setFaceRect(engine, kHuge / 2, 0, kHuge, kHuge); },
      [](Handle engine) { return nadrel_MovieStabilizer_setFaceRect(engine, 90000, 0, 10, 10); },
      [](Handle engine) { return nadrel_MovieStabilizer_setSATMatrix(engine, 0, 0, 0, 0, kIdentityMatrix3.data()); },
      [](Handle engine) { return nadrel_MovieStabilizer_setOutputImageSize(engine, 32, 16); },
      [](Handle engine) {
        // Subtracting one edge from its opposite gives -2 * INT32_MAX, which 32 bits cannot hold.
        constexpr nadrel_MovieStabilizer_Rect kInsideOut = {kHuge, kHuge, -kHuge, -kHuge};
        return nadrel_MovieStabilizer_setValidInputRect(engine, &kInsideOut);
      }};
  for (uint32_t type = 0; type <= NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME; ++type) {
    for (const auto& spoil : absurdities) {
      TestEngine engine(camera, {.mode = type % 3, .delay = 2, .type = type});
      ASSERT_OK(engine.start());
      Clip output;
      for (int frame = 0; frame < std::ssize(clip); ++frame) {
        engine.feedSamples(frame);
        engine.stampFrame(frame);
        // Whether the engine takes or refuses the value, the frames must stay inside the images.
        if (frame == 3) (void)spoil(engine);
        const nad_Result result = engine.process(clip, frame, output);
        EXPECT_TRUE(result == NADREL_OK || frame >= 3);  // The sanitisers judge the rest.
      }
    }
  }
}

// Runs a simulated camera through a short session and joins the failure codes of its frames. The
// default settings must report nothing, which gives the other two runs their meaning: a strong
// tremor has to set the confined bit, and a short sample period at 120 frames a second the sensor
// rate bit.
TEST(EngineFrames, ReportsAnExhaustedMarginAndAGyroscopeThatIsTooFast) {
  const auto failuresOf = [](const sim::CameraSettings& settings, int frames) {
    const sim::HandheldCamera camera(settings);
    TestEngine engine(camera, {.delay = 0, .type = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB});
    EXPECT_OK(engine.start());
    uint32_t failures = 0;
    for (int frame = 0; frame < frames; ++frame) {
      engine.feedSamples(frame);
      engine.stampFrame(frame);
      EXPECT_OK(nadrel_MovieStabilizer_stabilize(engine, nullptr));
      failures |= engine.failureCode();
    }
    return failures;
  };
  EXPECT_EQ(failuresOf({}, 8), 0u);
  EXPECT_TRUE(failuresOf({.motion = {.tremor = 5}}, 8) & NADREL_MOVIE_STABILIZER_FAILURE_CONFINED);
  EXPECT_TRUE(failuresOf({.frameRate = 120, .samplePeriod = 100'000}, 3) & NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_RATE);
}

// Gives lite mode two workers and lets the rendering fail. The first call has no destination and
// succeeds; the second has to draw, and the error of that task must reach the caller.
TEST(EngineFrames, ALiteModeFrameReportsTheFailureOfAnyOfItsTasks) {
  const sim::HandheldCamera camera(smallCamera());
  // The CPU has no renderer for 16-bit samples.
  const TestImage input(400, 240, NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR), output(320, 192, input->format);
  const nadrel_ImageDataEx source = input.record(), destination = output.record();
  TestEngine engine(camera, {.format = "YUV16B420_SEMIPLANAR", .delay = 1, .workers = 2});
  EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, 1));
  ASSERT_OK(engine.start());
  EXPECT_EQ(nadrel_MovieStabilizer_stabilize(engine, &source), NADREL_ERROR_STATE);
  EXPECT_OK(nadrel_MovieStabilizer_processEx(engine, nullptr, &source, nullptr));
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &destination, &source, &source), NADREL_ERROR_UNSUPPORTED);
}

// In copy mode a frame comes straight through: every call takes a destination, even the first with
// a delay of 2, and gets the input's picture with the frame's number stamped in it. The queries
// that depend on a warp and the render call answer NADREL_ERROR_STATE, while setSATMatrix is still
// accepted.
TEST(EngineFrames, CopyModeStampsEachFrameAndHasNoWarpToReport) {
  const sim::HandheldCamera camera(smallCamera());
  const sim::Frame input = camera.film(0);
  const nadrel_ImageDataEx source = recordOf(input);
  TestEngine engine(camera, {.mode = NADREL_MOVIE_STABILIZER_MODE_COPY, .clipPercent = 100, .delay = 2});
  ASSERT_OK(engine.start());
  const sim::Frame output = engine.blankOutput();
  nadrel_ImageDataEx destination = recordOf(output);
  // The index starts at 99, which no frame here has, so a read that wrote nothing would not pass
  // for frame 0.
  for (uint32_t frame = 0, index = 99; frame < 6; ++frame) {
    ASSERT_OK(nadrel_MovieStabilizer_processEx(engine, &destination, &source, nullptr));
    ASSERT_OK(nadrel_MovieStabilizer_readFrameIndex(&destination, &index, 16));
    EXPECT_EQ(index, frame);
  }
  // The stamp lies in the first 16 rows of 400 bytes, so the comparison begins after them. The
  // clip of 100 percent makes both images the same size.
  EXPECT_TRUE(std::equal(input.bytes.begin() + 16 * 400, input.bytes.end(), output.bytes.begin() + 16 * 400));

  nadrel_MovieStabilizer_Mvec warp{};
  nadrel_MovieStabilizer_Rect rect;
  SourceGrid grid(engine, 1);
  EXPECT_OK(nadrel_MovieStabilizer_setSATMatrix(engine, 0, 0, 400, 240, warp.matrix));
  EXPECT_EQ(nadrel_MovieStabilizer_getMvec(engine, &warp), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrle_MovieStabilizer_getBoundaryRect(engine, &rect), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(engine, &grid.record, 0, 0, 1, 400, 240),
            NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_render(engine, &grid.record, &destination, &source), NADREL_ERROR_STATE);

  // An output smaller than the stamp takes what fits, and cannot be read.
  TestEngine small(camera, {.mode = NADREL_MOVIE_STABILIZER_MODE_COPY, .clipPercent = 100, .delay = 2});
  ASSERT_OK(nadrel_MovieStabilizer_setOutputImageSize(small, 40, 8));
  ASSERT_OK(small.start());
  EXPECT_EQ(nadrel_MovieStabilizer_setOutputImageSize(small, 400, 240), NADREL_ERROR_STATE);
  const TestImage tiny(40, 8, kFormatYuv420Semiplanar);
  destination = tiny.record();
  uint32_t index = 0;
  EXPECT_OK(nadrel_MovieStabilizer_processEx(small, &destination, &source, nullptr));
  // With only 8 rows the stamp is cut off, and the bytes around the image must stay as they were.
  EXPECT_TRUE(tiny.paddingIsIntact());
  EXPECT_EQ(nadrel_MovieStabilizer_readFrameIndex(&destination, &index, 16), NADREL_ERROR_PARAM);
}

// The delay of 0 makes an output due at the first call, so that the source's size, 160 x 96 where
// 400 x 240 is expected, is the only thing wrong.
TEST(EngineFrames, ASourceOfAnotherSizeIsRefusedInEveryModeThatStabilizes) {
  // Gyroscope mode reads no pixels, but a caller whose source has the wrong size has the wrong session.
  const sim::HandheldCamera camera(smallCamera()), smaller({.width = 160, .height = 96});
  const sim::Frame image = smaller.film(0);
  const nadrel_ImageDataEx source = recordOf(image);
  for (const uint32_t mode : {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_MODE_HYBRID,
                              NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO}) {
    SCOPED_TRACE(mode);
    // One session for each family of calls, stabilize and process, since a session keeps to one.
    TestEngine grid(camera, {.mode = mode, .delay = 0}), cpu(camera, {.mode = mode, .delay = 0});
    ASSERT_OK(grid.start());
    ASSERT_OK(cpu.start());
    EXPECT_EQ(nadrel_MovieStabilizer_stabilize(grid, &source), NADREL_ERROR_PARAM);
    sim::Frame output = cpu.blankOutput();
    const nadrel_ImageDataEx destination = recordOf(output);
    EXPECT_EQ(nadrel_MovieStabilizer_processEx(cpu, &destination, &source, nullptr), NADREL_ERROR_PARAM);
  }
}

// In this mode the calls still check their arguments but leave the picture alone. A destination
// that is absent or has the input's size is refused, correct arguments succeed, and queries about
// the warp have nothing to report.
TEST(EngineFrames, WithoutProcessingTheCallsCheckTheirArgumentsAndDrawNothing) {
  const sim::HandheldCamera camera(smallCamera());
  const sim::Frame input = camera.film(0);
  TestEngine engine(camera, {.mode = NADREL_MOVIE_STABILIZER_MODE_NONE, .delay = 0});
  ASSERT_OK(engine.start());
  sim::Frame output = engine.blankOutput();
  // A known value in every byte, so that the check further down would notice anything drawn.
  std::ranges::fill(output.bytes, 7);
  // The output differs in size from the input, so a record of the input serves as a destination of
  // the wrong size.
  const nadrel_ImageDataEx source = recordOf(input), destination = recordOf(output), wrongSize = recordOf(input);
  SourceGrid grid(engine);

  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, nullptr, &source, nullptr), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &wrongSize, &source, nullptr), NADREL_ERROR_PARAM);
  EXPECT_OK(nadrel_MovieStabilizer_processEx(engine, &destination, &source, nullptr));
  EXPECT_EQ(nadrel_MovieStabilizer_render(engine, &grid.record, &wrongSize, &source), NADREL_ERROR_PARAM);
  EXPECT_OK(nadrel_MovieStabilizer_render(engine, &grid.record, &destination, &source));
  EXPECT_OK(
      nadrel_MovieStabilizer_renderByConvertedGrid(engine, &grid.record, &destination, &source, 0, 0, 1, 400, 240));
  EXPECT_TRUE(std::ranges::all_of(output.bytes, [](uint8_t value) { return value == 7; }));

  // The host's copy use case hands in a matrix per frame; nothing here can use it, and nothing can be asked.
  nadrel_MovieStabilizer_Mvec warp{};
  int32_t corners[8], isInside = 0;
  double x = 0, y = 0;
  nadrel_MovieStabilizer_Rect rect;
  EXPECT_OK(nadrel_MovieStabilizer_setSATMatrix(engine, 0, 0, 400, 240, warp.matrix));
  EXPECT_EQ(nadrel_MovieStabilizer_getMvec(engine, &warp), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_getClippingQuadr(engine, corners), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, &x, &y, 0, 0), NADREL_ERROR_STATE);
  EXPECT_EQ(nadrle_MovieStabilizer_getBoundaryRect(engine, &rect), NADREL_ERROR_STATE);
}

}  // namespace
}  // namespace nadrel
