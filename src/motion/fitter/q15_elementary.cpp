#include "motion/fitter/q15_elementary.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "runtime/math/elementary.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/integer_math.h"
#include "runtime/math/lookup_table.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// A function's Q15 values at every 2^StepShift-th argument from First on, as far as interpolation below End needs.
template <int32_t First, int32_t End, int StepShift>
class InterpolatedTable {
 public:
  template <typename Function>
  constexpr explicit InterpolatedTable(Function function)
      : values_(
            makeLookupTable<int32_t, kSize>([&](int i) { return roundToQ15(function(fromQ15(First + i * kStep))); })) {}

  static constexpr bool covers(int64_t x) { return x >= First && x < End; }

  int32_t operator()(int64_t x) const {
    const int64_t index = (x - First) >> StepShift;
    const int64_t fraction = (x - First) & (kStep - 1);
    return static_cast<int32_t>((values_[index] * (kStep - fraction) + values_[index + 1] * fraction) >> StepShift);
  }

 private:
  static constexpr int32_t kStep = 1 << StepShift;
  static constexpr size_t kSize = ceilDiv(End - First, kStep) + 1;

  std::array<int32_t, kSize> values_;
};

// Outside these tables the functions bend too sharply, or not at all, and are computed in doubles.
constexpr InterpolatedTable<0, 44918, 7> kTangents(elementary::tan);
constexpr InterpolatedTable<0, 4 * kQ15One, 9> kHyperbolicTangents(elementary::tanh);
constexpr InterpolatedTable<256, 163712, 7> kLogarithms(elementary::log);

// The arcsine grows ever steeper toward 1, so the steps shrink.
constexpr InterpolatedTable<0, 32000, 7> kArcsines(elementary::asin);
constexpr InterpolatedTable<32000, 32750, 3> kSteepArcsines(elementary::asin);
constexpr InterpolatedTable<32750, kQ15One, 0> kSteepestArcsines(elementary::asin);

/// Q20 sines in steps of 1/256 radian, up to pi.
constexpr auto kSines =
    makeLookupTable<int32_t, 805>([](int i) { return roundToInt32(elementary::sin(i / 256.0) * (1 << 20)); });

int32_t sineOf(int64_t angleQ15) {
  // Reducing in Q25 keeps the error of pi from adding up over several turns.
  constexpr int64_t kHalfTurn = 105414357;
  constexpr int64_t kQuarterTurn = 52707179;
  constexpr int kQ25ToStep = 17;
  constexpr int kQ25ToQ15 = 10;
  constexpr int kQ20ToQ15 = 5;

  int64_t angle = floorMod(angleQ15 << kQ25ToQ15, 2 * kHalfTurn);
  const bool negative = angle > kHalfTurn;
  if (negative) angle = 2 * kHalfTurn - angle;
  if (angle > kQuarterTurn) angle = kHalfTurn - angle;

  const int32_t slope = kSines[(angle + kQuarterTurn) >> kQ25ToStep];
  const auto pastStep = static_cast<int32_t>(angle % (1 << kQ25ToStep)) >> kQ25ToQ15;
  const int32_t sineQ20 = kSines[angle >> kQ25ToStep] + ((slope * pastStep) >> kQ15Shift);
  const int32_t sine = std::min(shiftRounded<kQ20ToQ15>(sineQ20), kQ15One);
  return negative ? -sine : sine;
}

/// An odd function, from its values for arguments that are not negative.
template <typename Function>
int64_t oddExtension(int64_t x, Function function) {
  return x < 0 ? -int64_t{function(-x)} : function(x);
}

int64_t firstQuadrantTangent(int64_t angle) {
  if (kTangents.covers(angle)) return kTangents(angle);
  return saturatingCast<int64_t>(
      nad_RawDouble_round(nad_RawDouble_tan(static_cast<double>(angle) / kQ15One) * kQ15One));
}

int64_t tangentOf(int64_t positiveAngle) {
  return oddExtension((positiveAngle + kHalfPiQ15) % kPiQ15 - kHalfPiQ15, firstQuadrantTangent);
}

