// The object behind the host's handle. It stores the host's settings until its channel pulls them, and takes no lock.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "host/channel/channel.h"
#include "host/util/log.h"
#include "nadrel/video_stabilizer.h"

/// A lens that has a calibration record.
struct video_stabilizer_lens_entry {
  int32_t lens_index;  ///< Its position in the host's `which_lens`, which names it everywhere behind the host API.
  int32_t lens_id;
  video_stabilizer_estParams est;
};

struct nadrel_VideoStabilizer_Impl {
  struct ChannelDeleter {
    void operator()(_video_stabilizer* owned) const { video_stabilizer_destroy(owned); }
  };

  nadrel_VideoStabilizer_CallbackHandler host{};
  void* user = nullptr;
  video_stabilizer_debug_params debug{};
  int32_t mode = 0;
  int32_t lens_count = 0;
  std::array<video_stabilizer_lens_entry, 3> lens_table{};

  int32_t sensor_mode = NADREL_VIDEO_STABILIZER_SENSOR_MODE_NORMAL;
  /// The last settings handed on; the host's block has no room for the orientation, which has a setter of its own.
  video_stabilizer_rtParams runtime = {.fix_level = 2, .no_movement_thd = 0, .orientation = 0};
  std::optional<nadrel_VideoStabilizer_MotionData> motion_data;
  nadrel_VideoStabilizer_PreviewParams preview_params = {{18, 18, 24}, {1.8, 1.8, 1.8, 0.333, 0.333, 0.2}};
  nadrel_VideoStabilizer_VideoParams video_params = {0.8, 80, 80, 40, 0.6, 0.2, 1.2, 256, 0.3};
  nadrel_VideoStabilizer_SuperParams super_params = {
      16, {0.004, 0.004}, 32, {0.003, 0.1, 0.12, 1.0, 2.0, 0.12, 0.0, 2.0, 1.2, 0.0, 2.0, 0.1, 0.1, 0.1, 0.5, 0.0625}};
  video_stabilizer_face_strength_params face_strength = {0.5, 0.5};
  nadrel_VideoStabilizer_BlurAlleviatorParams blur_params = {4.0, 4.0, 0.5, 1.0};

  std::unique_ptr<_video_stabilizer, ChannelDeleter> channel;

  /// The first registered lens that has `value` in that field, or null.
  const video_stabilizer_lens_entry* findLens(int32_t video_stabilizer_lens_entry::*field, int32_t value) const {
    for (const video_stabilizer_lens_entry& lens : std::span(lens_table).first(lens_count)) {
      if (lens.*field == value) return &lens;
    }
    return nullptr;
  }
};

/// Answers a channel's AcquireCode; `owner` is the wrapper. -1 for a null pointer, NADREL_ERROR_UNSUPPORTED for an
/// unknown code.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result get_params(int32_t code, void* data, void* owner);

/// Gives a finished frame's context to the host's result callback.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_result_trampoline(_video_stabilizer_buffer* destination,
                                                                               _video_stabilizer_context* context,
                                                                               void* owner);

namespace nadrel {

/// Logs under the name of the host API's `function`.
NAD_NODISCARD inline nad_Result checkHandle(const nadrel_VideoStabilizer* engine, const char* function,
                                            int line = __builtin_LINE()) {
  const FailureLog log{kApiTag, function};
  NAD_TRY(log.require(engine, "engine", NADREL_ERROR_PARAM, line));
  return log.require(engine->p, "engine->p", NADREL_ERROR_STATE, line);
}

/// For a handle that passed checkHandle.
inline nadrel_VideoStabilizer_Impl& wrapperOf(const nadrel_VideoStabilizer* engine) {
  return *static_cast<nadrel_VideoStabilizer_Impl*>(engine->p);
}

}  // namespace nadrel
