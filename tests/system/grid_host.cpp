/*
 * Plays the camera service for a stabiliser in grid mode. The constructor writes a calibration
 * file, initialises from it, sets the grid size and starts. Each process call then wraps a frame
 * in a buffer handle, submits it with its metadata and, once the delay has passed, fetches a grid
 * into nodes_. Sensor samples travel the other way: the stabiliser calls the static acquire
 * functions, which find the host through the user pointer and fill the block they are given.
 */
#include "system/grid_host.h"

#include <unistd.h>

#include "sim/calibration_file.h"

namespace nadrel {

// One slot more than the delay: with a delay of 10, frame 11 is the first to reuse a slot, that of
// frame 0. config_ is declared before sources_, so it is already set when its delay is read.
GridHost::GridHost(std::span<const sim::HandheldCamera> lenses, GridHostConfig config)
    : lenses_(lenses), config_(std::move(config)), sources_(config_.delay + 1) {
  std::vector<sim::LensCalibration> calibrations;
  for (int id = 0; id < std::ssize(lenses); ++id) calibrations.push_back(sim::calibrationOf(lenses[id].settings(), id));
  // The thread id keeps hosts on parallel threads or in parallel processes from sharing a file.
  const std::string path = testing::TempDir() + "nadrel_calibration_" + std::to_string(gettid());
  sim::writeCalibrationFile(path, calibrations);
  EXPECT_OK(init(path.c_str()));
  // The path is valid only during init, so nothing may open it later.
  std::filesystem::remove(path);

  EXPECT_OK(NadrelVideoStabilizer_setRenderGridNum(&stabilizer_, 1, kNodesAcross, kNodesDown));
  EXPECT_OK(NadrelVideoStabilizer_start(&stabilizer_));
}

GridHost::~GridHost() {
  // Uninit comes before the handles and the context go, because the stabiliser may still be using
  // them.
  EXPECT_OK(NadrelVideoStabilizer_uninit(&stabilizer_));
  for (void* source : sources_) NadrelVideoStabilizer_destroyBufHandle(source);
  NadrelVideoStabilizer_destroyContext(context_);
}

nad_Result GridHost::init(const char* calibrationFile) {
  const sim::CameraSettings& camera = lenses_[0].settings();
  // Multiplying first matters in integers: 1920 * 80 / 100 is 1536, while 80 / 100 alone would be
  // 0.
  const int clipWidth = camera.width * kClipPercent / 100, clipHeight = camera.height * kClipPercent / 100;
  const nadrel_VideoStabilizer_InitParams params = {
      .mode = NADREL_VIDEO_STABILIZER_MODE_GRID,
      .width = camera.width,
      .height = camera.height,
      .format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
      .clip_width = clipWidth,
      .clip_height = clipHeight,
      .output_width = clipWidth,
      .output_height = clipHeight,
      .delay_num = config_.delay,
      .lens_num = static_cast<int32_t>(lenses_.size()),
      .which_lens = {0, 1, 2},
      .calibration_file = calibrationFile,
      .frame_rate = camera.frameRate,
      .num_cores = 2,
      .affinity_mask = INT32_MAX,
  };
  const nadrel_VideoStabilizer_CallbackHandler handler = {
      .acquire_sensor_data = config_.hasSensors ? acquireMotion : nullptr, .acquire_hall_data = acquireHall};
  // The callbacks cast this pointer back to a GridHost, so the host must keep its address; its
  // copy operations are deleted.
  return NadrelVideoStabilizer_init(&stabilizer_, nullptr, &params, &handler, this);
}

nad_Result GridHost::process(int frame, const sim::Frame& image, const Framing& framing) {
  const nadrel_ImageDataEx record = recordOf(image);
  // A reference, so that the new handle takes the old one's place in the ring.
  void*& source = sources_[frame % sources_.size()];
  NadrelVideoStabilizer_destroyBufHandle(source);
  source = NadrelVideoStabilizer_createBufHandle(&record, nullptr);

  const sim::HandheldCamera& lens = lenses_[framing.lens];
  const nadrel_VideoStabilizer_Metadata metadata = {.lens_id = framing.lens,
                                                    .exp_time = lens.settings().exposure,
                                                    .frame_rate = lens.settings().frameRate,
                                                    .timestamp = lens.exposureStart(frame),
                                                    .pre_zoom_ratio = framing.preZoom,
                                                    .total_zoom_ratio = framing.totalZoom};
  const nad_Result result = NadrelVideoStabilizer_process(&stabilizer_, source, nullptr, &metadata, context_);
  // With a delay of 10, calls 0 to 9 stop here and leave nodes_ as it was; call 10 is the first to
  // fetch a grid.
  if (result != NADREL_OK || frame < config_.delay) return result;
  nadrel_VideoStabilizer_RenderGrid grid = {.nodes = nodes_.data()};
  return NadrelVideoStabilizer_getRenderGrid(context_, &grid);
}

template <typename Block>
void GridHost::fill(Block& block, const std::vector<sim::SensorSample>& samples) const {
  for (const sim::SensorSample& sample : samples) {
    // A lost sample leaves no hole: the next one takes its index, and only the time stamps show
    // the gap.
    if (config_.losesSample(sample.time)) continue;
    // On a full block this returns from fill before anything is written past the arrays.
    ASSERT_LT(block.num, NADREL_VIDEO_STABILIZER_MAX_SAMPLES);
    block.x_data[block.num] = sample.x;
    block.y_data[block.num] = sample.y;
    if constexpr (requires { block.z_data; }) block.z_data[block.num] = sample.z;
    // The count goes up last, since the lines above use it as the index of this sample.
    block.time[block.num++] = sample.time;
  }
}

namespace {

/// A service keeps only its newest samples, however long ago the stabiliser last had one.
int64_t oldestKept(const sim::HandheldCamera& camera, int64_t start, int64_t end) {
  // With room for 100 samples at 2 ms each, a window of 300 ms would lose its first 100 ms.
  // Without this limit a long window would fail the assertion in fill.
  return std::max(start, end - NADREL_VIDEO_STABILIZER_MAX_SAMPLES * camera.settings().samplePeriod);
}

}  // namespace

void GridHost::acquireMotion(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* block,
                             void* self) {
  // Motion comes from lens 0 whichever lens is in use, because the lenses sit in one device.
  const auto& host = *static_cast<const GridHost*>(self);
  const sim::HandheldCamera& camera = host.lenses_[0];
  const int64_t begin = oldestKept(camera, start, end);
  host.fill(*block, type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO ? camera.gyroscope(begin, end)
                                                                     : camera.accelerometer(begin, end));
}

void GridHost::acquireHall(int32_t lens, int64_t start, int64_t end, nadrel_VideoStabilizer_HallSamples* block,
                           void* self) {
  // Hall samples belong to a single lens, so here the id picks the camera and must be a valid
  // index into lenses_.
  const auto& host = *static_cast<const GridHost*>(self);
  const sim::HandheldCamera& camera = host.lenses_[lens];
  host.fill(*block, camera.hall(oldestKept(camera, start, end), end));
}

}  // namespace nadrel
