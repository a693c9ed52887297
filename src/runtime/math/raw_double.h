// The library's own elementary functions on hardware doubles.
//
// Each is a fixed sequence of IEEE operations, so it gives the same bits on every CPU and with every C library. They
// are good to a few units in the last place, not correctly rounded: the square root of 81 is 8.999999999999996, so
// never truncate a result that ought to be whole. None reports an error; an argument outside the domain gives NaN.
#pragma once

#include <numbers>
#include <span>

#include "runtime/base.h"

namespace nadrel {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kTwoPi = kPi * 2;

constexpr double degreesToRadians(double degrees) { return degrees * kPi / 180; }
constexpr double radiansToDegrees(double radians) { return radians * 180 / kPi; }

/// The smallest integer not below `x`.
NAD_EXPORT double nad_RawDouble_ceil(double x);
/// The largest integer not above `x`.
NAD_EXPORT double nad_RawDouble_floor(double x);
/// The nearest integer, halves away from zero.
NAD_EXPORT double nad_RawDouble_round(double x);
/// The spacing of doubles at `x`.
NAD_EXPORT double nad_RawDouble_ulp(double x);

/// 2^x, exact for whole `x`.
NAD_EXPORT double nad_RawDouble_exp2(double x);
/// The base-2 logarithm, exact for powers of two; minus infinity for zero.
NAD_EXPORT double nad_RawDouble_log2(double x);
/// e^x.
NAD_EXPORT double nad_RawDouble_exp(double x);
/// The natural logarithm; minus infinity for zero.
NAD_EXPORT double nad_RawDouble_log(double x);
/// x^y for a positive `x`. Incomplete in that a negative base is NaN even under a whole exponent, as is 0^0.
NAD_EXPORT double nad_RawDouble_incomplete_pow(double x, double y);
/// The square root.
NAD_EXPORT double nad_RawDouble_sqrt(double x);
/// The cube root, of negative numbers too.
NAD_EXPORT double nad_RawDouble_cbrt(double x);
/// sqrt(x^2 + y^2) without overflow on the way.
NAD_EXPORT double nad_RawDouble_hypot(double x, double y);

/// Sine, cosine and tangent of radians. The error is absolute, about 1e-16: the sine of 1e-20 is 0.
NAD_EXPORT double nad_RawDouble_sin(double x);
NAD_EXPORT double nad_RawDouble_cos(double x);
NAD_EXPORT double nad_RawDouble_tan(double x);

/// Their inverses, in radians.
NAD_EXPORT double nad_RawDouble_asin(double x);
NAD_EXPORT double nad_RawDouble_acos(double x);
NAD_EXPORT double nad_RawDouble_atan(double x);
/// The angle of the point (x, y), in [-pi, pi].
NAD_EXPORT double nad_RawDouble_atan2(double y, double x);

/// nad_RawDouble_sqrt of each value, to the bit. Faster than one at a time: the values are worked on side by side.
/// `roots` is at least as long as `values`, and apart from them.
void sqrtEach(std::span<const double> values, std::span<double> roots);

/// nad_RawDouble_sin and nad_RawDouble_cos of each angle, to the bit, side by side. `sines` and `cosines` are at
/// least as long as `angles`, and apart from them and each other.
void sinCosEach(std::span<const double> angles, std::span<double> sines, std::span<double> cosines);

/// The hyperbolic functions.
NAD_EXPORT double nad_RawDouble_sinh(double x);
NAD_EXPORT double nad_RawDouble_cosh(double x);
NAD_EXPORT double nad_RawDouble_tanh(double x);

}  // namespace nadrel
