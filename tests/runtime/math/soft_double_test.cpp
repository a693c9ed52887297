#include "runtime/math/soft_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bit_digest.h"

namespace nadrel {
namespace {

using namespace double_bits;

constexpr nad_Double kOverflow = kInfinity | 1;

TEST(SoftDouble, ArithmeticKeepsItsBits) {
  // Neighbouring exponents for cancellation, distant ones for alignment, and all of them for overflow and underflow.
  const auto operand = [](uint64_t index, uint64_t which) {
    return samplePattern(2 * index + which, std::array{1, 40, 1023}[index % 3]);
  };
  const auto digest = [&](auto operation) {
    return digestOf([&](uint64_t i) { return operation(operand(i, 0), operand(i, 1)); });
  };
  EXPECT_EQ(digest(nad_Double_add), 0x551C143ADC411665U);
  EXPECT_EQ(digest(nad_Double_sub), 0xF62D69835478C124U);
  EXPECT_EQ(digest(nad_Double_mul), 0x5AD36546ECAE6DE3U);
  EXPECT_EQ(digest(nad_Double_div), 0xD3E252375032A4C1U);
  EXPECT_EQ(digest(nad_Double_isLessThan), 0x8B0A39B2F76D81E8U);
  EXPECT_EQ(digestOf([](uint64_t i) {
              return nad_Double_sqrt(samplePattern(i, std::array{1, 40, 1023}[i % 3]));
            }),
            0x20DBB231C518C583U);
}

TEST(SoftDouble, ElementaryFunctionsKeepTheirBits) {
  const auto digest = [](auto function) {
    return digestOf([&](uint64_t i) { return function(samplePattern(i, std::array{1, 10, 42}[i % 3])); });
  };
  EXPECT_EQ(digest(nad_Double_cos), 0xB02EE8F1571EBBEFU);
  EXPECT_EQ(digest(nad_Double_sin), 0xCA181CC3932308EDU);
  EXPECT_EQ(digest(nad_Double_exp), 0x38F0E8141DC28DEEU);
  EXPECT_EQ(digest([](nad_Double x) { return nad_Double_log(magnitudeOf(x)); }), 0x2AE67C61006A36FDU);
}

TEST(SoftDouble, AgreesWithTheHardware) {
  for (uint64_t i = 0; i < 500; ++i) {
    const nad_Double a = magnitudeOf(samplePattern(2 * i, 2)), b = samplePattern(2 * i + 1, 2);
    const double x = fromBits(a), y = fromBits(b);
    EXPECT_NEAR(fromBits(nad_Double_add(a, b)), x + y, 1e-14);
    EXPECT_NEAR(fromBits(nad_Double_mul(a, b)) / (x * y), 1, 1e-9);
    EXPECT_NEAR(fromBits(nad_Double_div(a, b)) / (x / y), 1, 1e-9);
    EXPECT_NEAR(fromBits(nad_Double_sqrt(a)), std::sqrt(x), 1e-8);
    EXPECT_NEAR(fromBits(nad_Double_sin(b)), std::sin(y), 1e-8);
    EXPECT_NEAR(fromBits(nad_Double_pow(a, b)) / std::pow(x, y), 1, 1e-3);
    EXPECT_EQ(nad_DoubleToF32(b), static_cast<int32_t>(y * 32768));
  }
}

TEST(SoftDouble, SpecialOperandsGiveFixedPatterns) {
  const nad_Double one = toBits(1.0), huge = toBits(1e308), almostTwo = toBits(2.0) - 1;
  const std::pair<uint64_t, uint64_t> cases[] = {
      {nad_Double_div(one, toBits(3.0)), 0x3FD5555555400000},
      {nad_Double_sub(one, toBits(0x1p-60)), 0x3FEFFFFFFFFFFFFF},
      {nad_Double_sub(one, one), 0},
      {nad_Double_sub(0, 0), kSignBit},
      {nad_Double_sub(kInfinity, kInfinity), kInfinity},
      {nad_Double_add(huge, huge), kOverflow},
      {nad_Double_mul(toBits(1.0000000004656613), toBits(1.9999999990686774)), toBits(2.0)},
      {nad_Double_mul(almostTwo, almostTwo), toBits(4.0)},
      {nad_Double_mul(kInfinity, 0), kInfinity},
      {nad_Double_mul(0, toBits(-1.0)), 0},
      {nad_Double_div(one, kInfinity), kInfinity},
      {nad_Double_div(kOverflow, kSignBit), kSignBit | kInfinity},
      {nad_Double_mul2(toBits(-3.0), 4), toBits(-48.0)},
      {nad_Double_mul2(one, std::numeric_limits<int32_t>::max()), kOverflow},
      {nad_Double_mul2(one, -1023), 0},
      {nad_Double_isLessThan(kSignBit, 0), 1},
      {nad_Double_sqrt(kSignBit), kSignBit | kInfinity},
      {nad_Double_cos(kOverflow), one},
      {nad_Double_pow(0, toBits(-1.0)), 0},
      {nad_Double_exp(0), one},
      {nad_Double_exp(kSignBit), one},
      {nad_Double_log(0), kSignBit | kInfinity},
      {nad_Double_log(toBits(-1.0)), kOverflow},
      {nad_Double_log(kInfinity), kInfinity},
      {nad_Int64ToDouble((int64_t{1} << 53) + 1), toBits(0x1p53)},
      {nad_Int64ToDouble(std::numeric_limits<int64_t>::min()), toBits(-0x1p63)},
      {nad_Int32ToDouble(std::numeric_limits<int32_t>::min()), toBits(-0x1p31)},
      {nad_Uint32ToDouble(0xFFFFFFFF), toBits(0x1p32 - 1)},
      {nad_F32ToDouble(-16384), toBits(-0.5)},
      {nad_DoubleToInt32(toBits(-2.9)), -2},
      {nad_DoubleToUint32(toBits(-2.9)), 2},
      {nad_DoubleToInt64(toBits(-0x1p60)), -(int64_t{1} << 60)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second) << "case " << &c - cases;
  EXPECT_NEAR(fromBits(nad_Double_exp(one)), 2.718254, 1e-6);
}

}  // namespace
}  // namespace nadrel
