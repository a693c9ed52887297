// Double-precision numbers computed with integer operations only.
//
// This is not IEEE arithmetic: sums truncate, and products and quotients keep about 32 significant bits. There are no
// subnormals. Underflow gives +0, overflow a NaN, and an infinite operand always an infinite result, even as a
// divisor or against zero. Fitted motions depend on every one of these bits.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/base.h"
#include "runtime/math/double_bits.h"

namespace nadrel {

/// The bit pattern of an IEEE 754 double.
using nad_Double = uint64_t;

/// The one NaN that the operations make, but for its sign.
inline constexpr nad_Double kSoftNan = double_bits::kInfinity | 1;

/// The four operations. Division by zero gives an infinity.
NAD_EXPORT nad_Double nad_Double_add(nad_Double a, nad_Double b);
NAD_EXPORT nad_Double nad_Double_sub(nad_Double a, nad_Double b);
NAD_EXPORT nad_Double nad_Double_mul(nad_Double a, nad_Double b);
NAD_EXPORT nad_Double nad_Double_div(nad_Double a, nad_Double b);
/// a * 2^power, exactly.
NAD_EXPORT nad_Double nad_Double_mul2(nad_Double a, int32_t power);
/// 1 when a < b, else 0. Orders the patterns: -0 is less than +0, and NaNs lie beyond the infinities.
NAD_EXPORT uint32_t nad_Double_isLessThan(nad_Double a, nad_Double b);
/// The square root; minus infinity for anything with the sign bit set.
NAD_EXPORT nad_Double nad_Double_sqrt(nad_Double a);

/// Cosine and sine of radians, to about 1e-8. An angle beyond pi * 2^40 counts as 0.
NAD_EXPORT nad_Double nad_Double_cos(nad_Double x);
NAD_EXPORT nad_Double nad_Double_sin(nad_Double x);
/// e^x to about five digits; NaN above 710, +0 below -708.
NAD_EXPORT nad_Double nad_Double_exp(nad_Double x);
/// The natural logarithm of a positive, finite `x`. Zero gives minus infinity, infinity itself, anything else NaN.
NAD_EXPORT nad_Double nad_Double_log(nad_Double x);
/// x^y for a positive, finite `x`. +0 gives +0 whatever `y` is.
NAD_EXPORT nad_Double nad_Double_pow(nad_Double x, nad_Double y);

/// From integers. The 64-bit forms truncate to 53 significant bits.
NAD_EXPORT nad_Double nad_Int32ToDouble(int32_t value);
NAD_EXPORT nad_Double nad_Uint32ToDouble(uint32_t value);
NAD_EXPORT nad_Double nad_Int64ToDouble(int64_t value);
NAD_EXPORT nad_Double nad_Uint64ToDouble(uint64_t value);

/// To integers, toward zero. The unsigned forms ignore the sign. A value out of range gives its low bits.
NAD_EXPORT int32_t nad_DoubleToInt32(nad_Double value);
NAD_EXPORT uint32_t nad_DoubleToUint32(nad_Double value);
NAD_EXPORT int64_t nad_DoubleToInt64(nad_Double value);
NAD_EXPORT uint64_t nad_DoubleToUint64(nad_Double value);

/// From Q15, exactly.
NAD_EXPORT nad_Double nad_F32ToDouble(int32_t value);
/// To Q15, toward zero.
NAD_EXPORT int32_t nad_DoubleToF32(nad_Double value);

/// A nad_Double with operators, so that formulas read as formulas. It has the same layout; zeroed, it is +0.
struct SoftDouble {
  nad_Double bits;

  /// A literal, bit for bit.
  static constexpr SoftDouble exactly(double value) { return {std::bit_cast<nad_Double>(value)}; }
  static SoftDouble fromInteger(int64_t value) { return {nad_Int64ToDouble(value)}; }
  static SoftDouble fromQ15(int32_t value) { return {nad_F32ToDouble(value)}; }

  int32_t toInt32() const { return nad_DoubleToInt32(bits); }
  int32_t toQ15() const { return nad_DoubleToF32(bits); }
  /// True for either zero.
  constexpr bool isZero() const { return double_bits::isZero(bits); }
  /// True when the sign bit is set.
  constexpr bool isNegative() const { return double_bits::isNegative(bits); }

  constexpr SoftDouble operator-() const { return {bits ^ double_bits::kSignBit}; }
  friend SoftDouble operator+(SoftDouble a, SoftDouble b) { return {nad_Double_add(a.bits, b.bits)}; }
  friend SoftDouble operator-(SoftDouble a, SoftDouble b) { return {nad_Double_sub(a.bits, b.bits)}; }
  friend SoftDouble operator*(SoftDouble a, SoftDouble b) { return {nad_Double_mul(a.bits, b.bits)}; }
  friend SoftDouble operator/(SoftDouble a, SoftDouble b) { return {nad_Double_div(a.bits, b.bits)}; }
  friend bool operator<(SoftDouble a, SoftDouble b) { return nad_Double_isLessThan(a.bits, b.bits) != 0; }
  friend bool operator>(SoftDouble a, SoftDouble b) { return b < a; }

  SoftDouble& operator+=(SoftDouble other) { return *this = *this + other; }
  SoftDouble& operator-=(SoftDouble other) { return *this = *this - other; }
  SoftDouble& operator*=(SoftDouble other) { return *this = *this * other; }
  SoftDouble& operator/=(SoftDouble other) { return *this = *this / other; }
};

}  // namespace nadrel
