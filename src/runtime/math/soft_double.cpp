/*
 * Does arithmetic on the bit patterns of doubles with integer instructions. An operation first
 * settles infinite, NaN and zero operands, then works on exponent fields and on significands with
 * their implicit one, and mostly ends in packInRange, which decides underflow and overflow.
 * Addition and subtraction both reduce to two helpers for operands of one sign. The square root is
 * built on the other operations, and the narrower conversions on the 64-bit ones. The order of the
 * early tests and the places that round or truncate are part of the result, so rearranging them
 * changes bits.
 */
#include "runtime/math/soft_double.h"

#include <algorithm>
#include <optional>

#include "runtime/math/fixed_point.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

using namespace double_bits;

// The largest defined shift of a 64-bit word, and also the index of its top bit.
constexpr int kMaxShift = 63;
/// The room above a significand in 64 bits.
constexpr int kHeadroom = kMaxShift - kFractionBits;
/// What a factor or a divisor keeps of its significand.
constexpr int kShortBits = 32;
// Bounds the square root's loop, which might otherwise alternate for ever.
constexpr int kMaxSqrtSteps = 16;

/// The result of any operation with an infinite or NaN operand.
std::optional<nad_Double> nonFiniteResult(nad_Double a, nad_Double b, uint64_t sign) {
  // Infinity is tested before NaN, so an infinity with a NaN gives an infinity.
  if (isInfinite(a) || isInfinite(b)) return sign | kInfinity;
  if (isNan(a) || isNan(b)) return sign | kSoftNan;
  return std::nullopt;
}

/// Packs a result, or gives +0 below the exponent field `lowestExponent` and NaN above the largest.
nad_Double packInRange(uint64_t sign, int64_t exponent, uint64_t significand, int lowestExponent) {
  // The sign is dropped here, so a tiny negative result is +0 too.
  if (exponent < lowestExponent) return 0;
  if (exponent >= kSpecialExponent) return sign | kSoftNan;
  // Relies on pack using only the fraction bits of the significand: callers pass it with the
  // implicit one, or even a whole pattern.
  return pack(sign, static_cast<int>(exponent), significand);
}

/// The significand rounded to 32 bits, in [2^31, 2^32].
constexpr uint64_t shortSignificand(nad_Double value) {
  // The shift is 52 + 1 - 32 = 21. 1.0 gives 2^31, and a fraction of all ones rounds up to 2^32,
  // one bit more than 32, which nad_Double_mul has to allow for.
  return shiftRounded<kFractionBits + 1 - kShortBits>(significandOf(value));
}

/// a + b for operands of one sign.
nad_Double addMagnitudes(nad_Double a, nad_Double b) {
  if (const auto result = nonFiniteResult(a, b, signOf(a))) return *result;
  if (isZero(a)) return b;
  if (isZero(b)) return a;

  // With equal signs, comparing the patterns as integers compares the magnitudes.
  const nad_Double big = std::max(a, b);
  const nad_Double small = std::min(a, b);
  // The cap keeps the shift defined and loses nothing, as a 53-bit significand is already 0 after
  // 53 places.
  const int gap = std::min(exponentOf(big) - exponentOf(small), kMaxShift);
  const uint64_t sum = significandOf(big) + (significandOf(small) >> gap);
  if (sum < 2 * kImplicitOne) return pack(signOf(a), exponentOf(big), sum);
  // The sum carried into bit 53, so it is halved and the exponent raised: 1.5 + 1.5 has the sum 3
  // * 2^52 and becomes 1.5 * 2. Only this halving rounds; the alignment above truncates.
  return packInRange(signOf(a), exponentOf(big) + 1, shiftRounded<1>(sum), 0);
}

/// a - b for operands of one sign.
nad_Double subtractMagnitudes(nad_Double a, nad_Double b) {
  if (const auto result = nonFiniteResult(a, b, signOf(a))) return *result;
  // Flips b even when it is zero, so +0 minus +0 is -0, whereas equal non-zero operands give +0
  // below.
  if (isZero(a)) return b ^ kSignBit;
  if (isZero(b)) return a;

  const nad_Double big = std::max(a, b);
  const nad_Double small = std::min(a, b);
  const int gap = exponentOf(big) - exponentOf(small);
  // Both significands move up 11 places, so that the smaller one keeps more of its low bits when
  // shifted down.
  const uint64_t aligned = gap > kMaxShift ? 0 : significandOf(small) << kHeadroom >> gap;
  const uint64_t difference = (significandOf(big) << kHeadroom) - aligned;
  if (difference == 0) return 0;

  // The larger magnitude was the minuend, so the sign turns when that was b.
  const uint64_t sign = big == a ? signOf(a) : signOf(a) ^ kSignBit;
  // The exponent falls by the number of leading zeros. For 3 - 2 the difference is 2^62, so the
  // field goes from 1024 to 1023, giving 1.
  return packInRange(sign, exponentOf(big) + highestBit(difference) - kMaxShift, alignToImplicitOne(difference), 0);
}

}  // namespace

