/*
 * Drives the stabilizer through its public calls with frames and sensor samples from a simulated
 * camera. The constructor sets up and calibrates the engine in a buffer of its own; after the
 * start, a frame's samples and stamp are handed over before the frame itself. fedUntil_ carries
 * the end of one frame's samples over to the next. Setup and sample calls that fail are reported
 * as test failures without stopping the caller.
 */
#include "support/test_engine.h"

#include <utility>

#include "sim/calibration_file.h"
#include "sim/shake_meter.h"

namespace nadrel {

sim::CameraSettings smallCamera() { return {.width = 400, .height = 240}; }

Clip filmClip(const sim::HandheldCamera& camera, int frames) {
  Clip clip;
  for (int frame = 0; frame < frames; ++frame) clip.push_back(camera.film(frame));
  return clip;
}

double shakeOfClip(const Clip& clip) {
  sim::ShakeMeter meter;
  for (const sim::Frame& frame : clip) meter.add(frame.lumaView());
  return meter.shake();
}

// The record only points into the frame, which must outlive it. The casts let one record type
// serve for inputs and outputs alike.
nadrel_ImageDataEx recordOf(const sim::Frame& frame) {
  return {frame.width,
          frame.height,
          {const_cast<uint8_t*>(frame.luma()), const_cast<uint8_t*>(frame.chroma())},
          {frame.width, frame.width}};
}

// samplesEnd() reads camera_, which is declared, and so initialised, before fedUntil_. Beginning
// at frame -3 gives the first frame some sensor history.
TestEngine::TestEngine(const sim::HandheldCamera& camera, EngineConfig config)
    : camera_(camera), delay_(config.delay), fedUntil_(samplesEnd(-3)) {
  const int width = camera.settings().width;
  const int height = camera.settings().height;
  // Filled with a nonzero byte, so that an engine relying on zeros in fresh memory would not find
  // them.
  buffer_.assign(nadrel_MovieStabilizer_getBufferSize(width, height, config.mode, config.options, config.accuracy),
                 0xCD);
  EXPECT_OK(nadrel_MovieStabilizer_initialize(
      *this, buffer_.data(), static_cast<int32_t>(buffer_.size()), width, height, width * config.clipPercent / 100,
      height * config.clipPercent / 100, config.format, config.mode, config.options, config.accuracy));
  EXPECT_OK(nadrel_MovieStabilizer_setDelayFrameNum(*this, config.delay));
  EXPECT_OK(nadrel_MovieStabilizer_setStabType(*this, config.type));
  EXPECT_OK(nadrel_MovieStabilizer_setCoreSetting(*this, config.workers, 0));
  EXPECT_OK(nadrel_MovieStabilizer_setImuSensorAxes(*this, NADREL_MOVIE_STABILIZER_IMU_XYZ));
  EXPECT_OK(nadrel_MovieStabilizer_changeCamera(*this, 0));
  calibrate(camera);
  // Runs after the settings above, so it can replace them.
  if (config.configure) config.configure(*this);
}

TestEngine::~TestEngine() {
  // The buffer is a member and is freed only after this body, so the engine's memory still exists
  // during finalize.
  if (handle_.state) {
    EXPECT_OK(nadrel_MovieStabilizer_finalize(*this));
  }
}

void TestEngine::calibrate(const sim::HandheldCamera& camera) {
  const sim::CameraSettings& settings = camera.settings();
  const double viewAngle = sim::calibrationOf(settings).viewAngle;
  EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(*this, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, viewAngle));
  EXPECT_OK(nadrel_MovieStabilizer_setLensDistortionCoeff(*this, settings.distortion, 0, 0, 0));
  EXPECT_OK(nadrel_MovieStabilizer_setRollingShutterSkew(*this, settings.readout));
}

int64_t TestEngine::samplesEnd(int frame) const {
  return camera_.exposureCentre(frame) + camera_.settings().readout / 2 + 5 * camera_.settings().samplePeriod;
}

