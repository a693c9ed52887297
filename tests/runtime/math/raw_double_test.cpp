/*
 * Holds the double functions to the C library within a tolerance and, through a digest, to exact
 * bits. Samples come from a fixed series, so the digests can be written down as constants.
 * Arguments at the edges have a table of their own with the exact expected patterns. The last test
 * requires the forms that work on many values at once to agree bit for bit with the scalar
 * functions.
 */
#include "runtime/math/raw_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "bit_digest.h"

namespace nadrel {

extern "C" double nad_com_RawDouble_sqrt(double x);

namespace {

using double_bits::fromBits;
using double_bits::toBits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiniest = std::numeric_limits<double>::denorm_min();

// A spread of 10 keeps magnitudes roughly between a thousandth and a few thousand, with either
// sign.
double sample(uint64_t index) { return fromBits(samplePattern(index, 10)); }

/// Holds a result to the C library's, and gives its bits for the digest.
uint64_t checkedBits(double actual, double expected, double tolerance) {
  // Any NaN will do here. It enters the digest as 0, so its sign and payload do not affect the
  // digest.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual));
    return 0;
  }
  // Equal infinities pass here, since their difference would be NaN. Zeros of opposite sign pass
  // as well, but their bits still differ in the digest.
  if (actual != expected) {
    // The tolerance is absolute up to 1 and relative beyond: 1e-13 allows 1e-10 at 1000. A
    // tolerance of 0 demands equality.
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected)));
  }
  // Returns the tested function's bits, not the library's, so the digest catches a change that
  // stays within the tolerance.
  return toBits(actual);
}

TEST(RawDouble, UnaryFunctionsAreAccurateAndKeepTheirBits) {
  const struct {
    const char* name;
    double (*function)(double);
    double (*reference)(double);
    double tolerance;
    uint64_t digest;
  } cases[] = {
      {"ceil", nad_RawDouble_ceil, std::ceil, 0, 0x298D1B4EEFAFE762U},
      {"floor", nad_RawDouble_floor, std::floor, 0, 0xEF25226515AEE762U},
      {"round", nad_RawDouble_round, std::round, 0, 0xA48B4DE99F2FF471U},
      {"ulp", nad_RawDouble_ulp, [](double x) { return std::ldexp(1.0, std::ilogb(x) - 52); }, 0, 0x53C850A03BB22B2CU},
      {"exp2", nad_RawDouble_exp2, std::exp2, 1e-15, 0x59E50038C337822DU},
      {"log2", nad_RawDouble_log2, std::log2, 1e-15, 0x72BF74496102E0EFU},
      {"exp", nad_RawDouble_exp, std::exp, 1e-13, 0x7AEB4F391B89859CU},
      {"log", nad_RawDouble_log, std::log, 1e-15, 0x24D4120EA392270FU},
      {"sqrt", nad_RawDouble_sqrt, std::sqrt, 2e-15, 0x7FDC9312B6D440B2U},
      {"cbrt", nad_RawDouble_cbrt, std::cbrt, 2e-15, 0x1FB45CAD13E72881U},
      {"sin", nad_RawDouble_sin, std::sin, 1e-12, 0x3BA0E95988DCF1AEU},
      {"cos", nad_RawDouble_cos, std::cos, 1e-12, 0xF684543684761EA5U},
      {"tan", nad_RawDouble_tan, std::tan, 1e-9, 0x5030ACE689023E7CU},
      {"asin", nad_RawDouble_asin, std::asin, 1e-14, 0x811D3D41C58E0C0FU},
      {"acos", nad_RawDouble_acos, std::acos, 1e-14, 0x686492CC66F4F21BU},
      {"atan", nad_RawDouble_atan, std::atan, 1e-15, 0x5B0F3C43EAC086F5U},
      {"sinh", nad_RawDouble_sinh, std::sinh, 1e-13, 0x88D694A6079D5E48U},
      {"cosh", nad_RawDouble_cosh, std::cosh, 1e-13, 0x76229785816FCDE2U},
      {"tanh", nad_RawDouble_tanh, std::tanh, 1e-15, 0x818A9FB05B72E5A0U},
  };
  // Accuracy is checked inside the digest's own loop, so one pass over 2000 samples serves both
  // purposes. A change that keeps the accuracy but alters a last bit fails just the digest.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        digestOf([&](uint64_t i) { return checkedBits(c.function(sample(i)), c.reference(sample(i)), c.tolerance); }),
        c.digest);
    // The samples contain no NaN, so it is tried separately.
    EXPECT_TRUE(std::isnan(c.function(kNan)));
  }
}

TEST(RawDouble, BinaryFunctionsAreAccurateAndKeepTheirBits) {
  const struct {
    const char* name;
    double (*function)(double, double);
    double (*reference)(double, double);
    double tolerance;
    uint64_t digest;
  } cases[] = {
      {"pow", nad_RawDouble_incomplete_pow, std::pow, 1e-12, 0x5705F8774D66A0A1U},
      {"hypot", nad_RawDouble_hypot, std::hypot, 1e-15, 0x504422E36B51D53BU},
      {"atan2", nad_RawDouble_atan2, std::atan2, 1e-15, 0xC05D537EEAD9CC87U},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = [&](uint64_t i) {
      // Even and odd indices keep the two arguments from sharing a sample, both within a call and
      // between calls.
      const double a = sample(2 * i), b = sample(2 * i + 1);
      return checkedBits(c.function(a, b), c.reference(a, b), c.tolerance);
    };
    EXPECT_EQ(digestOf(result), c.digest);
  }
}