nad_Double nad_Double_add(nad_Double a, nad_Double b) {
  // With unlike signs, a + b is a - (-b), and a and -b have one sign.
  return signOf(a) == signOf(b) ? addMagnitudes(a, b) : subtractMagnitudes(a, b ^ kSignBit);
}

nad_Double nad_Double_sub(nad_Double a, nad_Double b) { return nad_Double_add(a, b ^ kSignBit); }

nad_Double nad_Double_mul(nad_Double a, nad_Double b) {
  const uint64_t sign = signOf(a ^ b);
  if (const auto result = nonFiniteResult(a, b, sign)) return *result;
  if (isZero(a) || isZero(b)) return 0;

  // Lies between 2^62 and 2^64, and only 2^64 itself wraps, to 0.
  const uint64_t product = shortSignificand(a) * shortSignificand(b);
  const int exponent = exponentOf(a) + exponentOf(b) - kExponentBias;
  // Both factors rounded up to 2^32, and the product wrapped.
  if (product == 0) return packInRange(sign, exponent + 2, kImplicitOne, 1);
  // The significands' product is 2 or more. For 1.5 * 1.5 it is 2.25 * 2^62, packed as 1.125 with
  // the exponent one higher.
  if (highestBit(product) == kMaxShift) return packInRange(sign, exponent + 1, shiftRounded<kHeadroom>(product), 1);

  const uint64_t significand = shiftRounded<kHeadroom - 1>(product);
  // 1 when the rounding reached 2^53, else 0.
  const int carry = highestBit(significand) - kFractionBits;
  return packInRange(sign, exponent + carry, significand >> carry, 1);
}

nad_Double nad_Double_div(nad_Double a, nad_Double b) {
  const uint64_t sign = signOf(a ^ b);
  // Comes before the other tests, so 0 / 0 and NaN / 0 are infinities too.
  if (isZero(b)) return sign | kInfinity;
  if (const auto result = nonFiniteResult(a, b, sign)) return *result;
  if (isZero(a)) return 0;

  // The ratio of the significands with 32 fraction bits.
  const uint64_t quotient = (significandOf(a) << kHeadroom) / shortSignificand(b);
  // A ratio below 1 has its top bit at 31 instead of 32, which lowers the exponent by one. For 1 /
  // 3 the fields give 1022 and the ratio 2/3 makes it 1021.
  const int exponent = exponentOf(a) - exponentOf(b) + kExponentBias + highestBit(quotient) - kShortBits;
  return packInRange(sign, exponent, alignToImplicitOne(quotient), 0);
}

nad_Double nad_Double_mul2(nad_Double a, int32_t power) {
  if (const auto result = nonFiniteResult(a, a, signOf(a))) return *result;
  if (isZero(a)) return 0;
  // The sum is taken in 64 bits, so no `power` can overflow it. Only the exponent changes, hence
  // `a` itself as the significand.
  return packInRange(signOf(a), int64_t{exponentOf(a)} + power, a, 1);
}

uint32_t nad_Double_isLessThan(nad_Double a, nad_Double b) {
  if (signOf(a) != signOf(b)) return isNegative(a);
  // Among negatives the larger pattern is the lesser number.
  return isNegative(a) ? a > b : a < b;
}

nad_Double nad_Double_sqrt(nad_Double a) {
  if (isNegative(a)) return kSignBit | kInfinity;
  if (isZero(a)) return 0;

  // Newton's method from the argument with its exponent halved. The rounding can make it alternate between two values.
  SoftDouble root{pack(0, (exponentOf(a) + 1) / 2 + kExponentBias / 2, a)};
  for (int step = 0; step < kMaxSqrtSteps; ++step) {
    // Half the root by lowering its exponent, which does not round.
    const SoftDouble half{packInRange(0, exponentOf(root.bits) - 1, root.bits, 1)};
    const SoftDouble next = half + SoftDouble{a} / (SoftDouble::exactly(2) * root);
    if (next.bits == root.bits) break;
    root = next;
  }
  return root.bits;
}

