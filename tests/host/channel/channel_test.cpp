/*
 * Runs simulated sessions over the sync, offline, copy and dummy channels and checks which frame
 * comes back, when, and with which code. The sync tests judge what process answers and which
 * handles the context names; the offline tests judge host.delivered and each frame's failCode
 * after uninit, which finishes the frames still in the delay. Several tests run an undisturbed
 * reference session and compare pixels with it, so both sessions must film the same frames. Where
 * a callback collects results in plain variables, the test reads them only after uninit.
 */
#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>

#include "host/api/wrapper.h"
#include "host/channel/offline_messages.h"
#include "host/test_host.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

// Exact comparison on purpose: both grids should come from the same computation, and lists of
// different length are unequal.
bool sameNodes(const std::vector<nadrel_VideoStabilizer_Point>& a, const std::vector<nadrel_VideoStabilizer_Point>& b) {
  return std::ranges::equal(a, b, [](auto p, auto q) { return p.x == q.x && p.y == q.y; });
}

/// Gives the frame a source of the wrong size, which the engine refuses.
HostFrame& spoilt(HostFrame& frame) {
  // Changes the image record inside the handle, so the frame stays spoilt for later calls. This
  // needs a handle over plain memory, which is why the callers use it in CPU and grid mode.
  static_cast<_video_stabilizer_buffer*>(frame.source)->image.width -= 2;
  return frame;
}

// Frame 0 is refused and frames 1 to 3 are taken. If the refused one counted towards the delay of
// 2, frame 2 would already carry an output; instead it is frame 3 that finishes frame 1.
TEST(SyncChannel, AFrameRefusedWhilePrimingTakesNoPlaceInTheDelay) {
  TestHost host(kCpuMode, 2);
  ASSERT_EQ(host.open(), NADREL_OK);
  EXPECT_EQ(host.process(spoilt(host.film())), NADREL_ERROR_PARAM);
  host.run(3);
  EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[2].context), nullptr);
  EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[3].context), host.frames[1].source);
}

// Frames 0 to 2 fill the delay, frame 3 is refused, and 4 and 5 follow. The outputs have to close
// the gap: frame 4 shows source 1 and frame 5 shows source 2, as if frame 3 had never been handed
// in.
TEST(SyncChannel, AFrameRefusedOncePrimedLeavesEachLaterOutputWithItsOwnSource) {
  // Grid mode with the sensors reads no pixels of the sources, and refuses one of another size all the same.
  for (const auto& [mode, withSensors] : {std::pair{kCpuMode, true}, {kGridMode, false}, {kGridMode, true}}) {
    SCOPED_TRACE(testing::Message() << mode << (withSensors ? " with sensors" : " without sensors"));
    TestHost host(mode, 2);
    if (!withSensors) host.handler.acquire_sensor_data = nullptr;
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(3);
    EXPECT_EQ(host.process(spoilt(host.film())), NADREL_ERROR_PARAM);
    host.run(2);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[2].context), host.frames[0].source);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[4].context), host.frames[1].source);
    EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(host.frames[5].context), host.frames[2].source);
  }
}

// Compares a plain grid of 9x9 with one of 11x11 whose inner nodes cover the same area, the
// outermost ring being the margin.
TEST(SyncChannel, LaysACentredGridWithAMarginOverARectangle) {
  TestHost plain(kGridMode), ringed(kGridMode);
  // The two codes are joined with a bitwise or, which leaves NADREL_OK only when both calls
  // succeeded.
  ASSERT_EQ(plain.init() | ringed.init(), NADREL_OK);
  // The inner rectangle runs from node 1 to node 9 in both directions, which leaves one ring of
  // nodes around it in a grid of 11.
  const _video_stabilizer_rect inner = {1, 1, 9, 9};
  ASSERT_EQ(NadrelVideoStabilizer_setRenderGridNum(&plain.engine, 1, 9, 9), NADREL_OK);
  ASSERT_EQ(video_stabilizer_set_grid_rect(wrapperOf(&ringed.engine).channel.get(), 1, 11, 11, &inner, 1), NADREL_OK);
  for (TestHost* host : {&plain, &ringed}) {
    ASSERT_EQ(NadrelVideoStabilizer_start(&host->engine), NADREL_OK);
    host->run(1);
  }
  const auto nodes = ringed.frames[0].grid();
  ASSERT_EQ(nodes.size(), 11U * 11);
  // In rows of 11, node 11 + 1 is the second of the second row, the first inside the ring. It must
  // match the plain grid's first node, moved by 160 - 1 and 96 - 1 because the centred grid counts
  // from the middle of the 320x192 picture.
  EXPECT_NEAR(nodes[11 + 1].x, plain.frames[0].grid()[0].x - 159, 1e-6);
  EXPECT_NEAR(nodes[11 + 1].y, plain.frames[0].grid()[0].y - 95, 1e-6);
}

// process takes every frame here, even one that the engine refuses, so errors travel with the
// frames. A refused frame comes back at once and overtakes those that wait: with a delay of 2 and
// frame 3 spoilt, frame 0 is out already, 3 follows, and 1, 2 and 4 come after it.
TEST(OfflineChannel, GivesEveryFailedFrameBackWithItsCode) {
  constexpr nad_Result kOk = NADREL_OK, kRefused = NADREL_ERROR_PARAM, kNoCompanion = NADREL_ERROR_NOT_FOUND;
  const struct {
    const char* name;
    // A spoiltFrame of -1 matches no index, so that no frame is spoilt.
    int32_t mode, delay, spoiltFrame;
    // The order of the callbacks. Its length also says how many frames the case hands in.
    std::vector<int> order;
    // Indexed by frame number and not by the order of return.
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
      // OK here means that the channel took the frame, and says nothing about how it will end.
      EXPECT_EQ(host.process(index == spoiltFrame ? spoilt(host.film()) : host.film()), NADREL_OK);
    }
    // Ends the session and brings back what still waits. A clip of 3 frames never fills a delay of
    // 4, so those frames come back here with an error.
    host.uninit();
    EXPECT_EQ(host.delivered, order);
    for (const HostFrame& frame : host.frames) EXPECT_EQ(frame.failCode(), codes[frame.index]) << frame.index;
  }
}

