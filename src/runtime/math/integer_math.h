// Table-driven angles and the square root, in integers.
#pragma once

#include <cstdint>

#include "runtime/base.h"

namespace nadrel {

/// The Q15 cosine of an angle in Q15 radians, which is first cut down to a multiple of pi / 1024.
NAD_EXPORT int32_t nad_getCOS(int32_t angle);

/// The arcsine of `sine` / 1024 in tenths of a degree, rounded down; 0 outside [0, 1024].
NAD_EXPORT uint32_t nad_getASIN(int32_t sine);

/// The square root rounded down; 0 for a negative number.
NAD_EXPORT int32_t nad_isqrt(int32_t value);

/// The square root rounded down, over the whole unsigned range.
uint32_t floorSqrt(uint32_t value);

}  // namespace nadrel