nad_Double nad_Uint64ToDouble(uint64_t value) {
  // Zero is apart because it has no highest bit. 5 has its highest bit at 2, so the field is 1025
  // and the value 1.25 * 4.
  return value == 0 ? 0 : pack(0, highestBit(value) + kExponentBias, alignToImplicitOne(value));
}

nad_Double nad_Int64ToDouble(int64_t value) {
  const auto pattern = static_cast<uint64_t>(value);
  // Negating as unsigned gives the right magnitude even for the least int64_t, whose negation
  // would overflow.
  return value < 0 ? kSignBit | nad_Uint64ToDouble(0 - pattern) : nad_Uint64ToDouble(pattern);
}

nad_Double nad_Uint32ToDouble(uint32_t value) { return nad_Uint64ToDouble(value); }
nad_Double nad_Int32ToDouble(int32_t value) { return nad_Int64ToDouble(value); }

uint64_t nad_DoubleToUint64(nad_Double value) {
  // Moves the binary point to bit 0: 5.0 has field 1025, so the shift is -50 and 5 * 2^50 becomes
  // 5. At -63 nothing is left, which is right for tiny values.
  const int shift = std::clamp(exponentOf(value) - kExponentBias - kFractionBits, -kMaxShift, kMaxShift);
  return shift > 0 ? significandOf(value) << shift : significandOf(value) >> -shift;
}

int64_t nad_DoubleToInt64(nad_Double value) {
  const uint64_t magnitude = nad_DoubleToUint64(value);
  // The sign is applied after truncating, so -2.5 gives -2.
  return static_cast<int64_t>(isNegative(value) ? 0 - magnitude : magnitude);
}

// Narrowing keeps the low 32 bits: 2^32 + 5 gives 5.
uint32_t nad_DoubleToUint32(nad_Double value) { return static_cast<uint32_t>(nad_DoubleToUint64(value)); }
int32_t nad_DoubleToInt32(nad_Double value) { return static_cast<int32_t>(nad_DoubleToInt64(value)); }

nad_Double nad_F32ToDouble(int32_t value) { return nad_Double_mul2(nad_Int32ToDouble(value), -kQ15Shift); }
// Scaling comes before the truncation, so the Q15 fraction bits survive: 0.5 gives 16384.
int32_t nad_DoubleToF32(nad_Double value) { return nad_DoubleToInt32(nad_Double_mul2(value, kQ15Shift)); }

// Gives each exported function defined above a second name; a new one needs its own line here.
NAD_EXPORT_ALIAS(nad_com_Double_add, nad_Double_add);
NAD_EXPORT_ALIAS(nad_com_Double_sub, nad_Double_sub);
NAD_EXPORT_ALIAS(nad_com_Double_mul, nad_Double_mul);
NAD_EXPORT_ALIAS(nad_com_Double_div, nad_Double_div);
NAD_EXPORT_ALIAS(nad_com_Double_mul2, nad_Double_mul2);
NAD_EXPORT_ALIAS(nad_com_Double_isLessThan, nad_Double_isLessThan);
NAD_EXPORT_ALIAS(nad_com_Double_sqrt, nad_Double_sqrt);
NAD_EXPORT_ALIAS(nad_com_Uint64ToDouble, nad_Uint64ToDouble);
NAD_EXPORT_ALIAS(nad_com_Int64ToDouble, nad_Int64ToDouble);
NAD_EXPORT_ALIAS(nad_com_Uint32ToDouble, nad_Uint32ToDouble);
NAD_EXPORT_ALIAS(nad_com_Int32ToDouble, nad_Int32ToDouble);
NAD_EXPORT_ALIAS(nad_com_DoubleToUint64, nad_DoubleToUint64);
NAD_EXPORT_ALIAS(nad_com_DoubleToInt64, nad_DoubleToInt64);
NAD_EXPORT_ALIAS(nad_com_DoubleToUint32, nad_DoubleToUint32);
NAD_EXPORT_ALIAS(nad_com_DoubleToInt32, nad_DoubleToInt32);
NAD_EXPORT_ALIAS(nad_com_F32ToDouble, nad_F32ToDouble);
NAD_EXPORT_ALIAS(nad_com_DoubleToF32, nad_DoubleToF32);

}  // namespace nadrel
