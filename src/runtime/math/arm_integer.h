// Integer arithmetic as 64-bit Arm does it, for the cases that C++ leaves undefined and x86 traps on or answers
// differently. Use these wherever an operand can be out of range, so that every CPU gives the same bits.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace nadrel {

/// An integer that is not promoted in expressions: 32 or 64 bits wide.
template <typename T>
concept RegisterInteger = std::integral<T> && sizeof(T) >= sizeof(int);

template <RegisterInteger T>
constexpr T wrappingAdd(T a, std::type_identity_t<T> b) {
  return static_cast<T>(std::make_unsigned_t<T>(a) + std::make_unsigned_t<T>(b));
}

template <RegisterInteger T>
constexpr T wrappingSub(T a, std::type_identity_t<T> b) {
  return static_cast<T>(std::make_unsigned_t<T>(a) - std::make_unsigned_t<T>(b));
}

template <RegisterInteger T>
constexpr T wrappingMul(T a, std::type_identity_t<T> b) {
  return static_cast<T>(std::make_unsigned_t<T>(a) * std::make_unsigned_t<T>(b));
}

template <RegisterInteger T>
constexpr T wrappingNeg(T a) {
  return wrappingSub(T{0}, a);
}

/// The count is taken modulo the width of T.
template <RegisterInteger T>
constexpr T wrappingShl(T a, int count) {
  return static_cast<T>(std::make_unsigned_t<T>(a) << (count & (8 * sizeof(T) - 1)));
}

/// The count is taken modulo the width of T; arithmetic for a signed T.
template <RegisterInteger T>
constexpr T wrappingShr(T a, int count) {
  return a >> (count & (8 * sizeof(T) - 1));
}

/// Truncates toward zero; x / 0 is 0, and the most negative value over -1 is itself.
template <RegisterInteger T>
constexpr T armDiv(T a, std::type_identity_t<T> b) {
  if (b == 0) return 0;
  if (std::is_signed_v<T> && b == T(-1)) return wrappingNeg(a);
  return a / b;
}

/// Truncates toward zero and saturates at the limits of T; NaN gives 0.
template <std::integral T = int32_t, std::floating_point Real>
constexpr T saturatingCast(Real value) {
  using Limits = std::numeric_limits<T>;
  if (__builtin_isnan(value)) return 0;
  if (value <= static_cast<Real>(Limits::min())) return Limits::min();
  if (value >= static_cast<Real>(Limits::max())) return Limits::max();
  return static_cast<T>(value);
}

}  // namespace nadrel
