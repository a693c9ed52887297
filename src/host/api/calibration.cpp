/*
 * Reads lens records from a calibration file and adapts one to the size of the input. Loading goes
 * front to back through the magic text, the version text and the records, each led by its own
 * length, and gives up at the first that is wrong. The conversion and the logging take a loaded
 * record and change nothing in it.
 */
#include "host/api/calibration.h"

#include <bit>

#include "host/util/log.h"
#include "host/util/resource_owners.h"
#include "host/util/step_timing.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

// Records are read from the file straight into the struct: 18 values of 8 bytes make 144, which
// leaves no padding, and the byte order must be the file's.
static_assert(sizeof(_video_stabilizer_calibration_data) == 144 && std::endian::native == std::endian::little);

constexpr char kMagic[] = "NadrelVideoStabilizer";

using Text = std::array<char, 256>;

/// Reads a count and then that many items. -1 for a count that is negative or above `limit`, and for a short file.
template <typename Item>
int32_t readCounted(const File& file, Item* items, int32_t limit) {
  int32_t count = 0;
  // The count is tested before it sizes a read, so the items cannot overrun their room. A count of
  // 0 is valid and returns 0.
  if (std::fread(&count, sizeof count, 1, file.get()) != 1 || count < 0 || count > limit) return -1;
  return std::fread(items, sizeof(Item), count, file.get()) == static_cast<size_t>(count) ? count : -1;
}

/// Leaves the last byte of the zeroed `text` alone, so that it is terminated.
bool readText(const File& file, Text& text) { return readCounted(file, text.data(), std::ssize(text) - 1) >= 0; }

}  // namespace

video_stabilizer_estParams convertCalibration(const _video_stabilizer_calibration_data& record, int32_t width,
                                              int32_t height) {
  const auto inputWidth = static_cast<float>(width);
  const auto inputHeight = static_cast<float>(height);
  const auto calibratedWidth = static_cast<float>(record.calib_width);
  const auto calibratedHeight = static_cast<float>(record.calib_height);
  // An input of 1920 by 1080 with a 4000 by 3000 calibration shows (4/3) / (16/9) = 0.75 of the
  // rows. The skew shrinks to that share, so 20,000,000 ns become 15,000,000. The sizes must be
  // above zero.
  const float shareOfRows = (calibratedWidth / calibratedHeight) / (inputWidth / inputHeight);
  // With a share of 0.75 this is 0.25 * 1,000,000 * 0.5 = 125,000 ns, which is added to the image
  // offset. An input relatively taller than the calibration has a share above 1 and gets a
  // negative shift.
  const double lateStart = (1.0 - shareOfRows) * 1'000'000.0 * 0.5;
  return {
      .calib_width = static_cast<int32_t>(record.calib_width),
      .calib_height = static_cast<int32_t>(record.calib_height),
      .use_eos = static_cast<int32_t>(record.use_eos),
      .ois_mode = static_cast<int32_t>(record.ois_mode),
      .imu_sensor_config = static_cast<int32_t>(record.imu_sensor_config),
      .hall_sensor_config = static_cast<int32_t>(record.hall_sensor_config),
      .hall_coeff_x = record.hall_coeff_x * inputWidth / calibratedWidth,
      .hall_coeff_y = record.hall_coeff_y * inputHeight / calibratedHeight,
      .hall_coeff_z = 0.0,
      .view_angle = record.view_angle,
      .ldc = {record.ldc[0], record.ldc[1], record.ldc[2], record.ldc[3]},
      .rs_skew = saturatingCast<int64_t>(shareOfRows * static_cast<float>(record.rs_skew)),
      .image_ts_offset = saturatingCast<int64_t>(lateStart + static_cast<double>(record.image_ts_offset)),
      .gyro_ts_offset = record.gyro_ts_offset,
      .hall_ts_offset = record.hall_ts_offset,
  };
}

void logCalibration(const _video_stabilizer_calibration_data& record, const video_stabilizer_estParams& lens) {
  // int64_t may be long, while %lld expects long long.
  const auto wide = [](int64_t value) -> long long { return value; };
  NAD_HOST_TRACE(kApiTag, ">>>>>>>>> Calibration Params <<<<<<<<<<");
  NAD_HOST_TRACE(kApiTag, "lens_type         = %d    ", static_cast<int32_t>(record.lens_type));
  NAD_HOST_TRACE(kApiTag, "use_eos           = %d    ", lens.use_eos);
  NAD_HOST_TRACE(kApiTag, "ois_mode          = %d    ", lens.ois_mode);
  NAD_HOST_TRACE(kApiTag, "imu_sensor_config = %d    ", lens.imu_sensor_config);
  NAD_HOST_TRACE(kApiTag, "hall_sensor_config= %d    ", lens.hall_sensor_config);
  NAD_HOST_TRACE(kApiTag, "hall_coeff_x      = %lf   ", lens.hall_coeff_x);
  NAD_HOST_TRACE(kApiTag, "hall_coeff_y      = %lf   ", lens.hall_coeff_y);
  NAD_HOST_TRACE(kApiTag, "view_angle        = %lf   ", lens.view_angle);
  NAD_HOST_TRACE(kApiTag, "ldc               = %lf %lf %lf %lf ", lens.ldc[0], lens.ldc[1], lens.ldc[2], lens.ldc[3]);
  NAD_HOST_TRACE(kApiTag, "rs_skew           = %lld  ", wide(lens.rs_skew));
  NAD_HOST_TRACE(kApiTag, "image_ts_offset   = %lld  -> %lld", wide(record.image_ts_offset),
                 wide(lens.image_ts_offset));
  NAD_HOST_TRACE(kApiTag, "gyro_ts_offset    = %lld  -> %lld", wide(record.gyro_ts_offset), wide(lens.gyro_ts_offset));
  NAD_HOST_TRACE(kApiTag, "hall_ts_offset    = %lld  ", wide(lens.hall_ts_offset));
}

}  // namespace nadrel

using namespace nadrel;

nad_Result load_calibration_data(const char* path, _video_stabilizer_calibration_data* records, int* count) {
  const Stopwatch stopwatch;
  const File file = openFile(path, "rb");
  if (!file) {
    NAD_HOST_ERROR(kApiTag, "Failed to fopen %s ", path ? path : "(null)");
    return kFailed;
  }

  Text magic{};
  // Compares 22 bytes, the 21 letters and the terminating zero, so a longer text that merely
  // begins alike is refused. Where the file leaves the zero out, the zeroed buffer supplies it.
  if (!readText(file, magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    NAD_HOST_ERROR(kApiTag, "calib_files_verifycode isn't match\n");
    return kFailed;
  }
  Text version{};
  const int32_t recordCount = readText(file, version) ? readCounted(file, records, kMaxCalibrationRecords) : -1;
  // A bad version text and bad records both arrive here as -1. A short file may already have
  // overwritten some of the records, so they count only after success.
  if (recordCount < 0) {
    NAD_HOST_ERROR(kApiTag, "%s is cut short or has a length out of range", path);
    return kFailed;
  }

  *count = recordCount;
  NAD_HOST_TRACE(kApiTag, "%s %s \n", magic.data(), version.data());
  NAD_HOST_TRACE(kApiTag, "lens_num = %d \n", recordCount);
  NAD_HOST_TRACE(kApiTag, "%s spendtime = %d us\n", __func__, stopwatch.microseconds());
  return NADREL_OK;
}
