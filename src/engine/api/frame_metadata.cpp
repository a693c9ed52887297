// What the caller says about the coming frame.

#include <cmath>

#include "engine/api/call_checks.h"
#include "engine/api/caller_geometry.h"
#include "engine/core/core_settings.h"
#include "engine/sensor/sensor_manager.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

// Turns a corner and a size into two corners: (100, 50, 200, 80) becomes (100, 50, 300, 130). The
// end lies one past the last pixel. A sum too large for 32 bits wraps instead of being undefined.
nadrel_MovieStabilizer_Rect regionOf(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {x, y, wrappingAdd(x, width), wrappingAdd(y, height)};
}

// A bad ratio is logged and replaced by 1, no zoom, and the calls that use this still succeed. NaN
// needs the separate test, since it would pass `ratio < 1.0`.
double usableZoom(double ratio, const char* caller) {
  if (!std::isfinite(ratio)) {
    NAD_ENGINE_ERROR_IN(caller, "ratio is nan or inf\n");
    return 1.0;
  }
  if (ratio < 1.0) {
    NAD_ENGINE_ERROR_IN(caller, "ratio (%f) must be at least 1.0\n", ratio);
    return 1.0;
  }
  return ratio;
}

/// `sinceStart` is how long after the top row's exposure began the stamp was taken.
NAD_NODISCARD nad_Result addScanTimestamp(EngineState& state, int64_t time, int64_t sinceStart) {
  // Keeps the stamp as the caller gave it, while the core below gets the time at which the top
  // row's exposure began.
  state.frame.scanTimestamp = time;
  if (!state.setup.stabilizes()) return NADREL_OK;
  return nad_MovieStab6_addImageTimestamp(&state.core, wrappingSub(time, sinceStart));
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_addStartOfScanTimestamp(nadrel_MovieStabilizer* stabilizer, int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  return addScanTimestamp(*stabilizer->state, time, 0);
}

// The last row finishes one skew plus one exposure after the top row began. With a skew of
// 26,666,666, an exposure of 10,000,000 and a stamp of 1,000,000,000, the core gets 963,333,334.
nad_Result nadrel_MovieStabilizer_addEndOfScanTimestamp(nadrel_MovieStabilizer* stabilizer, int64_t time) {
  NAD_TRY(checkAfterStart(stabilizer));
  EngineState& state = *stabilizer->state;
  // Uses the exposure time stored last, so setExposureTime for this frame has to come before its
  // end-of-scan stamp.
  const int64_t exposure = exposureWithinFrame(state.frame.exposureTime, state.settings.frameRate);
  return addScanTimestamp(state, time, wrappingAdd(state.cameras.current().rollingShutterSkew, exposure));
}

nad_Result nadrel_MovieStabilizer_setExposureTime(nadrel_MovieStabilizer* stabilizer, int64_t time) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  // Stored even if the engine doesn't stabilize, so that the getter still answers.
  state.frame.exposureTime = time;
  return state.setup.stabilizes() ? nad_MovieStab6_setExposureTime(&state.core, time) : NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getExposureTime(nadrel_MovieStabilizer* stabilizer, int64_t* time) {
  NAD_TRY(checkCall(stabilizer, time));
  *time = stabilizer->state->frame.exposureTime;
  return NADREL_OK;
}

// Succeeds even for an unusable ratio, which counts as 1.
nad_Result nadrel_MovieStabilizer_setPreZoomRatio(nadrel_MovieStabilizer* stabilizer, double ratio) {
  NAD_TRY(checkCall(stabilizer));
  stabilizer->state->frame.preZoom = usableZoom(ratio, __func__);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setTotalZoomRatio(nadrel_MovieStabilizer* stabilizer, double ratio) {
  NAD_TRY(checkCall(stabilizer));
  stabilizer->state->frame.totalZoom = usableZoom(ratio, __func__);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setFaceRect(nadrel_MovieStabilizer* stabilizer, int32_t x, int32_t y, int32_t width,
                                              int32_t height) {
  NAD_TRY(checkAfterStart(stabilizer));
  FrameMetadata& frame = stabilizer->state->frame;
  // The first rectangle wins. While one is stored, further calls return OK and change nothing.
  if (!frame.face) frame.face = regionOf(x, y, width, height);
  return NADREL_OK;
}

// Takes a warp in the pixels of an image of the defined size, with an origin of the caller's
// choice. The core gets it in input pixels, while the state keeps it as given.
nad_Result nadrel_MovieStabilizer_setSATMatrix(nadrel_MovieStabilizer* stabilizer, double originX, double originY,
                                               int32_t definedWidth, int32_t definedHeight,
                                               const nadrel_MovieStabilizer_Matrix3x3 matrix) {
  NAD_TRY(checkCall(stabilizer, matrix));
  EngineState& state = *stabilizer->state;
  const SatRecord sat = {{originX, originY}, {definedWidth, definedHeight}, matrixFrom(matrix)};
  if (state.setup.stabilizes()) {
    // The core takes the warp at once, so it has to be running. Without stabilization the record
    // is just stored, and start isn't required.
    if (!state.started) return NADREL_ERROR_STATE;
    const CallerGeometry geometry = {state.setup.input, sat.definedSize};
    // The origin is applied first, while the warp is still in the caller's pixels, and the result
    // is scaled after that. With a defined width of 960 and an input width of 1920, a shift of 10
    // becomes 20.
    const nad_Mvec8Real inInputPixels = geometry.toInput(withOrigin(toMvec(sat.matrix), -sat.origin));
    NAD_TRY(nad_MovieStab6_addSatMvec8Real(&state.core, &inInputPixels));
  }
  // Reached only if the core took the warp, so a refused one leaves the former record in place. A
  // process call clears it after its frame.
  state.frame.sat = sat;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setValidInputRect(nadrel_MovieStabilizer* stabilizer,
                                                    const nadrel_MovieStabilizer_Rect* rect) {
  NAD_TRY(checkCall(stabilizer, rect));
  stabilizer->state->frame.validInputRectGiven = true;
  // This rectangle already comes as two corners, so nothing is added as in regionOf.
  const nad_Rect valid = {rect->sx, rect->sy, rect->ex, rect->ey};
  return nad_MovieStab6_setValidInputRect(&stabilizer->state->core, &valid);
}

nad_Result nadrel_MovieStabilizer_setPreAppliedCrop(nadrel_MovieStabilizer* stabilizer,
                                                    const nadrel_MovieStabilizer_Rect* crop) {
  NAD_TRY(checkCall(stabilizer, crop));
  // Holds for one frame: processImages clears it when its step is over, so a lasting crop must be
  // given again for each frame.
  stabilizer->state->frame.preAppliedCrop = *crop;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setFocusDistance(nadrel_MovieStabilizer* stabilizer, float distance) {
  NAD_TRY(checkCall(stabilizer));
  // Stored as given, without a range check, and kept until the next call.
  stabilizer->state->frame.focusDistance = distance;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setFocalLength(nadrel_MovieStabilizer* stabilizer, float length) {
  NAD_TRY(checkCall(stabilizer));
  stabilizer->state->frame.focalLength = length;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setAeRegion(nadrel_MovieStabilizer* stabilizer, int32_t x, int32_t y, int32_t width,
                                              int32_t height) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("x = %d y = %d width = %d height = %d", x, y, width, height);
  // Stored as corners, not as the position and size that the log line shows. The AF and AWB
  // regions are handled alike.
  stabilizer->state->frame.aeRegion = regionOf(x, y, width, height);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setAfRegion(nadrel_MovieStabilizer* stabilizer, int32_t x, int32_t y, int32_t width,
                                              int32_t height) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("x = %d y = %d width = %d height = %d", x, y, width, height);
  stabilizer->state->frame.afRegion = regionOf(x, y, width, height);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setAwbRegion(nadrel_MovieStabilizer* stabilizer, int32_t x, int32_t y, int32_t width,
                                               int32_t height) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("x = %d y = %d width = %d height = %d", x, y, width, height);
  stabilizer->state->frame.awbRegion = regionOf(x, y, width, height);
  return NADREL_OK;
}
