/*
 * Compares the integer cosine, arcsine and square root with floating-point or exact results, and
 * probes the ends of their ranges.
 */
#include "runtime/math/integer_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/math/raw_double.h"

namespace nadrel {
namespace {

TEST(IntegerMath, CosineIsThatOfTheStepBelowTheAngle) {
  for (int32_t angle = 0; angle < 450000; angle += 37) {
    // An angle of 102944 gives step 1024, which is half a turn. Integer division drops the rest of
    // the angle.
    const int32_t step = angle * 32 / 3217;
    const auto expected = static_cast<int32_t>(32768 * std::cos(step * kPi / 1024));
    ASSERT_EQ(nad_getCOS(angle), expected) << angle;
    ASSERT_EQ(nad_getCOS(-angle), expected) << angle;
  }
  // The smallest int32_t has no positive counterpart, so just the bound on the result is checked.
  EXPECT_LE(std::abs(nad_getCOS(std::numeric_limits<int32_t>::min())), 32768);
}

TEST(IntegerMath, ArcsineIsInTenthsOfADegree) {
  for (int32_t sine = 0; sine <= 1024; ++sine) {
    // A sine of 1024 stands for 1.0, and the cast cuts off the fraction.
    ASSERT_EQ(nad_getASIN(sine), static_cast<uint32_t>(10 * radiansToDegrees(std::asin(sine / 1024.0)))) << sine;
  }
  EXPECT_EQ(nad_getASIN(1025), 0U);
  EXPECT_EQ(nad_getASIN(-1), 0U);
}

TEST(IntegerMath, SquareRootStepsAtEveryPerfectSquare) {
  for (uint32_t root = 1; root < 65536; ++root) {
    // The largest square, 65535 squared, still fits in 32 bits.
    ASSERT_EQ(floorSqrt(root * root), root);
    ASSERT_EQ(floorSqrt(root * root - 1), root - 1);
  }
  EXPECT_EQ(nad_isqrt(std::numeric_limits<int32_t>::max()), 46340);
  EXPECT_EQ(nad_isqrt(-4), 0);
}

}  // namespace
}  // namespace nadrel
