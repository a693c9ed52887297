#include "host/channel/channel.h"

#include <atomic>

#include "host/util/log.h"

using namespace nadrel;

namespace {

constinit std::atomic<uint64_t> channelsCreated = 0;

nad_Result require(const char* dispatcher, bool condition, const char* text, int line = __builtin_LINE()) {
  return FailureLog{kChannelTag, dispatcher}.require(condition, text, kFailed, line);
}

}  // namespace

_video_stabilizer::_video_stabilizer() : serial(++channelsCreated) {}

_video_stabilizer* video_stabilizer_create_channel(int useAsync, const video_stabilizer_debug_params* debug,
                                                   void* owner) {
  switch (debug ? debug->usecase_type : kUseCaseNormal) {
    case kUseCaseDummy:
      NAD_HOST_TRACE(kChannelTag, "!!! DEBUG: change to dummy mode.!!!");
      return video_stabilizer_dummy_channel_create(owner);
    case kUseCaseCopy:
      NAD_HOST_TRACE(kChannelTag, "!!! DEBUG: change to copy mode.!!!");
      return video_stabilizer_copy_channel_create(owner);
    default:
      return useAsync ? video_stabilizer_offline_channel_create(owner) : video_stabilizer_sync_channel_create(owner);
  }
}

nad_Result video_stabilizer_init(_video_stabilizer* thiz, const video_stabilizer_initParams* params,
                                 const video_stabilizer_vtbl* vtbl) {
  NAD_TRY(require(__func__, thiz && params && vtbl, "thiz != NULL && params != NULL && vtbl != NULL"));
  return thiz->ops.init(thiz, params, vtbl);
}

nad_Result video_stabilizer_set_params(_video_stabilizer* thiz, const video_stabilizer_rtParams* params) {
  NAD_TRY(require(__func__, thiz && params, "thiz != NULL && params != NULL"));
  return thiz->ops.set_params(thiz, params);
}

nad_Result video_stabilizer_estimate(_video_stabilizer* thiz, int32_t lensIndex,
                                     const video_stabilizer_estParams* params) {
  NAD_TRY(require(__func__, thiz && params, "thiz != NULL && params != NULL"));
  if (!isLensIndex(lensIndex)) return NADREL_ERROR_PARAM;
  return thiz->ops.estimate(thiz, lensIndex, params);
}

nad_Result video_stabilizer_set_grid_num(_video_stabilizer* thiz, int32_t isGridZoom, int32_t across, int32_t down) {
  NAD_TRY(require(__func__, thiz, "thiz != NULL"));
  return thiz->ops.set_grid_num(thiz, isGridZoom, across, down);
}

nad_Result video_stabilizer_set_grid_rect(_video_stabilizer* thiz, int32_t isGridZoom, int32_t across, int32_t down,
                                          const _video_stabilizer_rect* rect, int32_t centerFlag) {
  NAD_TRY(require(__func__, thiz, "thiz != NULL"));
  if (!thiz->ops.set_grid_rect) return kFailed;
  return thiz->ops.set_grid_rect(thiz, isGridZoom, across, down, rect, centerFlag);
}

nad_Result video_stabilizer_start(_video_stabilizer* thiz) {
  NAD_TRY(require(__func__, thiz, "thiz != NULL"));
  return thiz->ops.start(thiz);
}

nad_Result video_stabilizer_process(_video_stabilizer* thiz, _video_stabilizer_buffer* source,
                                    _video_stabilizer_buffer* destination, const _video_stabilizer_metadata* metadata,
                                    _video_stabilizer_context* context) {
  if (!thiz) return kFailed;
  if (metadata && !isLensIndex(metadata->lens_id)) return NADREL_ERROR_PARAM;
  if (context) context->handTo(thiz->serial);
  return thiz->ops.process(thiz, source, destination, metadata, context);
}

nad_Result video_stabilizer_finalize(_video_stabilizer* thiz) {
  NAD_TRY(require(__func__, thiz, "thiz != NULL"));
  return thiz->ops.finalize(thiz);
}

void video_stabilizer_destroy(_video_stabilizer* thiz) {
  if (thiz) thiz->ops.destroy(thiz);
}
