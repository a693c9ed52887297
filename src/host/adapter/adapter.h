// The engine adapter: the only caller of the engine's programming interface. A channel embeds one and drives it from
// one thread, in this order:
//
//   init, estimation for each lens, the setters, start;
//   per frame: add_metadata; get_interval and add_..._data for each sensor; preprocess while the delay fills, else
//   process;
//   uninit.
//
// Only handle_context_event may come from other threads. The engine's result codes pass through, and a lens index
// outside 0 to 4 is NADREL_ERROR_PARAM.
#pragma once

#include <array>
#include <mutex>

#include "host/adapter/adapter_link.h"
#include "host/adapter/debug_settings.h"
#include "host/adapter/frame_context.h"
#include "host/adapter/records.h"
#include "host/adapter/super_stable_sets.h"
#include "host/adapter/ubwc_loader.h"
#include "host/util/step_timing.h"
#include "nadrel/movie_stabilizer.h"

namespace nadrel {

/// Shared by all adapters of the process, and reset by the init of any.
extern constinit StepRecords adapterSteps;

/// What the adapter keeps of a lens's calibration.
struct LensTiming {
  int32_t ois_mode = kNoOis;
  bool use_eos = false;
  int64_t gyro_ts_offset = 0;
  int64_t hall_ts_offset = 0;
  int64_t rs_skew = 0;
};

/// All that an init starts afresh.
struct AdapterState {
  // Fixed by init.
  int32_t mode = 0;
  uint32_t option = 0;
  int32_t format = 0;
  int32_t in_width = 0;  ///< The host's. For UBWC input the engine works at the size of `cl_out`.
  int32_t in_height = 0;
  double ultrazoom_thd = 0;
  int32_t usecase = kUseCaseNormal;
  bool sensor_enable = false;
  bool super_stable_enable = false;
  bool ultrazoom_enable = false;
  bool face_enable = false;
  bool blur_alleviator_enable = false;
  bool separate_matrix_enable = false;
  bool log_enabled = false;
  int32_t dump_mask = 0;  ///< 0 unless the directory was set up.
  char debug_dir[kDebugPathSize] = {};

  WorkBuffer p_buffer;
  nadrel_MovieStabilizer stabilizer{};
  _gcl_ubwc_mgr ubwc_mgr;
  nadrel_ImageDataEx cl_out{};      ///< The current UBWC frame, reduced.
  nadrel_ImageDataEx cl_delayed{};  ///< The delayed one; only where the CPU renders with a delay.

  // Set before the first frame.
  std::array<LensTiming, kLensIndexCount> lenses;
  bool grid_center_enable = false;  ///< The grid is relative to the image's centre.
  int32_t grid_margin_num = 0;      ///< Rings of extrapolated nodes around the engine's grid, 0 or 1.
  bool is_sensor_debug_mode = false;
  SuperStableSets super_stable_sets;

  // Changed by each frame.
  int64_t last_gyro_time = 0;  ///< Of the newest sample fed; 0 for none.
  int64_t last_accel_time = 0;
  int64_t last_hall_time = 0;  ///< One for all lenses.
  double pre_zoom_ratio = 0;   ///< As the last metadata gave it.
  double total_zoom_ratio = 0;
  int32_t frame_count = 0;       ///< Frames handed to the engine,
  int32_t preprocess_count = 0;  ///< and those of them that only filled the delay.
  /// The sample window last asked for, by sensor type.
  std::array<video_stabilizer_time_interval, 3> sample_windows{};

  bool isUbwc() const { return format == NADREL_IMAGE_FORMAT_QCOM_UBWCTP10; }
  /// The size of the images that the engine works on.
  int32_t engineWidth() const { return isUbwc() ? cl_out.width : in_width; }
  int32_t engineHeight() const { return isUbwc() ? cl_out.height : in_height; }
  bool isGridMode() const { return mode == NADREL_VIDEO_STABILIZER_MODE_GRID; }
  bool hasLeveling() const { return option & NADREL_VIDEO_STABILIZER_OPTION_LEVELING; }
  int32_t outputIndex() const { return frame_count - preprocess_count; }
};

}  // namespace nadrel

struct video_stabilizer_internal : nadrel::AdapterState {
  ~video_stabilizer_internal() { link.cut(); }

  /// Held by each operation that calls the engine, so that a host's query can come between any two. None of them calls
  /// the host.
  std::mutex mutex;
  /// What the contexts of this session's frames hold. Taken before `mutex` by the queries, so it is cut without that.
  nadrel::AdapterLink::Reference link;
};

// ---- Life cycle -----------------------------------------------------------------------------------------------------

/// Builds and configures the engine. A failure leaves nothing to release.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_init(video_stabilizer_internal* thiz,
                                                                           const video_stabilizer_initParams* params,
                                                                           const video_stabilizer_debug_params* debug);

