// What the adapter passes on to the engine between init and start.

#include "host/adapter/adapter.h"
#include "host/util/code_tables.h"
#include "host/util/log.h"

namespace nadrel {
namespace {

// The functions here carry the host's settings to the engine: per-lens calibration, the grid's
// size, and the levels and strengths that may change while it runs. Those that reach the engine
// hold the adapter's mutex during the call and stop at the first one that fails; settings made
// before that stay in force. Calibration selects the lens first and keeps a copy of its timing in
// the adapter's state. The grid functions share grid_margin_num, which is taken off the node count
// on the way to the engine and added back on the way out.
constexpr FailureLog kLensLog{kAdapterTag, "video_stabilizer_internal_estimation"};

// Used for all three axes, and a factor of 1.0 leaves a value unscaled.
constexpr double DEFAULT_3AXES_OIS_CONVERSION_FACTOR = 1.0;
constexpr int32_t DEFAULT_ANGLE_TYPE = NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL;

/// From a calibration file's OIS modes to the engine's.
constexpr video_stabilizer_type_map kOisModes[] = {
    {0, NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT},
    {1, NADREL_MOVIE_STABILIZER_OIS_ROTATION},
    {2, NADREL_MOVIE_STABILIZER_OIS_PRISM_TILT},
    {3, NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL},
};

// Expects the engine's mode, after the lookup in kOisModes, and not the number from the
// calibration file.
bool hasThreeAxes(int32_t oisMode) { return oisMode == NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL; }

// The conversion factors apply to a three-axis mode alone and are set before the mode itself. If
// they are refused, the mode is not changed.
NAD_NODISCARD nad_Result setOisMode(nadrel_MovieStabilizer* engine, int32_t lensIndex, int32_t oisMode) {
  if (hasThreeAxes(oisMode)) {
    constexpr double kFactor = DEFAULT_3AXES_OIS_CONVERSION_FACTOR;
    NAD_TRY_CALL(
        kLensLog, nadrel_MovieStabilizer_setHallSensorConversionFactor(engine, kFactor, kFactor, kFactor, lensIndex),
        "nadrel_MovieStabilizer_setHallSensorConversionFactor( &thiz->stabilizer, DEFAULT_3AXES_OIS_CONVERSION_FACTOR, "
        "DEFAULT_3AXES_OIS_CONVERSION_FACTOR, DEFAULT_3AXES_OIS_CONVERSION_FACTOR, lens_id)");
  }
  return kLensLog.checked(nadrel_MovieStabilizer_setOisMode(engine, oisMode),
                          "nadrel_MovieStabilizer_setOisMode(&thiz->stabilizer, ois_mode)");
}

// Both axis settings are passed on as the calibration gives them, without translation.
NAD_NODISCARD nad_Result setSensorAxes(nadrel_MovieStabilizer* engine, const video_stabilizer_estParams& lens) {
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_setImuSensorAxes(engine, lens.imu_sensor_config),
               "nadrel_MovieStabilizer_setImuSensorAxes( &thiz->stabilizer, estimate->imu_sensor_config)");
  return kLensLog.checked(nadrel_MovieStabilizer_setHallSensorAxes(engine, lens.hall_sensor_config),
                          "nadrel_MovieStabilizer_setHallSensorAxes( &thiz->stabilizer, estimate->hall_sensor_config)");
}

/// A coefficient of 0 means that none was measured, and the engine keeps its own.
NAD_NODISCARD nad_Result setHallCoefficients(nadrel_MovieStabilizer* engine, int32_t lensIndex, int32_t oisMode,
                                             const video_stabilizer_estParams& lens) {
  // The pair counts as a whole: if x or y is missing, the other is not passed on either.
  if (lens.hall_coeff_x == 0 || lens.hall_coeff_y == 0) return NADREL_OK;
  if (!hasThreeAxes(oisMode)) {
    return kLensLog.checked(nadrel_MovieStabilizer_setHallSensorCoeffSep(engine, lens.hall_coeff_x, lens.hall_coeff_y),
                            "nadrel_MovieStabilizer_setHallSensorCoeffSep( &thiz->stabilizer, estimate->hall_coeff_x, "
                            "estimate->hall_coeff_y)");
  }
  // The same holds for all three in a three-axis mode. Coefficients (0.5, 0.5, 0) are skipped
  // here, while a two-axis lens with the same numbers has its x and y set.
  if (lens.hall_coeff_z == 0) return NADREL_OK;
  return kLensLog.checked(nadrel_MovieStabilizer_setHallSensorCoeff_for3axesOis(
                              engine, lens.hall_coeff_x, lens.hall_coeff_y, lens.hall_coeff_z, lensIndex),
                          "nadrel_MovieStabilizer_setHallSensorCoeff_for3axesOis( &thiz->stabilizer, "
                          "estimate->hall_coeff_x, estimate->hall_coeff_y, estimate->hall_coeff_z, lens_id)");
}

// The view angle is given as a horizontal one, so the calibration has to supply it that way. The
// four distortion coefficients keep their order.
NAD_NODISCARD nad_Result setOptics(nadrel_MovieStabilizer* engine, const video_stabilizer_estParams& lens) {
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_setViewAngle(engine, DEFAULT_ANGLE_TYPE, lens.view_angle),
               "nadrel_MovieStabilizer_setViewAngle( &thiz->stabilizer, DEFAULT_ANGLE_TYPE, estimate->view_angle)");
  return kLensLog.checked(
      nadrel_MovieStabilizer_setLensDistortionCoeff(engine, lens.ldc[0], lens.ldc[1], lens.ldc[2], lens.ldc[3]),
      "nadrel_MovieStabilizer_setLensDistortionCoeff( &thiz->stabilizer, estimate->ldc[0], estimate->ldc[1], "
      "estimate->ldc[2], estimate->ldc[3])");
}

