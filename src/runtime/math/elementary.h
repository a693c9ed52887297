// The algorithms behind raw_double.h. They are constexpr so that the fixed-point tables are built from them at compile
// time; code that runs calls the nad_RawDouble functions.
//
// The order of the operations is part of the result: rearranging a formula here changes the bits that every other
// layer computes.
//
// The branch-free cores are templates that take a double or a vector of doubles (see scalar_or_lanes.h): callers who
// keep their values in vectors from one stage to the next run them in every lane, and send the lanes where a core
// does not hold (isPositiveNormal, isWithinHalfTurn) through the scalar function after.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "runtime/math/double_bits.h"
#include "runtime/math/raw_double.h"
#include "runtime/math/scalar_or_lanes.h"

namespace nadrel::elementary {

using namespace double_bits;
using namespace either;

/// The exponent of the smallest subnormal.
inline constexpr int kLowestPower = -1074;
inline constexpr uint64_t kQuietBit = kImplicitOne >> 1;
inline constexpr uint64_t kQuietNan = kInfinity | kQuietBit;

/// 2^f on [0, 1), in f.
inline constexpr std::array kExp2Polynomial = {1.0000000000000002,     0.6931471805598729,    0.24022650696198009,
                                               0.05550410862015973,    0.00961812946262613,   0.0013333541706066724,
                                               0.00015404004101871477, 1.5243996624121435e-5, 1.3318412101751585e-6,
                                               9.433920362359275e-8,   1.0006697217452461e-8};

/// log2(m) / s with s = (m - 1) / (m + 1), in s^2.
inline constexpr std::array kLog2Polynomial = {2.8853900817779268,  0.9617966939259899, 0.5770780163454408,
                                               0.41219858585711044, 0.3205985333399848, 0.2623344309522164,
                                               0.22091114554609512, 0.2136777781712274};

/// cos(t) on [0, pi/2], in t^2.
inline constexpr std::array kCosPolynomial = {1.0,
                                              -0.5,
                                              0.04166666666666666,
                                              -0.001388888888888853,
                                              2.4801587301492746e-5,
                                              -2.7557319209666754e-7,
                                              2.087675566742367e-9,
                                              -1.1470670199182995e-11,
                                              4.776872981008344e-14,
                                              -1.5119893746599977e-16};

/// atan(t) / t on [-1, 1], in t^2.
inline constexpr std::array kAtanPolynomial = {
    0.9999999999999961,    -0.3333333333327423,    0.1999999999642143,     -0.14285714170762942,
    0.11111108844676319,   -0.09090879156425137,   0.07692027114124143,    -0.0666472335167253,
    0.05872109106447547,   -0.05221133894328429,   0.04625375758514148,    -0.039914685169369954,
    0.03243006170557842,   -0.023774517687559032,  0.015008370685651312,   -0.007764818061546401,
    0.0031126159637883295, -0.0008972802727697887, 0.00016434320345232596, -1.4296106976230644e-5};

/// Horner's scheme; the coefficients are listed from the constant term up.
template <size_t N, typename T>
constexpr T evaluate(const std::array<double, N>& coefficients, T x) {
  T sum = splat<T>(coefficients[N - 1]);
  for (size_t i = N - 1; i-- > 0;) sum = add(mul(x, sum), splat<T>(coefficients[i]));
  return sum;
}

constexpr double abs(double x) { return fromBits(magnitudeOf(toBits(x))); }

/// 2^power for a power in [-1074, 1023].
constexpr double powerOfTwo(int power) {
  const int field = power + kExponentBias;
  return fromBits(field >= 1 ? pack(0, field, 0) : uint64_t{1} << (power - kLowestPower));
}

constexpr double ceil(double x) {
  const uint64_t bits = toBits(x);
  const int power = exponentOf(bits) - kExponentBias;
  if (power < 0) return x > 0 ? 1.0 : fromBits(signOf(bits));
  if (power >= kFractionBits) return x;
  const uint64_t belowUnits = kFractionMask >> power;
  return fromBits((isNegative(bits) ? bits : bits + belowUnits) & ~belowUnits);
}

constexpr double floor(double x) { return -ceil(-x); }

constexpr double round(double x) { return x < 0 ? ceil(x - 0.5) : floor(x + 0.5); }

/// The largest whole number not above `x`, for an `x` in (-1074, 1024).
template <typename T>
HWY_INLINE constexpr T wholePartWithinRange(T x) {
  if constexpr (kIsScalar<T>) {
    int whole = static_cast<int>(x);
    if (whole > x) --whole;
    return whole;
  } else {
    return hn::Floor(x);
  }
}

/// 2^whole for a whole number in [-1074, 1023]; for vectors only from -1022 on, where 2^whole is normal.
template <typename T>
HWY_INLINE constexpr T powerOfTwoWithinRange(T whole) {
  if constexpr (kIsScalar<T>) {
    return powerOfTwo(static_cast<int>(whole));
  } else {
    // 2^52 + 1023 + whole holds the exponent field of 2^whole in its low bits. The integers stay in doubles, where they
    // are exact.
    const hn::DFromV<T> d;
    const hn::RebindToUnsigned<decltype(d)> u;
    return hn::BitCast(d, hn::ShiftLeft<kFractionBits>(hn::BitCast(u, add(whole, splat<T>(0x1p52 + kExponentBias)))));
  }
}

/// exp2 of an `x` in (-1074, 1024), where it needs none of its checks; in vectors, of an `x` in [-1022, 1024).
template <typename T>
constexpr T exp2WithinRange(T x) {
  const T whole = wholePartWithinRange(x);
  const T scale = powerOfTwoWithinRange(whole);
  return select(equal(whole, x), scale, mul(evaluate(kExp2Polynomial, sub(x, whole)), scale));
}

/// log2 of the positive `mantissa` * 2^power with `mantissa` in [1, 2), and `power` whole.
template <typename T>
constexpr T log2OfParts(T power, T mantissa) {
  // The series converges fastest with the mantissa centred on 1.
  const auto high = lessOrEqual(splat<T>(std::numbers::sqrt2), mantissa);
  power = select(high, add(power, splat<T>(1)), power);
  mantissa = select(high, mul(mantissa, splat<T>(0.5)), mantissa);
  const T s = div(sub(mantissa, splat<T>(1)), add(mantissa, splat<T>(1)));
  return add(mul(s, evaluate(kLog2Polynomial, mul(s, s))), power);
}

constexpr double exp2(double x) {
  if (isNan(toBits(x))) return fromBits(toBits(x) | kQuietBit);
  if (x <= kLowestPower - 1) return 0;
  if (x <= kLowestPower) return powerOfTwo(kLowestPower);
  if (x >= kExponentBias + 1) return fromBits(kInfinity);

  return exp2WithinRange(x);
}

constexpr double log2(double x) {
  const uint64_t bits = toBits(x);
  const int field = exponentOf(bits);
  if (field == kSpecialExponent) return isNegative(bits) ? fromBits(bits | kQuietBit) : x;
  if (isZero(bits)) return fromBits(kSignBit | kInfinity);
  if (isNegative(bits)) return fromBits(kSignBit | kQuietNan);

  const bool subnormal = field == 0;
  const int power = subnormal ? highestBit(bits) + kLowestPower : field - kExponentBias;
  return log2OfParts<double>(power, fromBits(pack(0, kExponentBias, subnormal ? alignToImplicitOne(bits) : bits)));
}

constexpr double log(double x) { return log2(x) * std::numbers::ln2; }

constexpr double sqrt(double x) { return exp2(log2(x) * 0.5); }

/// Whether `x` is positive, finite and not subnormal, where sqrt needs none of the checks of log2 and exp2.
template <typename T>
constexpr auto isPositiveNormal(T x) {
  return both(lessOrEqual(splat<T>(std::numeric_limits<double>::min()), x),
              lessOrEqual(x, splat<T>(std::numeric_limits<double>::max())));
}

/// The power of two of a positive normal `x`, as log2 takes it apart.
template <typename T>
HWY_INLINE constexpr T powerOfPositiveNormal(T x) {
  if constexpr (kIsScalar<T>) {
    return exponentOf(toBits(x)) - kExponentBias;
  } else {
    // The exponent field under the bits of 2^52 is 2^52 plus the field.
    const hn::DFromV<T> d;
    const hn::RebindToUnsigned<decltype(d)> u;
    const auto fieldBits = hn::Or(hn::ShiftRight<kFractionBits>(hn::BitCast(u, x)), hn::Set(u, toBits(0x1p52)));
    return sub(sub(hn::BitCast(d, fieldBits), splat<T>(0x1p52)), splat<T>(kExponentBias));
  }
}

/// The mantissa in [1, 2) of a positive normal `x`, as log2 takes it apart.
template <typename T>
HWY_INLINE constexpr T mantissaOfPositiveNormal(T x) {
  if constexpr (kIsScalar<T>) {
    return fromBits(pack(0, kExponentBias, toBits(x)));
  } else {
    const hn::DFromV<T> d;
    const hn::RebindToUnsigned<decltype(d)> u;
    return hn::BitCast(d, hn::Or(hn::And(hn::BitCast(u, x), hn::Set(u, kFractionMask)), hn::Set(u, toBits(1.0))));
  }
}

/// sqrt of a positive normal `x`: the same operations without the branches, so that several run side by side.
template <typename T>
constexpr T sqrtOfPositiveNormal(T x) {
  return exp2WithinRange(mul(log2OfParts(powerOfPositiveNormal(x), mantissaOfPositiveNormal(x)), splat<T>(0.5)));
}

constexpr double tanh(double x) {
  const double growth = exp2(x * (2 * std::numbers::log2e));
  return isInfinite(toBits(growth)) ? 1.0 : (growth - 1) / (growth + 1);
}

/// cos of an `angle` in [0, pi].
template <typename T>
constexpr T cosWithinHalfTurn(T angle) {
  const auto firstQuadrant = lessOrEqual(angle, splat<T>(kHalfPi));
  const T folded = select(firstQuadrant, angle, sub(splat<T>(kPi), angle));
  const T value = evaluate(kCosPolynomial, mul(folded, folded));
  return select(firstQuadrant, value, neg(value));
}

/// Whether cosWithinHalfTurn takes `angle`, so that it gives cos: the range where cos needs no reduction.
template <typename T>
constexpr auto isWithinHalfTurn(T angle) {
  return lessOrEqual(angle, splat<T>(kPi));
}

/// The angle whose cosine sin(x) is, as sin() forms it; isWithinHalfTurn() tells whether cosWithinHalfTurn takes it.
template <typename T>
constexpr T sineArgument(T x) {
  return magnitude(sub(x, splat<T>(kHalfPi)));
}

constexpr double cos(double x) {
  if (exponentOf(toBits(x)) == kSpecialExponent) return fromBits(kQuietNan);

  // One pass is enough unless the argument is so large that the product rounds by more than a turn.
  double angle = abs(x);
  while (angle > kPi) angle = abs(angle + ceil((angle - kPi) / kTwoPi) * -kTwoPi);
  return cosWithinHalfTurn(angle);
}

constexpr double sin(double x) { return cos(x - kHalfPi); }

constexpr double tan(double x) { return sin(x) / cos(x); }

constexpr double atan(double x) {
  const bool steep = abs(x) > 1;
  const double t = steep ? -1 / x : x;
  const double angle = t * evaluate(kAtanPolynomial, t * t);
  if (!steep) return angle;
  return x < 0 ? angle - kHalfPi : angle + kHalfPi;
}

/// The angle of a point with no negative coordinate.
constexpr double firstQuadrantAngle(double y, double x) {
  if (x == y) return x == 0 ? 0 : kPi / 4;
  return x < y ? kHalfPi - atan(x / y) : atan(y / x);
}

constexpr double atan2(double y, double x) {
  double angle = firstQuadrantAngle(abs(y), abs(x));
  if (isNegative(toBits(x))) angle = kPi - angle;
  return isNegative(toBits(y)) ? -angle : angle;
}

constexpr double asin(double x) {
  const double half = atan2(x, sqrt(1 - x * x) + 1);
  return half + half;
}

}  // namespace nadrel::elementary
