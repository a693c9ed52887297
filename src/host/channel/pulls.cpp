#include "host/channel/pulls.h"

#include <algorithm>

namespace nadrel {

template <typename Visit>
void SensorPull::forEachRequest(int32_t lensIndex, Visit visit) const {
  for (const int32_t type : {NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO, NADREL_VIDEO_STABILIZER_SENSOR_TYPE_ACCEL,
                             NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL}) {
    if (type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL && oisModes_[lensIndex] == kNoOis) continue;
    video_stabilizer_sensor_request request = {type, lensIndex};
    visit(request);
  }
}

nad_Result SensorPull::registerLens(video_stabilizer_internal& adapter, int32_t lensIndex,
                                    const video_stabilizer_estParams& lens) {
  oisModes_[lensIndex] = lens.ois_mode;
  return video_stabilizer_internal_estimation(&adapter, lensIndex, &lens);
}

namespace {

/// Hands the engine the block of samples that the owner gives for `request`'s window; whether it came back full, so
/// that samples of the window may have been left behind.
bool feedBlock(const ChannelOwner& owner, video_stabilizer_sensor_request& request,
               video_stabilizer_internal& adapter) {
  // An owner that has no samples to give leaves the frame without them.
  if (owner.acquire(kAcquireSamples, &request) != NADREL_OK) return false;

  // The adapter has logged a sample that the engine refused: a failure here costs the frame samples, not its output.
  const auto& [x, y, z, time, count] = request.samples;
  if (request.type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL) {
    (void)video_stabilizer_internal_add_hall_data(&adapter, request.lens_index, count, x, y, z, time);
  } else {
    (void)video_stabilizer_internal_add_sensor_data(&adapter, request.type, count, x, y, z, time);
  }
  return count >= NADREL_VIDEO_STABILIZER_MAX_SAMPLES;
}

}  // namespace

void SensorPull::feed(const ChannelOwner& owner, const _video_stabilizer_metadata& metadata,
                      video_stabilizer_internal& adapter) const {
  forEachRequest(metadata.lens_id, [&](video_stabilizer_sensor_request& request) {
    // A block that comes back full may have left samples of the window behind, so the rest is asked for from the
    // newest sample fed, until a block has room to spare, no sample is newer or the window is done.
    int64_t windowEnd = 0;
    for (bool isFirst = true;; isFirst = false) {
      const int64_t start = request.window.start;
      if (video_stabilizer_internal_get_interval(&adapter, request.type, &metadata, &request.window) != NADREL_OK)
        return;
      if (isFirst) windowEnd = request.window.end;
      const bool hasMoved = isFirst || request.window.start > start;
      if (!hasMoved || request.window.start >= std::min(request.window.end, windowEnd)) return;
      if (!feedBlock(owner, request, adapter)) return;
    }
  });
}

void SensorPull::drain(const ChannelOwner& owner, int32_t lensIndex, video_stabilizer_time_interval window) const {
  forEachRequest(lensIndex, [&](video_stabilizer_sensor_request& request) {
    request.window = window;
    (void)owner.acquire(kAcquireSamples, &request);  // Thrown away, whether the owner gave any or not.
  });
}

// The adapter takes these blocks and changes nothing, so there is nothing for a refusal to undo.
void pullDeshakerParams(const ChannelOwner& owner, video_stabilizer_internal& adapter) {
  if (adapter.ultrazoom_enable) {
    const auto super = owner.acquired<nadrel_VideoStabilizer_SuperParams>(kAcquireSuperParams);
    (void)video_stabilizer_internal_set_deshaker_params(&adapter, DESHAKER_TYPE_SUPER, &super);
    return;
  }
  const auto preview = owner.acquired<nadrel_VideoStabilizer_PreviewParams>(kAcquirePreviewParams);
  const auto video = owner.acquired<nadrel_VideoStabilizer_VideoParams>(kAcquireVideoParams);
  (void)video_stabilizer_internal_set_deshaker_params(&adapter, DESHAKER_TYPE_PREVIEW, &preview);
  (void)video_stabilizer_internal_set_deshaker_params(&adapter, DESHAKER_TYPE_VIDEO, &video);
}

}  // namespace nadrel
