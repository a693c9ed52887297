/*
 * Runs the engine's graphic-buffer calls against an emulated EGL driver and compares the results
 * with CPU runs, with reference runs or with exact result codes. The helpers film a synthetic clip
 * into buffers, feed motion samples and a stamp for a frame before handing it in, and read the
 * drawn destination back as NV12 bytes. A call with one buffer fills the delay; once enough frames
 * wait, the calls take a destination too and yield an output. The run helpers start the engine
 * themselves, so engine settings have to be made before they are called. The tests cover GPU and
 * CPU drawing, chroma layouts, refused frames, calls before start and the lifetime of EGLImages.
 */
#include "engine/api/graphic_buffer_frames.h"

#include <deque>

#include "platform/test_controls.h"
#include "support/test_engine.h"
#include "support/test_graphic_buffer.h"

namespace nadrel {
namespace {

using Handle = nadrel_MovieStabilizer*;

constexpr int32_t kFormat = kFormatYuv420Semiplanar;
constexpr int kDelay = 2;

// Wraps the frame's own bytes as an NV12 image without copying: the interleaved chroma plane
// begins right behind the luma, and both rows are `width` bytes long. The frame must outlive the
// image. The const_cast lets one helper serve reading and writing, so write through the result
// only when the frame itself isn't const, as `pixelsOf` does.
nad_Image imageOf(const sim::Frame& frame) {
  auto* luma = const_cast<uint8_t*>(frame.luma());
  return {frame.width, frame.height, kFormat, 1, {luma, luma + frame.lumaSize()}, {frame.width, frame.width}};
}

// Takes the config by value, so a caller can build a CPU engine and a GPU engine from the same
// one. Any `configure` already set is replaced. Enabling the GPU is expected to answer OK even
// when the driver has no display; the fallback shows only later.
EngineConfig onGpu(EngineConfig config) {
  config.options = 0;
  config.configure = [](Handle engine) {
    EXPECT_OK(nadrel_MovieStabilizer_enableComputeResources(engine, NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU));
  };
  return config;
}

// The frame takes the buffer's full size, so any padding around a picture would be part of the
// result. Reads the buffer as `kFormat` only; for other layouts `runInFormats` goes through
// `asNv12`.
sim::Frame pixelsOf(const GraphicBufferPointer& buffer) {
  sim::Frame frame(buffer->getWidth(), buffer->getHeight());
  nad_Image image = imageOf(frame);
  EXPECT_OK(nad_Image_copy(&image, readGraphicBuffer(buffer, kFormat).get()));
  return frame;
}

/// As a camera would: through a few input buffers that are larger than the picture and are used again and again.
Clip runThroughBuffers(TestEngine& engine, const Clip& clip) {
  // Starting here means that settings such as lite mode have to be applied before this helper
  // runs.
  EXPECT_OK(engine.start());
  std::vector<GraphicBufferPointer> inputs;
  // One buffer more than the delay is the least that works: the current frame and the two delayed
  // ones must all stay intact. At frame 5 the picture goes into buffer 5 % 3 = 2, while the
  // delayed frame 3 is still in buffer 0. With only two buffers, writing the current frame would
  // overwrite the delayed one.
  for (int i = 0; i <= kDelay; ++i) inputs.push_back(makeGraphicBuffer(416, 256, kFormat));
  GraphicBufferPointer destination = makeGraphicBuffer(320, 192, kFormat);
  Clip output;
  for (int frame = 0; frame < std::ssize(clip); ++frame) {
    GraphicBufferPointer& current = inputs[frame % inputs.size()];
    writeGraphicBuffer(current, imageOf(clip[frame]));
    engine.feedSamples(frame);
    engine.stampFrame(frame);
    // Frames 0 and 1 only fill the delay and give no output, so the result is `kDelay` frames
    // shorter than the clip.
    if (frame < kDelay) {
      EXPECT_OK(nadrel_MovieStabilizer_process(engine, current));
    } else {
      EXPECT_OK(nadrel_MovieStabilizer_process(engine, destination, current, inputs[(frame - kDelay) % inputs.size()]));
      output.push_back(pixelsOf(destination));
    }
    // Whatever the engine locked for CPU access must be unlocked again by the time the call
    // returns, or the next write or readback would meet a buffer still held.
    EXPECT_EQ(platform::lockDepth(*current) + platform::lockDepth(*destination), 0);
  }
  return output;
}

/// A session as the sync channel runs one: each frame in a buffer of its own, and the delayed frame the oldest that the
/// engine took. A refused frame takes no place in the delay.
struct Session {
  // With 0, each frame is drawn in the call that hands it in and no delayed buffer is passed.
  int delay = kDelay;
  /// The buffer that a frame is filmed into, at its top left.
  std::function<GraphicBufferPointer(int frame)> bufferFor = [](int) { return makeGraphicBuffer(400, 240, kFormat); };
  // The default of -1 matches no frame number, so an ordinary session has no odd frame.
  int oddFrame = -1;  ///< Handed in by `handInOdd`, or left out when that is empty.
  std::function<nad_Result(Handle, GraphicBufferPointer& current, GraphicBufferPointer& delayed)> handInOdd;
};

/// The outputs by frame; a frame without one has an empty output.
std::vector<sim::Frame> runSession(TestEngine& engine, const Clip& clip, const Session& session) {
  EXPECT_OK(engine.start());
  std::deque<GraphicBufferPointer> waiting;
  GraphicBufferPointer destination = makeGraphicBuffer(320, 192, kFormat), none;
  std::vector<sim::Frame> outputs(clip.size());
  for (int frame = 0; frame < std::ssize(clip); ++frame) {
    engine.feedSamples(frame);
    engine.stampFrame(frame);
    const bool isOdd = frame == session.oddFrame;
    // The samples and the stamp have already been fed at this point. A session that leaves the
    // frame out thus gives the engine the same motion data as one that has it refused, which keeps
    // the two comparable.
    if (isOdd && !session.handInOdd) continue;
    GraphicBufferPointer current = session.bufferFor(frame);
    writeGraphicBuffer(current, imageOf(clip[frame]));
    // With a delay of 0 the empty queue already counts as full, so the first frame draws at once.
    const bool isPrimed = std::ssize(waiting) == session.delay;
    // A reference into the queue, or to the null pointer `none`. The front may be popped only
    // after the call and after everything that uses `delayed`.
    GraphicBufferPointer& delayed = isPrimed && session.delay > 0 ? waiting.front() : none;
    nad_Result result = NADREL_OK;
    if (isOdd) {
      result = session.handInOdd(engine, current, delayed);
    } else if (!isPrimed) {
      result = nadrel_MovieStabilizer_process(engine, current);
    } else {
      // `delayed` is null here only when the delay is 0; then the overload without a delayed
      // buffer is used.
      result = delayed ? nadrel_MovieStabilizer_process(engine, destination, current, delayed)
                       : nadrel_MovieStabilizer_process(engine, destination, current);
    }
    EXPECT_EQ(platform::lockDepth(*current) + platform::lockDepth(*destination), 0);
    // A refused frame neither leaves nor enters the queue. With a delay of 2 and frames 4 and 5
    // waiting, a refusal of frame 6 means that frame 7 is again paired with frame 4, and 5 and 7
    // wait afterwards.
    if (result != NADREL_OK) continue;
    if (isPrimed) outputs[frame] = pixelsOf(destination);
    if (isPrimed && session.delay > 0) waiting.pop_front();
    if (session.delay > 0) waiting.push_back(current);
  }
  return outputs;
}

// Mean absolute difference per byte, over luma and chroma together. The subtraction is done in
// int, so it can't wrap around. Both frames must be of the same size, and not empty, since the sum
// is divided by the byte count.
double meanDifference(const sim::Frame& a, const sim::Frame& b) {
  double sum = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) sum += std::abs(a.bytes[i] - b.bytes[i]);
  return sum / static_cast<double>(a.bytes.size());
}

constexpr int32_t kNv12 = kFormatYuv420Semiplanar, kNv21 = kFormatYvu420Semiplanar, kYv12 = kFormatYuv420Planar;

/// Where the Cb and the Cr sample of chroma position (x, y) lie in an image of one of the three formats above.
std::pair<uint8_t*, uint8_t*> chromaAt(const nad_Image& image, int32_t x, int32_t y) {
  if (image.format == kYv12) return {&PlaneView<uint8_t>(image, 1).at(x, y), &PlaneView<uint8_t>(image, 2).at(x, y)};
  uint8_t* pair = &PlaneView<uint8_t>(image, 1).at(2 * x, y);
  return image.format == kNv21 ? std::pair{pair + 1, pair} : std::pair{pair, pair + 1};
}

/// The frame in `format`, sample by sample.
TestImage inLayout(const sim::Frame& frame, int32_t format) {
  TestImage image(frame.width, frame.height, format);
  const PlaneView<uint8_t> luma = image.plane();
  // Copied row by row because the image's rows may be further apart than the frame's width.
  for (int y = 0; y < frame.height; ++y) std::copy_n(frame.luma() + y * frame.width, frame.width, luma.row(y));
  for (int y = 0; y < frame.height / 2; ++y) {
    // In the frame, a chroma row is `width` bytes of Cb, Cr pairs. For a width of 400, position
    // (3, 1) has its Cb at 406 and its Cr at 407.
    for (int x = 0; x < frame.width / 2; ++x) {
      const auto [cb, cr] = chromaAt(*image, x, y);
      *cb = frame.chroma()[y * frame.width + 2 * x];
      *cr = frame.chroma()[y * frame.width + 2 * x + 1];
    }
  }
  return image;
}

/// The image back as an NV12 frame.
sim::Frame asNv12(const nad_Image& image) {
  sim::Frame frame(image.width, image.height);
  const PlaneView<const uint8_t> luma(image);
  for (int y = 0; y < frame.height; ++y) std::copy_n(luma.row(y), frame.width, frame.luma() + y * frame.width);
  for (int y = 0; y < frame.height / 2; ++y) {
    for (int x = 0; x < frame.width / 2; ++x) {
      const auto [cb, cr] = chromaAt(image, x, y);
      frame.chroma()[y * frame.width + 2 * x] = *cb;
      frame.chroma()[y * frame.width + 2 * x + 1] = *cr;
    }
  }
  return frame;
}

/// What each frame call answered and, for each that drew, the output as an NV12 frame.
struct FormatRun {
  std::vector<nad_Result> answers;
  std::vector<sim::Frame> outputs;
  // Stays true if no call refuses, so it says something only together with `answers`.
  bool destinationUntouched = true;  ///< Whether the destination was still all zero after each call that refused.
};

/// The clip through sources of one format into a destination of another, as the sync channel hands them in, or
/// without the delayed frames, which the engine then keeps copies of.
FormatRun runInFormats(TestEngine& engine, const Clip& clip, int32_t sourceFormat, int32_t destinationFormat,
                       bool handsDelayed = true) {
  EXPECT_OK(engine.start());
  std::deque<GraphicBufferPointer> waiting;
  GraphicBufferPointer destination = makeGraphicBuffer(320, 192, destinationFormat);
  // Taken before the first call, as the state that a refused call has to leave behind.
  const TestImage zero = readGraphicBuffer(destination, destinationFormat);
  FormatRun run;
  for (int frame = 0; frame < std::ssize(clip); ++frame) {
    engine.feedSamples(frame);
    engine.stampFrame(frame);
    GraphicBufferPointer current = makeGraphicBuffer(400, 240, sourceFormat);
    writeGraphicBuffer(current, *inLayout(clip[frame], sourceFormat));
    // The queue is kept even when the delayed frames aren't handed in, since its length tells when
    // the engine has enough frames to draw. If each frame is refused, it stays empty and the
    // destination is never passed at all.
    const bool isPrimed = std::ssize(waiting) == kDelay;
    nad_Result answer = NADREL_OK;
    if (!isPrimed) {
      answer = nadrel_MovieStabilizer_process(engine, current);
    } else {
      answer = handsDelayed ? nadrel_MovieStabilizer_process(engine, destination, current, waiting.front())
                            : nadrel_MovieStabilizer_process(engine, destination, current);
    }
    run.answers.push_back(answer);
    if (answer != NADREL_OK) {
      // Compared with the fresh buffer, not with the last output: a refusal after a successful
      // draw would clear the flag too.
      run.destinationUntouched &= samePixels(*readGraphicBuffer(destination, destinationFormat), *zero);
      continue;
    }
    if (isPrimed) run.outputs.push_back(asNv12(*readGraphicBuffer(destination, destinationFormat)));
    if (isPrimed) waiting.pop_front();
    waiting.push_back(current);
  }
  return run;
}

TEST(GraphicBufferFrames, TheGpuSteadiesTheClipAsTheCpuDoes) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 22);
  for (const int lite : {0, 1}) {
    const EngineConfig config = {.mode = NADREL_MOVIE_STABILIZER_MODE_HYBRID,
                                 .delay = kDelay,
                                 .type = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB,
                                 .workers = 2};
    TestEngine cpu(camera, config), gpu(camera, onGpu(config));
    // Both engines get the same lite mode, so the comparison below is between GPU and CPU and not
    // between two modes.
    for (Handle engine : {Handle(cpu), Handle(gpu)}) EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(engine, lite));
    const Clip output = runThroughBuffers(gpu, clip);
    // One image for each of the three input buffers, although 22 frames went through them: images
    // are kept by buffer and not made anew for each frame. The GPU engine still exists here and
    // holds them.
    EXPECT_EQ(platform::liveEglImages(), kDelay + 1);
    // GPU and CPU round differently, so the last outputs need only agree to within 1.5 levels per
    // byte on average.
    EXPECT_LT(meanDifference(output.back(), cpu.run(clip).back()), 1.5);
    EXPECT_LT(shakeOfClip(output), 0.15 * shakeOfClip(clip));
  }
  // Both engines of each pass are destroyed at the end of the loop body, and their images must go
  // with them.
  EXPECT_EQ(platform::liveEglImages(), 0);
}

