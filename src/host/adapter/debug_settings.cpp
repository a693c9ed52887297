#include "host/adapter/debug_settings.h"

#include <sys/system_properties.h>

#include <cstring>
#include <optional>

#include "host/util/parse_number.h"

using namespace nadrel;

namespace {

constexpr char kDefaultDumpPath[] = "/data/local/tmp";
static_assert(PROP_VALUE_MAX <= kDebugPathSize);

std::optional<int32_t> numberProperty(const char* name) {
  char text[PROP_VALUE_MAX] = {};
  if (__system_property_get(name, text) <= 0) return std::nullopt;
  return parseNumber<int32_t>(text);
}

void readSwitch(const char* name, int32_t& field) {
  if (const auto value = numberProperty(name)) field = *value == 1;
}

}  // namespace

void video_stabilizer_check_setting(video_stabilizer_debug_params* debug) {
  if (!debug || numberProperty("debug.nadrel.debug.enable") != 1) return;

  readSwitch("debug.nadrel.log.enable", debug->log_enable);
  if (const auto useCase = numberProperty("debug.nadrel.usecase.type")) debug->usecase_type = *useCase;
  readSwitch("debug.nadrel.face_check.enable", debug->face_check_enable);
  if (const auto mask = numberProperty("debug.nadrel.dump.mask")) debug->dump_mask = *mask & kDumpAllBits;
  if (__system_property_get("debug.nadrel.dump.path", debug->dump_path) <= 0) {
    std::memcpy(debug->dump_path, kDefaultDumpPath, sizeof kDefaultDumpPath);
  }
  readSwitch("debug.nadrel.force.calibration", debug->force_calibration);
  if (debug->force_calibration == 1) {
    __system_property_get("debug.nadrel.force.calibration.path", debug->force_calibration_path);
  }
}