void TestEngine::feedSamples(int frame) {
  // The old end becomes the new beginning, so successive calls cover adjoining spans, and the
  // sensors share the same span.
  const int64_t begin = std::exchange(fedUntil_, samplesEnd(frame));
  for (const auto& [x, y, z, time] : camera_.gyroscope(begin, fedUntil_)) {
    EXPECT_OK(nadrel_MovieStabilizer_addGyroData(*this, x, y, z, time));
  }
  for (const auto& [x, y, z, time] : camera_.accelerometer(begin, fedUntil_)) {
    EXPECT_OK(nadrel_MovieStabilizer_addAccelerometerData(*this, x, y, z, time));
  }
  if (camera_.settings().oisShare == 0) return;
  for (const auto& [x, y, z, time] : camera_.hall(begin, fedUntil_)) {
    EXPECT_OK(nadrel_MovieStabilizer_addHallData(*this, x, y, z, time));
  }
}

void TestEngine::stampFrame(int frame) {
  EXPECT_OK(nadrel_MovieStabilizer_setExposureTime(*this, camera_.settings().exposure));
  EXPECT_OK(nadrel_MovieStabilizer_addStartOfScanTimestamp(*this, camera_.exposureStart(frame)));
}

// With a delay of 5, frames 0 to 4 are only taken in, and frame 5 fills output[0] with input[0] as
// the delayed image. A clip of 12 frames thus gives 7.
nad_Result TestEngine::process(const Clip& input, int frame, Clip& output) {
  const nadrel_ImageDataEx current = recordOf(input[frame]);
  if (frame < delay_) return nadrel_MovieStabilizer_processEx(*this, nullptr, &current, nullptr);
  // The blank frame is appended before the call, so it stays in the output even if the call fails.
  const nadrel_ImageDataEx destination = recordOf(output.emplace_back(blankOutput()));
  const nadrel_ImageDataEx delayed = recordOf(input[frame - delay_]);
  return nadrel_MovieStabilizer_processEx(*this, &destination, &current, &delayed);
}

Clip TestEngine::run(const Clip& input, const std::function<void(int)>& beforeFrame) {
  EXPECT_OK(start());
  Clip output;
  for (int frame = 0; frame < std::ssize(input); ++frame) {
    feedSamples(frame);
    stampFrame(frame);
    if (beforeFrame) beforeFrame(frame);
    const nad_Result result = process(input, frame, output);
    EXPECT_OK(result) << "frame " << frame;
    if (result != NADREL_OK) break;
  }
  return output;
}

// Needs an engine that has been started, unlike run(), which starts it itself.
nad_Result TestEngine::stabilize(const sim::Frame& image, int frame) {
  feedSamples(frame);
  stampFrame(frame);
  const nadrel_ImageDataEx current = recordOf(image);
  return nadrel_MovieStabilizer_stabilize(*this, &current);
}

sim::Frame TestEngine::blankOutput() {
  int32_t width = 0, height = 0;
  EXPECT_OK(nadrel_MovieStabilizer_getOutputImageSize(*this, &width, &height));
  return {width, height};
}

uint32_t TestEngine::failureCode() {
  uint32_t code = 0;
  EXPECT_OK(nadrel_MovieStabilizer_getFailureCode(*this, &code));
  return code;
}

// The margin is added on both sides: a grid of 5 by 4 with margin 1 becomes 7 by 6, or 42 points.
// The record points into the vector, so the address is taken only after resize().
SourceGrid::SourceGrid(nadrel_MovieStabilizer* engine, int margin) {
  EXPECT_OK(nadrel_MovieStabilizer_getNumOfRenderingGridNodes(engine, &record.nx, &record.ny));
  record.nx += 2 * margin;
  record.ny += 2 * margin;
  points.resize(record.nx * record.ny);
  record.points = points.data();
}

}  // namespace nadrel