TEST(GraphicBufferFrames, WithoutEglTheEngineFallsBackToTheCpu) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 5);
  // Declared before the engine, so the driver without a display is in force for the engine's whole
  // life, including its destruction.
  const platform::ScopedDriver driver({.hasDisplay = false});
  const platform::LogCapture log;
  TestEngine engine(camera, onGpu({.delay = kDelay}));
  // Starts at 1 so that a call that leaves the value untouched can't pass for one that reports no
  // resources.
  uint32_t available = 1;
  EXPECT_OK(nadrel_MovieStabilizer_getAvailableComputeResources(engine, &available));
  EXPECT_EQ(available, 0u);
  EXPECT_TRUE(log.contains("OpenGL preparation failed") && log.contains("GPU resource isn't available"));
  // Exact equality is possible because both sides are drawn by the CPU. It also shows that the
  // larger input buffers don't change the picture.
  EXPECT_EQ(runThroughBuffers(engine, clip).back().bytes, TestEngine(camera, {.delay = kDelay}).run(clip).back().bytes);
  // The answer is about the missing support, although the image arguments are null as well.
  EXPECT_EQ(nad_IF_MovieStabilizer_processEGL(engine, nullptr, nullptr, nullptr), NADREL_ERROR_UNSUPPORTED);
}

