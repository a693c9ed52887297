/*
 * Checks motion values and the gyro integrator against matrix arithmetic in doubles that the tests
 * work out beside them. valueOf turns a matrix into a value of a given model, and matrixOf turns
 * results back so that cornerDistance can compare them in pixels. A rotation holds no pixel
 * coordinates of its own, so its test has to supply lens functions before it can map points. The
 * gyro tests go through view angle, init, timed samples and output in that order, and read the
 * accumulated turn as a projective motion.
 */
#include "mvdetect/value/motion_value.h"

#include "filmed_scene.h"
#include "model_motion.h"
#include "mvdetect/gyro_integrator.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

MotionValue valueOf(int32_t dof, const nad_Mvec8Real& matrix) {
  MotionValue value;
  EXPECT_EQ(nad_MvecDetectMulti2_Mvec_init(&value, dof), NADREL_OK);
  return motionLike(value, matrix);
}

TEST(MotionValue, ChangesOfCoordinatesMoveTheSamePointsInBothForms) {
  const nad_Mvec8Real motion = modelMotion(kDofAffine, 3, 100, 100);
  // Reduced pixel 0 covers full pixels 0 to 3, whose centre is 1.5, and the crop adds its corner
  // (10, 6), so the pixel lies at (11.5, 7.5).
  const nad_Mvec8Real reducedToFull = scalingMvec(4, 4, {1.5 + 10, 1.5 + 6});
  const nad_Mvec8Real layerToFiner = scalingMvec(2, 2, {1.5, 1.5});
  // The motion's x-from-y term is 0.03, or 3 pixels across 100, where a pure vertical shear has
  // zero. A limit of 0.05 therefore still shows that the second form keeps that term.
  for (const auto& [dof, tolerance] : {std::pair{kDofAffine, 1e-9}, {kDofVerticalShear, 0.05}}) {
    const MotionValue value = valueOf(dof, motion);
    MotionValue changed = value;
    // A motion M seen in new coordinates is N * M * inverse(N). The call under test is evaluated
    // as an argument, so `changed` is already written when the body reads it.
    const auto expectIn = [&, limit = tolerance](nad_Result result, const nad_Mvec8Real& newFromOld) {
      EXPECT_EQ(result, NADREL_OK);
      return cornerDistance(matrixOf(changed), newFromOld * motion * inverse(newFromOld), 100, 100) < limit;
    };
    SCOPED_TRACE(dof);
    EXPECT_TRUE(expectIn(nad_MvecDetectMulti2_Mvec_output(&changed, &value, 4, 10, 6), reducedToFull));
    EXPECT_TRUE(expectIn(nad_MvecDetectMulti2_Mvec_input(&changed, &value, 4, 10, 6), inverse(reducedToFull)));
    EXPECT_TRUE(expectIn(nad_MvecDetectMulti2_Mvec_upscale(&changed, &value), layerToFiner));
    EXPECT_TRUE(expectIn(nad_MvecDetectMulti2_Mvec_setBase(&changed, &value, 2), inverse(layerToFiner * layerToFiner)));
    EXPECT_TRUE(expectIn(nad_MvecDetectMulti2_Mvec_changeOriginF32(&changed, &value, 20 * kQ15One, -kQ15Half),
                         translationMvec({-20, 0.5})));

    // A shift acts after the motion, in unchanged coordinates, so it multiplies from the left with
    // no inverse on the right.
    EXPECT_OK(nad_MvecDetectMulti2_Mvec_shiftF32(&changed, &value, kQ15Half, -3 * kQ15One));
    EXPECT_LT(cornerDistance(matrixOf(changed), translationMvec({0.5, -3}) * motion, 100, 100), tolerance);
    const nad_Mvec8Real other = modelMotion(kDofHorizontalShear, -5, 100, 100);
    EXPECT_LT(cornerDistance(matrixOf(value * inverse(valueOf(dof, other))), motion * inverse(other), 100, 100),
              tolerance);
  }
}

