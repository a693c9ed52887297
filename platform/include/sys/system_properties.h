#pragma once

#include "platform/export.h"

/// Bytes that a property's value can take, its terminating zero included.
inline constexpr int PROP_VALUE_MAX = 92;

/// Copies a property into `value`, which holds PROP_VALUE_MAX bytes, and returns its length; an absent property reads
/// as an empty text. A property that was never set is taken from the environment variable of the same name in upper
/// case with underscores for dots: DEBUG_NADREL_DUMP_MASK stands for "debug.nadrel.dump.mask".
extern "C" NADREL_PLATFORM_API int __system_property_get(const char* name, char* value);

/// Sets a property for this process; an empty text makes it absent. Returns 0, or -1 for a value that is too long.
extern "C" NADREL_PLATFORM_API int __system_property_set(const char* name, const char* value);