TEST(GraphicBufferFrames, ReadEachBufferInItsOwnChromaOrderAndRefuseALayoutThatTheCpuCannotDraw) {
  // Two frames to fill the delay and three that draw.
  constexpr int kFrames = kDelay + 3;
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, kFrames);
  const auto isPlanar = [](int32_t format) { return format == kYv12; };
  for (const bool hasEgl : {true, false}) {
    const platform::ScopedDriver driver({.hasDisplay = hasEgl});
    const platform::LogCapture quiet;
    for (const int32_t session : {kNv12, kYv12}) {
      // `session` is the format that the engine is configured with; the buffers handed in may have
      // another.
      const EngineConfig config = onGpu({.format = nad_Image_getImageFormatStr(session), .delay = kDelay});
      TestEngine referenceEngine(camera, config);
      const FormatRun reference = runInFormats(referenceEngine, clip, session, session);
      // The reference uses the session's format on both sides, so it has to succeed with and
      // without EGL. Fatal on failure, as the cases below compare with its outputs.
      ASSERT_EQ(reference.answers, std::vector<nad_Result>(kFrames, NADREL_OK));
      for (const int32_t source : {kNv12, kNv21, kYv12}) {
        for (const int32_t destination : {kNv12, kNv21, kYv12}) {
          SCOPED_TRACE(testing::Message()
                       << (hasEgl ? "with EGL" : "on the CPU") << ", session " << nad_Image_getImageFormatStr(session)
                       << ", " << nad_Image_getImageFormatStr(source) << " into "
                       << nad_Image_getImageFormatStr(destination));
          // Motion detection reads the current frame's luma by the session's format; the CPU draws only between
          // buffers of that layout.
          const nad_Result readable = isPlanar(source) == isPlanar(session) ? NADREL_OK : NADREL_ERROR_PARAM;
          // Only planar against interleaved matters here; NV12 and NV21 count as the same layout.
          // With EGL the destination may have any of the three formats.
          const bool drawable = hasEgl || isPlanar(destination) == isPlanar(session);
          std::vector<nad_Result> expected(kDelay, readable);
          // The first two calls have no destination, so an undrawable one shows only from the
          // third on. For an NV12 session on the CPU, NV21 into YV12 gives OK, OK and then three
          // times PARAM. A YV12 source is refused in all five calls.
          expected.resize(kFrames, readable == NADREL_OK && !drawable ? NADREL_ERROR_PARAM : readable);

          for (const bool handsDelayed : {true, false}) {
            // The GPU draws only frames of graphic buffers, of which the engine keeps no copies.
            if (hasEgl && !handsDelayed) continue;
            SCOPED_TRACE(handsDelayed ? "delayed frames handed in" : "the engine's copies of the frames");
            TestEngine engine(camera, config);
            const FormatRun run = runInFormats(engine, clip, source, destination, handsDelayed);
            EXPECT_EQ(run.answers, expected);
            EXPECT_TRUE(run.destinationUntouched);
            // A refused combination has no outputs to compare. An unexpected count has already
            // failed by way of the answers, and skipping it keeps the indexes below in range.
            if (run.outputs.size() != reference.outputs.size()) continue;
            // Cb and Cr swapped differ by 4.5 on average. The CPU draws the same picture in the other chroma order a
            // little differently, by up to 0.16.
            for (size_t frame = 0; frame < run.outputs.size(); ++frame) {
              // The limit of 0.5 lies between those two figures, so it tolerates the rounding and
              // still catches swapped chroma.
              EXPECT_LT(meanDifference(run.outputs[frame], reference.outputs[frame]), 0.5) << "output " << frame;
            }
          }
        }
      }
    }
  }
}