TEST(RawDouble, SpecialArgumentsGiveFixedPatterns) {
  // The right-hand values are the functions' own fixed results, not always the nearest doubles:
  // sqrt(81) must give 8.999999999999996. Several pairs mark a limit, such as exp2, which still
  // gives the smallest subnormal at -1074.5 and gives 0 at -1075.
  const std::pair<double, double> cases[] = {
      {nad_RawDouble_sqrt(81), 8.999999999999996},
      {nad_com_RawDouble_sqrt(2), 1.414213562373095},
      {nad_RawDouble_sqrt(0), 0},
      {nad_RawDouble_sqrt(-1), -kNan},
      {nad_RawDouble_hypot(3, 4), 5.000000000000001},
      {nad_RawDouble_hypot(kInf, kNan), kInf},
      {nad_RawDouble_hypot(0, -0.0), 0},
      {nad_RawDouble_exp2(-1074.5), kTiniest},
      {nad_RawDouble_exp2(-1075), 0},
      {nad_RawDouble_exp2(1024), kInf},
      {nad_RawDouble_log2(kTiniest), -1074},
      {nad_RawDouble_log2(0x1p-1043), -1043},
      {nad_RawDouble_log2(-kInf), -kNan},
      {nad_RawDouble_incomplete_pow(0, -2), kInf},
      {nad_RawDouble_incomplete_pow(0, 0), kNan},
      {nad_RawDouble_sin(0), 0},
      {nad_RawDouble_cos(kPi), -1},
      {nad_RawDouble_cos(-kInf), kNan},
      {nad_RawDouble_tan(kHalfPi), kInf},
      {nad_RawDouble_asin(1), kHalfPi},
      {nad_RawDouble_acos(-1), kPi},
      {nad_RawDouble_atan2(-0.0, -0.0), -kPi},
      {nad_RawDouble_atan2(kInf, kInf), kPi / 4},
      {nad_RawDouble_round(0.49999999999999994), 1},
      {nad_RawDouble_round(-2.5), -3},
      {nad_RawDouble_round(-0.0), 0},
      {nad_RawDouble_floor(-0.0), -0.0},
      {nad_RawDouble_ceil(0x1p52 + 1), 0x1p52 + 1},
      {nad_RawDouble_cbrt(-0.0), 0},
      {nad_RawDouble_ulp(0), kTiniest},
      {nad_RawDouble_ulp(-kInf), kInf},
  };
  // Compares bits because == would accept 0 for -0.0 and would reject any NaN, even the expected
  // one. The pointer difference gives the index of the failing pair.
  for (const auto& c : cases) EXPECT_EQ(toBits(c.first), toBits(c.second)) << "case " << &c - cases;
  // No exact value is asked for at so large an argument, just a result that a cosine can have.
  EXPECT_LE(std::abs(nad_RawDouble_cos(1e300)), 1);
}

TEST(RawDouble, SideBySideFormsKeepTheBitsOfOneAtATime) {
  // Every range that the branch-free forms cover, their edges, and what they leave to the scalar ones.
  std::vector<double> values = {0,        -0.0,      -1,         kTiniest, 0x1p-1022, 0x1p-1022 * (1 - 0x1p-52),
                                kInf,     -kInf,     kNan,       kPi,      -kPi,      kHalfPi,
                                -kHalfPi, 1.5 * kPi, -1.5 * kPi, 3 * kPi,  1e300,     1,
                                2};
  // A spread of 4 stays near 1, while 1000 comes close to both ends of the exponent range.
  for (const int spread : {4, 30, 1000}) {
    for (uint64_t index = 0; index < 700; ++index) values.push_back(fromBits(samplePattern(index, spread)));
  }
  // The whole list has 2119 values, and the short counts try inputs of a few elements, down to a
  // single one. An odd count leaves a remainder whenever values are taken in pairs or fours.
  for (const size_t count : {values.size(), size_t{1}, size_t{3}, size_t{7}}) {
    // Takes the last count values, so the short runs use samples with the widest spread.
    const std::span some(values.data() + values.size() - count, count);
    std::vector<double> roots(count), sines(count), cosines(count);
    sqrtEach(some, roots);
    sinCosEach(some, sines, cosines);
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(some[i]);
      // Bits are compared here too, so even the sign of a zero or a NaN must match the scalar
      // function.
      EXPECT_EQ(toBits(roots[i]), toBits(nad_RawDouble_sqrt(some[i])));
      EXPECT_EQ(toBits(sines[i]), toBits(nad_RawDouble_sin(some[i])));
      EXPECT_EQ(toBits(cosines[i]), toBits(nad_RawDouble_cos(some[i])));
    }
  }
}

}  // namespace
}  // namespace nadrel
