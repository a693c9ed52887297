// Turns the stored settings into a running engine.

#include "engine/api/call_checks.h"
#include "engine/api/frame_step.h"
#include "engine/core/core_settings.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

// The checks below run in helpers, while the log should name the public call that they serve.
constexpr char kStart[] = "nadrel_MovieStabilizer_start";

/// Lite mode spends one frame of the delay on its pipeline.
int32_t coreDelayOf(const EngineSettings& settings) { return settings.delay - (settings.liteMode ? 1 : 0); }

// Buffering may not exceed the delay that the core itself gets. With a delay of 5 and a buffering
// of 5 the normal mode passes, but lite mode leaves the core 4 and is refused, hence the two
// wordings.
NAD_NODISCARD nad_Result checkDelay(const EngineSettings& settings) {
  if (settings.sensorBuffering <= coreDelayOf(settings)) return NADREL_OK;
  if (settings.liteMode) {
    NAD_ENGINE_ERROR_IN(kStart, "delay num(%d) must be greater than sensor data buffering num(%d) on lite-mode",
                        settings.delay, settings.sensorBuffering);
  } else {
    NAD_ENGINE_ERROR_IN(kStart, "delay num(%d) must be greater than or equal to sensor data buffering num(%d)",
                        settings.delay, settings.sensorBuffering);
  }
  return NADREL_ERROR_STATE;
}

/// Lite mode only renders, which separate matrices leave to the caller.
NAD_NODISCARD nad_Result checkLiteMode(const EngineState& state) {
  if (!state.settings.liteMode) return NADREL_OK;
  return refuseSeparateMatrices(state, kStart);
}

// Orders from XYZ to ZYX are for three axes and smaller ones for two, and the order has to agree
// with the camera's OIS. A two-axis order on a three-axis camera is refused; an order above ZYX is
// not judged here.
NAD_NODISCARD nad_Result checkHallAxes(const CameraSet::Camera& camera) {
  const uint32_t order = camera.hallAxes.order;
  const bool isThreeAxisOrder = order >= NADREL_MOVIE_STABILIZER_HALL_XYZ;
  if (order > NADREL_MOVIE_STABILIZER_HALL_ZYX || isThreeAxisOrder == camera.hasThreeAxisOis) return NADREL_OK;
  const int axes = camera.hasThreeAxisOis ? 3 : 2;
  NAD_ENGINE_ERROR_IN(kStart,
                      "When uses %daxes OIS, the setting of hall sensor axes must be for %daxes OIS. "
                      "Please confirm nadrel_MovieStabilizer_HallSensorAxesOrder.",
                      axes, axes);
  return NADREL_ERROR_PARAM;
}

// The pool initialised here goes to the core and, in startRenderers, to the image processor, so
// this step has to come before both.
NAD_NODISCARD nad_Result startWorkers(EngineState& state) {
  NAD_TRY(nad_Lock_init(&state.sensors.lock, kLockMutex));
  NAD_TRY(nad_Pel_init(&state.pool));
  return nad_MovieStab6_setPel(&state.core, &state.pool);
}

NAD_NODISCARD nad_Result configureLens(nad_MovieStab6* core, int32_t slot, const CameraSet::Camera& camera,
                                       int64_t gyroOffset) {
  // All cameras share one stream of gyroscope samples. A camera that wants it shifted has its own clocks shifted the
  // other way instead.
  const int64_t gyroShift = wrappingSub(camera.gyroTimestampOffset, gyroOffset);
  // The calls that follow name no camera, so the slot has to be selected first.
  NAD_TRY(nad_MovieStab6_setCameraId(core, slot));
  // Camera 0 sets the shared offset, so its own shift is 0. If that offset is 100 and this camera
  // asks for 130, the shift is 30: an image offset of 500 goes in as 470 and a hall offset of 200
  // as 170.
  NAD_TRY(nad_MovieStab6_setImageTimestampOffset(core, wrappingSub(camera.imageTimestampOffset, gyroShift)));
  NAD_TRY(nad_MovieStab6_setViewAngle(core, camera.viewAngleType, camera.viewAngle));
  NAD_TRY(nad_MovieStab6_setRollingShutterSkew(core, camera.rollingShutterSkew));
  NAD_TRY(nad_MovieStab6_setLensDistortionCoeff(core, camera.distortion.data(),
                                                static_cast<int32_t>(camera.distortion.size())));
  NAD_TRY(nad_MovieStab6_setOisMode(core, camera.oisMode));
  NAD_TRY(nad_MovieStab6_setSensorPosition(core, camera.prismPosition));
  return nad_MovieStab6_setHallSensorTimestampOffset(core, wrappingSub(camera.hallTimestampOffset, gyroShift));
}

NAD_NODISCARD nad_Result configureCore(EngineState& state) {
  nad_MovieStab6* core = &state.core;
  const EngineSettings& settings = state.settings;
  // Needs at least one camera, which startEngine has made sure of, and the order by view angle,
  // which decides who is camera 0.
  const int64_t gyroOffset = state.cameras[0].gyroTimestampOffset;
  NAD_TRY(nad_MovieStab6_setOutputImageSize(core, settings.output.width, settings.output.height));
  NAD_TRY(nad_MovieStab6_setFrameRate(core, settings.frameRate));
  NAD_TRY(nad_MovieStab6_setSensorDataBufferingNum(core, settings.sensorBuffering));
  NAD_TRY(nad_MovieStab6_setFixLevel(core, static_cast<int32_t>(settings.fixLevel)));
  NAD_TRY(nad_MovieStab6_setNoMovementLevel(core, static_cast<int32_t>(settings.noMovementLevel)));
  NAD_TRY(nad_MovieStab6_setGyroscopeTimestampOffset(core, gyroOffset));
  NAD_TRY(nad_MovieStab6_setAccelerometerTimestampOffset(core, gyroOffset));
  NAD_TRY(nad_MovieStab6_setDeshakerAlgorithm(core, settings.algorithm));
  NAD_TRY(nad_MovieStab6_setExternalZoomModeActivated(core, !settings.gridZoom));
  NAD_TRY(nad_MovieStab6_setDoCropZoom(core, settings.cropZoom));
  for (int32_t slot = 0; slot < state.cameras.count(); ++slot) {
    NAD_TRY(configureLens(core, slot, state.cameras[slot], gyroOffset));
  }
  // The loop leaves the last slot selected, slot 2 with three cameras, so the current camera has
  // to be selected again.
  return nad_MovieStab6_setCameraId(core, state.cameras.currentSlot());
}