TEST(GraphicBufferFrames, TheGpusStampReadsBack) {
  const sim::HandheldCamera camera(smallCamera());
  TestEngine engine(camera, onGpu({.mode = NADREL_MOVIE_STABILIZER_MODE_COPY, .clipPercent = 100}));
  ASSERT_OK(engine.start());
  // The same picture is handed in for each frame, so nothing but the stamp can tell the outputs
  // apart.
  GraphicBufferPointer input = graphicBufferOf(imageOf(camera.film(0))),
                       destination = makeGraphicBuffer(400, 240, kFormat);
  // `index` starts at 99, a value that no frame here has, so a read that sets nothing fails at
  // frame 0.
  for (uint32_t frame = 0, index = 99; frame < 6; ++frame) {
    ASSERT_OK(nadrel_MovieStabilizer_process(engine, destination, input));
    // Read back within the loop, because the next call draws into the same destination.
    const sim::Frame output = pixelsOf(destination);
    const nadrel_ImageDataEx record = recordOf(output);
    ASSERT_OK(nadrel_MovieStabilizer_readFrameIndex(&record, &index, 16));
    EXPECT_EQ(index, frame);
  }
  // Plain images give the GPU nothing to copy between.
  const sim::Frame plain = camera.film(0), unused = engine.blankOutput();
  const nadrel_ImageDataEx from = recordOf(plain), to = recordOf(unused);
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &to, &from, nullptr), NADREL_ERROR_PARAM);
}

