// Which smoother runs, and what it is asked to do.

#include <cmath>

#include "engine/api/call_checks.h"
#include "engine/core/core_settings.h"

namespace nadrel {
namespace {

// Bounds both the fix level and the no-movement level. The levels are unsigned, so one comparison
// covers the range 0 to 7.
constexpr uint32_t kMaxLevel = 7;

/// An ultra-zoom threshold below this means "never".
constexpr double kSmallestThreshold = 1e-10;

/// The roll, in radians, at which the picture is level for each orientation of the device.
constexpr std::array kLevelRolls = {0.0, -kHalfPi, kPi, kHalfPi};
// In radians, about 0.57 degrees. The entries above lie at least a quarter turn apart, so a roll
// can match at most one of them.
constexpr double kLevelRollTolerance = 0.01;

// Out-of-range strengths are corrected, not refused: 1.3 becomes 1 and is logged, while 0.4 comes
// back as it is without a message. The caller's name is handed in because `__func__` here would
// put this helper in the log.
double clampStrength(double strength, const char* name, const char* caller) {
  const double clamped = clampNumber(strength, 0, 1);
  if (clamped != strength) {
    NAD_ENGINE_ERROR_IN(caller, "%s(%f) should be in the range [0, 1]. %f is specified instead", name, strength,
                        clamped);
  }
  return clamped;
}

}  // namespace

// Indexes the table unchecked, so `orientation` must be 0 to 3.
// nadrel_MovieStabilizer_setLevelingDeviceOrientation checks that before it stores the value that
// startCore later passes in. Orientation 1, for instance, sets a roll of -pi/2.
nad_Result applyLevelingOrientation(EngineState& state, uint32_t orientation) {
  return nad_MovieStab6_setRollLevelingAngle(&state.core, kLevelRolls[orientation]);
}

}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_setStabType(nadrel_MovieStabilizer* stabilizer, uint32_t type) {
  NAD_TRY(checkCall(stabilizer));
  // `type` is an index into a table of five, so 0 to 4 pass and 5 is refused before anything is
  // stored. A valid type is stored before start as well, for configureCore to hand on.
  if (type >= kAlgorithmOfType.size()) {
    NAD_ENGINE_ERROR("unsupported type\n");
    return NADREL_ERROR_UNSUPPORTED;
  }
  NAD_ENGINE_DEBUG("type = %d", type);
  EngineState& state = *stabilizer->state;
  state.settings.algorithm = kAlgorithmOfType[type];
  return state.started ? nad_MovieStab6_setDeshakerAlgorithm(&state.core, state.settings.algorithm) : NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setFrameRate(nadrel_MovieStabilizer* stabilizer, double framesPerSecond) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("fps = %lf", framesPerSecond);
  // The smoother scales its spans of frames by the rate, and the sensors its exposure: no rate means no motion.
  if (!(std::isfinite(framesPerSecond) && framesPerSecond > 0)) return NADREL_ERROR_PARAM;
  EngineState& state = *stabilizer->state;
  state.settings.frameRate = framesPerSecond;
  // Before start the core is not ready for it, and start hands it on.
  return state.started ? nad_MovieStab6_setFrameRate(&state.core, framesPerSecond) : NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getFrameRate(nadrel_MovieStabilizer* stabilizer, double* framesPerSecond) {
  NAD_TRY(checkCall(stabilizer, framesPerSecond));
  *framesPerSecond = stabilizer->state->settings.frameRate;
  return NADREL_OK;
}

// Keeps the level for configureCore, which gives it to the core during start. The range is checked
// before the handle, so an excessive level returns NADREL_ERROR_PARAM whatever the stabilizer is.
nad_Result nadrel_MovieStabilizer_setFixLevel(nadrel_MovieStabilizer* stabilizer, uint32_t level) {
  if (level > kMaxLevel) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("level = %d", level);
  stabilizer->state->settings.fixLevel = level;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getFixLevel(nadrel_MovieStabilizer* stabilizer, uint32_t* level) {
  NAD_TRY(checkCall(stabilizer, level));
  *level = stabilizer->state->settings.fixLevel;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setNoMovementLevel(nadrel_MovieStabilizer* stabilizer, uint32_t level) {
  if (level > kMaxLevel) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("level = %d", level);
  stabilizer->state->settings.noMovementLevel = level;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getNoMovementLevel(nadrel_MovieStabilizer* stabilizer, uint32_t* level) {
  NAD_TRY(checkCall(stabilizer, level));
  *level = stabilizer->state->settings.noMovementLevel;
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setUltraZoomThreshold(nadrel_MovieStabilizer* stabilizer, double zoom) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  // Asked before checkBeforeStart, so without the option the answer is NADREL_ERROR_GENERAL
  // whether the engine has started or not.
  if (!state.setup.has(NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM)) {
    NAD_ENGINE_ERROR(
        "UltraZoom is disabled. To do UltraZoom, there is need to enable it at nadrel_MovieStabilizer_initialize().");
    return NADREL_ERROR_GENERAL;
  }
  NAD_TRY(checkBeforeStart(stabilizer));
  // Zero and negative zooms end here too and empty the threshold, which counts as success. A zoom
  // of 1.5 would be stored as it is.
  if (zoom < kSmallestThreshold) {
    state.settings.ultraZoomThreshold.reset();
    return NADREL_OK;
  }
  NAD_ENGINE_DEBUG("ultra zoom threshold %lf", zoom);
  state.settings.ultraZoomThreshold = zoom;
  return NADREL_OK;
}

// Goes straight to the core and leaves nothing in the settings, so configureCore has no copy to
// repeat at start.
nad_Result nadrel_MovieStabilizer_setLensDistortionCorrectionStrength(nadrel_MovieStabilizer* stabilizer,
                                                                      double strength) {
  NAD_TRY(checkCall(stabilizer));
  const double clamped = clampStrength(strength, "strength", __func__);
  NAD_ENGINE_DEBUG("lens distortion correction strength %lf", strength);
  return nad_MovieStab6_setLensDistortionCorrectionStrength(&stabilizer->state->core, clamped);
}

nad_Result nadrel_MovieStabilizer_setSelfieStabilizationStrength(nadrel_MovieStabilizer* stabilizer, double strengthX,
                                                                 double strengthY) {
  NAD_TRY(checkBeforeStart(stabilizer));
  // nadrel_MovieStabilizer_setFaceStablizationStength writes the same setting, so the later call
  // wins. Braces evaluate left to right, so a message about x is logged before one about y.
  stabilizer->state->settings.faceStrength = {clampStrength(strengthX, "strength_x", __func__),
                                              clampStrength(strengthY, "strength_y", __func__)};
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setFaceStablizationStength(nadrel_MovieStabilizer* stabilizer, double strengthX,
                                                             double strengthY) {
  NAD_TRY(checkCall(stabilizer));
  NAD_ENGINE_DEBUG("face stablization strength = %lf %lf", strengthX, strengthY);
  stabilizer->state->settings.faceStrength = {strengthX, strengthY};
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_setLevelingDeviceOrientation(nadrel_MovieStabilizer* stabilizer,
                                                               uint32_t orientation) {
  NAD_TRY(checkArguments(stabilizer));
  EngineState& state = *stabilizer->state;
  // Without the leveling option the call succeeds and does nothing, even for an orientation that
  // the next line would refuse.
  if (!state.setup.has(NADREL_MOVIE_STABILIZER_OPTION_LEVELING)) return NADREL_OK;
  if (orientation >= kLevelRolls.size()) return NADREL_ERROR_PARAM;
  state.settings.levelingOrientation = orientation;
  return state.started ? applyLevelingOrientation(state, orientation) : NADREL_OK;
}

// Asks the core for its present roll instead of returning the stored orientation, and works back
// to the index: a roll of -1.5708 is well within the tolerance of entry 1, so the answer is 1.
nad_Result nadrel_MovieStabilizer_getLevelingDeviceOrientation(nadrel_MovieStabilizer* stabilizer,
                                                               uint32_t* orientation) {
  NAD_TRY(checkArguments(stabilizer, orientation));
  NAD_TRY(checkAfterStart(stabilizer));
  *orientation = 0;
  EngineState& state = *stabilizer->state;
  if (!state.setup.has(NADREL_MOVIE_STABILIZER_OPTION_LEVELING)) return NADREL_OK;

  double roll = 0;
  NAD_TRY(nad_MovieStab6_getRollLevelingAngle(&state.core, &roll));
  for (uint32_t candidate = 0; candidate < kLevelRolls.size(); ++candidate) {
    if (std::abs(roll - kLevelRolls[candidate]) < kLevelRollTolerance) {
      *orientation = candidate;
      return NADREL_OK;
    }
  }
  // A roll that is close to none of the four entries, such as 0.3, ends here, and the caller's
  // value stays at the 0 written above.
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nadrel_MovieStabilizer_getDeshakerMode(nadrel_MovieStabilizer* stabilizer, int32_t* mode) {
  NAD_TRY(checkCall(stabilizer, mode));
  return nad_MovieStab6_getDeshakerMode(&stabilizer->state->core, mode);
}

nad_Result nadrel_MovieStabilizer_getInternalStatus(nadrel_MovieStabilizer* stabilizer,
                                                    nadrel_MovieStabilizer_InternalStatus* status) {
  NAD_TRY(checkCall(stabilizer, status));
  nad_Mvec8Real correction{};
  // Fetched into a local first, so that a failure leaves the caller's status as it was.
  NAD_TRY(nad_MovieStab6_getInternalStabilizationMvec8Real(&stabilizer->state->core, &correction));
  *status = {};
  // The status was zeroed just before, so any bytes beyond the matrix have a fixed value.
  std::memcpy(status->bytes, &correction, sizeof correction);
  return NADREL_OK;
}

// Takes back what nadrel_MovieStabilizer_getInternalStatus wrote. Only the leading bytes, as many
// as the matrix has, are read.
nad_Result nadrel_MovieStabilizer_setInternalStatus(nadrel_MovieStabilizer* stabilizer,
                                                    const nadrel_MovieStabilizer_InternalStatus* status) {
  NAD_TRY(checkCall(stabilizer, status));
  nad_Mvec8Real correction;
  // Copied, not cast, so `bytes` need not be aligned for the matrix.
  std::memcpy(&correction, status->bytes, sizeof correction);
  return nad_MovieStab6_setInternalStabilizationMvec8Real(&stabilizer->state->core, &correction);
}
