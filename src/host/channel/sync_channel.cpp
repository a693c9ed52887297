// The channel that does all of its work on the caller's thread.

#include "host/channel/channel_kind.h"
#include "host/channel/delay_queue.h"
#include "host/channel/pulls.h"
#include "host/channel/shared_nodes.h"
#include "host/util/log.h"

namespace nadrel {
namespace {

struct video_stabilizer_sync_entry {
  _video_stabilizer_buffer* source;
};

class video_stabilizer_sync_channel : public _video_stabilizer {
 public:
  explicit video_stabilizer_sync_channel(void* owner) : owner_{owner} {}

  nad_Result init(const video_stabilizer_initParams* params, const video_stabilizer_vtbl* vtbl) {
    owner_.vtbl = *vtbl;
    const auto debug = owner_.acquired<video_stabilizer_debug_params>(kAcquireDebugParams);
    if (const nad_Result result = video_stabilizer_internal_init(&adapter_, params, &debug); result != NADREL_OK) {
      NAD_HOST_ERROR(kSyncTag, "video_stabilizer_internal_init failed [%x]", result);
      return result;
    }
    delay_ = params->delay_num;
    checksFaces_ = debug.face_check_enable != 0;
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result setParams(const video_stabilizer_rtParams* params) {
    return video_stabilizer_internal_set_params(&adapter_, params);
  }

  NAD_NODISCARD nad_Result estimate(int32_t lensIndex, const video_stabilizer_estParams* lens) {
    return sensors_.registerLens(adapter_, lensIndex, *lens);
  }

  NAD_NODISCARD nad_Result setGridNum(int32_t isGridZoom, int32_t across, int32_t down) {
    return video_stabilizer_internal_set_grid_num(&adapter_, isGridZoom, across, down);
  }

  NAD_NODISCARD nad_Result setGridRect(int32_t isGridZoom, int32_t across, int32_t down,
                                       const _video_stabilizer_rect* rect, int32_t centerFlag) {
    return video_stabilizer_internal_set_grid_rect(&adapter_, isGridZoom, across, down, rect, centerFlag);
  }

  NAD_NODISCARD nad_Result start() {
    if (owner_.answers()) pullTuning();
    const auto sensorMode = owner_.acquired<int32_t>(kAcquireSensorMode);
    NAD_TRY(pullMotionData());
    NAD_TRY(video_stabilizer_internal_start(&adapter_, sensorMode));
    if (!adapter_.isGridMode()) return NADREL_OK;
    // The engine runs from here on, and no frame of it can be finished without nodes.
    const nad_Result result = allocateNodes();
    lacksNodes_ = result != NADREL_OK;
    return result;
  }

  /// After a start that got the engine running but could not lay out the grid, a frame is refused as the engine refuses
  /// one before start: it is neither primed nor shown to the engine. So is one whose output would be drawn over a
  /// source that waits for its own.
  NAD_NODISCARD nad_Result process(_video_stabilizer_buffer* source, _video_stabilizer_buffer* destination,
                                   const _video_stabilizer_metadata* metadata, _video_stabilizer_context* context) {
    if (lacksNodes_) return NADREL_ERROR_STATE;
    const bool draws = primedFrames_ >= delay_;
    const bool drawsIntoDestination = draws && !adapter_.isGridMode();
    if (drawsIntoDestination &&
        waiting_.anyOf([&](const auto& entry) { return shareMemory(destination, entry.source); })) {
      NAD_HOST_ERROR(kSyncTag, "%s the destination holds the memory of a source that waits", "sync_process");
      return NADREL_ERROR_PARAM;
    }
    addMetadataAndSamples(metadata);
    if (context) nodes_.lendTo(*context);
    if (checksFaces_ && metadata && metadata->face_num != 0) {
      // The outlines are a debugging aid: a frame that cannot show them is stabilised all the same.
      (void)video_stabilizer_internal_face_check(&adapter_, source, metadata->face_rect, metadata->face_num);
    }
    return draws ? finishOldest(source, destination, context) : prime(source);
  }

  NAD_NODISCARD nad_Result finalize() {
    nodes_.release();
    return video_stabilizer_internal_uninit(&adapter_);
  }

 private:
  /// The adapter logs a refusal, which keeps the engine's own tuning.
  void pullTuning() {
    pullDeshakerParams(owner_, adapter_);
    if (adapter_.ultrazoom_enable) return;
    if (adapter_.blur_alleviator_enable) {
      const auto blur = owner_.acquired<video_stabilizer_blur_alleviator_params>(kAcquireBlurParams);
      (void)video_stabilizer_internal_set_blur_alleviator_params(&adapter_, &blur);
    }
    if (adapter_.face_enable) {
      const auto strength = owner_.acquired<video_stabilizer_face_strength_params>(kAcquireFaceStrength);
      (void)video_stabilizer_internal_set_face_strength(&adapter_, strength);
    }
  }

  NAD_NODISCARD nad_Result allocateNodes() {
    int32_t across = 0;
    int32_t down = 0;
    NAD_TRY(video_stabilizer_internal_get_grid_number(&adapter_, &across, &down));
    return nodes_.allocate(across, down);
  }

  NAD_NODISCARD nad_Result pullMotionData() {
    video_stabilizer_motion_data motion{};
    if (owner_.acquire(kAcquireMotionData, &motion) != NADREL_OK) return NADREL_OK;
    const nad_Result result = video_stabilizer_internal_setMotionData(&adapter_, &motion);
    if (result != NADREL_OK) NAD_HOST_ERROR(kSyncTag, "video_stabilizer_internal_setMotionData failed [%x]", result);
    return result;
  }

  /// A failure here costs the frame its samples, but not its output.
  void addMetadataAndSamples(const _video_stabilizer_metadata* metadata) {
    if (const nad_Result result = video_stabilizer_internal_add_metadata(&adapter_, metadata); result != NADREL_OK) {
      NAD_HOST_ERROR(kSyncTag, "video_stabilizer_internal_add_metadata failed [%x]", result);
    } else if (metadata && adapter_.sensor_enable) {
      sensors_.feed(owner_, *metadata, adapter_);
    }
  }

  /// The engine counts only the frames that it accepts, and our count must not run ahead of its.
  NAD_NODISCARD nad_Result prime(_video_stabilizer_buffer* source) {
    NAD_TRY(video_stabilizer_internal_preprocess(&adapter_, source));
    ++primedFrames_;
    if (source) waiting_.push({source});
    return NADREL_OK;
  }

  /// A frame that the engine refuses leaves the queue as it was, so that the next call finishes the same oldest frame
  /// and every later source keeps its own warp.
  NAD_NODISCARD nad_Result finishOldest(_video_stabilizer_buffer* source, _video_stabilizer_buffer* destination,
                                        _video_stabilizer_context* context) {
    const bool isDelayed = delay_ > 0;
    _video_stabilizer_buffer* oldest = isDelayed ? waiting_.oldest().source : source;
    const nad_Result result = video_stabilizer_internal_process(&adapter_, destination, source, oldest, context);
    if (result != NADREL_OK) {
      if (!isDelayed) NAD_HOST_ERROR(kSyncTag, "%s ret = %x ", "sync_process", result);
      return result;
    }
    if (context) {
      context->input = oldest;
      context->output = destination;
    }
    if (isDelayed) {
      waiting_.pop();  // The one just finished.
      if (source) waiting_.push({source});
    }
    return NADREL_OK;
  }

  ChannelOwner owner_;
  video_stabilizer_internal adapter_;
  SensorPull sensors_;
  int32_t delay_ = 0;
  int32_t primedFrames_ = 0;
  bool checksFaces_ = false;
  bool lacksNodes_ = false;  ///< A start got the engine running but could not lay out the grid.
  DelayQueue<video_stabilizer_sync_entry> waiting_;
  SharedNodes nodes_;
};

}  // namespace
}  // namespace nadrel

_video_stabilizer* video_stabilizer_sync_channel_create(void* owner) {
  return nadrel::createChannel<nadrel::video_stabilizer_sync_channel>(owner);
}