TEST(GraphicBufferFrames, AreRefusedAsOutOfOrderBeforeStartAsPlainImagesAre) {
  const sim::HandheldCamera camera(smallCamera());
  for (const bool hasDisplay : {true, false}) {
    // The rule has to hold both for a mode that stabilizes and for one that copies, and for the
    // GPU path as well as the CPU fallback.
    for (const uint32_t mode : {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_MODE_COPY}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (hasDisplay ? "" : ", without EGL"));
      const platform::ScopedDriver driver({.hasDisplay = hasDisplay});
      const platform::LogCapture quiet;
      TestEngine engine(camera, onGpu({.mode = mode, .delay = kDelay}));
      GraphicBufferPointer input = graphicBufferOf(imageOf(camera.film(0))),
                           delayed = graphicBufferOf(imageOf(camera.film(1)));
      GraphicBufferPointer destination = makeGraphicBuffer(400, 240, kFormat);
      // `start` is never called in this test; each of the three overloads has to notice that by
      // itself.
      EXPECT_EQ(nadrel_MovieStabilizer_process(engine, input), NADREL_ERROR_STATE);
      EXPECT_EQ(nadrel_MovieStabilizer_process(engine, destination, input), NADREL_ERROR_STATE);
      EXPECT_EQ(nadrel_MovieStabilizer_process(engine, destination, input, delayed), NADREL_ERROR_STATE);
      // What is wrong with the call itself still comes first.
      EXPECT_EQ(nadrel_MovieStabilizer_process(engine, input, input), NADREL_ERROR_PARAM);
    }
  }
}