/// Hands the frame in as a host would that gets one thing wrong, and answers what process answers.
using SpoiltCall = nad_Result (*)(TestHost&, HostFrame&);

// Bypasses host.process, which would pass the frame's own source. The frame itself stays intact
// and its handles remain valid.
nad_Result withoutSource(TestHost& host, HostFrame& frame) {
  return NadrelVideoStabilizer_process(&host.engine, nullptr, frame.destination, &frame.metadata, frame.context);
}

nad_Result withSourceOfWrongSize(TestHost& host, HostFrame& frame) { return host.process(spoilt(frame)); }

// One above the only id that the host registers.
nad_Result withUnregisteredLens(TestHost& host, HostFrame& frame) {
  frame.metadata.lens_id = kTestLensId + 1;
  return host.process(frame);
}

nad_Result withoutDestination(TestHost& host, HostFrame& frame) {
  return NadrelVideoStabilizer_process(&host.engine, frame.source, nullptr, &frame.metadata, frame.context);
}

// Replaces the frame's output and handle together, so that the handle describes the pixels it
// points to. The old handle is destroyed before its pointer is overwritten.
nad_Result withSmallDestination(TestHost& host, HostFrame& frame) {
  frame.output = sim::Frame(64, 32);
  const nadrel_ImageDataEx small = {64, 32, {frame.output.luma(), frame.output.chroma()}, {64, 64}};
  NadrelVideoStabilizer_destroyBufHandle(frame.destination);
  frame.destination = NadrelVideoStabilizer_createBufHandle(&small, nullptr);
  return host.process(frame);
}

// Passes one handle for both roles, so the output would be drawn over the pixels it is made from.
nad_Result withSourceAsDestination(TestHost& host, HostFrame& frame) {
  return NadrelVideoStabilizer_process(&host.engine, frame.source, frame.source, &frame.metadata, frame.context);
}

/// A graphic buffer that the CPU can fill but the GPU cannot draw into.
nad_Result withDestinationWithoutGpuUsage(TestHost& host, HostFrame& frame) {
  // The new buffer is stored in the frame, which keeps it alive as long as the handle that refers
  // to it.
  NadrelVideoStabilizer_destroyBufHandle(frame.destination);
  frame.outputBuffer =
      makeGraphicBuffer(frame.output.width, frame.output.height, NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR, kCpuUsage);
  frame.destination = NadrelVideoStabilizer_createBufHandle(frame.outputBuffer, nullptr);
  return host.process(frame);
}

/// A second buffer over the memory of `buffer`, as a camera's buffer queue may hand out.
GraphicBufferPointer wrapperOf(const GraphicBufferPointer& buffer) {
  // WRAP_HANDLE takes no ownership of the native handle, so `buffer` has to outlive the wrapper.
  // The two objects differ while their memory is the same, which a comparison of buffer pointers
  // would miss.
  return new android::GraphicBuffer(buffer->getNativeBuffer()->handle, android::GraphicBuffer::WRAP_HANDLE,
                                    buffer->getWidth(), buffer->getHeight(), buffer->getPixelFormat(), 1,
                                    buffer->getUsage(), buffer->getStride());
}

/// A destination handle of the output size over the memory of `frame`'s source, or through a wrapper of its buffer.
void* destinationOverSourceOf(const TestHost& host, HostFrame& frame, bool throughWrapper) {
  // A frame with an input buffer belongs to the GPU path. For plain memory there is nothing to
  // wrap, and throughWrapper has no effect.
  if (frame.inputBuffer) {
    GraphicBufferPointer buffer = throughWrapper ? wrapperOf(frame.inputBuffer) : frame.inputBuffer;
    return NadrelVideoStabilizer_createBufHandle(buffer, nullptr);
  }
  // The record states the output size, so that the size check lets it pass, but keeps the source's
  // row length and therefore lies over the source's first rows.
  const nadrel_ImageDataEx record = {host.params.output_width,
                                     host.params.output_height,
                                     {frame.input.luma(), frame.input.chroma()},
                                     {frame.input.width, frame.input.width}};
  return NadrelVideoStabilizer_createBufHandle(&record, nullptr);
}

/// The source's pixels as the engine would read them.
std::vector<uint8_t> sourcePixels(const HostFrame& frame) {
  // On the CPU path the frame's bytes are the source itself. A graphic buffer has to be mapped and
  // copied row by row, as its rows may be longer than the picture.
  if (!frame.inputBuffer) return frame.input.bytes;
  sim::Frame read(frame.input.width, frame.input.height);
  nad_Image view = wrapPlane(read.luma(), read.width, read.height, read.width, kFormatYuv420Semiplanar);
  view.planes[1] = read.chroma();
  view.pitches[1] = read.width;
  visitBufferRows(frame.inputBuffer, android::GraphicBuffer::USAGE_SW_READ_OFTEN, view,
                  [](const uint8_t* from, uint8_t* to, int64_t bytes) { std::copy_n(from, bytes, to); });
  return read.bytes;
}

