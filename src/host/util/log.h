#pragma once

#include <android/log.h>

#include "nadrel/video_stabilizer_types.h"
#include "runtime/base.h"

/// Log a printf-style message under a tag.
///@{
#define NAD_HOST_TRACE(tag, ...) __android_log_print(ANDROID_LOG_DEBUG, tag, __VA_ARGS__)
#define NAD_HOST_ERROR(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)
///@}

/// Returns a call's result from the enclosing function, after noting it in a FailureLog, unless it is NADREL_OK.
#define NAD_TRY_CALL(log, call, text) NAD_TRY((log).checked(call, text))

namespace nadrel {

inline constexpr const char* kApiTag = "NadrelVideoStabilizer";
inline constexpr const char* kChannelTag = "video_stabilizer_channel";
inline constexpr const char* kSyncTag = "video_stabilizer_sync";
inline constexpr const char* kOfflineTag = "video_stabilizer_offline";
inline constexpr const char* kAdapterTag = "video_stabilizer_engine";
inline constexpr const char* kUbwcTag = "gcl_ubwc_engine";
inline constexpr const char* kGeneralTag = "NADREL";

inline constexpr nad_Result kFailed = NADREL_VIDEO_STABILIZER_ERROR;

struct NamedResult {
  nad_Result code;
  const char* name;
};

/// Every code that the library's functions return.
inline constexpr NamedResult kResultNames[] = {
    {NADREL_OK, "NADREL_OK"},
    {NADREL_ERROR_GENERAL, "NADREL_ERROR_GENERAL"},
    {NADREL_ERROR_PARAM, "NADREL_ERROR_PARAM"},
    {NADREL_ERROR_STATE, "NADREL_ERROR_STATE"},
    {NADREL_ERROR_MALLOC, "NADREL_ERROR_MALLOC"},
    {NADREL_ERROR_UNSUPPORTED, "NADREL_ERROR_UNSUPPORTED"},
    {NADREL_ERROR_NOT_FOUND, "NADREL_ERROR_NOT_FOUND"},
    {NADREL_ERROR_INTERNAL, "NADREL_ERROR_INTERNAL"},
    {NADREL_ERROR_TIMEOUT, "NADREL_ERROR_TIMEOUT"},
    {NADREL_ERROR_SYSTEM, "NADREL_ERROR_SYSTEM"},
    {NADREL_VIDEO_STABILIZER_ERROR, "NADREL_VIDEO_STABILIZER_ERROR"},
};

/// The code's name, for the log; null for a value that is none of the library's codes.
constexpr const char* resultName(nad_Result result) {
  for (const auto& [code, name] : kResultNames) {
    if (code == result) return name;
  }
  return nullptr;
}

/// Logs the failed checks and calls of one named operation. Log readers search for the texts, so they are spelt out
/// and stay the same when the code around them changes.
struct FailureLog {
  const char* tag;
  const char* operation;

  /// NADREL_OK if the condition holds, else `failure`.
  NAD_NODISCARD nad_Result require(bool condition, const char* text, nad_Result failure = NADREL_ERROR_PARAM,
                                   int line = __builtin_LINE()) const {
    if (condition) return NADREL_OK;
    NAD_HOST_TRACE(tag, "(%s)[%d]: `%s' is false.\n", operation, line, text);
    return failure;
  }

  /// Hands a call's result on.
  NAD_NODISCARD nad_Result checked(nad_Result result, const char* text, int line = __builtin_LINE()) const {
    if (result != NADREL_OK) NAD_HOST_TRACE(tag, "(%s)[%d]: `%s' failed [0x%08X]\n", operation, line, text, result);
    return result;
  }
};

}  // namespace nadrel
