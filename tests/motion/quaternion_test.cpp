/*
 * Checks quaternions against the rotation matrices, rotation vectors and homographies they stand
 * for, first within tolerances and then to the bit. The exact tests spell out the expected
 * arithmetic in its order of operations, so regrouping a sum or a product in the implementation
 * can fail them even where the mathematics is unchanged. The last test holds the batch functions
 * to the results of the single ones, which the tests before it cover.
 */
#include "motion/quaternion.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "motion/camera_rotation.h"
#include "support/matrix_expectations.h"

namespace nadrel {
namespace {

TEST(Quaternion, ProductsComposeLikeTheirMatrices) {
  const nad_Quaternion q = quaternionExp({0.3, 0, 0}) * quaternionExp({0, -1.1, 0}) * quaternionExp({0, 0, 2});
  const Matrix3 expected = multiply(aboutX(0.3), multiply(aboutY(-1.1), aboutZ(2)));
  expectNear(rotationMatrixOf(q), expected, 1e-14);
  expectNear(rotationMatrixOf(conjugate(q)), transposed(expected), 1e-14);
  // A scale has to drop out: the determinant of 7 R is 343, and its cube root gives the 7 back.
  expectNear(rotationMatrixOf(quaternionFromScaledMatrix(scaled(expected, 7))), expected, 1e-14);

  // Any multiple of q other than 0 is the same rotation. Its w is negative here, as that of q is
  // about 0.52, so normalized() has to flip the sign as well as the length.
  const nad_Quaternion multiple = {-3 * q.x, -3 * q.y, -3 * q.z, -3 * q.w};
  EXPECT_GT(normalized(multiple).w, 0);
  expectNear(toCameraSpace(homographyOf(multiple, 900).m, 900), expected, 1e-14);
}

TEST(Quaternion, LogUndoesExpForEitherSign) {
  for (const Vector3& vector : {Vector3{0, 0, 0}, {1e-3, -2e-3, 5e-4}, {0.5, 2, -1.5}}) {
    const nad_Quaternion q = quaternionExp(vector);
    EXPECT_LT(length(quaternionLog(q) - vector), 1e-12);
    // q and -q are one rotation, so the logarithm must agree. The longest vector here has a length
    // of about 2.55, below pi; beyond that the shorter turn the other way would come back.
    EXPECT_LT(length(quaternionLog({-q.x, -q.y, -q.z, -q.w}) - vector), 1e-12);
  }
}

TEST(Quaternion, ASmallRotationIsRecoveredFromItsHomographyAtAnyScale) {
  for (const Vector3& vector : {Vector3{0, 0, 0.1}, {0.004, -0.003, 0}, {-0.002, 0.003, 0.01}}) {
    // The factor 0.3 leaves the map unchanged but not its entries, so the scale has to be removed
    // before the rotation is read.
    const nad_Mvec8Real homography = toMvec(scaled(homographyOf(quaternionExp(vector), 1500).m, 0.3));
    EXPECT_LT(length(quaternionLog(quaternionFromHomography(homography, 1500)) - vector), 1e-5);
  }
}

// Each component is half the root of a sum over the diagonal, and the two orders of that sum are kept apart to the bit.
TEST(Quaternion, EitherOrderOfTheDiagonalSumsKeepsItsOwnBits) {
  const Matrix3 r = multiply(aboutX(2e-3), multiply(aboutY(-1e-3), aboutZ(4e-3)));
  // Rounding can take a sum that should be 0 slightly below it, and the root would then be a NaN.
  const auto half = [](double fourSquares) { return 0.5 * nad_RawDouble_sqrt(std::max(0.0, fourSquares)); };
  // The turn about y is negative, hence the minus on that component; the roots alone carry no
  // sign.
  const nad_Quaternion unitFirst = {half(1 + r[0] - r[4] - r[8]), -half(1 - r[0] + r[4] - r[8]),
                                    half(1 - r[0] - r[4] + r[8]), half(1 + r[0] + r[4] + r[8])};
  const nad_Quaternion unitLast = {half(r[0] - r[4] - r[8] + 1), -half(r[4] - r[0] - r[8] + 1),
                                   half(r[8] - r[0] - r[4] + 1), half(r[0] + r[4] + r[8] + 1)};
  // Guards the test itself: if both orders gave equal bits for this matrix, the comparisons below
  // could not tell them apart.
  ASSERT_NE(unitFirst, unitLast);
  EXPECT_EQ(quaternionFromMatrix(r), unitFirst);
  EXPECT_EQ(quaternionFromMatrix(r, DiagonalSum::kUnitFirst), unitFirst);
  EXPECT_EQ(quaternionFromMatrix(r, DiagonalSum::kUnitLast), unitLast);
  EXPECT_EQ(
      quaternionFromScaledMatrix(r, DiagonalSum::kUnitLast),
      quaternionFromMatrix(divided(r, nad_RawDouble_incomplete_pow(determinant(r), 1.0 / 3)), DiagonalSum::kUnitLast));
}

TEST(Quaternion, DegenerateInputsGiveTheIdentity) {
  // A mirror image has a negative determinant, so no rotation matches it.
  const nad_Mvec8Real mirror = scalingMvec(-1, 1);
  EXPECT_EQ(quaternionFromHomography(mirror, 1000), kIdentityQuaternion);
  EXPECT_EQ(quaternionFromHomography(kIdentityMvec, 1000), kIdentityQuaternion);
  EXPECT_EQ(quaternionFromScaledMatrix(mirror.m), kIdentityQuaternion);
  // A quaternion this short has no direction worth keeping, and a turn of 1e-9 counts as none; the
  // next test shows that one of 2e-8 is still worked out.
  EXPECT_EQ(normalized({1e-9, 0, 0, 0}), kIdentityQuaternion);
  EXPECT_EQ(quaternionExp({1e-9, 0, 0}), kIdentityQuaternion);
}

TEST(Quaternion, SmallAnglesAndNormsNearOneKeepTheBitsOfTheElementaryFunctions) {
  for (const double angle : {2e-8, 1e-4, 0.01}) {
    const Vector3 rotation = {angle, 0, 0};
    const double size = length(rotation);
    EXPECT_EQ(quaternionExp(rotation),
              (nad_Quaternion{angle / size * nad_RawDouble_sin(size / 2), 0, 0, nad_RawDouble_cos(size / 2)}));
  }
  // The squares run through the table of roots and beyond both its ends.
  for (int step = 0; step < 600; ++step) {
    // The square of w is about 1 - 128 * 2^-53 and that of x adds one 2^-53 a step, so the sum
    // passes 1 near step 128 and ends about 471 such units above it.
    const nad_Quaternion q = {std::sqrt(step * 0x1p-53), 0, 0, 1 - 0x1p-47};
    ASSERT_EQ(norm(q), nad_RawDouble_sqrt(q.x * q.x + q.w * q.w)) << step;
  }
}

/// The bits of every double in a record of doubles, so that signed zeros and NaNs compare too.
template <typename Record>
std::array<uint64_t, sizeof(Record) / sizeof(double)> bitsOf(const Record& record) {
  // The cast compiles only where the sizes agree, so a record whose size is no multiple of a
  // double's is rejected.
  return std::bit_cast<std::array<uint64_t, sizeof(Record) / sizeof(double)>>(record);
}

TEST(Quaternion, BatchesKeepTheBitsOfOneAtATime) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Vector3> vectors = {{}, {1e-9, 0, 0}, {0, -2e-8, 0}, {3, -1, 2}, {10, 0, 0}, {kNan, 0, 0}, {-0.0, 0, 0}};
  std::vector<nad_Quaternion> rotations = {
      kIdentityQuaternion,   {}, {1e-9, 0, 0, 0}, {0.5, 0.5, 0.5, -0.5}, {0.6, 0, 0, 0}, {kNan, 0, 0, 1},
      {1e-3, 2e-3, -3e-3, 1}};
  for (int step = 0; step < 101; ++step) {
    const double t = step * 0.37;
    vectors.push_back(Vector3{std::sin(t), std::cos(2 * t), std::sin(3 * t)} * std::pow(10.0, -(step % 7)));
    rotations.push_back({std::sin(t) * 1e-3, std::cos(5 * t) * 1e-3, std::sin(7 * t), std::cos(t) + 1e-17 * step});
  }
  // Besides the whole list, counts of 1 and 5 check batches that groups of two or four do not fill
  // evenly.
  for (const size_t count : {vectors.size(), size_t{1}, size_t{5}}) {
    std::vector<nad_Quaternion> turns(count);
    quaternionExpEach({vectors.data(), count}, turns);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(bitsOf(turns[i]), bitsOf(quaternionExp(vectors[i]))) << i;
  }
  for (const size_t count : {rotations.size() - 1, size_t{1}, size_t{6}}) {
    std::vector<nad_Quaternion> products(count);
    // The right factors are the same list one place on, so the longest batch is one shorter than
    // the list.
    multiplyEach({rotations.data(), count}, {rotations.data() + 1, count}, products);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(bitsOf(products[i]), bitsOf(rotations[i] * rotations[i + 1])) << i;
  }
  for (const size_t count : {rotations.size(), size_t{1}, size_t{6}}) {
    std::vector<nad_Mvec8Real> homographies(count);
    homographyEach({rotations.data(), count}, 1234.5, homographies);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(bitsOf(homographies[i]), bitsOf(homographyOf(rotations[i], 1234.5))) << i;
  }
}

}  // namespace
}  // namespace nadrel
