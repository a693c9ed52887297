// Q15 fixed point, which exported names call F32: a signed 32-bit integer that holds a value times 32768.
#pragma once

#include <cstdint>

#include "runtime/math/arm_integer.h"

namespace nadrel {

inline constexpr int kQ15Shift = 15;
inline constexpr int32_t kQ15One = 1 << kQ15Shift;
inline constexpr int32_t kQ15Half = kQ15One / 2;

/// The nearest integer, halves away from zero. Saturates; NaN gives 0.
constexpr int32_t roundToInt32(double value) { return saturatingCast(value >= 0 ? value + 0.5 : value - 0.5); }

constexpr double fromQ15(int32_t value) { return value * (1.0 / kQ15One); }

/// Rounds as roundToInt32 does.
constexpr int32_t roundToQ15(double value) { return roundToInt32(value * kQ15One); }

/// Truncates toward zero. Saturates; NaN gives 0.
constexpr int32_t truncateToQ15(double value) { return saturatingCast(value * kQ15One); }

}  // namespace nadrel
