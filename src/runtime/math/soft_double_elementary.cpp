#include <numbers>

#include "runtime/math/raw_double.h"
#include "runtime/math/soft_double.h"

namespace nadrel {
namespace {

constexpr SoftDouble kOne = SoftDouble::exactly(1);
constexpr SoftDouble kE = SoftDouble::exactly(std::numbers::e);
constexpr SoftDouble kQuarterTurn = SoftDouble::exactly(kHalfPi);
constexpr SoftDouble kHalfTurn = SoftDouble::exactly(kPi);
constexpr SoftDouble kThreeQuarterTurn{0x4012D97C7F3321D3};
constexpr SoftDouble kTurn = SoftDouble::exactly(kTwoPi);
constexpr SoftDouble kLargestAngle = SoftDouble::exactly(kPi * 0x1p40);

constexpr SoftDouble kLargestExponent = SoftDouble::exactly(710);
constexpr SoftDouble kSmallestExponent = SoftDouble::exactly(-708);

constexpr int kCosineTerms = 6;
constexpr int kExponentialTerms = 7;
constexpr int kLogarithmSteps = 8;

/// Brings an angle into [0, 2 pi] by taking off whole turns, many at a time at first.
SoftDouble reduceToOneTurn(SoftDouble angle) {
  if (angle > kLargestAngle || angle < -kLargestAngle) return {};

  for (const double turns : {0x1p29, 0x1p19, 0x1p9}) {
    const SoftDouble stride = SoftDouble::exactly(kTwoPi * turns);
    while (angle < -stride) angle += stride;
    while (angle > stride) angle -= stride;
  }
  while (angle.isNegative()) angle += kTurn;
  while (angle > kTurn) angle -= kTurn;
  return angle;
}

/// 1 - t^2/2! + t^4/4! - ..., for a first-quadrant angle.
SoftDouble cosineSeries(SoftDouble angle) {
  const SoftDouble square = angle * angle;
  SoftDouble sum = kOne;
  SoftDouble power = kOne;
  SoftDouble factorial = kOne;
  for (int64_t term = 1; term <= kCosineTerms; ++term) {
    factorial = factorial * SoftDouble::fromInteger(2 * term - 1) * SoftDouble::fromInteger(2 * term);
    power *= square;
    sum += term % 2 == 1 ? -(power / factorial) : power / factorial;
  }
  return sum;
}

/// 1 + x + x^2/2! + ..., for x in [0, 1].
SoftDouble exponentialSeries(SoftDouble x) {
  SoftDouble sum = kOne;
  SoftDouble power = kOne;
  SoftDouble factorial = kOne;
  for (int term = 1; term <= kExponentialTerms; ++term) {
    factorial *= SoftDouble::fromInteger(term);
    power *= x;
    sum += power / factorial;
  }
  return sum;
}

/// A whole number just above the logarithm of a positive, finite `x`.
SoftDouble roughLogarithm(SoftDouble x) {
  SoftDouble logarithm = kOne;
  for (; x > kE; x /= kE) logarithm += kOne;
  // The very smallest patterns underflow to zero even as they are multiplied.
  for (; x < kOne && !x.isZero(); x *= kE) logarithm -= kOne;
  return logarithm;
}

}  // namespace

nad_Double nad_Double_cos(nad_Double x) {
  const SoftDouble angle = reduceToOneTurn({x});
  if (!(angle < kThreeQuarterTurn)) return cosineSeries(kTurn - angle).bits;
  if (angle > kHalfTurn) return (-cosineSeries(angle - kHalfTurn)).bits;
  if (angle > kQuarterTurn) return (-cosineSeries(kHalfTurn - angle)).bits;
  return cosineSeries(angle).bits;
}

nad_Double nad_Double_sin(nad_Double x) { return nad_Double_cos(nad_Double_sub(x, kQuarterTurn.bits)); }

nad_Double nad_Double_exp(nad_Double x) {
  SoftDouble rest{x};
  if (rest.isZero()) return kOne.bits;  // -0 is not negative enough to take a step down.
  if (rest > kLargestExponent) return kSoftNan;
  if (rest < kSmallestExponent) return 0;

  SoftDouble wholePower = kOne;
  for (; rest > kOne; rest -= kOne) wholePower *= kE;
  for (; rest.isNegative(); rest += kOne) wholePower /= kE;
  return (wholePower * exponentialSeries(rest)).bits;
}

nad_Double nad_Double_log(nad_Double x) {
  if (double_bits::isZero(x)) return double_bits::kSignBit | double_bits::kInfinity;
  if (double_bits::isNegative(x) || double_bits::isNan(x)) return kSoftNan;
  if (double_bits::isInfinite(x)) return x;

  // Newton's method on e^y = x.
  SoftDouble y = roughLogarithm({x});
  for (int step = 0; step < kLogarithmSteps; ++step) y = y - kOne + SoftDouble{x} / SoftDouble{nad_Double_exp(y.bits)};
  return y.bits;
}

nad_Double nad_Double_pow(nad_Double x, nad_Double y) {
  return x == 0 ? 0 : nad_Double_exp(nad_Double_mul(y, nad_Double_log(x)));
}

NAD_EXPORT_ALIAS(nad_com_Double_cos, nad_Double_cos);
NAD_EXPORT_ALIAS(nad_com_Double_sin, nad_Double_sin);
NAD_EXPORT_ALIAS(nad_com_Double_exp, nad_Double_exp);
NAD_EXPORT_ALIAS(nad_com_Double_log, nad_Double_log);
NAD_EXPORT_ALIAS(nad_com_Double_pow, nad_Double_pow);

}  // namespace nadrel