// A context may have served an earlier frame, so a refused call has to clear it; otherwise the
// host would read the handles of the old frame as the result of the new one.
TEST(SyncChannel, ARefusedCallLeavesItsContextWithoutHandles) {
  const struct {
    const char* name;
    SpoiltCall handIn;
    int32_t mode;
  } cases[] = {
      {"no destination", withoutDestination, kCpuMode},
      {"destination of 64x32", withSmallDestination, kCpuMode},
      {"no graphic buffer to draw into", withoutDestination, kGpuMode},
      {"no EGLImage", withDestinationWithoutGpuUsage, kGpuMode},
  };
  for (const auto& [name, handIn, mode] : cases) {
    for (const int32_t delay : {1, 3}) {
      SCOPED_TRACE(testing::Message() << name << ", delay " << delay);
      const platform::LogCapture quiet;
      TestHost host(mode, delay);
      ASSERT_EQ(host.open(), NADREL_OK);
      // Leaves three contexts that carried finished frames, those of `delay`, `delay` + 1 and
      // `delay` + 2, one for each of the refusals further down.
      host.run(delay + 3);
      HostFrame& refused = host.film();
      EXPECT_EQ(handIn(host, refused), NADREL_ERROR_PARAM);
      EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(refused.context), nullptr);
      EXPECT_EQ(NadrelVideoStabilizer_getOutputHandle(refused.context), nullptr);
      // A context that carried a finished frame names no source of a later call that was refused, whether the channel
      // or the API before it refused the call.
      HostFrame& reused = host.frames[delay];
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, refused.source, nullptr, &refused.metadata, reused.context),
                NADREL_ERROR_PARAM);
      EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(reused.context), nullptr);
      nadrel_VideoStabilizer_Metadata unregistered = refused.metadata;
      // An id that no lens has, so the call is refused before it reaches the channel.
      unregistered.lens_id = -1;
      // Makes sure that both contexts name a source now; without that, the null checks after the
      // calls would prove nothing.
      for (HostFrame* carried : {&host.frames[delay + 1], &host.frames[delay + 2]}) {
        ASSERT_NE(NadrelVideoStabilizer_getInputHandle(carried->context), nullptr);
      }
      // The two calls fail for different reasons, an unknown lens and a missing source, and both
      // have to clear the context that they were given.
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, refused.source, refused.destination, &unregistered,
                                              host.frames[delay + 1].context),
                NADREL_ERROR_UNSUPPORTED);
      EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, nullptr, refused.destination, &refused.metadata,
                                              host.frames[delay + 2].context),
                NADREL_ERROR_PARAM);
      for (HostFrame* carried : {&host.frames[delay + 1], &host.frames[delay + 2]}) {
        EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(carried->context), nullptr);
        EXPECT_EQ(NadrelVideoStabilizer_getOutputHandle(carried->context), nullptr);
      }
    }
  }
}

/// A destination over the memory of a source that waits in the delay, neither the current one nor the one that the
/// call finishes, would be drawn over that source before its own output.
TEST(SyncChannel, RefusesADestinationOverTheMemoryOfASourceThatWaitsAndWritesNothing) {
  const struct {
    int32_t mode;
    int32_t delay;
    // Uses a second buffer object over the same memory, which applies to the GPU rows only.
    bool throughWrapper;
  } cases[] = {{kCpuMode, 2, false}, {kCpuMode, 5, false}, {kGpuMode, 2, false},
               {kGpuMode, 5, false}, {kGpuMode, 2, true},  {kGpuMode, 5, true}};
  for (const auto& [mode, delay, throughWrapper] : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", delay " << delay << (throughWrapper ? ", wrapped" : ""));
    const platform::LogCapture quiet;
    TestHost host(mode, delay), reference(mode, delay);
    ASSERT_EQ(host.open() | reference.open(), NADREL_OK);
    // Exactly fills the delay, so every source handed in so far is still waiting and none has been
    // finished.
    host.run(delay);
    reference.run(2 * delay + 1);
    // The newest waiting source and one near the far end. With a delay of 5, frame 5 aims at
    // source 4 and frame 6 at source 2; with a delay of 2 both gaps are 1. A gap equal to the
    // delay would be the source that the call itself finishes.
    for (const int gap : {1, delay - 1}) {
      HostFrame& current = host.film();
      const int waiting = current.index - gap;
      HostFrame& victim = host.frames[waiting];
      // Copied before the call, since the test has to show that a refusal comes before any pixel
      // is written.
      const std::vector<uint8_t> before = sourcePixels(victim);
      void* overVictim = destinationOverSourceOf(host, victim, throughWrapper);
      EXPECT_EQ(
          NadrelVideoStabilizer_process(&host.engine, current.source, overVictim, &current.metadata, current.context),
          NADREL_ERROR_PARAM)
          << "frame " << waiting;
      NadrelVideoStabilizer_destroyBufHandle(overVictim);
      EXPECT_TRUE(sourcePixels(victim) == before) << "frame " << waiting;
      EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(current.context), nullptr);
      // The same frame goes in again with its own destination. It is accepted because the refused
      // attempt took no place in the delay.
      ASSERT_EQ(host.process(current), NADREL_OK);
    }
    // Fills up to the length of the reference: with a delay of 5 there are 7 frames by now and 4
    // more make 11.
    host.run(2 * delay + 1 - std::ssize(host.frames));
    // The refusals changed nothing: each output is the one of a session without them.
    for (HostFrame& frame : host.frames) {
      EXPECT_TRUE(frame.drawn().bytes == reference.frames[frame.index].drawn().bytes) << frame.index;
    }
    // Both sessions end before either host is destroyed, as a host checks at its end that EGL was
    // let go.
    ASSERT_EQ(host.uninit() | reference.uninit(), NADREL_OK);
  }
}

