/*
 * Compares the Q15 elementary functions, in which 32768 stands for 1, with the C library's over
 * ranges of arguments, and pins their results at the extremes. The tolerances count units of the
 * result, that is steps of 1/32768. A table drives the functions of one argument; atan2, the
 * inverse root and the saturating cases have loops or exact values of their own.
 */
#include "motion/fitter/q15_elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nadrel {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Gives the cosine half of the paired call the signature that the table of cases needs.
int32_t cosineOf(int32_t angle) {
  int32_t sine = 0, cosine = 0;
  nad_mi_lsm_sincos(&sine, &cosine, angle);
  return cosine;
}

TEST(Q15Elementary, FollowsTheCLibrary) {
  const struct {
    const char* name;
    int32_t (*function)(int32_t);
    double (*reference)(double);
    int32_t first, last, stride;
    double units;
  } cases[] = {
      {"sin", nad_mi_lsm_sin, std::sin, -2000000, 2000000, 211, 2},
      {"cos", cosineOf, std::cos, -2000000, 2000000, 211, 2},
      {"tan", nad_mi_lsm_tan, std::tan, -51000, 51000, 7, 17},
      {"tan beyond its pole", nad_mi_lsm_tan, std::tan, 70000, 135000, 7, 3},
      {"tanh", nad_mi_lsm_tanh, std::tanh, -200000, 200000, 31, 2.5},
      {"asin", nad_mi_lsm_asin, std::asin, -32768, 32768, 1, 7},
      {"log of small values", nad_mi_lsm_log, std::log, 1, 256, 1, 0.5},
      {"log", nad_mi_lsm_log, std::log, 8192, 200000, 13, 2.5},
  };
  for (const auto& c : cases) {
    for (int32_t x = c.first; x <= c.last; x += c.stride) {
      ASSERT_NEAR(c.function(x), 32768 * c.reference(x / 32768.0), c.units) << c.name << " of " << x;
    }
  }
}

TEST(Q15Elementary, Atan2CoversEveryQuadrantAndScale) {
  const int32_t coordinates[] = {kMin, -3000000, -32767, -700, -1, 0, 1, 5, 333, 20000, 32768, kMax};
  for (const int32_t y : coordinates) {
    for (const int32_t x : coordinates)
      EXPECT_NEAR(nad_mi_lsm_atan2(y, x), 32768 * std::atan2(y, x), 8) << y << ", " << x;
  }
}

TEST(Q15Elementary, InverseRootIsWithinTwoPercent) {
  EXPECT_EQ(nad_mi_lsm_invsqrt(32768), 32768U);
  // Steps of about 2 % visit every octave below 2^31, and each integer below 50.
  for (uint32_t x = 1; x < 1U << 31; x += x / 50 + 1) {
    const double exact = 32768 / std::sqrt(x / 32768.0);
    ASSERT_NEAR(nad_mi_lsm_invsqrt(x), exact, 0.02 * exact + 2) << x;
  }
}

TEST(Q15Elementary, ExtremeArgumentsSaturate) {
  EXPECT_EQ(nad_mi_lsm_sin(-kHalfPiQ15), -32768);
  EXPECT_EQ(nad_mi_lsm_tan(kHalfPiQ15), kMax);
  EXPECT_EQ(nad_mi_lsm_tan(-kHalfPiQ15 - kPiQ15), kMin);
  // One period apart at the lowest argument, whose negation does not fit in 32 bits.
  EXPECT_EQ(nad_mi_lsm_tan(kMin), nad_mi_lsm_tan(kMin + kPiQ15));
  EXPECT_EQ(nad_mi_lsm_tanh(kMin), -32768);
  EXPECT_EQ(nad_mi_lsm_asin(kMin), -kHalfPiQ15);
  // The root is that of the plain integer, not of a Q15 value: 65535.99 is cut to 65535.
  EXPECT_EQ(nad_mi_lsm_sqrt(0xFFFFFFFF), 65535U);
}

}  // namespace
}  // namespace nadrel