TEST(MotionValue, AffineArithmeticRoundsDownAndInvertsTowardZero) {
  const nad_Mvec6F32 map{32769, -1, 5, 3, 32767, -7};
  nad_Mvec6F32 result;
  EXPECT_OK(nad_MvecDetectMulti2_Mvec6F32_mult(&result, &map, &map));
  // The last entry is (3 * 5 - 32767 * 7) / 32768 = -6.9993, rounded down to -7 before the offset
  // -7 is added. Truncation would give -13.
  EXPECT_EQ(result, (nad_Mvec6F32{32769, -2, 10, 6, 32765, -14}));
  EXPECT_OK(nad_MvecDetectMulti2_Mvec6F32_inv(&result, &map));
  // The third entry is about -4.9996 and comes out as -4, where rounding down would give -5.
  EXPECT_EQ(result, (nad_Mvec6F32{32766, 0, -4, -2, 32768, 7}));
  // The determinant 2 * 2 - 4 * 1 is zero. Input and output are the same object here, and the
  // refusal still overwrites it with the identity.
  result = {2, 4, 9, 1, 2, 9};
  EXPECT_EQ(nad_MvecDetectMulti2_Mvec6F32_inv(&result, &result), NADREL_ERROR_PARAM);
  EXPECT_EQ(result, kIdentityMvec6F32);
}

TEST(MotionValue, RotationMapsPointsOnlyThroughALens) {
  const nad_Quaternion turn = quaternionExp({0.02, -0.03, 0.1});
  // The factor 2 must drop out, since the expected point below comes from the unscaled rotation.
  MotionValue value = valueOf(kDofRotation, toMvec(scaled(rotationMatrixOf(turn), 2)));
  int32_t x = 0, y = 0;
  EXPECT_EQ(value.ops.trans(&value, &x, &y, 30, 20, 200, 100), NADREL_ERROR_UNSUPPORTED);

  EXPECT_OK(
      nad_MvecDetectMulti2_Mvec_setLensFunctions(&value, nullptr, TestLens::unproject, nullptr, TestLens::project));
  // Upscaling must leave a rotation as it is: the lens functions receive the frame size and bring
  // in the pixels themselves.
  EXPECT_OK(nad_MvecDetectMulti2_Mvec_upscale(&value, &value));
  const Point2d expected = mapPoint(TestLens::homographyOf(rotationMatrixOf(turn), 200, 100), {30, 20});
  EXPECT_EQ(value.ops.transF32(&value, &x, &y, 30 * kQ15One, 20 * kQ15One, 200, 100), NADREL_OK);
  EXPECT_NEAR(fromQ15(x), expected.x, 1e-3);
  EXPECT_NEAR(fromQ15(y), expected.y, 1e-3);
  EXPECT_EQ(value.ops.trans(&value, &x, &y, 30, 20, 200, 100), NADREL_OK);
  EXPECT_EQ(std::pair(x, y), std::pair(roundToInt32(expected.x), roundToInt32(expected.y)));

  // The quaternion comes back with its length of 2, yet the matrix read from it carries no such
  // scale.
  const nad_Quaternion unnormalised{0, 0, 0, 2};
  nad_Quaternion stored;
  EXPECT_OK(nad_MvecDetectMulti2_Mvec_set(&value, &unnormalised));
  EXPECT_OK(nad_MvecDetectMulti2_Mvec_get(&value, &stored));
  EXPECT_EQ(stored, unnormalised);
  EXPECT_EQ(matrixOf(value).m, kIdentityMatrix3);
}

TEST(MotionValue, RefusesAnUnknownModel) {
  MotionValue value;
  // A failed init must leave the value in a state that the later calls refuse as well.
  EXPECT_EQ(nad_MvecDetectMulti2_Mvec_init(&value, 7), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_Mvec_convertFrom8Real(&value, &kIdentityMvec), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_Mvec_upscale(&value, &value), NADREL_ERROR_PARAM);
}