/// For coordinates in [1, 32767]: a straight-line guess, then Newton's method on x tan(angle) = y.
int64_t firstQuadrantAngle(int64_t y, int64_t x) {
  constexpr int64_t kEighthTurn = kHalfPiQ15 / 2;
  constexpr int kCorrections = 3;
  int64_t angle = kEighthTurn - ((kEighthTurn * ((x - y) * kQ15One / (x + y))) >> kQ15Shift);
  for (int i = 0; i < kCorrections; ++i) {
    const int64_t cosine = sineOf(angle + kHalfPiQ15);
    const int64_t miss = y * kQ15One - x * nad_mi_lsm_tan(static_cast<int32_t>(angle));
    angle += ((((miss * cosine) >> kQ15Shift) * cosine) >> kQ15Shift) / x;
  }
  return angle;
}

/// For x >= 0.
int32_t rightHalfAngle(int64_t y, int64_t x) {
  for (; x >= kQ15One || std::abs(y) >= kQ15One; x >>= 1) y >>= 1;
  if (y == 0) return 0;
  return static_cast<int32_t>(
      oddExtension(y, [x](int64_t height) { return x == 0 ? kHalfPiQ15 : firstQuadrantAngle(height, x); }));
}

/// The inverse root at the low end of each binary order of magnitude, by the argument's bit length.
constexpr auto kInverseRootSeeds = makeLookupTable<int32_t, 33>(
    [](int length) { return roundToInt32(elementary::exp2(23 - std::max(length, 1) / 2.0)); });

/// Multiplies `root` by a series for (1 - e)^(-1/2) in e = 1 - value * root^2, given in 128ths from its highest term.
int64_t refineInverseRoot(int64_t root, int64_t value, std::initializer_list<int64_t> series) {
  const int64_t error = kQ15One - ((value * root * root) >> (2 * kQ15Shift));
  int64_t factor = 0;
  for (const int64_t coefficient : series) factor = ((factor * error) >> kQ15Shift) + coefficient * (kQ15One / 128);
  return (root * factor) >> kQ15Shift;
}

}  // namespace

int32_t nad_mi_lsm_sin(int32_t angle) { return sineOf(angle); }

void nad_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle) {
  *sine = sineOf(angle);
  *cosine = sineOf(int64_t{angle} + kHalfPiQ15);
}

int32_t nad_mi_lsm_tan(int32_t angle) {
  using Limits = std::numeric_limits<int32_t>;
  return static_cast<int32_t>(std::clamp<int64_t>(oddExtension(angle, tangentOf), Limits::min(), Limits::max()));
}

int32_t nad_mi_lsm_tanh(int32_t value) {
  return static_cast<int32_t>(oddExtension(value, [](int64_t x) {
    if (kHyperbolicTangents.covers(x)) return kHyperbolicTangents(x);
    return roundToQ15(nad_RawDouble_tanh(static_cast<double>(x) / kQ15One));
  }));
}

int32_t nad_mi_lsm_asin(int32_t sine) {
  return static_cast<int32_t>(oddExtension(sine, [](int64_t x) {
    if (kArcsines.covers(x)) return kArcsines(x);
    if (kSteepArcsines.covers(x)) return kSteepArcsines(x);
    return kSteepestArcsines.covers(x) ? kSteepestArcsines(x) : kHalfPiQ15;
  }));
}

int32_t nad_mi_lsm_atan2(int32_t y, int32_t x) {
  if (x >= 0) return rightHalfAngle(y, x);
  return (y >= 0 ? kPiQ15 : -kPiQ15) - rightHalfAngle(y, -int64_t{x});
}

int32_t nad_mi_lsm_log(int32_t value) {
  return kLogarithms.covers(value) ? kLogarithms(value) : roundToQ15(nad_RawDouble_log(fromQ15(value)));
}

uint32_t nad_mi_lsm_sqrt(uint32_t value) { return floorSqrt(value); }

uint32_t nad_mi_lsm_invsqrt(uint32_t value) {
  const int64_t rough = refineInverseRoot(kInverseRootSeeds[std::bit_width(value)], value, {48, 64, 128});
  return static_cast<uint32_t>(refineInverseRoot(rough, value, {63, 35, 40, 48, 64, 128}));
}

}  // namespace nadrel
