// The checks with which the engine API's functions begin. `required` are the call's pointer arguments.
#pragma once

#include "engine/api/engine_log.h"
#include "engine/api/state.h"

namespace nadrel {

/// NADREL_ERROR_PARAM for a null pointer, then NADREL_ERROR_STATE for an engine that is not initialised.
template <typename... Pointee>
NAD_NODISCARD nad_Result checkCall(const nadrel_MovieStabilizer* stabilizer, const Pointee*... required) {
  if (!stabilizer || (... || !required)) return NADREL_ERROR_PARAM;
  return stabilizer->state ? NADREL_OK : NADREL_ERROR_STATE;
}

/// For the functions that count an engine that is not initialised as a bad argument too.
template <typename... Pointee>
NAD_NODISCARD nad_Result checkArguments(const nadrel_MovieStabilizer* stabilizer, const Pointee*... required) {
  return checkCall(stabilizer, required...) == NADREL_OK ? NADREL_OK : NADREL_ERROR_PARAM;
}

NAD_NODISCARD inline nad_Result checkBeforeStart(const nadrel_MovieStabilizer* stabilizer) {
  NAD_TRY(checkCall(stabilizer));
  return stabilizer->state->started ? NADREL_ERROR_STATE : NADREL_OK;
}

template <typename... Pointee>
NAD_NODISCARD nad_Result checkAfterStart(const nadrel_MovieStabilizer* stabilizer, const Pointee*... required) {
  NAD_TRY(checkCall(stabilizer, required...));
  return stabilizer->state->started ? NADREL_OK : NADREL_ERROR_STATE;
}

/// For queries: these explain a refusal in the log, under the name of the `caller`.
///@{
NAD_NODISCARD inline nad_Result requireStarted(const EngineState& state, const char* caller) {
  if (state.started) return NADREL_OK;
  NAD_ENGINE_ERROR_IN(caller, "Don't call this function before calling nadrel_MovieStabilizer_start()");
  return NADREL_ERROR_STATE;
}

NAD_NODISCARD inline nad_Result requireRunningCore(const EngineState& state, const char* caller) {
  NAD_TRY(requireStarted(state, caller));
  return state.coreIsRunning() ? NADREL_OK : NADREL_ERROR_STATE;
}

NAD_NODISCARD inline nad_Result requireGrid(const EngineState& state, const char* caller) {
  NAD_TRY(requireStarted(state, caller));
  return state.currentGrid().cellCount() > 0 ? NADREL_OK : NADREL_ERROR_STATE;
}

NAD_NODISCARD inline nad_Result requireFilledDelay(const EngineState& state, const char* caller) {
  if (state.processedFrames > state.settings.delay) return NADREL_OK;
  NAD_ENGINE_ERROR_IN(caller, "Processed frames (%d) doesn't reach delay_frame_num(%d). Don't call this function.",
                      state.processedFrames, state.settings.delay);
  return NADREL_ERROR_PARAM;
}
///@}

/// With separate matrices the core's grid only undistorts the newest frame, and the matrix that steadies the delayed
/// one reaches only a caller that renders for itself: the frame calls that render refuse, NADREL_ERROR_UNSUPPORTED.
NAD_NODISCARD inline nad_Result refuseSeparateMatrices(const EngineState& state, const char* caller) {
  if (!state.setup.hasSeparateMatrices()) return NADREL_OK;
  NAD_ENGINE_ERROR_IN(caller,
                      "With separate matrices, call nadrel_MovieStabilizer_stabilize() and render by the matrix");
  return NADREL_ERROR_UNSUPPORTED;
}

inline bool hasSize(const nadrel_ImageDataEx& image, FrameSize size) {
  return image.width == size.width && image.height == size.height;
}

/// Whether the caller's grid has the nodes of the engine's, and `margin` more on every side.
inline bool matchesGrid(const nadrel_MovieStabilizer_RenderingGrid& given, const nad_Renderer2_Params& grid,
                        int32_t margin) {
  return given.nx == int64_t{grid.nodesAcross} + 2 * margin && given.ny == int64_t{grid.nodesDown} + 2 * margin;
}

}  // namespace nadrel
