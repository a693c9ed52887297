/*
 * Puts hardware-double functions behind exported names, handing the work to the elementary layer
 * directly or after recasting the problem in its terms. Exponentials, powers, cube roots and the
 * hyperbolic sine and cosine go through base 2, by exp2 and log2. The two array forms first run a
 * branch-free core over all the values, then go over the same inputs again and overwrite the
 * results whose input that core does not cover. Scalar and array results must agree to the bit, so
 * a change to one side has to be made to the other.
 */
#include "runtime/math/raw_double.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/math/elementary.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {

using std::numbers::log2e;
using namespace double_bits;

double nad_RawDouble_ceil(double x) { return elementary::ceil(x); }
double nad_RawDouble_floor(double x) { return elementary::floor(x); }
double nad_RawDouble_round(double x) { return elementary::round(x); }

double nad_RawDouble_ulp(double x) {
  // Either infinity comes back as plus infinity, and NaN stays NaN.
  if (!std::isfinite(x)) return std::abs(x);
  // Zero and the subnormals have field 0 but share the spacing of field 1, hence the lower bound.
  // Field 1 gives 2^kLowestPower and each further field doubles it, so 1.0, with field 1023, gives
  // 2^-52.
  const int field = std::max(double_bits::exponentOf(double_bits::toBits(x)), 1);
  return elementary::powerOfTwo(field - 1 + elementary::kLowestPower);
}

double nad_RawDouble_exp2(double x) { return elementary::exp2(x); }
double nad_RawDouble_log2(double x) { return elementary::log2(x); }
double nad_RawDouble_exp(double x) { return elementary::exp2(x * log2e); }
double nad_RawDouble_log(double x) { return elementary::log(x); }
double nad_RawDouble_sqrt(double x) { return elementary::sqrt(x); }

// Works as 2^(y * log2 x): 8^2 goes through 3 and 6 to 64. A negative base needs no test of its
// own, since its logarithm is NaN and carries through to the result.
double nad_RawDouble_incomplete_pow(double x, double y) {
  const double logarithm = elementary::log2(x);
  // Zero times infinity is a NaN whose sign the CPUs disagree on.
  if ((logarithm == 0 && std::isinf(y)) || (y == 0 && std::isinf(logarithm))) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return elementary::exp2(logarithm * y);
}

// A logarithm needs a positive argument, so the sign is taken off first and put back last: -8
// becomes 8, then 2^(3 / 3) = 2, then -2.
double nad_RawDouble_cbrt(double x) {
  const auto root = [](double value) { return elementary::exp2(elementary::log2(value) / 3); };
  return x < 0 ? -root(-x) : root(x);
}

double nad_RawDouble_hypot(double x, double y) {
  // Tested first, so an infinite side wins even when the other is NaN. Two infinities would
  // otherwise make the ratio NaN.
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
  // Keeps 0 / 0 out of the ratio below.
  if (x == 0 && y == 0) return 0;

  // Dividing by the larger side keeps the ratio within [-1, 1], so its square cannot overflow. For
  // 3 and 4 the ratio is 0.75, the root of 1.5625 is about 1.25, and 4 times that is about 5.
  const bool steep = std::abs(x) < std::abs(y);
  const double ratio = steep ? x / y : y / x;
  return std::abs(steep ? y : x) * elementary::sqrt(ratio * ratio + 1);
}

double nad_RawDouble_sin(double x) { return elementary::sin(x); }
double nad_RawDouble_cos(double x) { return elementary::cos(x); }
double nad_RawDouble_tan(double x) { return elementary::tan(x); }
double nad_RawDouble_asin(double x) { return elementary::asin(x); }
double nad_RawDouble_acos(double x) { return kHalfPi - elementary::asin(x); }
double nad_RawDouble_atan(double x) { return elementary::atan(x); }
double nad_RawDouble_atan2(double y, double x) { return elementary::atan2(y, x); }

// The vector forms cover only the range where the scalar ones take no branch; the lanes outside it are mended after.
void sqrtEach(std::span<const double> values, std::span<double> roots) {
  namespace hn = lanes::hn;
  const lanes::DoubleLanes d;
  // The first lambda does a whole vector starting at i, the second a single value.
  lanes::forEachVectorThenValue(
      d, size_t{0}, values.size(),
      [=](size_t i) { hn::StoreU(elementary::sqrtOfPositiveNormal(hn::LoadU(d, &values[i])), d, &roots[i]); },
      [&](size_t i) { roots[i] = elementary::sqrtOfPositiveNormal(values[i]); });
  // Reads the inputs a second time, which is why `roots` must not overlap `values`: a root already
  // written would be taken for an input.
  for (size_t i = 0; i < values.size(); ++i) {
    if (!elementary::isPositiveNormal(values[i])) roots[i] = elementary::sqrt(values[i]);
  }
}

