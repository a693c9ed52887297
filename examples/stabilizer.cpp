/*
 * Ties one library handle to an object's life: the constructor initialises and starts it, process
 * pairs each frame with the camera's metadata, and grid reads the warp back through the context
 * that process was given.
 */
#include "stabilizer.h"

Stabilizer::Stabilizer(sim::HandheldCamera& camera, const std::filesystem::path& calibration,
                       const StabilizerSettings& settings)
    : camera_(camera) {
  const nadrel_VideoStabilizer_InitParams params = initParamsOf(camera, calibration, settings, {kLensId});
  const nadrel_VideoStabilizer_CallbackHandler callbacks{.acquire_sensor_data =
                                                             settings.useSensors ? acquireSensorData : nullptr};
  check(NadrelVideoStabilizer_init(&handle_, nullptr, &params, &callbacks, &camera), "init");
  // On failure start uninitialises the handle itself, since a constructor that throws never runs
  // its destructor.
  start(&handle_, settings);
}

Stabilizer::~Stabilizer() {
  // A destructor has no one to tell; uninit releases everything whatever it answers.
  (void)NadrelVideoStabilizer_uninit(&handle_);
}

void Stabilizer::process(int frame, const Picture& source, const Picture& destination) {
  const nadrel_VideoStabilizer_Metadata metadata = metadataOf(camera_, frame, kLensId, 1);
  check(NadrelVideoStabilizer_process(&handle_, source.handle(), destination.handle(), &metadata, context_.get()),
        "process");
}

const nadrel_VideoStabilizer_RenderGrid& Stabilizer::grid() {
  check(NadrelVideoStabilizer_getGridNodeNum(context_.get(), &grid_.x_grid_num, &grid_.y_grid_num), "getGridNodeNum");
  // The counts size this storage, so they are queried first. Resizing may move it, so the pointer
  // is set on every call, and the next call overwrites the returned grid.
  nodes_.resize(static_cast<size_t>(grid_.x_grid_num) * grid_.y_grid_num);
  grid_.nodes = nodes_.data();
  check(NadrelVideoStabilizer_getRenderGrid(context_.get(), &grid_), "getRenderGrid");
  return grid_;
}
