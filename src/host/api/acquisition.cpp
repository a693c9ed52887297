// The wrapper's side of the callbacks that it gives its channel.

#include <algorithm>

#include "host/api/wrapper.h"
#include "host/util/code_tables.h"

namespace nadrel {
namespace {

using Wrapper = nadrel_VideoStabilizer_Impl;

/// From the host's sensor types to the channels'.
constexpr video_stabilizer_type_map kSensorTypes[] = {{0, 0}, {1, 1}, {2, 2}};

/// Takes no more samples than a block holds, whatever the host says.
template <typename Block>
void takeSamples(const Block& block, nadrel_VideoStabilizer_SensorSamples& samples) {
  // A negative count becomes 0 and one above the limit becomes the limit, so the copies stay
  // inside both arrays.
  samples.num = std::clamp(block.num, 0, NADREL_VIDEO_STABILIZER_MAX_SAMPLES);
  std::copy_n(block.x_data, samples.num, samples.x_data);
  std::copy_n(block.y_data, samples.num, samples.y_data);
  std::copy_n(block.time, samples.num, samples.time);
}

// Fills the samples inside the caller's request. It succeeds even when the host has no callback
// for the type, and the samples are then left as they came.
NAD_NODISCARD nad_Result _acquire_sensor_data(Wrapper& wrapper, void* data) {
  auto& [type, lensIndex, window, samples] = *static_cast<video_stabilizer_sensor_request*>(data);
  const bool isImu =
      type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO || type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_ACCEL;
  if (isImu && wrapper.host.acquire_sensor_data) {
    const int32_t hostType = lookup_value(type, std::size(kSensorTypes), kSensorTypes);
    // Zeroed, so a callback that writes nothing counts as no samples.
    nadrel_VideoStabilizer_SensorSamples block{};
    wrapper.host.acquire_sensor_data(hostType, window.start, window.end, &block, wrapper.user);
    takeSamples(block, samples);
    // Uses the count that takeSamples has just clamped, so it must follow that call.
    std::copy_n(block.z_data, samples.num, samples.z_data);
  } else if (type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL && wrapper.host.acquire_hall_data) {
    // The channel knows a lens by its index and the host by its id, so one is turned into the
    // other. An index without an entry reaches the host as -1.
    const video_stabilizer_lens_entry* lens = wrapper.findLens(&video_stabilizer_lens_entry::lens_index, lensIndex);
    nadrel_VideoStabilizer_HallSamples block{};
    wrapper.host.acquire_hall_data(lens ? lens->lens_id : -1, window.start, window.end, &block, wrapper.user);
    takeSamples(block, samples);
    // Only x and y are taken from a Hall block; the zeros keep earlier values out of z.
    std::fill_n(samples.z_data, samples.num, 0.0);
  }
  return NADREL_OK;
}

// Copies one member of the wrapper out. The untyped pointer is cast to the member's own type, so
// the asker must pass exactly that type for the code it sends.
template <auto kField>
NAD_NODISCARD nad_Result copyField(Wrapper& wrapper, void* data) {
  *static_cast<std::remove_reference_t<decltype(wrapper.*kField)>*>(data) = wrapper.*kField;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result _acquire_sensor_mode(Wrapper& wrapper, void* data) {
  NAD_HOST_TRACE(kApiTag, ">>>>>>>>>>>>> sensor_mode = %d \n", wrapper.sensor_mode);
  return copyField<&Wrapper::sensor_mode>(wrapper, data);
}

NAD_NODISCARD nad_Result _get_motion_data(Wrapper& wrapper, void* data) {
  if (!wrapper.motion_data) return kFailed;
  *static_cast<nadrel_VideoStabilizer_MotionData*>(data) = *wrapper.motion_data;
  // Each set of motion data is handed out once: a second request fails until the wrapper holds a
  // new set.
  wrapper.motion_data.reset();
  return NADREL_OK;
}

struct Answer {
  nad_Result (*fill)(Wrapper& wrapper, void* data);
  const char* name;
  const char* check = "params != NULL && user_data != NULL";
};

/// By AcquireCode.
constexpr Answer kAnswers[] = {
    {_acquire_sensor_data, "_acquire_sensor_data"},
    {copyField<&Wrapper::debug>, "_acquire_debug_params"},
    {_acquire_sensor_mode, "_acquire_sensor_mode", "data != NULL && user_data != NULL"},
    {_get_motion_data, "_get_motion_data", "data != NULL && user_data != NULL"},
    {copyField<&Wrapper::preview_params>, "_acquire_preview_params"},
    {copyField<&Wrapper::video_params>, "_acquire_video_params"},
    {copyField<&Wrapper::super_params>, "_acquire_super_params"},
    {copyField<&Wrapper::face_strength>, "_get_face_strength_params"},
    {copyField<&Wrapper::blur_params>, "_get_blur_alleviator_params"},
};

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result get_params(int32_t code, void* data, void* owner) {
  // The code is the index into the table, whose nine rows answer 0 to 8. The range is tested
  // before the row is read.
  if (code < 0 || code >= std::ssize(kAnswers)) return NADREL_ERROR_UNSUPPORTED;
  const Answer& answer = kAnswers[code];
  NAD_TRY(FailureLog{kApiTag, answer.name}.require(data && owner, answer.check, kFailed));
  return answer.fill(*static_cast<Wrapper*>(owner), data);
}

nad_Result video_stabilizer_result_trampoline(_video_stabilizer_buffer* /*destination*/,
                                              _video_stabilizer_context* context, void* owner) {
  const auto* wrapper = static_cast<const Wrapper*>(owner);
  // The host gets the context and its own user pointer. A missing wrapper or handler drops the
  // result without an error.
  if (wrapper && wrapper->host.handle_result_data) wrapper->host.handle_result_data(context, wrapper->user);
  return NADREL_OK;
}