TEST(GraphicBufferFrames, StartForgetsTheEglImagesOfFramesBeforeIt) {
  const sim::HandheldCamera camera(smallCamera());
  TestEngine engine(camera, onGpu({.mode = NADREL_MOVIE_STABILIZER_MODE_COPY, .clipPercent = 100}));
  GraphicBufferPointer input = graphicBufferOf(imageOf(camera.film(0))),
                       destination = makeGraphicBuffer(400, 240, kFormat);
  // A holder goes through init, then `getEGLImage`, then recycle. The images are used only while
  // their holders are still initialized.
  nad_IF_GraphicBuffer_tag inputHolder{}, destinationHolder{};
  ASSERT_OK(nad_IF_GraphicBuffer_init(&inputHolder, input));
  ASSERT_OK(nad_IF_GraphicBuffer_init(&destinationHolder, destination));
  const sim::Frame plain = camera.film(0), unused = engine.blankOutput();
  // Each record pairs a plain image with the EGLImage of a buffer. That lets the same data be
  // handed in later through `processEx` without its EGLImage.
  const nadrel_EGLImageKHR from = {recordOf(plain), nad_IF_GraphicBuffer_getEGLImage(&inputHolder)};
  const nadrel_EGLImageKHR to = {recordOf(unused), nad_IF_GraphicBuffer_getEGLImage(&destinationHolder)};
  EXPECT_EQ(nad_IF_MovieStabilizer_processEGL(engine, &to, &from, nullptr), NADREL_ERROR_STATE);

  // The frame before start was refused, so its EGLImages are no destination for the first frame of plain images.
  ASSERT_OK(engine.start());
  // Had the engine kept the EGLImages of the refused call, this frame would have somewhere to
  // draw. Being refused shows that it starts with none.
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &to.image, &from.image, nullptr), NADREL_ERROR_PARAM);
  // The `|` evaluates both sides, so the second holder is recycled even if the first call fails.
  EXPECT_OK(nad_IF_GraphicBuffer_recycle(&inputHolder) | nad_IF_GraphicBuffer_recycle(&destinationHolder));
}

