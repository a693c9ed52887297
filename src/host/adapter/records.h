// The records that travel from the host API through a channel to the engine adapter.
#pragma once

#include <cstdint>

#include "nadrel/video_stabilizer_types.h"

using _video_stabilizer_rect = nadrel_VideoStabilizer_Rect;
using video_stabilizer_motion_data = nadrel_VideoStabilizer_MotionData;
using video_stabilizer_blur_alleviator_params = nadrel_VideoStabilizer_BlurAlleviatorParams;

/// The host's init parameters, checked.
struct video_stabilizer_initParams {
  int32_t mode;
  uint32_t option;  ///< Without the bits that ultra zoom excludes.
  int32_t width, height;
  int32_t format;
  int32_t clip_width, clip_height;
  int32_t output_width, output_height;
  int32_t delay_num;
  int32_t num_cores, affinity_mask;
  double ultrazoom_thd;
  double frame_rate;
  double sensor_available;  ///< 1 when the host has a sensor callback, else 0.
};

struct video_stabilizer_rtParams {
  int32_t fix_level;
  int32_t no_movement_thd;
  int32_t orientation;  ///< For leveling: 1 to 4 for none to three quarter turns, 0 to leave it as it is.
};

/// One lens's calibration, converted to the input size.
struct video_stabilizer_estParams {
  int32_t calib_width, calib_height;
  int32_t use_eos;   ///< 1 when frame timestamps mark the end of the scan.
  int32_t ois_mode;  ///< kNoOis without a hall sensor.
  int32_t imu_sensor_config, hall_sensor_config;
  double hall_coeff_x, hall_coeff_y, hall_coeff_z;
  double view_angle;
  double ldc[4];
  int64_t rs_skew, image_ts_offset, gyro_ts_offset, hall_ts_offset;
};

/// The host's metadata, checked.
struct _video_stabilizer_metadata {
  int32_t lens_id;  ///< The lens index: the lens's position in the host's `which_lens`, and the engine's camera id.
  int64_t exp_time;
  double frame_rate;
  int64_t timestamp;
  int64_t reserved1;
  double pre_zoom_ratio, total_zoom_ratio;
  double ratio_exposure, ratio_frame_duration;
  int32_t face_num;  ///< 0 to 3.
  _video_stabilizer_rect face_rect[NADREL_VIDEO_STABILIZER_MAX_FACES];
};

struct video_stabilizer_face_strength_params {
  double strength_x, strength_y;
};

/// A window of sensor samples, in nanoseconds.
struct video_stabilizer_time_interval {
  int64_t start, end;
};

namespace nadrel {

inline constexpr int32_t kNoOis = -1;
inline constexpr int32_t kLensIndexCount = 5;

constexpr bool isLensIndex(int32_t index) { return index >= 0 && index < kLensIndexCount; }

}  // namespace nadrel
