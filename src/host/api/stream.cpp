// The host API from start to uninit.

#include <algorithm>

#include "host/api/wrapper.h"

using namespace nadrel;

namespace {

_video_stabilizer_metadata channelMetadata(const nadrel_VideoStabilizer_Metadata& given, int32_t lensIndex) {
  _video_stabilizer_metadata metadata = {
      .lens_id = lensIndex,
      .exp_time = given.exp_time,
      .frame_rate = given.frame_rate,
      .timestamp = given.timestamp,
      .reserved1 = given.reserved1,
      .pre_zoom_ratio = given.pre_zoom_ratio,
      .total_zoom_ratio = given.total_zoom_ratio,
      .ratio_exposure = given.ratio_exposure,
      .ratio_frame_duration = given.ratio_frame_duration,
      .face_num = std::clamp(given.face_num, 0, NADREL_VIDEO_STABILIZER_MAX_FACES),
  };
  std::copy_n(given.face_rect, metadata.face_num, metadata.face_rect);
  return metadata;
}

NAD_NODISCARD nad_Result checkSourceType(const FailureLog& log, int32_t mode, const _video_stabilizer_buffer* source) {
  if (mode == NADREL_VIDEO_STABILIZER_MODE_GPU) {
    return log.require(hasType(source, BUFFER_TYPE_GRAPHIC), "src->buf_type == BUFFER_TYPE_GRAPHIC");
  }
  return log.require(hasType(source, BUFFER_TYPE_HEAP) || hasType(source, BUFFER_TYPE_QCOM_UBWCTP10),
                     "src->buf_type == BUFFER_TYPE_HEAP || src->buf_type == BUFFER_TYPE_QCOM_UBWCTP10");
}

NAD_NODISCARD nad_Result handOn(nadrel_VideoStabilizer* engine, void* source, void* destination,
                                const nadrel_VideoStabilizer_Metadata* metadata, void* context) {
  constexpr const char* kName = "NadrelVideoStabilizer_process";
  const FailureLog log{kApiTag, kName};
  NAD_TRY(log.require(engine, "engine"));
  NAD_TRY(log.require(source, "input"));
  NAD_TRY(checkHandle(engine, kName));
  const nadrel_VideoStabilizer_Impl& wrapper = wrapperOf(engine);
  auto* input = static_cast<_video_stabilizer_buffer*>(source);
  NAD_TRY(checkSourceType(log, wrapper.mode, input));

  _video_stabilizer_metadata checked{};
  if (metadata) {
    const auto* lens = wrapper.findLens(&video_stabilizer_lens_entry::lens_id, metadata->lens_id);
    if (!lens) {
      NAD_HOST_ERROR(kApiTag, "Un register lens !!!");
      return NADREL_ERROR_UNSUPPORTED;
    }
    checked = channelMetadata(*metadata, lens->lens_index);
  }
  return video_stabilizer_process(wrapper.channel.get(), input, static_cast<_video_stabilizer_buffer*>(destination),
                                  metadata ? &checked : nullptr, static_cast<_video_stabilizer_context*>(context));
}

}  // namespace

const char* NadrelVideoStabilizer_getVersion() { return "Nadrel VideoStablizer Ver.1.0.17 for Orvantis 2023-08-08"; }

nad_Result NadrelVideoStabilizer_start(nadrel_VideoStabilizer* engine) {
  NAD_TRY(checkHandle(engine, __func__));
  return video_stabilizer_start(wrapperOf(engine).channel.get());
}

nad_Result NadrelVideoStabilizer_process(nadrel_VideoStabilizer* engine, void* source, void* destination,
                                         const nadrel_VideoStabilizer_Metadata* metadata, void* context) {
  const nad_Result result = handOn(engine, source, destination, metadata, context);
  // A refused call finished no frame, whichever check refused it, so its context names none.
  if (auto* refused = static_cast<_video_stabilizer_context*>(context); result != NADREL_OK && refused) {
    refused->input = refused->output = nullptr;
  }
  return result;
}

nad_Result NadrelVideoStabilizer_uninit(nadrel_VideoStabilizer* engine) {
  NAD_TRY(checkHandle(engine, __func__));
  const std::unique_ptr<nadrel_VideoStabilizer_Impl> wrapper(&wrapperOf(engine));
  engine->p = nullptr;
  // All is released whatever it answers.
  return video_stabilizer_finalize(wrapper->channel.get());
}
