/*
 * Checks the products, inverses and point maps of the real and the fixed-point homographies, and
 * the way from camera rotations to homographies and back. Most cases start from kWarp, whose
 * entries are binary fractions, so that many results can be compared exactly. Several calls write
 * their result over an argument, which the functions have to allow.
 */
#include <limits>

#include "motion/camera_rotation.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "support/matrix_expectations.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

constexpr nad_Mvec8Real kWarp = {{1.25, 0.125, 7, -0.25, 0.75, -3, 0x1p-10, -0x1p-11, 1}, {4, 5, 6}};

TEST(Mvec8Real, ProductAppliesItsRightFactorFirstAndMayOverwriteIt) {
  nad_Mvec8Real product = kWarp;
  const nad_Mvec8Real shift = translationMvec({10, 20});
  ASSERT_EQ(nad_Mvec8Real_mult(&product, &shift, &product), NADREL_OK);
  // The right factor, the warp, acts first: it takes (0, 0) to (7, -3), and the shift makes that
  // (17, 17). The other order would give (22, 9.5).
  EXPECT_EQ(mapPoint(product, {0, 0}), (Point2d{17, 17}));
  EXPECT_EQ(product.extra, kIdentityMvec.extra);
  // The point is moved by the origin to (0, 0), warped to (7, -3) and moved back by (5, 9).
  EXPECT_EQ(mapPoint(withOrigin(kWarp, {5, 9}), {-5, -9}), (Point2d{2, -12}));
  EXPECT_EQ(nad_Mvec8Real_mult(&product, nullptr, &product), NADREL_ERROR_PARAM);
}

TEST(Mvec8Real, InverseKeepsTheSideDataUnlessItFallsBackOnTheIdentity) {
  nad_Mvec8Real back = kWarp;
  ASSERT_EQ(nad_Mvec8Real_inv(&back, &back), NADREL_OK);
  expectNear((back * kWarp).m, kIdentityMatrix3, 1e-14);
  EXPECT_EQ(back.extra, kWarp.extra);

  // So small a multiple of the identity is refused as singular. The output is still written: the
  // identity, side data included, replaces the earlier inverse.
  const nad_Mvec8Real tiny = toMvec(scaled(kIdentityMatrix3, 1e-6));
  EXPECT_EQ(nad_Mvec8Real_inv(&back, &tiny), NADREL_ERROR_GENERAL);
  EXPECT_EQ(back, kIdentityMvec);
}

TEST(Mvec8Real, IntegerMapsRoundAwayFromZeroAndSaturate) {
  int32_t x = 0, y = 0;
  const nad_Mvec8Real half = scalingMvec(0.5, 0.5);
  EXPECT_OK(nad_Mvec8Real_trans2D(&half, &x, &y, 5, -5));
  EXPECT_EQ(std::pair(x, y), std::pair(3, -3));

  // The denominator is 0 everywhere: 5 over 0 saturates to the largest integer, and 0 over 0 comes
  // out as 0.
  const nad_Mvec8Real horizon = toMvec({1, 0, 0, 0, 1, 0, 0, 0, 0});
  EXPECT_OK(nad_Mvec8Real_trans2D(&horizon, &x, &y, 5, 0));
  EXPECT_EQ(std::pair(x, y), std::pair(std::numeric_limits<int32_t>::max(), 0));

  double realX = 0, realY = 0, realZ = 0;
  EXPECT_OK(nad_Mvec8Real_trans3DReal(&kWarp, &realX, &realY, &realZ, 16, 32, 1));
  EXPECT_EQ((Vector3{realX, realY, realZ}), (Vector3{31, 17, 1}));
  // The same point with 15 fractional bits; its denominator is 1 + 16/1024 - 32/2048 = 1, so the
  // result is exact.
  EXPECT_OK(nad_Mvec8Real_trans2DF32(&kWarp, &x, &y, 16 << 15, 32 << 15));
  EXPECT_EQ(std::pair(x, y), std::pair(31 << 15, 17 << 15));
}

