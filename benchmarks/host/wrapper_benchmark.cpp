// What the wrapper adds to a frame: the same 1080p gyroscope frame through the host API, and straight into an engine
// that was set up the same way. Grid mode, because the wrapper does the same work in every mode and a warp's time would
// drown the difference.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>

#include "host/adapter/adapter.h"
#include "nadrel/video_stabilizer.h"
#include "runtime/base.h"
#include "sim/calibration_file.h"

namespace nadrel {
namespace {

// Runs the same synthetic motion down two paths, so that the gap between their times is the
// wrapper's own cost. RunningHost sets up a stabiliser through the host API and pushes frames
// through it until the delay is full. From then on frameThroughWrapper() keeps to that API, while
// frameIntoEngine() takes the engine out of the same stabiliser and does the feeding itself. Both
// advance the same metadata timestamp and fill the same context.
const sim::CameraSettings kCamera = {.width = 1920, .height = 1080};
constexpr int64_t kFrameTime = 33'333'333;
constexpr int32_t kDelay = 4;

// Appends samples from start, which is included, to end, which is not, counting them in
// block->num. The times are in nanoseconds, so the rate swings by 0.1 either way with a period of
// about 209 ms (2 pi / 3e-8). frameIntoEngine() uses the same formula, and the two must stay alike
// for the comparison to hold.
void giveSamples(int32_t, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* block, void*) {
  for (int64_t time = start; time < end; time += kCamera.samplePeriod) {
    block->x_data[block->num] = block->y_data[block->num] = 0.1 * std::sin(3e-8 * static_cast<double>(time));
    block->time[block->num++] = time;
  }
}

/// A started stabiliser whose delay has filled.
class RunningHost {
 public:
  RunningHost() {
    // The process number keeps two runs at the same time from sharing a file. The path has to
    // outlive the call to init, because params holds a pointer into it.
    const auto path = std::filesystem::temp_directory_path() / ("nadrel_benchmark_" + std::to_string(getpid()));
    sim::writeCalibrationFile(path, {sim::calibrationOf(kCamera)});
    // The clip and the output are four fifths of the input each way: 1920 becomes 1536 and 1080
    // becomes 864.
    const nadrel_VideoStabilizer_InitParams params = {.mode = NADREL_VIDEO_STABILIZER_MODE_GRID,
                                                      .width = 1920,
                                                      .height = 1080,
                                                      .format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
                                                      .clip_width = 1536,
                                                      .clip_height = 864,
                                                      .output_width = 1536,
                                                      .output_height = 864,
                                                      .delay_num = kDelay,
                                                      .lens_num = 1,
                                                      .calibration_file = path.c_str(),
                                                      .frame_rate = 30,
                                                      .num_cores = 1,
                                                      .affinity_mask = INT32_MAX};
    const nadrel_VideoStabilizer_CallbackHandler handler = {.acquire_sensor_data = giveSamples};
    setUp = NadrelVideoStabilizer_init(&stabilizer_, nullptr, &params, &handler, nullptr);
    // The file is removed before the result is looked at, so a failed init leaves none behind.
    std::filesystem::remove(path);
    if (setUp != NADREL_OK) return;
    setUp = NadrelVideoStabilizer_start(&stabilizer_);
    // Five frames go in for a delay of 4, numbers 0 to 4, so the timed frames come after the delay
    // has filled. The first failure ends the loop and stays in setUp.
    for (int frame = 0; frame <= kDelay && setUp == NADREL_OK; ++frame) setUp = frameThroughWrapper();
  }

  ~RunningHost() {
    // A benchmark's result is its time; one that got this far has reported any failure already.
    (void)NadrelVideoStabilizer_uninit(&stabilizer_);
    // The handle goes after the stabiliser that was given it with the frames, and before image_
    // and frame_, which it was made from and which are destroyed once this body has ended.
    NadrelVideoStabilizer_destroyBufHandle(source_);
  }

  /// What initialising, starting and filling the delay gave.
  nad_Result setUp = NADREL_OK;

  // The time moves on before the call, so the first frame is stamped 1,033,333,333 ns and no two
  // frames share a timestamp. Grid mode needs no output image, hence the null.
  nad_Result frameThroughWrapper() {
    metadata_.timestamp += kFrameTime;
    return NadrelVideoStabilizer_process(&stabilizer_, source_, nullptr, &metadata_, &context_);
  }

  // Needs at least one earlier frame through the wrapper, since context_ learns its owner there;
  // the constructor sees to that. The adapter is used after the callback has returned, which
  // relies on stabilizer_ staying initialised until the destructor.
  nad_Result frameIntoEngine() {
    video_stabilizer_internal* adapter = nullptr;
    NAD_TRY(context_.event_owner.whileAlive([&](void* owner) {
      adapter = static_cast<video_stabilizer_internal*>(owner);
      return NADREL_OK;
    }));
    nadrel_MovieStabilizer* engine = &adapter->stabilizer;
    metadata_.timestamp += kFrameTime;
    nad_Result result = nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, metadata_.timestamp);
    // The samples run on past the exposure and the readout by a margin of 20 ms.
    const int64_t end = metadata_.timestamp + kCamera.exposure + kCamera.readout + 20'000'000;
    // The reference moves the adapter's own record of the last sample. Each frame thus goes on
    // where the one before stopped, the warm-up through the wrapper included, and no sample is
    // given twice.
    for (int64_t& time = adapter->last_gyro_time; time + kCamera.samplePeriod < end;) {
      time += kCamera.samplePeriod;
      const double rate = 0.1 * std::sin(3e-8 * static_cast<double>(time));
      result |= nadrel_MovieStabilizer_addGyroData(engine, rate, rate, 0, time);
      result |= nadrel_MovieStabilizer_addAccelerometerData(engine, rate, rate, 0, time);
    }
    // The engine gets no picture, as the motion comes from the gyroscope.
    result |= nadrel_MovieStabilizer_stabilize(engine, nullptr);
    return result | nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &context_.grid);
  }

 private:
  // The order of these members matters: image_ points into the planes of frame_, and source_ is
  // made from image_. Both strides equal the width, because a row of interleaved chroma is as long
  // as a row of luma.
  sim::Frame frame_{kCamera.width, kCamera.height};
  nadrel_ImageDataEx image_ = {
      frame_.width, frame_.height, {frame_.luma(), frame_.chroma()}, {frame_.width, frame_.width}};
  void* source_ = NadrelVideoStabilizer_createBufHandle(&image_, nullptr);
  _video_stabilizer_context context_;
  nadrel_VideoStabilizer_Metadata metadata_ = {.exp_time = kCamera.exposure,
                                               .frame_rate = 30,
                                               .timestamp = 1'000'000'000,
                                               .pre_zoom_ratio = 1,
                                               .total_zoom_ratio = 1};
  nadrel_VideoStabilizer stabilizer_{};
};

// The member pointer chooses the path. Both paths start from a host that was set up and warmed up
// alike.
void hostGridFrame(benchmark::State& state, nad_Result (RunningHost::*frame)()) {
  RunningHost host;
  if (host.setUp != NADREL_OK) return state.SkipWithError("the stabiliser did not start");
  for ([[maybe_unused]] auto _ : state) {
    // A range-for over the state does not stop by itself after SkipWithError, so the loop has to
    // be left by hand.
    if ((host.*frame)() == NADREL_OK) continue;
    state.SkipWithError("a frame failed");
    break;
  }
}
BENCHMARK_CAPTURE(hostGridFrame, throughWrapper, &RunningHost::frameThroughWrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hostGridFrame, engineAlone, &RunningHost::frameIntoEngine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
