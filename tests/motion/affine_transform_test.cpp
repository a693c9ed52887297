/*
 * Checks the Q15 affine motions and the rolling motions against results worked out in real
 * matrices or by hand. The helper real() lifts a six-element motion into a full 3 by 3 one, where
 * the same product, inverse or change of coordinates serves as the reference. Points go through
 * mapped(), which both kinds of motion share.
 */
#include "motion/mvec6_f32.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "motion/mvec_rolling.h"
#include "support/matrix_expectations.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr nad_Mvec6F32 kSecond = {33011, -1237, 412345, 977, 32555, -287654};
constexpr nad_Mvec6F32 kFirst = {32101, 2049, -733331, -1811, 33333, 155555};

nad_Mvec8Real real(const nad_Mvec6F32& m) { return toMvec(toMatrix({{m.a, m.b, m.c, m.d, m.e, m.f, 0, 0, kQ15One}})); }

// The outputs overwrite the variables that supplied the point, which works because x and y are
// also passed by value.
template <typename Mvec, typename Trans>
std::pair<int32_t, int32_t> mapped(Trans trans, const Mvec& mvec, int32_t x, int32_t y) {
  trans(&mvec, &x, &y, x, y);
  return {x, y};
}

TEST(Mvec6F32, IntegerProductsDropTheirOwnLowBits) {
  const struct {
    decltype(&nad_Mvec6F32_mult) operation;
    nad_Mvec6F32 expected;
    nad_Mvec8Real exact;
    double pixels;
  } cases[] = {
      {nad_Mvec6F32_mult, {32384, 793, -331938, -872, 33144, -154651}, real(kSecond) * real(kFirst), 0.4},
      {nad_Mvec6F32_mult2, {32407, 805, -332720, -843, 33177, -155978}, real(kSecond) * real(kFirst), 0.05},
      {nad_Mvec6F32_mult3, {32407, 805, -331885, -843, 33177, -155031}, real(kSecond) * real(kFirst), 0.02},
      {nad_Mvec6F32_div, {33446, -3270, 1163350, 2787, 31768, -385556}, real(kSecond) * inverse(real(kFirst)), 0.8},
  };
  for (const auto& c : cases) {
    // The destination is also the right-hand factor, so its elements must be read before they are
    // overwritten. Exactly, a is (33011 * 32101 + 1237 * 1811) / 32768 = 32407.4: mult falls 23
    // units short, mult2 and mult3 less than one.
    nad_Mvec6F32 result = kFirst;
    ASSERT_EQ(c.operation(&result, &kSecond, &result), NADREL_OK);
    EXPECT_EQ(result, c.expected);
    expectSameMap(real(result).m, c.exact.m, c.pixels);
    EXPECT_EQ(c.operation(&result, &kSecond, nullptr), NADREL_ERROR_PARAM);
  }
}

TEST(Mvec6F32, SoftwareDoublesAreGoodToTheLastUnit) {
  nad_Mvec6F32 result = kSecond;
  EXPECT_OK(nad_Mvec6F32_multDouble(&result, &result, &kFirst));
  expectNear(real(result).m, (real(kSecond) * real(kFirst)).m, 1.01 / kQ15One);

  result = kFirst;
  ASSERT_EQ(nad_Mvec6F32_inv2(&result, &result), NADREL_OK);
  expectNear(real(result).m, inverse(real(kFirst)).m, 1.01 / kQ15One);
}

TEST(Mvec6F32, ASingularMapLeavesTheDestinationAlone) {
  // The determinant a * e - b * d is 0, so no inverse exists.
  const nad_Mvec6F32 singular = {0, 0, 5, 0, 0, 7};
  nad_Mvec6F32 result{};
  ASSERT_EQ(nad_Mvec6F32_inv(&result, &kFirst), NADREL_OK);
  EXPECT_EQ(nad_Mvec6F32_inv(&result, &singular), NADREL_ERROR_GENERAL);
  EXPECT_EQ(nad_Mvec6F32_inv2(&result, &singular), NADREL_ERROR_GENERAL);
  EXPECT_EQ(nad_Mvec6F32_div(&result, &kFirst, &singular), NADREL_ERROR_GENERAL);
  EXPECT_EQ(result, (nad_Mvec6F32{33268, -2045, 742121, 1807, 32038, -120436}));
}

TEST(Mvec6F32, ChangesOfCoordinatesDescribeTheSameMotion) {
  nad_Mvec6F32 mvec = kFirst;
  EXPECT_OK(nad_Mvec6F32_changeOrigin(&mvec, 40, -25));
  EXPECT_OK(nad_Mvec6F32_shift(&mvec, 3, -2));
  EXPECT_EQ(real(mvec), translationMvec({3, -2}) * withOrigin(real(kFirst), {40, -25}));

  mvec = kFirst;
  EXPECT_OK(nad_Mvec6F32_scale(&mvec, 2 * kQ15One, kQ15Half));
  expectSameMap(real(mvec).m, (scalingMvec(2, 0.5) * real(kFirst) * scalingMvec(0.5, 2)).m, 0.02);
  // A y scale of 0 is accepted and clears the elements that depend on y.
  EXPECT_OK(nad_Mvec6F32_scale(&mvec, kQ15One, 0));
  EXPECT_EQ(mvec.b | mvec.d | mvec.f, 0);

  const nad_Mvec6F32 halfPixel = {kQ15One, 0, kQ15Half, 0, kQ15One, -kQ15Half};
  // Halves round upwards: 7.5 gives 8 and -7.5 gives -7.
  EXPECT_EQ(mapped(nad_Mvec6F32_trans, halfPixel, 7, -7), std::pair(8, -7));
  // In Q15, 65536 is 2^31, which wraps to -2^31 in 32 bits.
  EXPECT_EQ(mapped(nad_Mvec6F32_trans, kIdentityMvec6F32, 65536, 0), std::pair(-65536, 0));
}

TEST(MvecRolling, ChangesOfCoordinatesDescribeTheSameMotion) {
  const auto soft = SoftDouble::exactly;
  nad_MvecRolling mvec = {soft(1.0 / 256), soft(0.25), soft(3), soft(-1.0 / 512), soft(1.5), soft(-2)};
  // x becomes 10 + 64 * 64 / 256 + 0.25 * 64 + 3 = 45, and y becomes -64 * 64 / 512 + 1.5 * 64 - 2
  // = 86.
  EXPECT_EQ(mapped(nad_MvecRolling_trans, mvec, 10, 64), std::pair(45, 86));
  EXPECT_OK(nad_MvecRolling_changeOrigin(&mvec, 4, 24));
  // The same point seen from (4, 24): both input and output lose the new origin.
  EXPECT_EQ(mapped(nad_MvecRolling_trans, mvec, 6, 40), std::pair(41, 62));
  EXPECT_OK(nad_MvecRolling_scale(&mvec, 4 * kQ15One, kQ15Half));
  EXPECT_OK(nad_MvecRolling_shift(&mvec, 1, -1));
  // Input (6, 40) scales to (24, 20); output (41, 62) scales to (164, 31), then shifts.
  EXPECT_EQ(mapped(nad_MvecRolling_trans, mvec, 24, 20), std::pair(165, 30));
}

TEST(MotionRecords, GoBackToTheirHeap) {
  TestHeap heap(4096);
  EXPECT_EQ(nad_destroy_Mvec6F32(heap, nad_create_Mvec6F32(heap)), 1U);
  EXPECT_EQ(nad_destroy_MvecRolling(heap, nad_create_MvecRolling(heap)), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