TEST(Mvec8F32, MapsAndInvertsLikeTheRealForm) {
  nad_Mvec8F32 fixed = toMvec8F32(kWarp.m);
  Point2d mapped{};
  EXPECT_OK(nad_Mvec8F32_trans2DReal(&fixed, &mapped.x, &mapped.y, 40.5, 3));
  EXPECT_EQ(mapped, mapPoint(kWarp, {40.5, 3}));

  ASSERT_EQ(nad_Mvec8F32_inv(&fixed, &fixed), NADREL_OK);
  const Matrix3 back = inverse(kWarp).m;
  // The fixed form scales its last entry to 1 and rounds to the nearest step, hence half a unit of
  // tolerance.
  expectNear(toMatrix(fixed), divided(back, back[8]), 0.5 / 32768);

  // This map is its own inverse, but its last entry is 0 and cannot be scaled to 1. Unlike the
  // real form, the fixed one then leaves its output as it was.
  const nad_Mvec8F32 before = fixed, axesSwapped = toMvec8F32({1, 0, 0, 0, 0, 1, 0, 1, 0});
  EXPECT_EQ(nad_Mvec8F32_inv(&fixed, &axesSwapped), NADREL_ERROR_GENERAL);
  EXPECT_EQ(fixed, before);
}

TEST(CameraRotation, AnglesAndMatricesGiveThePinholeHomographyAndComeBack) {
  for (const auto& [yaw, pitch, roll] : {Vector3{0, 0, 0}, {0.02, -0.01, 0.03}, {-0.6, 0.4, 2.9}, {1.2, -1.3, -2}}) {
    SCOPED_TRACE(yaw);
    const Matrix3 rotation = multiply(aboutZ(roll), multiply(aboutX(pitch), aboutY(yaw)));
    nad_Mvec8Real mvec{};
    // The forward order has to come last: the estimates after the loop read the mvec that its
    // final call leaves behind.
    for (const RotationOrder order : {kRotationInverse, kRotationForward}) {
      const Matrix3 expected =
          seenByCamera(order == kRotationForward ? rotation : transposed(rotation), 1920, 1080, 70);
      EXPECT_OK(nad_Mvec8Real_setRotationMatrix(&mvec, rotation.data(), 1920, 1080, order, 70));
      // The two setters scale their homographies differently: this one by the first two entries of
      // the top row, the one from angles by the diagonal.
      expectNear(mvec.m, divided(expected, std::hypot(expected[0], expected[1])), 1e-8);
      EXPECT_OK(nad_Mvec8Real_setRotationAngle(&mvec, 1920, 1080, order, yaw, pitch, roll, 70));
      expectNear(mvec.m, divided(expected, std::hypot(expected[0], expected[4], expected[8])), 1e-8);
    }

    Vector3 angles{};
    EXPECT_EQ(nad_Mvec8Real_estimateRotationAngle(&angles.x, &angles.y, &angles.z, &mvec, 1920, 1080, 70), NADREL_OK);
    EXPECT_LT(length(angles - Vector3{yaw, pitch, roll}), 1e-11);
    Matrix3 estimated{};
    EXPECT_OK(nad_Mvec8Real_estimateRotationMatrix(estimated.data(), &mvec, 1920, 1080, 70));
    expectNear(estimated, rotation, 1e-13);
  }
}

TEST(CameraRotation, NoRotationIsExactlyTheIdentityAndASingularMapCountsAsNone) {
  nad_Mvec8Real mvec{};
  EXPECT_OK(nad_Mvec8Real_setRotationMatrix(&mvec, kIdentityMatrix3.data(), 1280, 720, 0, 63));
  EXPECT_EQ(mvec, kIdentityMvec);

  mvec = {};
  // Set to ones, so that the zeros expected below show that the failing call writes its outputs.
  Vector3 angles{1, 1, 1};
  EXPECT_EQ(nad_Mvec8Real_estimateRotationAngle(&angles.x, &angles.y, &angles.z, &mvec, 1280, 720, 63),
            NADREL_ERROR_GENERAL);
  EXPECT_EQ(angles, Vector3{});
}

}  // namespace
}  // namespace nadrel