/// A frame that process refuses stays with the host and never comes back; any other comes back once, in its turn, or
/// at once when the engine refuses its source. A frame refused for its destination is the only one lost to the
/// picture: the engine still sees it, so every other output is the one of a session without the fault, as it is of a
/// session without the frame when process kept it.
TEST(OfflineChannel, GivesBackOnceEachFrameThatItTookAndARefusedOneWithItsCode) {
  constexpr nad_Result kOk = NADREL_OK, kRefused = NADREL_ERROR_PARAM;
  const std::vector<int> inOrder = {0, 1, 2, 3, 4, 5, 6, 7};
  const struct {
    // The rows differ in who notices the fault. process itself keeps a frame without source or
    // with an unknown lens; the engine refuses a source of the wrong size; a bad destination
    // matters only when the frame is to be drawn.
    const char* name;
    SpoiltCall handIn;
    // Places the fault in time as well. With 8 frames and a delay of 2, frame 6 would be finished
    // by a ninth call that never comes, so uninit has to finish it.
    int spoiltFrame;
    nad_Result answered;  ///< By process.
    std::vector<int> order;
    // Stays kOk for a frame that process kept, because no callback ever wrote a code into it.
    nad_Result code;         ///< Of the spoilt frame, when it comes back.
    // False for the source of the wrong size: the engine never sees that frame, while the
    // reference session hands it in, so the smoothing around it differs.
    bool keepsOtherOutputs;  ///< Every other output is the reference's.
    int32_t mode = kCpuMode;
    int32_t delay = 2;
    int frames = 8;
    // Shows that the channel does not depend on the host's handles once process has returned.
    bool destroysHandles = false;  ///< Each frame's, as soon as process has taken it.
  } cases[] = {
      {"no source", withoutSource, 3, kRefused, {0, 1, 2, 4, 5, 6, 7}, kOk, true},
      {"unregistered lens", withUnregisteredLens, 3, NADREL_ERROR_UNSUPPORTED, {0, 1, 2, 4, 5, 6, 7}, kOk, true},
      {"source of the wrong size", withSourceOfWrongSize, 3, kOk, {0, 3, 1, 2, 4, 5, 6, 7}, kRefused, false},
      {"no destination", withoutDestination, 3, kOk, {0, 1, 2, 3, 4, 5, 6, 7}, kRefused, true},
      {"destination of 64x32", withSmallDestination, 3, kOk, {0, 1, 2, 3, 4, 5, 6, 7}, kRefused, true},
      {"source as destination", withSourceAsDestination, 3, kOk, {0, 1, 2, 3, 4, 5, 6, 7}, kRefused, true},
      {"no destination, finished at uninit", withoutDestination, 6, kOk, {0, 1, 2, 3, 4, 5, 6, 7}, kRefused, true},
      {"no destination on the last frame", withoutDestination, 7, kOk, {0, 1, 2, 3, 4, 5, 6, 7}, kRefused, true},
      {"no graphic buffer to draw into",
       withoutDestination,
       3,
       kOk,
       {0, 1, 2, 3, 4, 5, 6, 7},
       kRefused,
       true,
       kGpuMode},
      {"no EGLImage, delay 1", withDestinationWithoutGpuUsage, 3, kOk, inOrder, kRefused, true, kGpuMode, 1},
      {"no EGLImage, delay 2", withDestinationWithoutGpuUsage, 3, kOk, inOrder, kRefused, true, kGpuMode, 2},
      {"no EGLImage, delay 5",
       withDestinationWithoutGpuUsage,
       3,
       kOk,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       kRefused,
       true,
       kGpuMode,
       5,
       12},
      {"source as destination on the GPU", withSourceAsDestination, 3, kOk, inOrder, kRefused, true, kGpuMode},
      {"handles destroyed at once", nullptr, -1, kOk, inOrder, kOk, true, kCpuMode, 2, 8, true},
      {"handles destroyed at once on the GPU", nullptr, -1, kOk, inOrder, kOk, true, kGpuMode, 2, 8, true},
      {"handles destroyed at once in grid mode", nullptr, -1, kOk, inOrder, kOk, true, kGridMode, 2, 8, true},
      {"handles destroyed at once, no delay", nullptr, -1, kOk, inOrder, kOk, true, kCpuMode, 0, 8, true},
  };
  // Without `handIn` the spoilt frame is filmed and left out.
  const auto session = [](SpoiltCall handIn, int spoiltFrame, int frames, TestHost& host, bool destroysHandles) {
    host.params.use_async = 1;
    EXPECT_EQ(host.open(), NADREL_OK);
    // Remains OK when no frame is spoilt, which is what those rows expect.
    nad_Result answer = kOk;
    for (int index = 0; index < frames; ++index) {
      // Films the frame even if it is left out afterwards, so that numbers, times and pictures
      // stay the same in both sessions.
      HostFrame& frame = host.film();
      if (index != spoiltFrame) {
        EXPECT_EQ(host.process(frame), NADREL_OK) << index;
        if (destroysHandles) {
          // The pixels stay. The host keeps the handles' values only to compare them with the context's.
          NadrelVideoStabilizer_destroyBufHandle(frame.source);
          NadrelVideoStabilizer_destroyBufHandle(frame.destination);
        }
      } else if (handIn) {
        answer = handIn(host, frame);
      }
    }
    // The frames in the delay are finished here, so codes and pictures are complete only after the
    // session has returned.
    EXPECT_EQ(host.uninit(), NADREL_OK);
    return answer;
  };
  for (const auto& [name, handIn, spoiltFrame, answered, order, code, keepsOtherOutputs, mode, delay, frames,
                    destroysHandles] : cases) {
    SCOPED_TRACE(name);
    const platform::LogCapture quiet;
    // Same mode and delay, hence the same pictures unless the fault reaches beyond its own frame.
    TestHost host(mode, delay), reference(mode, delay);
    EXPECT_EQ(session(handIn, spoiltFrame, frames, host, destroysHandles), answered);
    // The reference hands every frame in as it should, or leaves out the one that process kept.
    session(nullptr, answered == kOk ? -1 : spoiltFrame, frames, reference, false);
    EXPECT_EQ(host.delivered, order);
    for (HostFrame& frame : host.frames) {
      if (frame.index == spoiltFrame) {
        EXPECT_EQ(frame.failCode(), code);
        continue;
      }
      EXPECT_EQ(frame.failCode(), kOk) << frame.index;
      // An offline context names the frame's own source, without the shift by the delay that the
      // sync channel has.
      EXPECT_EQ(NadrelVideoStabilizer_getInputHandle(frame.context), frame.source) << frame.index;
      if (!keepsOtherOutputs) continue;
      EXPECT_TRUE(frame.drawn().bytes == reference.frames[frame.index].drawn().bytes) << frame.index;
      // Grid mode leaves the output pixels untouched, so the comparison that counts is the one of
      // the nodes.
      if (mode == kGridMode) {
        EXPECT_TRUE(sameNodes(frame.grid(), reference.frames[frame.index].grid())) << frame.index;
      }
    }
    if (!destroysHandles) continue;
    // These handles were destroyed during the session. Clearing the pointers keeps the host from
    // destroying them a second time.
    for (HostFrame& frame : host.frames) frame.source = frame.destination = nullptr;
  }
}

