// Measuring one 1080p frame's motion and correcting a grid for its rolling shutter, on one thread.

#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/detector/luma_of.h"
#include "engine/detector/motion_detector.h"
#include "sim/handheld_camera.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

// Times one detector frame per iteration in each of five modes: the gyroscope samples since the
// last frame go in, the luma picture is processed, then a grid is reset and corrected. The
// camera's path closes on itself, so a handful of pictures filmed before the timing can be played
// round and round while the sensor times run on. The detector keeps its state from one iteration
// to the next, so frames reach it in rising order of time.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint32_t kAccuracy = 4;
constexpr int32_t kGridDivisions = 16;
/// The camera's path repeats after this many frames, so that few need to be filmed.
constexpr int kLoopFrames = 6;

sim::CameraSettings loopingCamera() {
  // A turn takes kLoopFrames / 30 seconds. At 30 frames per second, frame 6 falls at 0.2 s, where
  // the phase is a full turn and the view is that of frame 0 again; another frame rate would make
  // the picture jump where the loop closes.
  const auto circle = [](double seconds) {
    const double phase = kTwoPi * seconds * 30 / kLoopFrames;
    return sim::Vector3{0.3 * std::sin(phase), 0.3 * std::cos(phase), 0};
  };
  return {.width = kWidth, .height = kHeight, .motion = {.tremor = 0, .extra = circle}};
}

void detectMotion(benchmark::State& state, EngineMode mode) {
  const sim::HandheldCamera camera(loopingCamera());
  std::vector<sim::Frame> frames;
  for (int frame = 0; frame < kLoopFrames; ++frame) frames.push_back(camera.film(frame));

  TestHeap heap;
  nad_RvMotionDetector detector;
  // Results are ORed together and looked at once at the end, so a failure in the setup or in a
  // frame is kept without a test in the timed loop.
  nad_Result status = nad_construct_RvMotionDetector(&detector, heap);
  status |= nad_RvMotionDetector_setFocalLength(&detector, camera.focalLength());
  status |= nad_RvMotionDetector_setFrameRate(&detector, camera.settings().frameRate);
  status |= nad_RvMotionDetector_setExposureTime(&detector, camera.settings().exposure);
  status |= nad_RvMotionDetector_setSensorDataBufferingNum(&detector, 1);
  status |= nad_RvMotionDetector_init(&detector, kWidth, kHeight, mode, 0, kAccuracy);
  status |= nad_RvMotionDetector_setRollingShutterSkew(&detector, camera.settings().readout);

  nad_Renderer2_Params grid;
  status |= nad_construct_Renderer2_Params(&grid, heap);
  const nad_Rect area = {0, 0, kWidth, kHeight};
  status |= nad_Renderer2_Params_init(&grid, &area, kWidth, kHeight, kGridDivisions);

  int frame = 0;
  for ([[maybe_unused]] auto iteration : state) {
    // Frame n takes the samples between the exposure centres of frames n - 1 and n, so the spans
    // join up. The first span starts at frame -1, before the film does.
    for (const auto& [x, y, z, time] :
         camera.gyroscope(camera.exposureCentre(frame - 1), camera.exposureCentre(frame))) {
      status |= nad_RvMotionDetector_addGyroscopeData(&detector, x, y, z, time);
    }
    // The picture wraps but the time does not: frame 7 shows picture 1 with the timestamp of frame
    // 7.
    const nad_Image image = lumaOf(frames[frame % kLoopFrames]);
    status |= nad_RvMotionDetector_process(&detector, &image, camera.exposureStart(frame++));
    // The grid goes back to the identity, so that the correction does not start from what the last
    // iteration left in it.
    status |= nad_Renderer2_Params_setMvec8Real(&grid, &kIdentityMvec);
    status |= nad_RvMotionDetector_removeRollingShutterDistortion(&detector, &grid, 1);
  }
  status |= nad_destruct_Renderer2_Params(&grid);
  status |= nad_destruct_RvMotionDetector(&detector);
  if (status != NADREL_OK) state.SkipWithError("the detector failed");
}

BENCHMARK_CAPTURE(detectMotion, gyroscope, kEngineModeGyroscope)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detectMotion, block_matching, kEngineModeBlockMatching)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detectMotion, shift_detector, kEngineModeShiftDetector)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detectMotion, softgyro, kEngineModeSoftgyro)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detectMotion, softgyro2, kEngineModeSoftgyro2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