TEST(GraphicBufferFrames, DrawsBetweenEglImagesAndRefusesWhatTheGpuCannotReach) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 1);
  // Without a delay a single frame is enough to get an output.
  TestEngine engine(camera, onGpu({.delay = 0}));
  ASSERT_OK(engine.start());
  GraphicBufferPointer input = graphicBufferOf(imageOf(clip[0])), destination = makeGraphicBuffer(320, 192, kFormat);
  // Two rows short of the 192 that the output needs.
  GraphicBufferPointer tooSmall = makeGraphicBuffer(320, 190, kFormat), none;
  GraphicBufferPointer cpuOnly = makeGraphicBuffer(400, 240, kFormat, kCpuUsage),
                       gpuOnly = makeGraphicBuffer(400, 240, kFormat, kGpuUsage);
  EXPECT_EQ(nadrel_MovieStabilizer_process(engine, tooSmall, input), NADREL_ERROR_PARAM);
  EXPECT_EQ(nadrel_MovieStabilizer_process(engine, destination, none), NADREL_ERROR_PARAM);
  // As a source, a buffer that lacks either usage answers GENERAL, unlike the unsuitable or null
  // arguments above, which answer PARAM. The source needs both: the GPU draws from it, and motion
  // detection reads its luma on the CPU.
  EXPECT_EQ(nadrel_MovieStabilizer_process(engine, destination, cpuOnly), NADREL_ERROR_GENERAL);
  EXPECT_EQ(nadrel_MovieStabilizer_process(engine, destination, gpuOnly), NADREL_ERROR_GENERAL);

  nad_IF_GraphicBuffer_tag inputHolder{}, destinationHolder{};
  ASSERT_OK(nad_IF_GraphicBuffer_init(&inputHolder, input));
  ASSERT_OK(nad_IF_GraphicBuffer_init(&destinationHolder, destination));
  const sim::Frame unused = engine.blankOutput();
  const nadrel_EGLImageKHR from = {recordOf(clip[0]), nad_IF_GraphicBuffer_getEGLImage(&inputHolder)};
  nadrel_EGLImageKHR to = {recordOf(unused), nad_IF_GraphicBuffer_getEGLImage(&destinationHolder)};
  // Fed only after the refused calls. Those take no place in the session, so this is still frame 0
  // and can be compared with the first output of a CPU run.
  engine.feedSamples(0);
  engine.stampFrame(0);
  EXPECT_OK(nad_IF_MovieStabilizer_processEGL(engine, &to, &from, nullptr));
  EXPECT_LT(meanDifference(pixelsOf(destination), TestEngine(camera, {.delay = 0}).run(clip).at(0)), 1.5);
  // Only the EGLImage is taken away; the plain image in `to` stays valid, and the call must not
  // fall back to it.
  to.eglImage = EGL_NO_IMAGE_KHR;
  EXPECT_EQ(nad_IF_MovieStabilizer_processEGL(engine, &to, &from, nullptr), NADREL_ERROR_PARAM);
  EXPECT_OK(nad_IF_GraphicBuffer_recycle(&inputHolder) | nad_IF_GraphicBuffer_recycle(&destinationHolder));

  // The EGLImages of a graphic-buffer frame must not be left for a frame of plain images to draw into.
  EXPECT_OK(nadrel_MovieStabilizer_process(engine, destination, input));
  EXPECT_EQ(nadrel_MovieStabilizer_processEx(engine, &to.image, &from.image, nullptr), NADREL_ERROR_PARAM);
}