/// A frame whose source is the memory of a destination that a frame still waiting will be drawn into, or whose
/// destination is the memory of a source that still waits, would spoil the one or the other. It comes back at once,
/// and the engine never sees it.
TEST(OfflineChannel, GivesBackAtOnceAFrameWhoseMemoryAFrameThatWaitsStillNeeds) {
  // When frame 6 arrives, frame 0 is finished and frames 1 to 5 wait, so gaps of 1, 2 and 4 point
  // at frames 5, 4 and 2, which all still need their memory.
  constexpr int kDelay = 5, kFrames = 12, kSpoilt = 6;
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    for (const int gap : {1, 2, 4}) {
      for (const bool overDestination : {true, false}) {
        SCOPED_TRACE(
            testing::Message() << "mode " << mode << ", " << gap << " frames apart, "
                               << (overDestination ? "source over a destination" : "destination over a source"));
        const platform::LogCapture quiet;
        TestHost host(mode, kDelay), reference(mode, kDelay);
        std::vector<uint8_t> victimBefore;
        for (TestHost* session : {&host, &reference}) {
          session->params.use_async = 1;
          // Input and output get the same size, so one frame's source can lie exactly over another
          // frame's destination.
          session->params.output_width = session->params.width;
          session->params.output_height = session->params.height;
          ASSERT_EQ(session->open(), NADREL_OK);
          for (int index = 0; index < kFrames; ++index) {
            HostFrame& frame = session->film();
            // The reference films the frame and leaves it out, which is the session that the other
            // one should equal if the engine never sees the spoilt frame.
            if (index == kSpoilt && session == &reference) continue;
            if (index == kSpoilt) {
              HostFrame& waiting = session->frames[index - gap];
              // Refers to the handle inside the frame, so that the replacement below is what
              // process passes on and what the host cleans up later.
              void*& replaced = overDestination ? frame.source : frame.destination;
              NadrelVideoStabilizer_destroyBufHandle(replaced);
              if (!overDestination) {
                // Taken before the frame is handed in, to compare after the session.
                victimBefore = sourcePixels(waiting);
                replaced = destinationOverSourceOf(*session, waiting, /*throughWrapper=*/true);
              } else if (waiting.outputBuffer) {
                // A wrapper instead of the buffer itself, so the overlap has to be found by memory
                // and not by object.
                GraphicBufferPointer wrapper = wrapperOf(waiting.outputBuffer);
                replaced = NadrelVideoStabilizer_createBufHandle(wrapper, nullptr);
              } else {
                const nadrel_ImageDataEx record = {waiting.output.width,
                                                   waiting.output.height,
                                                   {waiting.output.luma(), waiting.output.chroma()},
                                                   {waiting.output.width, waiting.output.width}};
                replaced = NadrelVideoStabilizer_createBufHandle(&record, nullptr);
              }
            }
            EXPECT_EQ(session->process(frame), NADREL_OK) << index;
          }
          ASSERT_EQ(session->uninit(), NADREL_OK);
        }
        // Frame 5 finishes frame 0, then 6 comes back as soon as it is handed in, ahead of 1 to 5.
        // Frame 7 then finishes frame 1, so the others keep their order.
        EXPECT_EQ(host.delivered, (std::vector{0, kSpoilt, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
        EXPECT_EQ(host.frames[kSpoilt].failCode(), NADREL_ERROR_PARAM);
        if (!overDestination) {
          EXPECT_TRUE(sourcePixels(host.frames[kSpoilt - gap]) == victimBefore);
        }
        for (HostFrame& frame : host.frames) {
          if (frame.index == kSpoilt) continue;
          EXPECT_EQ(frame.failCode(), NADREL_OK) << frame.index;
          EXPECT_TRUE(frame.drawn().bytes == reference.frames[frame.index].drawn().bytes) << frame.index;
        }
      }
    }
  }
}

TEST(OfflineChannel, StartReportsThatTheEnginesHeapRanOut) {
  TestHost host(kCpuMode, 2);
  host.params.use_async = 1;
  // init runs with a working heap, so the failure can only come from start.
  ASSERT_EQ(host.init(), NADREL_OK);
  failEveryHeapAllocation(true);
  const nad_Result started = NadrelVideoStabilizer_start(&host.engine);
  // Switched back before anything is asserted, so that no early return leaves the heap failing for
  // the tests that follow.
  failEveryHeapAllocation(false);
  EXPECT_EQ(started, NADREL_ERROR_MALLOC);
  // A failed start leaves an initialised stabiliser, which still has to be taken down in the
  // normal way.
  EXPECT_EQ(host.uninit(), NADREL_OK);
}

TEST(OfflineChannel, AnswersQueriesInsideTheCallbackWhileContextsAreReused) {
  // More frames in flight than the delay of 2, or the host would wait for a frame that only its
  // next call could finish.
  constexpr int kInFlight = 6, kFrames = 60;
  TestHost host(kGridMode, 2);
  host.params.use_async = 1;
  // Counts the frames that the host may fill. It starts with all six and gets one back from each
  // callback.
  std::counting_semaphore<kInFlight> freeFrames(kInFlight);
  int answered = 0;
  // Remembered so that the callback can check that it runs on another thread.
  const std::thread::id hostThread = std::this_thread::get_id();
  host.onResult = [&](HostFrame& frame) {
    EXPECT_NE(std::this_thread::get_id(), hostThread);
    EXPECT_GT(frame.grid().back().x, 200);
    nadrel_VideoStabilizer_Rect rect{};
    nadrel_VideoStabilizer_MotionData motion;
    for (const nad_Result result : {NadrelVideoStabilizer_getTargetRect(frame.context, &rect),
                                    NadrelVideoStabilizer_getMotionData(frame.context, &motion)}) {
      // STATE is allowed because the last frames come back while uninit is under way, when
      // contexts no longer reach the engine.
      EXPECT_TRUE(result == NADREL_OK || result == NADREL_ERROR_STATE);
    }
    // Counts only the callbacks that got a real rectangle. It needs no lock, since the host thread
    // reads it after uninit.
    answered += rect.ex > rect.sx;
    // Comes last, as the host may reuse the frame and its context as soon as the permit is back.
    freeFrames.release();
  };
  ASSERT_EQ(host.open(), NADREL_OK);
  for (int index = 0; index < kFrames; ++index) {
    while (!freeFrames.try_acquire()) std::this_thread::yield();
    // The first six frames are filmed and then go round: index 6 takes frame 0 again. Results
    // return in order, so that frame is the one that has been back the longest.
    HostFrame& frame = index < kInFlight ? host.film() : host.frames[index % kInFlight];
    // A reused frame still has the time of its first use, and the engine needs times that move on.
    frame.metadata.timestamp = host.camera.exposureStart(index);
    EXPECT_EQ(host.process(frame), NADREL_OK);
  }
  host.uninit();
  EXPECT_EQ(std::ssize(host.delivered), kFrames);
  // Frames finished by uninit may answer STATE. At least 54 of the 60 must have been answered in
  // full.
  EXPECT_GE(answered, kFrames - kInFlight);
}

/// Every kind of channel, as the host and the debug use case choose it.
struct ChannelKind {
  const char* name;
  int useCase;
  // Matters for the normal use case, where it chooses between the sync and the offline channel.
  int32_t useAsync;
};
constexpr ChannelKind kChannelKinds[] = {{"sync", kUseCaseNormal, 0},
                                         {"offline", kUseCaseNormal, 1},
                                         {"copy", kUseCaseCopy, 0},
                                         {"dummy", kUseCaseDummy, 0}};

// Tries two ways of having no running engine, a start that was never called and one that ran out
// of memory. Both must look the same to the host.
TEST(Channels, RefuseEveryFrameWithStateUntilAStartSucceeds) {
  for (const auto& [name, useCase, useAsync] : kChannelKinds) {
    for (const int32_t mode : {kCpuMode, kGpuMode, kGridMode}) {
      // The dummy channel has no engine, whose heap could run out.
      for (const bool startFails : {false, true}) {
        if (startFails && useCase == kUseCaseDummy) continue;
        SCOPED_TRACE(testing::Message() << name << " channel, mode " << mode
                                        << (startFails ? ", start failed" : ", never started"));
        const platform::LogCapture quiet;
        TestHost host(mode, 1);
        // Set before init, and only for the debug channels, so the normal rows run without any
        // property.
        if (useCase != kUseCaseNormal) host.setDebugProperty("usecase.type", useCase);
        host.params.use_async = useAsync;
        ASSERT_EQ(host.init(), NADREL_OK);
        if (startFails) {
          failEveryHeapAllocation(true);
          const nad_Result started = NadrelVideoStabilizer_start(&host.engine);
          // Restored before the assertion, which would otherwise return with the heap still
          // failing.
          failEveryHeapAllocation(false);
          ASSERT_EQ(started, NADREL_ERROR_MALLOC);
        }
        // The offline channel takes each frame and gives it back with the code.
        const nad_Result answer = useAsync ? NADREL_OK : NADREL_ERROR_STATE;
        // Three frames with a delay of 1 reach past the priming phase, so an answer that held only
        // for the first frame would be noticed.
        for (int index = 0; index < 3; ++index) EXPECT_EQ(host.process(host.film()), answer) << index;
        ASSERT_EQ(host.uninit(), NADREL_OK);
        if (!useAsync) continue;
        EXPECT_EQ(host.delivered, (std::vector{0, 1, 2}));
        for (const HostFrame& frame : host.frames) EXPECT_EQ(frame.failCode(), NADREL_ERROR_STATE) << frame.index;
      }
    }
  }
}

/// Once uninit has begun, no context reaches an engine, whichever frame it carries and whenever its callback runs.
/// The frames that uninit itself finishes are the ones that the race hit, so the session runs often.
TEST(OfflineChannel, AnswersStateToEveryQueryInTheCallbacksDuringUninit) {
  // Each session finishes 8 - 3 = 5 frames during the calls and leaves 3 for uninit.
  constexpr int kDelay = 3, kFrames = 8, kSessions = 24;
  for (const int32_t mode : {kCpuMode, kGridMode}) {
    for (int session = 0; session < kSessions; ++session) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", session " << session);
      TestHost host(mode, kDelay);
      host.params.use_async = 1;
      // Set by the host thread and read in the callbacks on the worker, hence atomic.
      std::atomic<bool> isUninitialising = false;
      std::vector<std::pair<int, nad_Result>> answers;  ///< Of the frames that uninit finished.
      std::atomic<int> answeredBefore = 0, callbacksDone = 0;
      host.onResult = [&](HostFrame& frame) {
        nadrel_VideoStabilizer_Rect rect{};
        nadrel_VideoStabilizer_Point point{160, 96}, mapped{};
        nadrel_VideoStabilizer_MotionData motion;
        const nad_Result results[] = {NadrelVideoStabilizer_getTargetRect(frame.context, &rect),
                                      NadrelVideoStabilizer_getDstPoint(frame.context, &point, &mapped),
                                      NadrelVideoStabilizer_getMotionData(frame.context, &motion)};
        for (const nad_Result result : results) {
          if (isUninitialising) {
            // The vector has no lock. The callbacks fill it one after another, and the host thread
            // reads it after uninit.
            answers.emplace_back(frame.index, result);
          } else {
            answeredBefore += result == NADREL_OK;
          }
        }
        // Raised after the three answers have been counted, so the waiting host thread cannot see
        // the number before the answers.
        ++callbacksDone;
      };
      ASSERT_EQ(host.open(), NADREL_OK);
      host.run(kFrames);
      // Until every frame that the calls finished is back, the engine answers.
      while (callbacksDone < kFrames - kDelay) std::this_thread::yield();
      // The five finished frames are all back by now, so each later callback belongs to a frame
      // that uninit finishes.
      isUninitialising = true;
      ASSERT_EQ(host.uninit(), NADREL_OK);
      // Three queries for each of the five frames make 15, and none of them may have been refused.
      EXPECT_EQ(answeredBefore, 3 * (kFrames - kDelay));
      // Nine answers, three for each frame left in the delay. This proves that the loop below has
      // something to check.
      ASSERT_EQ(std::ssize(answers), 3 * kDelay);
      for (const auto& [index, result] : answers) EXPECT_EQ(result, NADREL_ERROR_STATE) << "frame " << index;
    }
  }
}