/// `sensorMode` is a nadrel_VideoStabilizer_SensorMode.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_start(video_stabilizer_internal* thiz,
                                                                            int32_t sensorMode);

/// Releases the engine and the companion library. The contexts of its frames answer NADREL_ERROR_STATE afterwards,
/// also once the adapter itself is gone.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_uninit(video_stabilizer_internal* thiz);

// ---- Settings -------------------------------------------------------------------------------------------------------

/// Registers a lens with its calibration.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_estimation(
    video_stabilizer_internal* thiz, int32_t lensIndex, const video_stabilizer_estParams* estimate);

/// Does nothing outside grid mode.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_set_grid_num(video_stabilizer_internal* thiz,
                                                                                   int32_t isGridZoom, int32_t across,
                                                                                   int32_t down);

/// The same for a grid of which `rect` is the part over the image. If that is narrower than the grid, the outer ring of
/// nodes is extrapolated from then on. A `centerFlag` of 1 makes positions relative to the image's centre.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_set_grid_rect(video_stabilizer_internal* thiz,
                                                                                    int32_t isGridZoom, int32_t across,
                                                                                    int32_t down,
                                                                                    const _video_stabilizer_rect* rect,
                                                                                    int32_t centerFlag);

/// The node counts that a context needs. After start.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_get_grid_number(video_stabilizer_internal* thiz,
                                                                                      int32_t* across, int32_t* down);

/// Each hands the engine one of the host's settings.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
video_stabilizer_internal_set_params(video_stabilizer_internal* thiz, const video_stabilizer_rtParams* params);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
video_stabilizer_internal_setMotionData(video_stabilizer_internal* thiz, const video_stabilizer_motion_data* status);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_set_face_strength(
    video_stabilizer_internal* thiz, video_stabilizer_face_strength_params strength);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_set_blur_alleviator_params(
    video_stabilizer_internal* thiz, const video_stabilizer_blur_alleviator_params* params);
///@}

enum video_stabilizer_deshaker_type : int32_t { DESHAKER_TYPE_PREVIEW, DESHAKER_TYPE_VIDEO, DESHAKER_TYPE_SUPER };

/// Takes the host's block of that type and changes nothing: the smoothers run on the adapter's own tuning.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
video_stabilizer_internal_set_deshaker_params(video_stabilizer_internal* thiz, int32_t type, const void* params);

// ---- Before each frame ----------------------------------------------------------------------------------------------

/// Comes first, as it selects the camera that the hall samples belong to. Null metadata is no failure.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
video_stabilizer_internal_add_metadata(video_stabilizer_internal* thiz, const _video_stabilizer_metadata* metadata);

/// The samples that the frame needs of one sensor: from the newest one fed to 20 ms past the frame's readout.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_get_interval(
    video_stabilizer_internal* thiz, int32_t type, const _video_stabilizer_metadata* metadata,
    video_stabilizer_time_interval* window);

/// Feed the samples that are newer than the last one fed and lie in the sensor's last window, up to the first that the
/// engine refuses. `type` is GYRO or ACCEL.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_add_sensor_data(video_stabilizer_internal* thiz,
                                                                                      int32_t type, int32_t count,
                                                                                      const double* x, const double* y,
                                                                                      const double* z,
                                                                                      const int64_t* time);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_add_hall_data(video_stabilizer_internal* thiz,
                                                                                    int32_t lensIndex, int32_t count,
                                                                                    const double* x, const double* y,
                                                                                    const double* z,
                                                                                    const int64_t* time);
///@}

/// Draws the faces' outlines into the source, unless the CPU cannot reach its pixels. -1 if it cannot be locked.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_face_check(video_stabilizer_internal* thiz,
                                                                                 _video_stabilizer_buffer* source,
                                                                                 const _video_stabilizer_rect* faces,
                                                                                 int32_t count);

// ---- Frames ---------------------------------------------------------------------------------------------------------
// NADREL_ERROR_PARAM for a handle of a type that the mode does not take.

/// Shows the engine a frame that has no output yet.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_preprocess(video_stabilizer_internal* thiz,
                                                                                 _video_stabilizer_buffer* input);

/// Shows the engine `input` and finishes `delayed` into `output` or, in grid mode, into the context's nodes. After a
/// success the context, which may be null, can reach handle_context_event.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_internal_process(video_stabilizer_internal* thiz,
                                                                              _video_stabilizer_buffer* output,
                                                                              _video_stabilizer_buffer* input,
                                                                              _video_stabilizer_buffer* delayed,
                                                                              _video_stabilizer_context* context);

/// Answers a video_stabilizer_context_event; `owner` is the adapter. NADREL_ERROR_UNSUPPORTED for an unknown code.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result handle_context_event(int32_t code, void* payload, void* aux, void* owner);