// Sends all four timing values to the engine. Estimation afterwards keeps three of them in the
// lens's LensTiming; the image timestamp offset goes to the engine alone.
NAD_NODISCARD nad_Result setTiming(nadrel_MovieStabilizer* engine, const video_stabilizer_estParams& lens) {
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_setRollingShutterSkew(engine, lens.rs_skew),
               "nadrel_MovieStabilizer_setRollingShutterSkew( &thiz->stabilizer, estimate->rs_skew)");
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_setImageTimestampOffset(engine, lens.image_ts_offset),
               "nadrel_MovieStabilizer_setImageTimestampOffset( &thiz->stabilizer, estimate->image_ts_offset)");
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_setGyroTimestampOffset(engine, lens.gyro_ts_offset),
               "nadrel_MovieStabilizer_setGyroTimestampOffset( &thiz->stabilizer, estimate->gyro_ts_offset)");
  return kLensLog.checked(
      nadrel_MovieStabilizer_setHallTimestampOffset(engine, lens.hall_ts_offset),
      "nadrel_MovieStabilizer_setHallTimestampOffset( &thiz->stabilizer, estimate->hall_ts_offset)");
}

// Takes the caller's log, so that a failure is reported under the name of the grid function that
// was called.
NAD_NODISCARD nad_Result setGridZoom(const FailureLog& log, nadrel_MovieStabilizer* engine, int32_t isGridZoom) {
  return log.checked(nadrel_MovieStabilizer_setGridZoomEnable(engine, isGridZoom),
                     "nadrel_MovieStabilizer_setGridZoomEnable(&thiz->stabilizer, is_grid_zoom)");
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// Applies one lens's calibration. The caller calls it once per lens, with a valid estimate, which
// is not checked.
nad_Result video_stabilizer_internal_estimation(video_stabilizer_internal* thiz, int32_t lensIndex,
                                                const video_stabilizer_estParams* estimate) {
  // Comes before all else, because lensIndex is used below to index thiz->lenses.
  if (!isLensIndex(lensIndex)) return NADREL_ERROR_PARAM;
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  LensTiming& lens = thiz->lenses[lensIndex];
  // Must come before the setters, since most of them take no lens index and would otherwise act on
  // the camera selected before.
  NAD_TRY_CALL(kLensLog, nadrel_MovieStabilizer_changeCamera(engine, lensIndex),
               "nadrel_MovieStabilizer_changeCamera(&thiz->stabilizer, lens_id)");

  // Translates the file's number to the engine's mode; 2, for example, becomes PRISM_TILT.
  const int32_t oisMode = lookup_attr(estimate->ois_mode, std::size(kOisModes), kOisModes);
  // With kNoOis, both the engine's mode and the one stored for this lens stay as they were.
  if (oisMode != kNoOis) {
    NAD_TRY(setOisMode(engine, lensIndex, oisMode));
    lens.ois_mode = oisMode;
  }
  NAD_TRY(setSensorAxes(engine, *estimate));
  NAD_TRY(setHallCoefficients(engine, lensIndex, oisMode, *estimate));
  NAD_TRY(setOptics(engine, *estimate));
  NAD_TRY(setTiming(engine, *estimate));

  // Stored only after the engine has accepted everything, so a failed call leaves the lens's
  // earlier timing in place. ois_mode is the exception: it is stored as soon as the engine has
  // taken it.
  lens.use_eos = estimate->use_eos != 0;
  lens.gyro_ts_offset = estimate->gyro_ts_offset;
  lens.hall_ts_offset = estimate->hall_ts_offset;
  lens.rs_skew = estimate->rs_skew;
  return NADREL_OK;
}

nad_Result video_stabilizer_internal_set_grid_num(video_stabilizer_internal* thiz, int32_t isGridZoom, int32_t across,
                                                  int32_t down) {
  // Outside grid mode the call does nothing and succeeds, so a host can make it without knowing
  // the mode.
  if (!thiz->isGridMode()) return NADREL_OK;
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // The zoom flag goes first; if the engine refuses it, the node count is left alone.
  NAD_TRY(setGridZoom(log, engine, isGridZoom));
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_setGridNum(engine, across, down),
               "nadrel_MovieStabilizer_setGridNum(&thiz->stabilizer, x_num, y_num)");
  if (thiz->log_enabled) NAD_HOST_TRACE(kAdapterTag, "nadrel_MovieStabilizer_setGridNum %d %d\n", across, down);
  return NADREL_OK;
}

