#include "stabilizer.h"

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int32_t kLensId = 0;

void check(nad_Result result, const char* call) {
  if (result == NADREL_OK) return;
  char message[80];
  std::snprintf(message, sizeof message, "%s failed with 0x%08X", call, result);
  throw std::runtime_error(message);
}

/// Called by the library for each frame. A phone would answer from the samples that its sensor service has queued.
void acquireSensorData(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* out,
                       void* user) {
  const auto& camera = *static_cast<const sim::HandheldCamera*>(user);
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

}  // namespace

Stabilizer::Stabilizer(sim::HandheldCamera& camera, const std::filesystem::path& calibration,
                       const StabilizerSettings& settings)
    : camera_(camera) {
  const nadrel_VideoStabilizer_InitParams params{
      .mode = settings.mode,
      .width = camera.settings().width,
      .height = camera.settings().height,
      .format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
      .clip_width = settings.outputWidth,
      .clip_height = settings.outputHeight,
      .output_width = settings.outputWidth,
      .output_height = settings.outputHeight,
      .delay_num = settings.delay,
      .lens_num = 1,
      .which_lens = {kLensId},
      .calibration_file = calibration.c_str(),
      .frame_rate = camera.settings().frameRate,
  };
  const nadrel_VideoStabilizer_CallbackHandler callbacks{.acquire_sensor_data =
                                                             settings.useSensors ? acquireSensorData : nullptr};
  check(NadrelVideoStabilizer_init(&handle_, nullptr, &params, &callbacks, &camera), "init");

  const nad_Result started = NadrelVideoStabilizer_start(&handle_);
  // The failure to start is what the host reports; tearing down after it can add nothing to that.
  if (started != NADREL_OK) (void)NadrelVideoStabilizer_uninit(&handle_);
  check(started, "start");
}

Stabilizer::~Stabilizer() {
  // A destructor has no one to tell; uninit releases everything whatever it answers.
  (void)NadrelVideoStabilizer_uninit(&handle_);
}

void Stabilizer::process(int frame, const Picture& source, const Picture& destination) {
  const nadrel_VideoStabilizer_Metadata metadata{
      .lens_id = kLensId,
      .exp_time = camera_.settings().exposure,
      .frame_rate = camera_.settings().frameRate,
      .timestamp = camera_.exposureStart(frame),
      .pre_zoom_ratio = 1,
      .total_zoom_ratio = 1,
  };
  check(NadrelVideoStabilizer_process(&handle_, source.handle(), destination.handle(), &metadata, context_.get()),
        "process");
}

const nadrel_VideoStabilizer_RenderGrid& Stabilizer::grid() {
  check(NadrelVideoStabilizer_getGridNodeNum(context_.get(), &grid_.x_grid_num, &grid_.y_grid_num), "getGridNodeNum");
  nodes_.resize(static_cast<size_t>(grid_.x_grid_num) * grid_.y_grid_num);
  grid_.nodes = nodes_.data();
  check(NadrelVideoStabilizer_getRenderGrid(context_.get(), &grid_), "getRenderGrid");
  return grid_;
}
