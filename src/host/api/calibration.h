// The calibration file, little-endian and without padding:
//
//   int32 length, then "NadrelVideoStabilizer" with or without its terminating zero
//   int32 length, then a version text
//   int32 count, then that many lens records
#pragma once

#include "host/adapter/records.h"
#include "nadrel/export.h"

/// One lens as the file stores it. Times are nanoseconds.
struct _video_stabilizer_calibration_data {
  int64_t lens_type;  ///< The lens's id.
  int64_t use_eos;
  int64_t ois_mode;
  int64_t calib_width, calib_height;  ///< The image size that it was measured at.
  int64_t imu_sensor_config, hall_sensor_config;
  double hall_coeff_x, hall_coeff_y;
  double view_angle;  ///< Degrees across the width.
  double ldc[4];
  int64_t rs_skew, image_ts_offset, hall_ts_offset, gyro_ts_offset;
};

/// Reads the records into room for kMaxCalibrationRecords. -1, with `count` untouched, for a file that is missing, of
/// another kind or cut short, or that has a text of more than 255 bytes or too many records.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result load_calibration_data(const char* path,
                                                                  _video_stabilizer_calibration_data* records,
                                                                  int* count);

namespace nadrel {

inline constexpr int kMaxCalibrationRecords = 10;

/// The record for an input of this size, taken to show the whole calibrated width and a middle band of the rows.
video_stabilizer_estParams convertCalibration(const _video_stabilizer_calibration_data& record, int32_t width,
                                              int32_t height);

void logCalibration(const _video_stabilizer_calibration_data& record, const video_stabilizer_estParams& lens);

}  // namespace nadrel
