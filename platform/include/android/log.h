#pragma once

#include "platform/export.h"

/// The two priorities that the stabiliser logs at.
enum { ANDROID_LOG_DEBUG = 3, ANDROID_LOG_ERROR = 6 };

/// Logs one printf-style message, from any thread. `tag` may be null. Errors go to stderr; lower priorities do so only
/// when the environment variable NADREL_LOG_TRACE is set to something other than 0. Returns 1 if the message went
/// anywhere, else 0.
extern "C" NADREL_PLATFORM_API int __android_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
