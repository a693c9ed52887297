#include "stabilizer_setup.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int kGridSpacing = 16;
constexpr int kMinGridNodes = 8;
constexpr int kMaxGridNodes = 128;

/// In grid mode, sets node counts that spread the nodes evenly over the output, about 16 pixels apart, so that
/// warpAlongGrid can place them. Without it the cells are squares, and the last column and row can be narrower.
void setEvenGrid(nadrel_VideoStabilizer* stabilizer, const StabilizerSettings& settings) {
  if (settings.mode != NADREL_VIDEO_STABILIZER_MODE_GRID) return;
  const auto nodesOver = [](int pixels) { return std::clamp(pixels / kGridSpacing + 1, kMinGridNodes, kMaxGridNodes); };
  constexpr int32_t kGridIncludesZoom = 1;
  check(NadrelVideoStabilizer_setRenderGridNum(stabilizer, kGridIncludesZoom, nodesOver(settings.outputWidth),
                                               nodesOver(settings.outputHeight)),
        "setRenderGridNum");
}

}  // namespace

void check(nad_Result result, const char* call) {
  if (result == NADREL_OK) return;
  char message[80];
  std::snprintf(message, sizeof message, "%s failed with 0x%08X", call, result);
  throw std::runtime_error(message);
}

nadrel_VideoStabilizer_InitParams initParamsOf(const sim::HandheldCamera& camera,
                                               const std::filesystem::path& calibration,
                                               const StabilizerSettings& settings, const std::vector<int32_t>& lenses) {
  nadrel_VideoStabilizer_InitParams params{
      .mode = settings.mode,
      .width = camera.settings().width,
      .height = camera.settings().height,
      .format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
      .clip_width = settings.outputWidth,
      .clip_height = settings.outputHeight,
      .output_width = settings.outputWidth,
      .output_height = settings.outputHeight,
      .delay_num = settings.delay,
      .lens_num = static_cast<int32_t>(lenses.size()),
      .calibration_file = calibration.c_str(),
      .frame_rate = camera.settings().frameRate,
  };
  std::ranges::copy(lenses, params.which_lens);
  return params;
}

void start(nadrel_VideoStabilizer* stabilizer, const StabilizerSettings& settings) {
  try {
    setEvenGrid(stabilizer, settings);
    check(NadrelVideoStabilizer_start(stabilizer), "start");
  } catch (...) {
    // The failure to start is what the host reports; tearing down after it can add nothing to that.
    (void)NadrelVideoStabilizer_uninit(stabilizer);
    throw;
  }
}

nadrel_VideoStabilizer_Metadata metadataOf(const sim::HandheldCamera& camera, int frame, int32_t lensId, double zoom) {
  // A lens switch is only a new `lens_id`, and a zoom change only new ratios. Here the library crops to the zoom, from
  // the whole source; a host that crops the source itself gives the zoom of that crop as `pre_zoom_ratio` too.
  return {
      .lens_id = lensId,
      .exp_time = camera.settings().exposure,
      .frame_rate = camera.settings().frameRate,
      .timestamp = camera.exposureStart(frame),
      .pre_zoom_ratio = 1,
      .total_zoom_ratio = zoom,
  };
}

void acquireSensorData(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* out,
                       void* user) {
  const auto& camera = *static_cast<const sim::HandheldCamera*>(user);
  // The library asks for the accelerometer every frame. Without the leveling option it does not use the samples, so a
  // host may leave `num` at 0 then.
  const bool isGyroscope = type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO;
  for (const sim::SensorSample& sample :
       isGyroscope ? camera.gyroscope(start, end) : camera.accelerometer(start, end)) {
    if (out->num == NADREL_VIDEO_STABILIZER_MAX_SAMPLES) break;
    out->x_data[out->num] = sample.x;
    out->y_data[out->num] = sample.y;
    out->z_data[out->num] = sample.z;
    out->time[out->num++] = sample.time;
  }
}