// Calls the inner functions directly with channels and relays that lack what the call needs. They
// have to answer with an error instead of following a null pointer.
TEST(Dispatchers, RefuseWhatNoChannelCanDo) {
  const video_stabilizer_estParams lens{};
  _video_stabilizer* channel = video_stabilizer_offline_channel_create(nullptr);
  EXPECT_EQ(video_stabilizer_start(nullptr), kFailed);
  EXPECT_EQ(video_stabilizer_init(channel, nullptr, nullptr), kFailed);
  EXPECT_EQ(video_stabilizer_set_grid_rect(channel, 0, 8, 8, nullptr, 0), kFailed);
  // A lens index beyond what a channel holds is a parameter error, unlike the calls above, which
  // fail as a whole.
  EXPECT_EQ(video_stabilizer_estimate(channel, 5, &lens), NADREL_ERROR_PARAM);
  video_stabilizer_destroy(channel);
  // A fresh relay has no receiver, so events that need one fail.
  Relay relay;
  for (const int32_t event : {kEventResult, kEventSamples, kEventSuperParams}) {
    EXPECT_EQ(result_relay(event, nullptr, &relay), kFailed) << event;
  }
  // An event that the relay does not handle comes back as its own number, as the 9 shows as well.
  EXPECT_EQ(result_relay(kEventUnanswered, nullptr, &relay), kEventUnanswered);
  EXPECT_EQ(result_relay(9, nullptr, &relay), 9);
}