TEST(GraphicBufferFrames, RefusesADestinationThatItCannotDrawIntoAndGoesOnAsWithoutTheFrame) {
  // Frame 6 comes after the longest delay tested, 5, so at that point a delayed frame is waiting
  // in each session. Three more frames follow to show any lasting effect.
  constexpr int kFrames = 10, kOddFrame = 6;
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, kFrames);
  // Each hands the odd frame in with a destination that the engine must not draw into, and checks that it is as it was.
  using HandIn = nad_Result (*)(Handle, GraphicBufferPointer&, GraphicBufferPointer&);
  const struct {
    const char* name;
    HandIn handIn;
    bool onCpuToo;  ///< The CPU draws into any buffer that it can lock.
  } cases[] = {
      {"destination without GPU usage",
       [](Handle engine, GraphicBufferPointer& current, GraphicBufferPointer& delayed) {
         GraphicBufferPointer cpuOnly = makeGraphicBuffer(320, 192, kFormat, kCpuUsage);
         const nad_Result answer = nadrel_MovieStabilizer_process(engine, cpuOnly, current, delayed);
         // The buffer is new, so untouched means equal to a blank frame.
         EXPECT_TRUE(pixelsOf(cpuOnly).bytes == sim::Frame(320, 192).bytes);
         return answer;
       },
       false},
      {"source as its own destination",
       [](Handle engine, GraphicBufferPointer& current, GraphicBufferPointer& delayed) {
         const sim::Frame before = pixelsOf(current);
         const nad_Result answer = nadrel_MovieStabilizer_process(engine, current, current, delayed);
         EXPECT_TRUE(pixelsOf(current).bytes == before.bytes);
         return answer;
       },
       true},
      {"delayed frame as destination",
       [](Handle engine, GraphicBufferPointer& current, GraphicBufferPointer& delayed) {
         const sim::Frame before = pixelsOf(delayed);
         const nad_Result answer = nadrel_MovieStabilizer_process(engine, delayed, current, delayed);
         EXPECT_TRUE(pixelsOf(delayed).bytes == before.bytes);
         return answer;
       },
       true},
  };
  for (const auto& odd : cases) {
    for (const bool gpu : {true, false}) {
      // Without GPU usage the buffer is still a valid destination for the CPU, so no refusal could
      // be expected there.
      if (!gpu && !odd.onCpuToo) continue;
      for (const int delay : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << odd.name << (gpu ? " on the GPU" : " on the CPU") << ", delay " << delay);
        const EngineConfig config = {.mode = NADREL_MOVIE_STABILIZER_MODE_HYBRID, .delay = delay};
        // Two separate engines with the same config: one meets the odd frame, the other never sees
        // it.
        TestEngine engine(camera, gpu ? onGpu(config) : config), reference(camera, gpu ? onGpu(config) : config);
        const Session session = {
            .delay = delay,
            .oddFrame = kOddFrame,
            .handInOdd = [&](Handle stabilizer, GraphicBufferPointer& current, GraphicBufferPointer& delayed) {
              // The real answer is checked here, and PARAM is returned regardless, so that
              // `runSession` treats the frame as refused and keeps its queue in step with the
              // reference.
              EXPECT_EQ(odd.handIn(stabilizer, current, delayed), NADREL_ERROR_PARAM);
              return NADREL_ERROR_PARAM;
            }};
        const std::vector<sim::Frame> outputs = runSession(engine, clip, session);
        Session without = session;
        // An empty function makes `runSession` skip the odd frame after feeding its samples.
        without.handInOdd = nullptr;
        const std::vector<sim::Frame> expected = runSession(reference, clip, without);
        // Earlier frames only fill the delay. The odd frame is compared too, but has an empty
        // output in both runs; from the next one on, the bytes must be identical.
        for (int frame = delay; frame < kFrames; ++frame) {
          EXPECT_TRUE(outputs[frame].bytes == expected[frame].bytes) << "frame " << frame;
        }
      }
    }
  }
}

TEST(GraphicBufferFrames, DrawsEachFrameByTheSizeOfItsOwnBuffer) {
  constexpr int kFrames = 10, kPaddedFrame = 4;
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, kFrames);
  // The first padding changes both dimensions, giving 408x248, and the second only the width,
  // giving 464x240.
  for (const auto& padding : {std::pair{8, 8}, {64, 0}}) {
    for (const int delay : {0, 2}) {
      SCOPED_TRACE(testing::Message() << padding.first << "x" << padding.second << " of padding, delay " << delay);
      const EngineConfig config = onGpu({.mode = NADREL_MOVIE_STABILIZER_MODE_HYBRID, .delay = delay});
      TestEngine engine(camera, config), reference(camera, config);
      const auto bufferFor = [&](int frame) {
        // 1 for the padded frame and 0 for the others, so the padding is added to one buffer only.
        const int extra = frame == kPaddedFrame;
        return makeGraphicBuffer(400 + extra * padding.first, 240 + extra * padding.second, kFormat);
      };
      const std::vector<sim::Frame> outputs = runSession(engine, clip, {.delay = delay, .bufferFor = bufferFor});
      const std::vector<sim::Frame> expected = runSession(reference, clip, {.delay = delay});
      for (int frame = delay; frame < kFrames; ++frame) {
        // The padded texture's texel centres lie a rounding away from the others', which moves a few pixels by one.
        if (frame == kPaddedFrame + delay) {
          EXPECT_LT(meanDifference(outputs[frame], expected[frame]), 0.01);
        } else {
          EXPECT_TRUE(outputs[frame].bytes == expected[frame].bytes) << "frame " << frame;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nadrel
