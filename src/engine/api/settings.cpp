// The settings of the engine as a whole: geometry, schedule, GPU and diagnosis.

#include <string_view>

#include "engine/api/call_checks.h"
#include "engine/core/core_settings.h"

namespace nadrel {
namespace {

// Serves both public names of this setting. The counts are of nodes, not cells: two nodes enclose
// one cell, so fewer than two on either axis leave nothing to draw. The caller's name is passed
// along so that the log shows which function was used.
NAD_NODISCARD nad_Result setGridNodes(nadrel_MovieStabilizer* stabilizer, int32_t across, int32_t down,
                                      const char* caller) {
  if (across < 2 || down < 2) return NADREL_ERROR_PARAM;
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG_IN(caller, "num_x = %d, num_y = %d", across, down);
  return nad_MovieStab6_setRenderingGridNum(&stabilizer->state->core, across, down);
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// The size set here is what checkRendering holds a destination to, unless the engine has separate
// matrices. The converted matrix call also compares it with the input size and refuses to run when
// they differ.
nad_Result nadrel_MovieStabilizer_setOutputImageSize(nadrel_MovieStabilizer* stabilizer, int32_t width,
                                                     int32_t height) {
  // The core lays out its grid for the output at start.
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG("width %d height %d", width, height);
  stabilizer->state->settings.output = {width, height};
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getOutputImageSize(nadrel_MovieStabilizer* stabilizer, int32_t* width,
                                                     int32_t* height) {
  NAD_TRY(checkCall(stabilizer, width, height));
  *width = stabilizer->state->settings.output.width;
  *height = stabilizer->state->settings.output.height;
  return NADREL_OK;
}

// Sets the delay and, with it, the algorithm: 0 frames selects kDeshakerMidRange, any other
// accepted number kDeshakerTrialError.
nad_Result nadrel_MovieStabilizer_setDelayFrameNum(nadrel_MovieStabilizer* stabilizer, int32_t frames) {
  if (frames < 0 || frames > kMaxDelay) return NADREL_ERROR_PARAM;
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG("num = %d", frames);
  EngineSettings& settings = stabilizer->state->settings;
  settings.delay = frames;
  // SuperStable stays selected whatever the delay. Any other choice is replaced, so code that sets
  // settings.algorithm itself must do so after this call.
  if (settings.algorithm != kDeshakerSuperStable) {
    settings.algorithm = frames == 0 ? kDeshakerMidRange : kDeshakerTrialError;
  }
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getDelayFrameNum(nadrel_MovieStabilizer* stabilizer, int32_t* frames) {
  NAD_TRY(checkCall(stabilizer, frames));
  *frames = stabilizer->state->settings.delay;
  return NADREL_OK;
}

// Zero is accepted and only negative counts are refused. Unlike the delay, this setting goes
// through checkArguments rather than checkBeforeStart, and it leaves the algorithm alone.
nad_Result nadrel_MovieStabilizer_setSensorDataBufferingNum(nadrel_MovieStabilizer* stabilizer, int32_t frames) {
  NAD_TRY(checkArguments(stabilizer));
  if (frames < 0) return NADREL_ERROR_PARAM;
  NAD_ENGINE_DEBUG("senor_data_num_buffer = %d", frames);
  stabilizer->state->settings.sensorBuffering = frames;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getSensorDataBufferingNum(nadrel_MovieStabilizer* stabilizer, int32_t* frames) {
  NAD_TRY(checkArguments(stabilizer, frames));
  *frames = stabilizer->state->settings.sensorBuffering;
  return NADREL_OK;
}

// Any nonzero value turns the mode on. While it is on, checkRendering refuses the grid calls with
// NADREL_ERROR_STATE, whereas the matrix calls do not look at it.
nad_Result nadrel_MovieStabilizer_setLiteMode(nadrel_MovieStabilizer* stabilizer, int32_t on) {
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG("on = %d", on);
  stabilizer->state->settings.liteMode = on != 0;
  return NADREL_OK;
}

// Only records the two values in the pool's parameters, and no worker is started or moved here.
nad_Result nadrel_MovieStabilizer_setCoreSetting(nadrel_MovieStabilizer* stabilizer, int32_t workerCount,
                                                 uint32_t cpuMask) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("core = %d, affinity = 0x%x", workerCount, cpuMask);
  stabilizer->state->pool.params.workers = workerCount;
  stabilizer->state->pool.params.affinityMask = cpuMask;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setGridZoomEnable(nadrel_MovieStabilizer* stabilizer, int32_t on) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("grid_zoom_enable = %d", on);
  stabilizer->state->settings.gridZoom = on != 0;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setDoCropZoom(nadrel_MovieStabilizer* stabilizer, int32_t on) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("do_crop_zoom = %d", on);
  stabilizer->state->settings.cropZoom = on != 0;
  return NADREL_OK;
}

// The cell size is kept twice, in the settings and in the core, so a change to this call has to
// keep both up to date. The result is the core's own. It takes the size of a cell, while
// setGridNodes takes the number of nodes.
nad_Result nadrel_MovieStabilizer_setRenderingGridSize(nadrel_MovieStabilizer* stabilizer, int32_t cellWidth,
                                                       int32_t cellHeight) {
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG("grid = %dx%d", cellWidth, cellHeight);
  stabilizer->state->settings.gridCell = {cellWidth, cellHeight};
  return nad_MovieStab6_setRenderingGridSize(&stabilizer->state->core, cellWidth, cellHeight);
}

nad_Result nadrel_MovieStabilizer_setNumOfRenderingGridNodes(nadrel_MovieStabilizer* stabilizer, int32_t across,
                                                             int32_t down) {
  return setGridNodes(stabilizer, across, down, __func__);
}

// Does the same as nadrel_MovieStabilizer_setNumOfRenderingGridNodes, and only the name in the log
// differs.
nad_Result nadrel_MovieStabilizer_setGridNum(nadrel_MovieStabilizer* stabilizer, int32_t across, int32_t down) {
  return setGridNodes(stabilizer, across, down, __func__);
}

// The type is unsigned, so this one comparison leaves just 0 and 1. A caller's -1 arrives as a
// huge number and is refused too.
nad_Result nadrel_MovieStabilizer_setImageTimestampType(nadrel_MovieStabilizer* stabilizer, uint32_t type) {
  if (type > 1) return NADREL_ERROR_PARAM;
  NAD_TRY(checkBeforeStart(stabilizer));
  stabilizer->state->settings.imageTimestampType = type;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setLensTransitionMargin(nadrel_MovieStabilizer* stabilizer, double ratio) {
  // Written as a negation so that NaN is refused as well: every comparison with NaN is false, and
  // ratio <= 0 would let it through.
  if (!(ratio > 0)) return NADREL_ERROR_PARAM;
  NAD_TRY(checkBeforeStart(stabilizer));
  NAD_ENGINE_DEBUG("ratio %lf", ratio);
  stabilizer->state->settings.lensTransitionMargin = ratio;
  return NADREL_OK;
}

// Only samples that arrive later are affected. The IMU calls turn each sample into the camera's
// axes before queueing it, so those already waiting keep the axes they came with.
nad_Result nadrel_MovieStabilizer_setImuSensorAxes(nadrel_MovieStabilizer* stabilizer, uint32_t config) {
  // Compares the order bits alone, so the negation bits never cause a refusal. An unknown order is
  // reported here, because ofImu would silently leave the components where they are.
  if ((config & kAxesOrderMask) > NADREL_MOVIE_STABILIZER_IMU_ZYX) return NADREL_ERROR_PARAM;
  NAD_TRY(checkArguments(stabilizer));
  NAD_ENGINE_DEBUG("axes_config %d", config);
  stabilizer->state->settings.imuAxes = SensorAxes::ofImu(config);
  return NADREL_OK;
}

// Answers with a bit set, which is 0 when there is no GPU to use.
nad_Result nadrel_MovieStabilizer_getAvailableComputeResources(nadrel_MovieStabilizer* stabilizer,
                                                               uint32_t* resources) {
  NAD_TRY(checkCall(stabilizer, resources));
  *resources = stabilizer->state->gpuAvailable ? uint32_t{NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU} : 0;
  return NADREL_OK;
}

// Stores the requested bit set whole. A GPU that is not available is no failure: its bit is
// cleared, the other bits stay and the call still returns NADREL_OK. A caller who needs to know
// has to ask nadrel_MovieStabilizer_getAvailableComputeResources.
nad_Result nadrel_MovieStabilizer_enableComputeResources(nadrel_MovieStabilizer* stabilizer, int32_t resources) {
  if (resources < 0) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  state.settings.computeResources = resources;
  if (state.rendersOnGpu() && !state.gpuAvailable) {
    NAD_ENGINE_ERROR("GPU resource isn't available");
    state.settings.computeResources &= ~NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU;
  }
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setGpuInputTextureSize(nadrel_MovieStabilizer* stabilizer, int32_t width,
                                                         int32_t height) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  // The texture may be larger than the picture it holds but not smaller. For an input of 1920 x
  // 1080, 1920 x 1088 passes and 1919 x 1080 does not.
  if (width < state.setup.input.width || height < state.setup.input.height) return NADREL_ERROR_PARAM;
  NAD_ENGINE_DEBUG("input_texture = %d x %d", width, height);
  state.gpu.inputTextureWidth = width;
  state.gpu.inputTextureHeight = height;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setEGLImageBufferingNum(nadrel_MovieStabilizer* stabilizer, uint32_t count) {
  NAD_TRY(checkCall(stabilizer));
  return nad_GlextexRenderer_setEGLImageBufferingNum(&stabilizer->state->gpu, count);
}

nad_Result nadrel_MovieStabilizer_setDebugInfoDirectory(nadrel_MovieStabilizer* stabilizer, const char* path) {
  NAD_TRY(checkCall(stabilizer, path));
  InputLog& log = stabilizer->state->inputLog;
  const std::string_view directory(path);
  // Equal length is refused too, since one byte must remain for the terminating zero. A refused
  // path leaves the log as it was.
  if (directory.size() >= log.directory.size()) return NADREL_ERROR_PARAM;
  NAD_ENGINE_DEBUG("p_path = %s \n", path);
  // Clears what an earlier, longer path left behind and supplies the terminator, as the copy below
  // brings none. Without it, "/tmp" set after "/data/long" would read "/tmpa/long".
  log.directory = {};
  std::ranges::copy(directory, log.directory.begin());
  log.enabled = true;
  return NADREL_OK;
}
