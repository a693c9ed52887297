// The algorithms behind raw_double.h. They are constexpr so that the fixed-point tables are built from them at compile
// time; code that runs calls the nad_RawDouble functions.
//
// The order of the operations is part of the result: rearranging a formula here changes the bits that every other
// layer computes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "runtime/math/double_bits.h"
#include "runtime/math/raw_double.h"

namespace nadrel::elementary {

using namespace double_bits;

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
template <size_t N>
constexpr double evaluate(const std::array<double, N>& coefficients, double x) {
  const double* coefficient = &coefficients.back();
  double sum = *coefficient;
  for (size_t i = 1; i < N; ++i) sum = x * sum + *--coefficient;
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

/// exp2 of an `x` in (-1074, 1024), where it needs none of its checks.
constexpr double exp2WithinRange(double x) {
  int whole = static_cast<int>(x);
  if (whole > x) --whole;
  const double scale = powerOfTwo(whole);
  return whole == x ? scale : evaluate(kExp2Polynomial, x - whole) * scale;
}

/// log2 of the positive `mantissa` * 2^power with `mantissa` in [1, 2).
constexpr double log2OfParts(int power, double mantissa) {
  // The series converges fastest with the mantissa centred on 1.
  if (mantissa >= std::numbers::sqrt2) {
    ++power;
    mantissa *= 0.5;
  }
  const double s = (mantissa - 1) / (mantissa + 1);
  return s * evaluate(kLog2Polynomial, s * s) + power;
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
  int power = subnormal ? highestBit(bits) + kLowestPower : field - kExponentBias;
  return log2OfParts(power, fromBits(pack(0, kExponentBias, subnormal ? alignToImplicitOne(bits) : bits)));
}

constexpr double log(double x) { return log2(x) * std::numbers::ln2; }

constexpr double sqrt(double x) { return exp2(log2(x) * 0.5); }

/// Whether `x` is positive, finite and not subnormal, where sqrt needs none of the checks of log2 and exp2.
constexpr bool isPositiveNormal(double x) {
  const int field = exponentOf(toBits(x));
  return !isNegative(toBits(x)) && field != 0 && field != kSpecialExponent;
}

/// sqrt of a positive normal `x`: the same operations without the branches, so that several run side by side.
constexpr double sqrtOfPositiveNormal(double x) {
  const uint64_t bits = toBits(x);
  return exp2WithinRange(log2OfParts(exponentOf(bits) - kExponentBias, fromBits(pack(0, kExponentBias, bits))) * 0.5);
}

constexpr double tanh(double x) {
  const double growth = exp2(x * (2 * std::numbers::log2e));
  return isInfinite(toBits(growth)) ? 1.0 : (growth - 1) / (growth + 1);
}

/// cos of an `angle` in [0, pi].
constexpr double cosWithinHalfTurn(double angle) {
  const bool firstQuadrant = angle <= kHalfPi;
  const double folded = firstQuadrant ? angle : kPi - angle;
  const double value = evaluate(kCosPolynomial, folded * folded);
  return firstQuadrant ? value : -value;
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