// Three threads post at the same time. Order is promised for each poster's own messages, not
// between posters, so the test sorts what arrives by its sender.
TEST(WorkerThread, RunsEachPostersMessagesOnceInOrderBeforeItStops) {
  struct Recorder : kx_thread {
    Recorder() : kx_thread("recorder") {}
    // Poster `first` uses the codes `first`, `first` + 3, `first` + 6 and so on, so the remainder
    // by 3 tells who sent a message.
    void handle(const kx_msg& received) override { byPoster[received.code % 3].push_back(received.code); }
    std::array<std::vector<uint32_t>, 3> byPoster;
  } thread;
  ASSERT_EQ(thread.start(), 0);
  {
    // The jthreads join at the end of this block, so every message has been posted before stop is
    // called.
    std::vector<std::jthread> posters;
    for (uint32_t first = 0; first < 3; ++first) {
      posters.emplace_back([&thread, first] {
        for (uint32_t code = first; code < 600; code += 3) thread.post(std::make_unique<kx_msg>(code));
      });
    }
  }
  EXPECT_EQ(thread.post(nullptr, /*wait=*/true), -1);
  // stop still runs what is queued. After it no handler runs any more, and the lists can be read
  // without a lock.
  thread.stop();
  thread.post(std::make_unique<kx_msg>(0));  // Never runs, and must not leak.
  for (const auto& codes : thread.byPoster) {
    // 600 codes from 3 posters make 200 each. If the late message above had run, the first list
    // would hold 201.
    EXPECT_EQ(codes.size(), 200U);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  }
}

