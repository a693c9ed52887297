#pragma once

#include <cstdint>

#include "nadrel/export.h"

namespace nadrel {

/// Bytes in a debug path, its terminating zero included.
inline constexpr int kDebugPathSize = 256;

/// What runs in place of stabilisation.
enum UseCase : int32_t { kUseCaseNormal = 0, kUseCaseCopy = 1, kUseCaseDummy = 2 };

enum DumpBit : int32_t {
  kDumpInput = 0x1,  ///< Input images and the transforms that the host applied.
  kDumpOutput = 0x2,
  kDumpDelay = 0x4,  ///< Only makes its directory.
  kDumpGrid = 0x8,   ///< Grids and stable matrices.
  kDumpPointMap = 0x20,
  kDumpAllBits = 0x3F,
};

}  // namespace nadrel

struct video_stabilizer_debug_params {
  int32_t log_enable;
  int32_t dump_mask;  ///< Bits of DumpBit.
  char dump_path[nadrel::kDebugPathSize];
  int32_t usecase_type;  ///< A UseCase.
  int32_t face_check_enable;
  int32_t force_calibration;  ///< Read but without effect, like its path.
  char force_calibration_path[nadrel::kDebugPathSize];
};

/// Overwrites the fields whose "debug.nadrel." system properties are set, but only if "debug.nadrel.debug.enable" is 1.
NAD_EXPORT_MANGLED void video_stabilizer_check_setting(video_stabilizer_debug_params* debug);
