#include "runtime/math/integer_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/math/elementary.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/lookup_table.h"

namespace nadrel {
namespace {

constexpr int kHalfTurnSteps = 1024;
constexpr int kQuarterTurnSteps = kHalfTurnSteps / 2;
/// One step of pi / 1024 in Q20 radians.
constexpr int kStepQ20 = 3217;

constexpr auto kCosineTable = makeLookupTable<int32_t, kQuarterTurnSteps + 1>(
    [](int step) { return kQ15One * elementary::cos(step * kPi / kHalfTurnSteps); });

constexpr int kSineOne = 1024;

// The 1e-9 keeps 30 and 90 degrees from being cut down by the arcsine's last bit.
constexpr auto kArcsineTable = makeLookupTable<uint16_t, kSineOne + 1>(
    [](int sine) { return 10 * radiansToDegrees(elementary::asin(static_cast<double>(sine) / kSineOne)) + 1e-9; });

}  // namespace

int32_t nad_getCOS(int32_t angle) {
  constexpr int64_t kTurnSteps = int64_t{2} * kHalfTurnSteps;
  int64_t step = (std::abs(int64_t{angle}) << (20 - kQ15Shift)) / kStepQ20 % kTurnSteps;
  step = std::min(step, kTurnSteps - step);
  return step > kQuarterTurnSteps ? -kCosineTable[kHalfTurnSteps - step] : kCosineTable[step];
}

uint32_t nad_getASIN(int32_t sine) { return sine < 0 || sine > kSineOne ? 0 : kArcsineTable[sine]; }

int32_t nad_isqrt(int32_t value) { return static_cast<int32_t>(floorSqrt(std::max(value, 0))); }

// IEEE rounds the hardware root correctly on every CPU, and 32 bits leave it far too little to round across a whole
// number.
uint32_t floorSqrt(uint32_t value) { return static_cast<uint32_t>(std::sqrt(static_cast<double>(value))); }

NAD_EXPORT_ALIAS(nad_com_getCOS, nad_getCOS);
NAD_EXPORT_ALIAS(nad_com_getASIN, nad_getASIN);
NAD_EXPORT_ALIAS(nad_com_isqrt, nad_isqrt);

}  // namespace nadrel
