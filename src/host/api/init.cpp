// The host API's init: from the host's parameters to a wrapper with a channel and its lenses.

#include <algorithm>
#include <limits>

#include "host/api/calibration.h"
#include "host/api/wrapper.h"
#include "host/util/code_tables.h"
#include "host/util/resource_owners.h"
#include "host/util/step_timing.h"
#include "image/descriptor/input_formats.h"

namespace nadrel {
namespace {

using Wrapper = nadrel_VideoStabilizer_Impl;
using InitParams = nadrel_VideoStabilizer_InitParams;

/// From the channels' modes to the host's.
constexpr video_stabilizer_type_map kModes[] = {{0, 0}, {1, 1}, {2, 2}};

bool isImageSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && int64_t{width} * height <= std::numeric_limits<int32_t>::max();
}

/// Only grid mode takes them: a host that renders for itself.
bool separatesMatrices(const InitParams& params) {
  return params.mode == NADREL_VIDEO_STABILIZER_MODE_GRID &&
         (params.option & NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX) != 0;
}

NAD_NODISCARD nad_Result checkParams(const InitParams& params) {
  constexpr FailureLog log{kApiTag, "init_video_stabilizer_params"};
  NAD_TRY(log.require(
      isImageSize(params.width, params.height) && isImageSize(params.clip_width, params.clip_height),
      "init_params->width*init_params->height > 0 && init_params->clip_width*init_params->clip_height > 0"));
  NAD_TRY(log.require(params.mode >= 0 && params.mode < NADREL_VIDEO_STABILIZER_MODE_NUM,
                      "init_params->mode >= 0 && init_params->mode < NADREL_VIDEO_STABILIZER_MODE_NUM"));
  NAD_TRY(log.require(params.width >= params.clip_width, "init_params->width >= init_params->clip_width"));
  NAD_TRY(log.require(params.height >= params.clip_height, "init_params->height >= init_params->clip_height"));
  NAD_TRY(log.require(isImageSize(params.output_width, params.output_height),
                      "init_params->output_width*init_params->output_height > 0"));
  NAD_TRY(log.require(params.delay_num >= 0, "init_params->delay_num >= 0"));
  // The engine's motion detectors remember so many frames; with separate matrices it looks further ahead.
  if (separatesMatrices(params)) {
    NAD_TRY(log.require(params.delay_num <= NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX,
                        "init_params->delay_num <= NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX"));
  } else {
    NAD_TRY(log.require(params.delay_num <= NADREL_VIDEO_STABILIZER_MAX_DELAY,
                        "init_params->delay_num <= NADREL_VIDEO_STABILIZER_MAX_DELAY"));
  }
  NAD_TRY(log.require(findInputFormat(params.format, &InputFormat::forHost) != nullptr,
                      "init_params->format == NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_YUV420_PLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_YUV422_PLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR || "
                      "init_params->format == NADREL_IMAGE_FORMAT_QCOM_UBWCTP10"));
  return log.require(params.lens_num <= NADREL_VIDEO_STABILIZER_MAX_LENSES, "init_params->lens_num <= 4");
}

uint32_t optionInForce(uint32_t option) {
  constexpr uint32_t kExcludedByUltraZoom =
      NADREL_VIDEO_STABILIZER_OPTION_SECOND_MATCHER | NADREL_VIDEO_STABILIZER_OPTION_LEVELING |
      NADREL_VIDEO_STABILIZER_OPTION_FACE | NADREL_VIDEO_STABILIZER_OPTION_RECOMMEND_EXPOSURE |
      NADREL_VIDEO_STABILIZER_OPTION_BLUR_ALLEVIATOR;
  const uint32_t ultraZoom = option & NADREL_VIDEO_STABILIZER_OPTION_ULTRA_ZOOM;
  return (ultraZoom ? ultraZoom : option & kExcludedByUltraZoom) |
         (option & NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX);
}

video_stabilizer_initParams init_video_stabilizer_params(const InitParams& params, bool hasSensors) {
  const bool isDelayed = params.delay_num >= 1;
  return {
      .mode = lookup_value(params.mode, std::size(kModes), kModes),
      .option = optionInForce(params.option),
      .width = params.width,
      .height = params.height,
      .format = params.format,
      .clip_width = params.clip_width,
      .clip_height = params.clip_height,
      .output_width = params.output_width,
      .output_height = params.output_height,
      .delay_num = params.delay_num,
      .num_cores = isDelayed ? params.num_cores : 0,
      .affinity_mask = isDelayed ? params.affinity_mask : 0,
      .ultrazoom_thd = params.ultrazoom_thd,
      .frame_rate = params.frame_rate,
      .sensor_available = hasSensors ? 1.0 : 0.0,
  };
}

const char* calibrationPathOf(const InitParams& params) {
  return params.calibration_file ? params.calibration_file : "(null)";
}

void logInitParams(const InitParams& params) {
  NAD_HOST_TRACE(kApiTag, ">>>>>>>>>> Initialization Params <<<<<<<<<<");
  NAD_HOST_TRACE(kApiTag, "mode                      = %d ", params.mode);
  NAD_HOST_TRACE(kApiTag, "option                    = 0x%x ", params.option);
  NAD_HOST_TRACE(kApiTag, "width                     = %d ", params.width);
  NAD_HOST_TRACE(kApiTag, "height                    = %d ", params.height);
  NAD_HOST_TRACE(kApiTag, "format                    = %d ", params.format);
  NAD_HOST_TRACE(kApiTag, "clip_width                = %d ", params.clip_width);
  NAD_HOST_TRACE(kApiTag, "clip_height               = %d ", params.clip_height);
  NAD_HOST_TRACE(kApiTag, "output_width              = %d ", params.output_width);
  NAD_HOST_TRACE(kApiTag, "output_height             = %d ", params.output_height);
  NAD_HOST_TRACE(kApiTag, "delay_num                 = %d ", params.delay_num);
  NAD_HOST_TRACE(kApiTag, "ultrazoom_thd             = %lf", params.ultrazoom_thd);
  NAD_HOST_TRACE(kApiTag, "frame_rate                = %lf", params.frame_rate);
  NAD_HOST_TRACE(kApiTag, "use_async                 = %d", params.use_async);
  NAD_HOST_TRACE(kApiTag, "num_cores                 = %d ", params.num_cores);
  NAD_HOST_TRACE(kApiTag, "affinity_mask             = %d ", params.affinity_mask);
  NAD_HOST_TRACE(kApiTag, "lens_num                  = %d ", params.lens_num);
  NAD_HOST_TRACE(kApiTag, "calibration_file          = %s ", calibrationPathOf(params));
  for (int32_t index = 0; index < params.lens_num; ++index) {
    NAD_HOST_TRACE(kApiTag, "which_lens[%d]         = %d ", index, params.which_lens[index]);
  }
}

void logLensParams(const nadrel_VideoStabilizer_LensParams* lenses, int32_t count) {
  NAD_HOST_TRACE(kApiTag, ">>>>>>>>>> Lens Params <<<<<<<<<<");
  NAD_HOST_TRACE(kApiTag, "lens_num                  = %d ", count);
  for (int32_t index = 0; index < count; ++index) {
    const nadrel_VideoStabilizer_LensParams& lens = lenses[index];
    const auto& [left, top, right, bottom] = lens.sensor_exposed_region;
    NAD_HOST_TRACE(kApiTag, "lens_type             = %d ", lens.lens_type);
    NAD_HOST_TRACE(kApiTag, "physical_size_w       = %lf", lens.physical_size_w);
    NAD_HOST_TRACE(kApiTag, "physical_size_h       = %lf", lens.physical_size_h);
    NAD_HOST_TRACE(kApiTag, "piexel_array_size_w   = %d ", lens.piexel_array_size_w);
    NAD_HOST_TRACE(kApiTag, "piexel_array_size_h   = %d ", lens.piexel_array_size_h);
    NAD_HOST_TRACE(kApiTag, "active_array_size_w   = %d ", lens.active_array_size_w);
    NAD_HOST_TRACE(kApiTag, "active_array_size_h   = %d ", lens.active_array_size_h);
    NAD_HOST_TRACE(kApiTag, "sensor_exposed_region = %d %d %d %d", left, top, right, bottom);
  }
}

NAD_NODISCARD nad_Result openChannel(Wrapper& wrapper, const InitParams& params) {
  wrapper.channel.reset(video_stabilizer_create_channel(params.use_async, &wrapper.debug, &wrapper));
  if (!wrapper.channel) {
    NAD_HOST_ERROR(kApiTag, "Fail to create channel !!!\n");
    return NADREL_ERROR_INTERNAL;
  }
  const auto channelParams = init_video_stabilizer_params(params, wrapper.host.acquire_sensor_data != nullptr);
  const video_stabilizer_vtbl vtbl = {get_params, video_stabilizer_result_trampoline};
  const Stopwatch stopwatch;
  NAD_TRY(video_stabilizer_init(wrapper.channel.get(), &channelParams, &vtbl));
  NAD_HOST_TRACE(kApiTag, "video_stabilizer_init spendtime = %f (ms) ret = %d",
                 static_cast<float>(stopwatch.microseconds()) / 1000, 0);
  return NADREL_OK;
}

nad_Result registerLens(Wrapper& wrapper, const InitParams& params, int32_t lensIndex,
                        const _video_stabilizer_calibration_data& record) {
  constexpr FailureLog log{kApiTag, "register_video_stabilizer_lens"};
  NAD_TRY(log.require(wrapper.lens_count < std::ssize(wrapper.lens_table), "thiz->lens_count < 3"));
  // The conversion divides by them.
  NAD_TRY(log.require(record.calib_width > 0 && record.calib_height > 0, "calib_width > 0 && calib_height > 0"));
  video_stabilizer_lens_entry& lens = wrapper.lens_table[wrapper.lens_count];
  lens = {lensIndex, params.which_lens[lensIndex], convertCalibration(record, params.width, params.height)};
  logCalibration(record, lens.est);
  if (const nad_Result result = video_stabilizer_estimate(wrapper.channel.get(), lensIndex, &lens.est);
      result != NADREL_OK) {
    NAD_HOST_ERROR(kApiTag, "Failed to video_stabilizer_estimate [%x]", result);
    return result;
  }
  ++wrapper.lens_count;
  return NADREL_OK;
}

/// A lens without a record stays unregistered, which only its frames are refused for.
NAD_NODISCARD nad_Result register_video_stabilizer_lens(Wrapper& wrapper, const InitParams& params) {
  std::array<_video_stabilizer_calibration_data, kMaxCalibrationRecords> records;
  int count = 0;
  if (const nad_Result result = load_calibration_data(params.calibration_file, records.data(), &count);
      result != NADREL_OK) {
    NAD_HOST_TRACE(kApiTag, "Failed to load calibration data %s ", calibrationPathOf(params));
    return result;
  }
  if (count < params.lens_num) {
    NAD_HOST_TRACE(kApiTag, "Need nadrel calibration param file !!");
    return NADREL_ERROR_INTERNAL;
  }

  const auto end = records.begin() + count;
  for (int32_t index = 0; index < params.lens_num; ++index) {
    const auto record = std::find_if(
        records.begin(), end, [&](const auto& candidate) { return candidate.lens_type == params.which_lens[index]; });
    if (record != end) NAD_TRY(registerLens(wrapper, params, index, *record));
  }
  return NADREL_OK;
}

void logCallbacks(const nadrel_VideoStabilizer_CallbackHandler& host) {
  NAD_HOST_TRACE(kApiTag, "acquire_sensor_data       = %p ", reinterpret_cast<void*>(host.acquire_sensor_data));
  NAD_HOST_TRACE(kApiTag, "acquire_hall_data         = %p ", reinterpret_cast<void*>(host.acquire_hall_data));
  NAD_HOST_TRACE(kApiTag, "handle_result_data        = %p ", reinterpret_cast<void*>(host.handle_result_data));
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result NadrelVideoStabilizer_init(nadrel_VideoStabilizer* engine,
                                      const nadrel_VideoStabilizer_LensParams* lensParams,
                                      const nadrel_VideoStabilizer_InitParams* initParams,
                                      const nadrel_VideoStabilizer_CallbackHandler* handler, void* user) {
  const FailureLog log{kApiTag, __func__};
  NAD_TRY(log.require(engine, "engine"));
  NAD_TRY(log.require(initParams, "init_params"));
  NAD_TRY(log.require(handler, "cb_handler"));
  NAD_HOST_TRACE(kApiTag, "%s", NadrelVideoStabilizer_getVersion());
  NAD_TRY(log.require(!initParams->use_async || handler->handle_result_data, "cb_handler->handle_result_data"));
  auto wrapper = tryMake<Wrapper>();
  NAD_TRY(log.require(wrapper != nullptr, "thiz", NADREL_ERROR_MALLOC));
  NAD_TRY(checkParams(*initParams));
  // The renderers draw one grid; the matrix that steadies the picture reaches only a host that renders for itself.
  NAD_TRY(log.require(initParams->mode == NADREL_VIDEO_STABILIZER_MODE_GRID ||
                          !(initParams->option & NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX),
                      "init_params->mode == NADREL_VIDEO_STABILIZER_MODE_GRID || "
                      "!(init_params->option & NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX)",
                      NADREL_ERROR_UNSUPPORTED));

  wrapper->host = *handler;
  wrapper->user = user;
  wrapper->mode = initParams->mode;
  video_stabilizer_check_setting(&wrapper->debug);
  wrapper->debug.log_enable = 1;
  logInitParams(*initParams);
  if (lensParams) logLensParams(lensParams, initParams->lens_num);

  NAD_TRY(openChannel(*wrapper, *initParams));
  const nad_Result result = register_video_stabilizer_lens(*wrapper, *initParams);
  logCallbacks(*handler);
  if (result != NADREL_OK) {
    // The failure to report is the lens's; the wrapper and its channel go in any case.
    (void)video_stabilizer_finalize(wrapper->channel.get());
    return result;
  }
  engine->p = wrapper.release();
  return NADREL_OK;
}
