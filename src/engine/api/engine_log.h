// The engine's lines in the system log. All take a printf format and its arguments.
#pragma once

#include <android/log.h>

namespace nadrel {
inline constexpr char kEngineLogTag[] = "Calvirex";
}

/// Reports under the name of `function`, for helpers that speak for the call that they serve.
#define NAD_ENGINE_ERROR_IN(function, format, ...)                                                     \
  __android_log_print(ANDROID_LOG_ERROR, ::nadrel::kEngineLogTag, "[ERROR] %s(%d): " format, function, \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define NAD_ENGINE_DEBUG_IN(function, format, ...)                                                     \
  __android_log_print(ANDROID_LOG_DEBUG, ::nadrel::kEngineLogTag, "[DEBUG] %s(%d): " format, function, \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define NAD_ENGINE_ERROR(...) NAD_ENGINE_ERROR_IN(__func__, __VA_ARGS__)
#define NAD_ENGINE_DEBUG(...) NAD_ENGINE_DEBUG_IN(__func__, __VA_ARGS__)