TEST(CopyChannel, CopiesEachFrameAtOnceWhateverTheDelay) {
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    // The delay of 2 must have no effect: each output is compared with the input of its own frame
    // and not with one from two frames before.
    TestHost host(mode, 2);
    host.setDebugProperty("usecase.type", kUseCaseCopy);
    // A copy needs an output of the input's size, so the smaller default output is widened here.
    host.params.output_width = host.params.width;
    host.params.output_height = host.params.height;
    ASSERT_EQ(host.open(), NADREL_OK);
    host.run(4);
    for (HostFrame& frame : host.frames) {
      const int stamp = 16 * frame.input.width;  // The top rows carry the frame's number.
      // Skips the first 16 rows and ends where chroma begins, so exactly the rest of the luma is
      // compared.
      EXPECT_TRUE(std::equal(frame.input.luma() + stamp, frame.input.chroma(), frame.drawn().luma() + stamp))
          << "mode " << mode << ", frame " << frame.index;
    }
    EXPECT_EQ(host.requests.empty(), mode == kCpuMode);
    // Copy mode also dumps its inputs. The name has the frame number and the size, and number 3 is
    // the last of the four frames.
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
    // The grid that start will use. It is set between init and start, and the different counts
    // across and down would reveal swapped axes.
    ASSERT_EQ(NadrelVideoStabilizer_setRenderGridNum(&host.engine, 1, 9, 13), NADREL_OK);
    ASSERT_EQ(NadrelVideoStabilizer_start(&host.engine), NADREL_OK);
    (void)NadrelVideoStabilizer_setRenderGridNum(&host.engine, 1, 128, 128);  // Changes nothing, whatever it answers.
    host.run(1);

    const auto nodes = host.frames[0].grid();
    ASSERT_EQ(nodes.size(), 9U * 13);
    // In rows of 9, node 10 is the second of the second row. Nine nodes leave 8 steps of 320 / 8 =
    // 40 across, and 13 leave 12 steps of 192 / 12 = 16 down.
    EXPECT_EQ(std::pair(nodes[10].x, nodes[10].y), std::pair(40.0, 16.0));
    EXPECT_EQ(std::pair(nodes.back().x, nodes.back().y), std::pair(320.0, 192.0));
    if (useCase != kUseCaseDummy) continue;
    // Zeroed first, so the 1 in the middle of the matrix must have been written by the call.
    nadrel_VideoStabilizer_Matrix3x3 matrix{};
    EXPECT_EQ(NadrelVideoStabilizer_getStableMatrix(host.frames[0].context, &matrix), NADREL_OK);
    EXPECT_EQ(matrix.m[4], 1);
    ASSERT_EQ(host.requests.size(), 3U);
    EXPECT_EQ(host.requests[2].end - host.requests[2].start, 33'000'000);
  }
}

// The contexts do not own their nodes but borrow the channel's grid. When a restart or uninit
// replaces or frees that grid, an older context must answer STATE instead of reading it.
TEST(SharedGrid, OutlivesNoContextThatItWasLentTo) {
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
    // A copy of the nodes, which stays valid whatever the restart below does to the channel's
    // grid.
    const auto before = host.frames[0].grid();
    ASSERT_EQ(before.size(), 9U * 13);

    // The caller provides the memory for the nodes, so it has to hold the full 9 * 13.
    std::vector<nadrel_VideoStabilizer_Point> nodes(9 * 13);
    nadrel_VideoStabilizer_RenderGrid grid{.nodes = nodes.data()};
    const nad_Result restarted = NadrelVideoStabilizer_start(&host.engine);
    if (useCase == kUseCaseNormal) {
      // A running engine refuses to start again, which leaves the frame its nodes.
      EXPECT_EQ(restarted, NADREL_ERROR_STATE);
      EXPECT_TRUE(sameNodes(host.frames[0].grid(), before));
    } else {
      ASSERT_EQ(restarted, NADREL_OK);
      // The debug channels do start again and build a new grid, so the frame from before the
      // restart loses its nodes.
      EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(host.frames[0].context, &grid), NADREL_ERROR_STATE);
    }
    host.run(1);
    // A frame processed after the second start borrows the grid that is valid now, whether that
    // start was refused or not.
    EXPECT_EQ(host.frames[1].grid().size(), 9U * 13);
    if (useCase != kUseCaseNormal) {
      EXPECT_TRUE(sameNodes(host.frames[1].grid(), before));  // The identity again.
    }

    ASSERT_EQ(host.uninit(), NADREL_OK);
    // Covers both the frame from before the second start and the one after it, as neither may
    // reach a grid that uninit took away.
    for (const HostFrame& frame : host.frames) {
      EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(frame.context, &grid), NADREL_ERROR_STATE);
    }
  }
}

}  // namespace
}  // namespace nadrel
