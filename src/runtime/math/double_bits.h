// The fields of an IEEE 754 double's 64-bit pattern.
#pragma once

#include <bit>
#include <cstdint>

namespace nadrel::double_bits {

inline constexpr int kFractionBits = 52;
inline constexpr int kExponentBias = 1023;
inline constexpr int kSpecialExponent = 2047;  ///< The exponent field of infinities and NaNs.

inline constexpr uint64_t kSignBit = uint64_t{1} << 63;
inline constexpr uint64_t kImplicitOne = uint64_t{1} << kFractionBits;
inline constexpr uint64_t kFractionMask = kImplicitOne - 1;
inline constexpr uint64_t kInfinity = uint64_t{kSpecialExponent} << kFractionBits;

constexpr uint64_t toBits(double value) { return std::bit_cast<uint64_t>(value); }
constexpr double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

/// The sign bit, left in its place.
constexpr uint64_t signOf(uint64_t bits) { return bits & kSignBit; }
constexpr uint64_t magnitudeOf(uint64_t bits) { return bits & ~kSignBit; }
/// The biased exponent field.
constexpr int exponentOf(uint64_t bits) { return static_cast<int>(magnitudeOf(bits) >> kFractionBits); }
/// The fraction under its implicit leading one.
constexpr uint64_t significandOf(uint64_t bits) { return (bits & kFractionMask) | kImplicitOne; }

constexpr bool isNegative(uint64_t bits) { return signOf(bits) != 0; }
constexpr bool isZero(uint64_t bits) { return magnitudeOf(bits) == 0; }
constexpr bool isInfinite(uint64_t bits) { return magnitudeOf(bits) == kInfinity; }
constexpr bool isNan(uint64_t bits) { return magnitudeOf(bits) > kInfinity; }

/// Puts a pattern together from a sign bit, an exponent field and the low 52 bits of `significand`.
constexpr uint64_t pack(uint64_t sign, int exponent, uint64_t significand) {
  return sign | static_cast<uint64_t>(exponent) << kFractionBits | (significand & kFractionMask);
}

/// The position of the highest set bit; -1 for zero.
constexpr int highestBit(uint64_t value) { return 63 - std::countl_zero(value); }

/// Shifts a non-zero `value` so that its highest set bit becomes the implicit one, dropping what falls off.
constexpr uint64_t alignToImplicitOne(uint64_t value) {
  const int excess = highestBit(value) - kFractionBits;
  return excess > 0 ? value >> excess : value << -excess;
}

}  // namespace nadrel::double_bits
