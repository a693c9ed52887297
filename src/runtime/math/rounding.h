// Rounding quotients, and bringing values into a range.
#pragma once

#include <concepts>
#include <type_traits>

namespace nadrel {

/// The quotient rounded up, for value >= 0 and divisor > 0.
template <std::integral T>
constexpr T ceilDiv(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

/// The least multiple of `step` at or above value >= 0.
template <std::integral T>
constexpr T roundUp(T value, std::type_identity_t<T> step) {
  return ceilDiv(value, step) * step;
}

/// The greatest multiple of `step` at or below value >= 0.
template <std::integral T>
constexpr T roundDown(T value, std::type_identity_t<T> step) {
  return value / step * step;
}

/// `value` / 2^kBits, halves rounded up. The rounding must not carry out of T.
template <int kBits, typename T>
constexpr T shiftRounded(T value) {
  return static_cast<T>(value + (T{1} << (kBits - 1))) >> kBits;
}

/// The true modulo, in [0, modulus) for negative values too.
template <std::signed_integral T>
constexpr T floorMod(T value, std::type_identity_t<T> modulus) {
  const T remainder = value % modulus;
  return remainder < 0 ? remainder + modulus : remainder;
}

/// As std::clamp, except that NaN becomes `low` and that bounds the wrong way round give `high`.
constexpr double clampNumber(double value, double low, double high) {
  const double raised = value > low ? value : low;
  return raised < high ? raised : high;
}

}  // namespace nadrel
