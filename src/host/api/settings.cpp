// The host API's setters. Two reach the channel at once; the others are stored until it pulls them at start.

#include "host/api/wrapper.h"
#include "host/util/code_tables.h"

using namespace nadrel;

namespace {

using Wrapper = nadrel_VideoStabilizer_Impl;

constexpr int32_t kFewestGridNodes = 8;
constexpr int32_t kMostGridNodes = 128;

/// From the channels' sensor modes to the host's.
constexpr video_stabilizer_type_map kSensorModes[] = {{0, 0}, {1, 1}};

template <typename Field, typename Block>
NAD_NODISCARD nad_Result store(const nadrel_VideoStabilizer* engine, Field Wrapper::*field, const Block* block,
                               const char* setter, int line = __builtin_LINE()) {
  NAD_TRY(checkHandle(engine, setter, line));
  if (!block) return NADREL_ERROR_PARAM;
  wrapperOf(engine).*field = *block;
  return NADREL_OK;
}

}  // namespace

nad_Result NadrelVideoStabilizer_setRenderGridNum(nadrel_VideoStabilizer* engine, int32_t isGridZoom, int32_t across,
                                                  int32_t down) {
  const FailureLog log{kApiTag, __func__};
  NAD_TRY(checkHandle(engine, __func__));
  NAD_TRY(log.require(isGridZoom == 0 || isGridZoom == 1, "is_grid_zoom == 0 || is_grid_zoom == 1"));
  NAD_TRY(log.require(std::min(across, down) >= kFewestGridNodes, "x_grid_num >= 8 && y_grid_num >= 8"));
  NAD_TRY(log.require(std::max(across, down) <= kMostGridNodes, "x_grid_num <= 128 && y_grid_num <= 128"));
  if (wrapperOf(engine).mode != NADREL_VIDEO_STABILIZER_MODE_GRID) return NADREL_ERROR_UNSUPPORTED;

  NAD_HOST_TRACE(kApiTag, "is_grid_zoom %d x_grid_num %d y_grid_num %d ", isGridZoom, across, down);
  return video_stabilizer_set_grid_num(wrapperOf(engine).channel.get(), isGridZoom, across, down);
}

nad_Result NadrelVideoStabilizer_setParams(nadrel_VideoStabilizer* engine,
                                           const nadrel_VideoStabilizer_RuntimeParams* params) {
  NAD_TRY(checkHandle(engine, __func__));
  NAD_TRY(FailureLog{kApiTag, __func__}.require(params, "rt_params"));
  NAD_HOST_TRACE(kApiTag, "fix_level %d no_movement_thd %d ", params->fix_level, params->no_movement_thd);
  // The host's block ends before the orientation, which keeps the one set last.
  video_stabilizer_rtParams& runtime = wrapperOf(engine).runtime;
  runtime.fix_level = params->fix_level;
  runtime.no_movement_thd = params->no_movement_thd;
  return video_stabilizer_set_params(wrapperOf(engine).channel.get(), &runtime);
}

nad_Result NadrelVideoStabilizer_setLevelingOrientation(nadrel_VideoStabilizer* engine, int32_t orientation) {
  NAD_TRY(checkHandle(engine, __func__));
  video_stabilizer_rtParams& runtime = wrapperOf(engine).runtime;
  runtime.orientation = orientation;
  return video_stabilizer_set_params(wrapperOf(engine).channel.get(), &runtime);
}

nad_Result NadrelVideoStabilizer_setSensorMode(nadrel_VideoStabilizer* engine, int32_t mode) {
  const FailureLog log{kApiTag, __func__};
  NAD_TRY(checkHandle(engine, __func__));
  NAD_TRY(
      log.require(mode < NADREL_VIDEO_STABILIZER_SENSOR_MODE_NUM, "mode < NADREL_VIDEO_STABILIZER_SENSOR_MODE_NUM"));
  wrapperOf(engine).sensor_mode = lookup_value(mode, std::size(kSensorModes), kSensorModes);
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_setMotionData(nadrel_VideoStabilizer* engine,
                                               const nadrel_VideoStabilizer_MotionData* data) {
  return store(engine, &Wrapper::motion_data, data, __func__);
}

nad_Result NadrelVideoStabilizer_setPreviewParams(nadrel_VideoStabilizer* engine,
                                                  const nadrel_VideoStabilizer_PreviewParams* params) {
  return store(engine, &Wrapper::preview_params, params, __func__);
}

nad_Result NadrelVideoStabilizer_setVideoParams(nadrel_VideoStabilizer* engine,
                                                const nadrel_VideoStabilizer_SuperParams* params) {
  return store(engine, &Wrapper::super_params, params, __func__);
}

nad_Result NadrelVideoStabilizer_setVideoParams(nadrel_VideoStabilizer* engine,
                                                const nadrel_VideoStabilizer_VideoParams* params) {
  NAD_TRY(store(engine, &Wrapper::video_params, params, __func__));
  NAD_HOST_TRACE(kApiTag, "%s trans_duration    = %lf", __func__, params->trans_duration);
  NAD_HOST_TRACE(kApiTag, "%s init_period_x     = %d ", __func__, params->init_period_x);
  NAD_HOST_TRACE(kApiTag, "%s init_period_y     = %d ", __func__, params->init_period_y);
  NAD_HOST_TRACE(kApiTag, "%s init_period_z     = %d ", __func__, params->init_period_z);
  NAD_HOST_TRACE(kApiTag, "%s avr_ratio_x       = %lf", __func__, params->avr_ratio_x);
  NAD_HOST_TRACE(kApiTag, "%s avr_ratio_y       = %lf", __func__, params->avr_ratio_y);
  NAD_HOST_TRACE(kApiTag, "%s avr_ratio_z       = %lf", __func__, params->avr_ratio_z);
  NAD_HOST_TRACE(kApiTag, "%s prediction        = %d ", __func__, params->prediction);
  NAD_HOST_TRACE(kApiTag, "%s coeff_z           = %lf", __func__, params->coeff_z);
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_setFaceStablizationStength(nadrel_VideoStabilizer* engine, double strengthX,
                                                            double strengthY) {
  NAD_TRY(checkHandle(engine, __func__));
  wrapperOf(engine).face_strength = {strengthX, strengthY};
  NAD_HOST_TRACE(kApiTag, "%s strength_x    = %lf", __func__, strengthX);
  NAD_HOST_TRACE(kApiTag, "%s strength_y    = %lf", __func__, strengthY);
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_setBlurAlleviatorParameter(nadrel_VideoStabilizer* engine,
                                                            const nadrel_VideoStabilizer_BlurAlleviatorParams* params) {
  NAD_TRY(store(engine, &Wrapper::blur_params, params, __func__));
  NAD_HOST_TRACE(kApiTag, "%s res_x               = %lf", __func__, params->res_x);
  NAD_HOST_TRACE(kApiTag, "%s res_y               = %lf", __func__, params->res_y);
  NAD_HOST_TRACE(kApiTag, "%s coeff_horizontal    = %lf", __func__, params->coeff_horizontal);
  NAD_HOST_TRACE(kApiTag, "%s coeff_vertical      = %lf", __func__, params->coeff_vertical);
  return NADREL_OK;
}
