// Table-driven elementary functions in Q15. Angles are Q15 radians.
#pragma once

#include <cstdint>

#include "runtime/base.h"

namespace nadrel {

inline constexpr int32_t kPiQ15 = 102944;
inline constexpr int32_t kHalfPiQ15 = kPiQ15 / 2;

/// The sine, in [-32768, 32768] and good to about 2 units.
NAD_EXPORT int32_t nad_mi_lsm_sin(int32_t angle);
NAD_EXPORT void nad_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle);
/// The tangent. Saturates next to its poles.
NAD_EXPORT int32_t nad_mi_lsm_tan(int32_t angle);
NAD_EXPORT int32_t nad_mi_lsm_tanh(int32_t value);
/// The arcsine; a quarter turn for anything beyond 1.
NAD_EXPORT int32_t nad_mi_lsm_asin(int32_t sine);
/// The angle of the point (x, y), whose coordinates may have any common scale.
NAD_EXPORT int32_t nad_mi_lsm_atan2(int32_t y, int32_t x);
/// The natural logarithm of a positive value.
NAD_EXPORT int32_t nad_mi_lsm_log(int32_t value);
/// The square root of a plain integer, rounded down.
NAD_EXPORT uint32_t nad_mi_lsm_sqrt(uint32_t value);
/// 1 / sqrt(value) for a positive value: exact at 1, and up to 2 % low just below a power of two.
NAD_EXPORT uint32_t nad_mi_lsm_invsqrt(uint32_t value);

}  // namespace nadrel
