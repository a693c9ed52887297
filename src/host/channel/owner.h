// How a channel reaches the host API that owns it.
#pragma once

#include "host/adapter/debug_settings.h"
#include "host/adapter/frame_context.h"
#include "host/adapter/records.h"

/// The owner's two callbacks. Both get the pointer that the channel was created with.
struct video_stabilizer_vtbl {
  /// Fills `data` as the AcquireCode says.
  nad_Result (*get_params_slot)(int32_t code, void* data, void* owner);
  /// Takes a finished frame. Only the offline channel calls it.
  nad_Result (*result_slot)(_video_stabilizer_buffer* destination, _video_stabilizer_context* context, void* owner);
};

/// One sensor's samples for one frame. The channel says which it wants, and the owner fills them in.
struct video_stabilizer_sensor_request {
  int32_t type;  ///< A nadrel_VideoStabilizer_SensorType.
  int32_t lens_index;
  video_stabilizer_time_interval window;
  nadrel_VideoStabilizer_SensorSamples samples;
};

namespace nadrel {

/// What a channel can ask its owner for, each with what `data` points to.
enum AcquireCode : int32_t {
  kAcquireSamples = 0,        ///< A video_stabilizer_sensor_request.
  kAcquireDebugParams = 1,    ///< A video_stabilizer_debug_params.
  kAcquireSensorMode = 2,     ///< An int32_t.
  kAcquireMotionData = 3,     ///< A video_stabilizer_motion_data. Handed out once; -1 when there is none.
  kAcquirePreviewParams = 4,  ///< A nadrel_VideoStabilizer_PreviewParams.
  kAcquireVideoParams = 5,    ///< A nadrel_VideoStabilizer_VideoParams.
  kAcquireSuperParams = 6,    ///< A nadrel_VideoStabilizer_SuperParams.
  kAcquireFaceStrength = 7,   ///< A video_stabilizer_face_strength_params.
  kAcquireBlurParams = 8,     ///< A video_stabilizer_blur_alleviator_params.
};

struct ChannelOwner {
  void* object = nullptr;
  video_stabilizer_vtbl vtbl{};

  bool answers() const { return vtbl.get_params_slot != nullptr; }

  /// -1 from an owner that does not answer.
  NAD_NODISCARD nad_Result acquire(int32_t code, void* data) const {
    return answers() ? vtbl.get_params_slot(code, data, object) : NADREL_VIDEO_STABILIZER_ERROR;
  }

  /// The owner's record for the code, or a zeroed one.
  template <typename Record>
  Record acquired(AcquireCode code) const {
    Record record{};
    if (acquire(code, &record) != NADREL_OK) return Record{};
    return record;
  }
};

}  // namespace nadrel
