// The branch-free cores of some nad_RawDouble functions in vector lanes, for callers who keep their values in vectors
// from one stage to the next. Each lane does the scalar form's operations in the same order, so it gives the same bits
// wherever that form would take no branch; the caller sends the other lanes through the scalar function.
#pragma once

#include <hwy/highway.h>

#include <array>
#include <limits>
#include <numbers>

#include "runtime/math/elementary.h"

namespace nadrel::lanes {

namespace hn = hwy::HWY_NAMESPACE;

using DoubleLanes = hn::ScalableTag<double>;
using Doubles = hn::Vec<DoubleLanes>;

/// elementary::evaluate in every lane.
template <size_t N>
Doubles evaluate(const std::array<double, N>& coefficients, Doubles x) {
  const DoubleLanes d;
  Doubles sum = hn::Set(d, coefficients[N - 1]);
  for (size_t i = N - 1; i-- > 0;) sum = hn::Add(hn::Mul(x, sum), hn::Set(d, coefficients[i]));
  return sum;
}

/// Where elementary::isPositiveNormal holds, so that sqrtOfPositiveNormal gives elementary::sqrt.
inline hn::Mask<DoubleLanes> isPositiveNormal(Doubles x) {
  const DoubleLanes d;
  return hn::And(hn::Ge(x, hn::Set(d, std::numeric_limits<double>::min())),
                 hn::Le(x, hn::Set(d, std::numeric_limits<double>::max())));
}

/// elementary::sqrtOfPositiveNormal in every lane. The integers stay in doubles, where they are exact.
inline Doubles sqrtOfPositiveNormal(Doubles x) {
  using namespace double_bits;
  constexpr double kTwoTo52 = 0x1p52;
  const DoubleLanes d;
  const hn::RebindToUnsigned<DoubleLanes> u;
  const auto bits = hn::BitCast(u, x);
  // The exponent field under the bits of 2^52 is 2^52 plus the field.
  const Doubles field = hn::Sub(
      hn::BitCast(d, hn::Or(hn::ShiftRight<kFractionBits>(bits), hn::Set(u, toBits(kTwoTo52)))), hn::Set(d, kTwoTo52));
  Doubles power = hn::Sub(field, hn::Set(d, kExponentBias));
  Doubles mantissa = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(u, kFractionMask)), hn::Set(u, toBits(1.0))));
  const auto high = hn::Ge(mantissa, hn::Set(d, std::numbers::sqrt2));
  power = hn::IfThenElse(high, hn::Add(power, hn::Set(d, 1)), power);
  mantissa = hn::IfThenElse(high, hn::Mul(mantissa, hn::Set(d, 0.5)), mantissa);
  const Doubles s = hn::Div(hn::Sub(mantissa, hn::Set(d, 1)), hn::Add(mantissa, hn::Set(d, 1)));
  const Doubles half =
      hn::Mul(hn::Add(hn::Mul(s, evaluate(elementary::kLog2Polynomial, hn::Mul(s, s))), power), hn::Set(d, 0.5));

  const Doubles whole = hn::Floor(half);
  // 2^52 + 1023 + whole holds the exponent field of 2^whole in its low bits.
  const Doubles scale = hn::BitCast(
      d, hn::ShiftLeft<kFractionBits>(hn::BitCast(u, hn::Add(whole, hn::Set(d, kTwoTo52 + kExponentBias)))));
  const Doubles fraction = evaluate(elementary::kExp2Polynomial, hn::Sub(half, whole));
  return hn::IfThenElse(hn::Eq(whole, half), scale, hn::Mul(fraction, scale));
}

/// elementary::cosWithinHalfTurn in every lane.
inline Doubles cosWithinHalfTurn(Doubles angle) {
  const DoubleLanes d;
  const auto firstQuadrant = hn::Le(angle, hn::Set(d, kHalfPi));
  const Doubles folded = hn::IfThenElse(firstQuadrant, angle, hn::Sub(hn::Set(d, kPi), angle));
  const Doubles value = evaluate(elementary::kCosPolynomial, hn::Mul(folded, folded));
  return hn::IfThenElse(firstQuadrant, value, hn::Neg(value));
}

/// The argument of cosWithinHalfTurn that gives elementary::sin(x), and whether it is within the half turn.
inline Doubles sineArgument(Doubles x) { return hn::Abs(hn::Sub(x, hn::Set(DoubleLanes(), kHalfPi))); }
inline hn::Mask<DoubleLanes> isWithinHalfTurn(Doubles angle) { return hn::Le(angle, hn::Set(DoubleLanes(), kPi)); }

}  // namespace nadrel::lanes