// Like set_grid_num, but the rectangle decides whether the outermost nodes are kept from the
// engine as a margin.
nad_Result video_stabilizer_internal_set_grid_rect(video_stabilizer_internal* thiz, int32_t isGridZoom, int32_t across,
                                                   int32_t down, const _video_stabilizer_rect* rect,
                                                   int32_t centerFlag) {
  // Tested before the rectangle, so a null rect is an error in grid mode only.
  if (!thiz->isGridMode()) return NADREL_OK;
  if (!rect) return NADREL_ERROR_PARAM;
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // A row of n nodes has n - 1 gaps, and the rectangle must offer at least one unit for each. With
  // 33 nodes, a rect from 0 to 32 is wide enough (32 < 32 is false), but one from 0 to 30 sets the
  // margin to 1. The 64-bit operands keep the differences from overflowing.
  if (int64_t{rect->ex} - rect->sx < int64_t{across} - 1) thiz->grid_margin_num = 1;
  NAD_HOST_TRACE(kAdapterTag, "nadrel_MovieStabilizer_setGridNumWithRect (%dx%d), rect(%d,%d,%d,%d)", across, down,
                 rect->sx, rect->sy, rect->ex, rect->ey);

  // The margin lies on both sides, hence the factor of 2. With a margin of 1, a grid of 33x17
  // reaches the engine as 31x15.
  const int32_t marginNodes = 2 * thiz->grid_margin_num;
  NAD_TRY(setGridZoom(log, engine, isGridZoom));
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_setGridNum(engine, across - marginNodes, down - marginNodes),
               "nadrel_MovieStabilizer_setGridNum(&thiz->stabilizer, x_num - 2*thiz->grid_margin_num, y_num - "
               "2*thiz->grid_margin_num)");
  // Exactly 1 turns centring on; any other value turns it off. It changes only when the engine has
  // accepted the grid.
  thiz->grid_center_enable = centerFlag == 1;
  return NADREL_OK;
}

nad_Result video_stabilizer_internal_get_grid_number(video_stabilizer_internal* thiz, int32_t* across, int32_t* down) {
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // The engine writes to locals, so the caller's numbers stay untouched if the call fails. On
  // success the margin is added back: 31 nodes with a margin of 1 are reported as 33, the number
  // that the host passed to set_grid_rect.
  int32_t engineAcross = 0;
  int32_t engineDown = 0;
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_getNumOfRenderingGridNodes(engine, &engineAcross, &engineDown),
               "nadrel_MovieStabilizer_getNumOfRenderingGridNodes( &thiz->stabilizer, &x_grid_num, &y_grid_num)");
  *across = engineAcross + 2 * thiz->grid_margin_num;
  *down = engineDown + 2 * thiz->grid_margin_num;
  return NADREL_OK;
}