void sinCosEach(std::span<const double> angles, std::span<double> sines, std::span<double> cosines) {
  namespace hn = lanes::hn;
  const lanes::DoubleLanes d;
  lanes::forEachVectorThenValue(
      d, size_t{0}, angles.size(),
      [=](size_t i) {
        const lanes::Doubles angle = hn::LoadU(d, &angles[i]);
        // The sine is the cosine of |angle - pi/2|, so one core serves both results.
        hn::StoreU(elementary::cosWithinHalfTurn(elementary::sineArgument(angle)), d, &sines[i]);
        hn::StoreU(elementary::cosWithinHalfTurn(either::magnitude(angle)), d, &cosines[i]);
      },
      [&](size_t i) {
        sines[i] = elementary::cosWithinHalfTurn(elementary::sineArgument(angles[i]));
        cosines[i] = elementary::cosWithinHalfTurn(elementary::abs(angles[i]));
      });
  // The two ranges differ, so each result is tested by its own argument. For an angle of 4 the
  // sine's argument is about 2.43 and stands, while the cosine's is 4, beyond pi, and is redone.
  for (size_t i = 0; i < angles.size(); ++i) {
    if (!elementary::isWithinHalfTurn(elementary::sineArgument(angles[i]))) sines[i] = elementary::sin(angles[i]);
    if (!elementary::isWithinHalfTurn(elementary::abs(angles[i]))) cosines[i] = elementary::cos(angles[i]);
  }
}

// The halving goes into the exponent, so that the result overflows no earlier than it must.
double nad_RawDouble_sinh(double x) { return elementary::exp2(x * log2e - 1) - elementary::exp2(-1 - x * log2e); }
// The same two halves as in sinh, added: at 0 they are 0.5 + 0.5 = 1. Negating x only swaps them,
// so the result is exactly even.
double nad_RawDouble_cosh(double x) { return elementary::exp2(x * log2e - 1) + elementary::exp2(-1 - x * log2e); }
double nad_RawDouble_tanh(double x) { return elementary::tanh(x); }

NAD_EXPORT_ALIAS(nad_com_RawDouble_ceil, nad_RawDouble_ceil);
NAD_EXPORT_ALIAS(nad_com_RawDouble_floor, nad_RawDouble_floor);
NAD_EXPORT_ALIAS(nad_com_RawDouble_round, nad_RawDouble_round);
NAD_EXPORT_ALIAS(nad_com_RawDouble_ulp, nad_RawDouble_ulp);
NAD_EXPORT_ALIAS(nad_com_RawDouble_exp2, nad_RawDouble_exp2);
NAD_EXPORT_ALIAS(nad_com_RawDouble_log2, nad_RawDouble_log2);
NAD_EXPORT_ALIAS(nad_com_RawDouble_exp, nad_RawDouble_exp);
NAD_EXPORT_ALIAS(nad_com_RawDouble_log, nad_RawDouble_log);
NAD_EXPORT_ALIAS(nad_com_RawDouble_sqrt, nad_RawDouble_sqrt);
NAD_EXPORT_ALIAS(nad_com_RawDouble_incomplete_pow, nad_RawDouble_incomplete_pow);
NAD_EXPORT_ALIAS(nad_com_RawDouble_cbrt, nad_RawDouble_cbrt);
NAD_EXPORT_ALIAS(nad_com_RawDouble_hypot, nad_RawDouble_hypot);
NAD_EXPORT_ALIAS(nad_com_RawDouble_sin, nad_RawDouble_sin);
NAD_EXPORT_ALIAS(nad_com_RawDouble_cos, nad_RawDouble_cos);
NAD_EXPORT_ALIAS(nad_com_RawDouble_tan, nad_RawDouble_tan);
NAD_EXPORT_ALIAS(nad_com_RawDouble_asin, nad_RawDouble_asin);
NAD_EXPORT_ALIAS(nad_com_RawDouble_acos, nad_RawDouble_acos);
NAD_EXPORT_ALIAS(nad_com_RawDouble_atan, nad_RawDouble_atan);
NAD_EXPORT_ALIAS(nad_com_RawDouble_atan2, nad_RawDouble_atan2);
NAD_EXPORT_ALIAS(nad_com_RawDouble_sinh, nad_RawDouble_sinh);
NAD_EXPORT_ALIAS(nad_com_RawDouble_cosh, nad_RawDouble_cosh);
NAD_EXPORT_ALIAS(nad_com_RawDouble_tanh, nad_RawDouble_tanh);

}  // namespace nadrel