TEST(GyroIntegrator, TurnsTheImageAgainstTheCameraAndRestartsAtEachOutput) {
  TestHeap heap;
  nad_MvecDetectMulti2_Gyro gyro;
  ASSERT_EQ(nad_construct_MvecDetectMulti2_Gyro(&gyro, heap), NADREL_OK);
  ASSERT_EQ(nad_MvecDetectMulti2_Gyro_setViewAngle(&gyro, kViewAngleWidth, 90), NADREL_OK);
  ASSERT_EQ(nad_MvecDetectMulti2_Gyro_init(&gyro, 200, 100), NADREL_OK);
  uint64_t time = 5'000'000'000;
  // 100 samples 1 ms apart make 0.1 s. `time` runs on between calls, and an output clears the turn
  // but keeps the last sample's time, so the second call's first interval counts too and 2 rad/s
  // gives the full 0.2 rad.
  const auto turnForATenthOfASecond = [&](Vector3 rate) {
    for (int sample = 0; sample < 100; ++sample) {
      EXPECT_OK(nad_MvecDetectMulti2_Gyro_addGyroData(&gyro, time += 1'000'000, rate.x, rate.y, rate.z));
    }
    MotionValue motion = valueOf(kDofProjective, kIdentityMvec);
    EXPECT_EQ(nad_MvecDetectMulti2_Gyro_outputMvec(&gyro, &motion), NADREL_OK);
    return motion.projective;
  };

  // The first sample just starts the clock. An interval takes the rate of the sample that ends it;
  // averaging with this 9 would add 4.5 mrad.
  EXPECT_OK(nad_MvecDetectMulti2_Gyro_addGyroData(&gyro, time, 9, 9, 9));
  const Point2d rolled = mapPoint(turnForATenthOfASecond({0, 0, 1}), {110, 50});
  EXPECT_NEAR(rolled.x, 100 + 10 * std::cos(0.1), 1e-9);
  EXPECT_NEAR(rolled.y, 50 - 10 * std::sin(0.1), 1e-9);
  // 90 degrees across 200 pixels give a focal length of 100, so the centre moves by 100 *
  // tan(0.2), about 20.3 pixels.
  const Point2d panned = mapPoint(turnForATenthOfASecond({0, 2, 0}), {100, 50});
  EXPECT_NEAR(panned.x, 100 - 100 * std::tan(0.2), 1e-9);
  EXPECT_NEAR(panned.y, 50, 1e-9);

  // The refused angle does not leave the earlier 90 degrees in force: the next init yields a focal
  // length of 200 instead of 100.
  EXPECT_EQ(nad_MvecDetectMulti2_Gyro_setViewAngle(&gyro, kViewAngleHeight, 1), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_MvecDetectMulti2_Gyro_init(&gyro, 200, 100), NADREL_OK);
  EXPECT_EQ(gyro.focalLength, 200);
  // An unknown kind of angle is accepted here and refused by init.
  EXPECT_OK(nad_MvecDetectMulti2_Gyro_setViewAngle(&gyro, 3, 60));
  EXPECT_EQ(nad_MvecDetectMulti2_Gyro_init(&gyro, 200, 100), NADREL_ERROR_PARAM);
}

TEST(GyroIntegrator, IgnoresASampleFromBeforeTheLastAndNeedsAViewAngle) {
  TestHeap heap;
  nad_MvecDetectMulti2_Gyro gyro;
  ASSERT_OK(nad_construct_MvecDetectMulti2_Gyro(&gyro, heap));
  ASSERT_OK(nad_MvecDetectMulti2_Gyro_init(&gyro, 200, 100));
  MotionValue motion = valueOf(kDofProjective, kIdentityMvec);
  EXPECT_EQ(nad_MvecDetectMulti2_Gyro_outputMvec(&gyro, &motion), NADREL_ERROR_STATE);

  ASSERT_OK(nad_MvecDetectMulti2_Gyro_setViewAngle(&gyro, kViewAngleWidth, 90));
  ASSERT_OK(nad_MvecDetectMulti2_Gyro_init(&gyro, 200, 100));
  // 1 rad/s about the optical axis for 10 ms, with a sample from 5 ms in the past among them.
  for (const uint64_t time :
       {uint64_t{1'000'000'000}, uint64_t{1'005'000'000}, uint64_t{1'000'000'000}, uint64_t{1'010'000'000}}) {
    // The late sample returns success but must not move the clock back: 5 ms + 5 ms give 0.01 rad,
    // while restarting from it would count 15 ms.
    EXPECT_OK(nad_MvecDetectMulti2_Gyro_addGyroData(&gyro, time, 0, 0, 1));
  }
  ASSERT_OK(nad_MvecDetectMulti2_Gyro_outputMvec(&gyro, &motion));
  const Point2d rolled = mapPoint(motion.projective, {110, 50});
  EXPECT_NEAR(rolled.x, 100 + 10 * std::cos(0.01), 1e-9);
  EXPECT_NEAR(rolled.y, 50 - 10 * std::sin(0.01), 1e-9);
}

}  // namespace
}  // namespace nadrel
