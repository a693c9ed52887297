#pragma once

#include <cstdint>

#include "runtime/math/arm_integer.h"

namespace nadrel {

/// A 32-bit integer whose operators are those of arm_integer.h, for formulas in which any step may overflow.
/// One such operand is enough: `WrappingInt{a} * b + c` wraps throughout.
struct WrappingInt {
  int32_t value;

  WrappingInt() = default;
  constexpr WrappingInt(int32_t initial) : value(initial) {}

  constexpr WrappingInt operator-() const { return wrappingNeg(value); }
  constexpr WrappingInt operator<<(int count) const { return wrappingShl(value, count); }
  constexpr WrappingInt operator>>(int count) const { return wrappingShr(value, count); }
  friend constexpr WrappingInt operator+(WrappingInt a, WrappingInt b) { return wrappingAdd(a.value, b.value); }
  friend constexpr WrappingInt operator-(WrappingInt a, WrappingInt b) { return wrappingSub(a.value, b.value); }
  friend constexpr WrappingInt operator*(WrappingInt a, WrappingInt b) { return wrappingMul(a.value, b.value); }
  friend constexpr WrappingInt operator/(WrappingInt a, WrappingInt b) { return armDiv(a.value, b.value); }

  constexpr WrappingInt& operator+=(WrappingInt other) { return *this = *this + other; }
};

}  // namespace nadrel