NAD_NODISCARD nad_Result startCore(EngineState& state) {
  NAD_TRY(configureCore(state));
  const EngineSetup& setup = state.setup;
  if (!setup.stabilizes()) return NADREL_OK;

  // The mode can be dereferenced because stabilizes() is true only when engineMode() holds a
  // value. In lite mode the delay passed on is one frame shorter than the setting.
  NAD_TRY(nad_MovieStab6_init(&state.core, setup.input.width, setup.input.height, setup.clip.width, setup.clip.height,
                              setup.format, *setup.engineMode(), setup.coreOptions(), coreDelayOf(state.settings),
                              setup.accuracyLevel()));
  const std::optional<uint32_t> orientation = state.settings.levelingOrientation;
  return orientation ? applyLevelingOrientation(state, *orientation) : NADREL_OK;
}

NAD_NODISCARD nad_Result layOutGridPair(EngineState& state) {
  auto& [first, second] = state.gridPair;
  // Only one grid is laid out. The other is a copy, so that the two can take turns with the same
  // layout.
  NAD_TRY(layOutGrid(first, state.settings.output, state.settings.gridCell, {}, state.setup.accuracyLevel()));
  return nad_Renderer2_Params_copy(&second, &first);
}

NAD_NODISCARD nad_Result startRenderers(EngineState& state) {
  if (state.settings.liteMode) NAD_TRY(layOutGridPair(state));
  NAD_TRY(nad_ImageProc2_setPel(&state.imageProc, &state.pool));
  NAD_TRY(nad_ImageProc2_init(&state.imageProc));
  // A missing GPU is no failure. When there is one, its renderer is set up whatever
  // settings.computeResources says.
  if (!state.gpuAvailable) return NADREL_OK;

  const FrameSize input = state.setup.input;
  const FrameSize output = state.settings.output;
  return nad_GlextexRenderer_init(&state.gpu, input.width, input.height, output.width, output.height);
}

// Returns at the first step that fails. `started` is set last, so a failed step leaves it unset,
// and nadrel_MovieStabilizer_start then puts the cameras and lens counts back.
NAD_NODISCARD nad_Result startEngine(EngineState& state, const CallStamp& stamp) {
  CameraSet& cameras = state.cameras;
  // Comes before the other steps, so a wrong axis order is refused before the lock and the pool
  // are initialised.
  for (int32_t slot = 0; slot < cameras.count(); ++slot) NAD_TRY(checkHallAxes(cameras[slot]));
  NAD_TRY(startWorkers(state));
  NAD_TRY(dropFrameCopies(state));
  installStep(state);

  if (cameras.count() == 0) return NADREL_ERROR_UNSUPPORTED;
  // Has to precede startCore, because the slot numbers given to the core are positions in this
  // order. The crop comes before it too, so that configureLens passes on calibration that is
  // already cropped.
  cameras.orderByViewAngle();
  for (int32_t slot = 0; slot < cameras.count(); ++slot) cameras[slot].applyCrop();
  NAD_TRY(startCore(state));
  NAD_TRY(startRenderers(state));
  // Frames refused before start may have left theirs.
  FrameImages& images = state.images;
  images.eglDestination = images.eglCurrent = images.eglDelayed = EGL_NO_IMAGE_KHR;

  state.processedFrames = 0;
  state.frameIndex = 0;
  openInputLog(state, stamp);
  state.started = true;
  return NADREL_OK;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_start(nadrel_MovieStabilizer* stabilizer) {
  NAD_TRY(checkArguments(stabilizer));
  EngineState& state = *stabilizer->state;
  // Refused up front: on its way to the core's own refusal a second start would replace the lock under the sensors.
  if (state.coreIsRunning()) return NADREL_ERROR_STATE;

  // Taken before the checks and the work, so that the input log gets the moment of the call, and
  // before startEngine sets frameIndex to 0.
  const CallStamp stamp = CallStamp::now(state.frameIndex);
  NAD_TRY(checkDelay(state.settings));
  NAD_TRY(checkLiteMode(state));
  // Has to stay ahead of the timed call below; a reset inside it would wipe the run being
  // measured.
  NAD_TRY(resetStepTimers(state.timers));
  state.images.previousGraphicBuffer = nullptr;
  // Start orders the cameras and crops their calibration, and the core counts the lenses that it is given. A refused
  // start puts all of that back, or the next one would crop twice and count lenses that were never accepted.
  const CameraSet registered = state.cameras;
  const int32_t lensCount = state.core.lensCount;
  const int32_t currentLens = state.core.currentSlot;
  const nad_Result result = state.timers[kTimeStart].time([&] { return startEngine(state, stamp); });
  if (result != NADREL_OK) {
    state.cameras = registered;
    state.core.lensCount = lensCount;
    state.core.currentSlot = currentLens;
  }
  return result;
}