nad_Result video_stabilizer_internal_set_params(video_stabilizer_internal* thiz,
                                                const video_stabilizer_rtParams* params) {
  // The pointers have to be checked before the lock, which already reads thiz.
  if (!thiz || !params) return NADREL_ERROR_PARAM;
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // A code of 0 says nothing about the orientation and leaves the engine's setting as it is, as
  // does an adapter without leveling.
  if (const int32_t code = params->orientation; code != 0 && thiz->hasLeveling()) {
    // Codes 1 to 4 become 0 to 3 quarter turns, so 3 gives 2. A code outside that range, such as
    // 7, is treated as upright and gives 0.
    const int32_t quarterTurns = code >= 1 && code <= 4 ? code - 1 : 0;
    NAD_TRY_CALL(log, nadrel_MovieStabilizer_setLevelingDeviceOrientation(engine, quarterTurns),
                 "nadrel_MovieStabilizer_setLevelingDeviceOrientation(&thiz->stabilizer, orientation)");
    NAD_HOST_TRACE(kAdapterTag, "%s Leveling Orientation(%d)->(%d)", __func__, code, quarterTurns);
  }
  // Unlike the orientation, both levels are sent on each call, so the host must fill them in even
  // when it wants to change just one. They replace the defaults from init.
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_setFixLevel(engine, params->fix_level),
               "nadrel_MovieStabilizer_setFixLevel(&thiz->stabilizer, params->fix_level)");
  NAD_TRY_CALL(log, nadrel_MovieStabilizer_setNoMovementLevel(engine, params->no_movement_thd),
               "nadrel_MovieStabilizer_setNoMovementLevel(&thiz->stabilizer, params->no_movement_thd)");
  NAD_HOST_TRACE(kAdapterTag, "%s fix_level(%d) no_movement_thd(%d) ", __func__, params->fix_level,
                 params->no_movement_thd);
  return NADREL_OK;
}

// The adapter neither reads nor checks the status; it passes the pointer on and returns the
// engine's answer.
nad_Result video_stabilizer_internal_setMotionData(video_stabilizer_internal* thiz,
                                                   const video_stabilizer_motion_data* status) {
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  return log.checked(nadrel_MovieStabilizer_setInternalStatus(engine, status),
                     "nadrel_MovieStabilizer_setInternalStatus(&thiz->stabilizer, p_status)");
}

// Replaces the 0.5 on each axis that init set. The values are passed on without a range check
// here.
nad_Result video_stabilizer_internal_set_face_strength(video_stabilizer_internal* thiz,
                                                       video_stabilizer_face_strength_params strength) {
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  return log.checked(
      nadrel_MovieStabilizer_setFaceStablizationStength(engine, strength.strength_x, strength.strength_y),
      "nadrel_MovieStabilizer_setFaceStablizationStength( &thiz->stabilizer, strength.strength_x, "
      "strength.strength_y)");
}

nad_Result video_stabilizer_internal_set_blur_alleviator_params(video_stabilizer_internal* thiz,
                                                                const video_stabilizer_blur_alleviator_params* params) {
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // Filled by position, so the order must match the fields of the engine's struct. It is a local
  // and exists only until this function returns.
  const nadrel_MovieStabilizer_BlurAlleviatorParameter parameter = {params->res_x, params->res_y,
                                                                    params->coeff_horizontal, params->coeff_vertical};
  return log.checked(nadrel_MovieStabilizer_setBlurAlleviatorParameter(engine, &parameter),
                     "nadrel_MovieStabilizer_setBlurAlleviatorParameter( &thiz->stabilizer, &blur_alleviator_params)");
}

// Accepts and ignores its arguments. The deshaker's parameters come from super_stable_sets when
// the adapter is started, so a host that calls this changes nothing.
nad_Result video_stabilizer_internal_set_deshaker_params(video_stabilizer_internal*, int32_t, const void*) {
  return NADREL_OK;
}
