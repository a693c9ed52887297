/*
 * Exercises the parts of the smoother one at a time: composing and decomposing rotations, pulling
 * a view back inside the picture, levelling from gravity and pushing a view along motion blur. The
 * confinement tests take their core from a complete smoother running Tripod, fed one still frame
 * and one moved frame, so that the whole motion ends up in the correction. They then call the core
 * functions directly and read the correction back as a pose. The positioner and the blur
 * alleviator are built on their own and carry state from call to call, so the order of the frames
 * matters there.
 */
#include <gtest/gtest.h>

#include "smoothing/confinement.h"
#include "smoothing/smoother_rig.h"

namespace nadrel {
namespace {

/// A core whose view has been locked while the picture moved.
class LockedCore {
 public:
  // The delay is 0, so side data added between the two frames belongs to the moved one; added
  // earlier, it would go with the still frame. EXPECT is used because the ASSERT macros return
  // from the function, which a constructor does not allow.
  explicit LockedCore(const nad_Mvec8Real& motion, const std::function<void(nad_Deshaker2*)>& addSideData = {}) {
    EXPECT_EQ(rig_.init(kDeshakerTripod, 0), NADREL_OK);
    rig_.add(kIdentityMvec);
    if (addSideData) addSideData(rig_);
    rig_.add(motion);
  }

  // Points into state owned by the rig, so it must not outlive this object. A const LockedCore
  // still hands out a core that can be changed, which the confinement calls rely on.
  operator nad_Deshaker2_Common*() const { return &rig_->state.core; }
  uint32_t failureCode() const { return rig_.failureCode(); }
  PerAxis<double> pose() const { return decomposeRotation(rig_->state.core, rig_->state.core.correction); }
  // Judges the correction with the host's transform included, while pose() reads the smoother's
  // own part without it. The two can therefore disagree once such a transform has been added.
  bool fits() const { return keepsCropInside(rig_->state.core.correctionWithSat); }

 private:
  SmootherRig rig_;
};

TEST(RotationUtil, ComposesTrueRotationsThatDecomposeAgain) {
  constexpr double kFocalLength = 1500;
  for (const uint32_t sideways : {0, 1}) {
    for (const auto& [x, y, roll] : {std::array{0.0, 0.0, 0.0}, {300, -200, 0.3}, {-900, 40, -2.5}}) {
      nad_Mvec8Real matrix;
      ASSERT_OK(nad_Deshaker2_Util_Mvec8Real_composeRotation(&matrix, sideways, x, y, roll, kFocalLength));
      const Matrix3 rotation = toCameraSpace(matrix.m, kFocalLength);
      const Matrix3 gram = multiply(transposed(rotation), rotation);
      // A rotation's transpose times the rotation is the identity. Dividing by the first element
      // cancels a common scale factor, so the matrix only has to be a rotation up to scale.
      for (size_t index = 0; index < 9; ++index) EXPECT_NEAR(gram[index] / gram[0], kIdentityMatrix3[index], 1e-12);

      PerAxis<double> back;
      ASSERT_OK(nad_Deshaker2_Util_Mvec8Real_decomposeRotation(&matrix, &back[0], &back[1], &back[2], sideways,
                                                               kFocalLength));
      EXPECT_NEAR(std::hypot(back[0] - x, back[1] - y, back[2] - roll), 0, 1e-12);
    }
  }
}

TEST(RotationUtil, NormalisesAndMeasuresMargins) {
  nad_Mvec8Real matrix = toMvec({2, 0, 20, 0, 2, -60, 0, 0, 2});
  // Input and output are the same object, so this also covers normalising in place. Dividing by
  // the last element, 2, turns the offsets 20 and -60 into 10 and -30.
  ASSERT_OK(nad_Deshaker2_Util_Mvec8Real_normalize(&matrix, &matrix));
  EXPECT_EQ(matrix, translationMvec({10, -30}));

  const nad_Deshaker2_Rect input = centeredRect(200, 100);
  const nad_Deshaker2_Rect output = centeredRect(160, 60);
  CroppingMargins margins;
  ASSERT_OK(nad_Deshaker2_Util_Mvec8Real_calcCroppingMargin(&matrix, &input, &output, margins.data()));
  // Shifted by (10, -30), the output spans -70 to 90 across and -60 to 0 down, inside an input of
  // -100 to 100 and -50 to 50. The left margin is 30, and the top one is -10 because the output
  // sticks out. The right and bottom margins count one more than the plain distances of 10 and 50.
  EXPECT_EQ(margins, (CroppingMargins{30, -10, 11, 51}));

  // A last element that is negative, zero or not finite cannot be divided out. The call still
  // succeeds and yields the identity, so callers get a usable matrix instead of an error.
  for (const double scale : {-1.0, 0.0, double{NAN}, double{INFINITY}}) {
    matrix = toMvec({2, 0, 20, 0, 2, -60, 0, 0, scale});
    ASSERT_OK(nad_Deshaker2_Util_Mvec8Real_normalize(&matrix, &matrix));
    EXPECT_EQ(matrix, kIdentityMvec);
  }
}

TEST(Confinement, HonoursTheInputsOutline) {
  // Too small to hold the 1920 by 1080 crop, so wherever a case below expects true, the polygon
  // must have taken precedence over this rectangle.
  const nad_Deshaker2_Rect small = centeredRect(100, 100);
  const nad_Deshaker2_Polygon whole = polygonOf(centeredRect(kRigInputWidth, kRigInputHeight));
  // Dents the middle of the top edge down to y. The crop's top edge lies at -540, so a dent to
  // -560 stays clear of it and one to -520 cuts into it. The crop's corners are inside both times,
  // so testing corners alone would miss the second case.
  const auto notchedTo = [](double y) {
    return nad_Deshaker2_Polygon{{{{-1200, -675}, {0, y}, {1200, -675}, {1200, 675}, {-1200, 675}}}, 5};
  };
  nad_Deshaker2_Polygon boxed = whole;
  // The box is stored in two reserved slots of the point array and restricts the outline further.
  // Its half width of 900 is less than the crop's 960, so the crop no longer fits.
  boxed.points[nad_Deshaker2_Polygon::kBoxMin] = {-900, -600};
  boxed.points[nad_Deshaker2_Polygon::kBoxMax] = {900, 600};

  for (const auto& each :
       {std::pair{whole, true}, {notchedTo(-560), true}, {notchedTo(-520), false}, {boxed, false}, {{}, false}}) {
    const LockedCore core(kIdentityMvec, [&](nad_Deshaker2* deshaker) {
      EXPECT_OK(nad_Deshaker2_addInputRect(deshaker, &small));
      EXPECT_OK(nad_Deshaker2_addInputPolygon(deshaker, &each.first));
    });
    // Starts as neither 0 nor 1, so a call that leaves the result unwritten fails the comparison.
    uint32_t confined = 2;
    ASSERT_OK(nad_Deshaker2_Common_isConfined(core, &confined));
    EXPECT_EQ(confined, each.second);

    // The unstabilised view is all there is to retreat to, and here it is the one that does not fit.
    EXPECT_EQ(nad_Deshaker2_Common_confine(core, kFineConfinementStep), NADREL_OK);
    EXPECT_EQ(core.failureCode(), each.second ? 0U : kDeshakerConfined | kDeshakerReset);
  }
}

TEST(Confinement, MovesOnlyWhatIsAtFaultAndNoFurtherThanNeeded) {
  const LockedCore core(turnBy(240, 30));
  ASSERT_FALSE(core.fits());
  ASSERT_OK(nad_Deshaker2_Common_confine(core, kFineConfinementStep));
  EXPECT_TRUE(core.fits());
  EXPECT_EQ(core.failureCode(), kDeshakerConfined);
  // Only x is at fault: it uses up the whole flat margin of 1200 - 960 = 240, while 30 is well
  // within the vertical 675 - 540 = 135. So y has to come back untouched.
  EXPECT_NEAR(core.pose()[kAxisY], 30, 1e-6);
  // Two percent more x no longer fits, which shows that the view stopped close to the limit
  // instead of retreating to the centre.
  EXPECT_FALSE(keepsCropInside(turnBy(core.pose()[kAxisX] * 1.02, 30)));
}

TEST(Confinement, GivesUpTheRollLastWhenLevelling) {
  // A crop rolled by 0.13 reaches 960 * sin + 540 * cos, about 660 pixels, from its centre
  // vertically. That is within 675 once the offset of 100 is reduced, so the roll can stay. At 0.3
  // it reaches about 800, which no shift can cure.
  for (const auto& [roll, keepsRoll] : {std::pair{0.13, true}, {0.3, false}}) {
    const LockedCore core(turnBy(0, 100, roll));
    ASSERT_OK(nad_Deshaker2_Common_confineForLeveling(core, kFineConfinementStep));
    EXPECT_TRUE(core.fits());
    EXPECT_EQ(core.failureCode(), kDeshakerConfined);
    EXPECT_EQ(std::abs(core.pose()[kAxisRoll] - roll) < 1e-9, keepsRoll);
  }
}

TEST(Confinement, TakesTheHostsTransformIntoAccount) {
  const nad_Mvec8Real sat = turnBy(150, 0);
  const LockedCore core(turnBy(150, 0),
                        [&](nad_Deshaker2* deshaker) { EXPECT_OK(nad_Deshaker2_addMvec8RealForSat(deshaker, &sat)); });
  ASSERT_OK(nad_Deshaker2_Common_confine(core, kFineConfinementStep));
  EXPECT_TRUE(keepsCropInside(sat * turnBy(core.pose()[kAxisX], 0)));
  // Half the crop, 960, is seen at 26.6 degrees with a focal length of 1920, and half the input,
  // 1200, at 32.0. The 5.4 degrees between them are about 182 pixels of turn, of which the host's
  // transform takes 150.
  EXPECT_NEAR(core.pose()[kAxisX], 30, 10);
}

TEST(Confinement, SlidesAlongADirection) {
  const LockedCore core(turnBy(240, 40));
  // A direction of no length gives nowhere to slide, so the call succeeds and leaves the view
  // outside. The next call then starts from the same pose.
  ASSERT_OK(nad_Deshaker2_Common_confineToward(core, 128, 0, 0));
  EXPECT_NEAR(core.pose()[kAxisX], 240, 1e-6);
  ASSERT_OK(nad_Deshaker2_Common_confineToward(core, 128, 2, 1));
  EXPECT_TRUE(core.fits());
  EXPECT_NEAR(240 - core.pose()[kAxisX], 2 * (40 - core.pose()[kAxisY]), 1e-6);
}

TEST(GlobalPositioner, FindsTheOrientationAndTheRoll) {
  for (int32_t turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    // Gravity is put 0.1 short of an exact quarter turn, so each pass must find both the
    // orientation and the same leftover roll of 0.1.
    const double angle = kPi - turns * kHalfPi - 0.1;
    const auto gravityAt = [&](double elevation) {
      return std::array{std::sin(angle), std::cos(angle), std::tan(elevation)};
    };
    nad_Deshaker2_GlobalPositioner positioner;
    ASSERT_OK(nad_Deshaker2_GlobalPositioner_init(&positioner, 1200));
    positioner.leveling = 1;
    const auto look = [&](double elevation, int frames) {
      const auto gravity = gravityAt(elevation);
      while (frames-- > 0)
        EXPECT_OK(nad_Deshaker2_GlobalPositioner_process(&positioner, gravity.data(), gravity.data()));
      return positioner.position;
    };
    const bool sideways = turns % 2 != 0;

    look(0, 1);
    const GlobalPosition nodded = look(0.01, 1);
    EXPECT_EQ(positioner.orientation, turns);
    EXPECT_NEAR(nodded.rollOffset, 0.1, 1e-12);
    EXPECT_NEAR(nodded.tilt, 0.01, 1e-12);
    EXPECT_EQ(nodded.xValid, sideways);
    EXPECT_EQ(nodded.yValid, !sideways);
    // An elevation of 0.01 at a focal length of 1200 is 12 pixels, of which 63/64, about 11.8,
    // shows after this one step. The offset falls on x when the camera is held sideways, and its
    // sign depends on the turn.
    EXPECT_NEAR(sideways ? nodded.xOffset : nodded.yOffset, (turns == 0 || turns == 3 ? 12 : -12) * 63 / 64.0, 1e-3);

    // A jump takes 31 frames to be trusted, and a camera that looks steeply down never is.
    look(0.3, 31);
    EXPECT_FALSE(positioner.valid);
    look(0.3, 1);
    EXPECT_TRUE(positioner.valid);
    look(0.9, 40);
    EXPECT_FALSE(positioner.valid);
  }
}

TEST(GlobalPositioner, LevelsToTheNearestQuarterTurnUnlessToldOtherwise) {
  nad_Deshaker2_GlobalPositioner positioner;
  ASSERT_OK(nad_Deshaker2_GlobalPositioner_init(&positioner, 1200));
  positioner.chooseBaseAngle = 0;
  const auto rollFrom = [&](double baseAngle) {
    constexpr std::array kGravity = {0.0, 9.8, 0.0};
    positioner.baseAngle = baseAngle;
    EXPECT_OK(nad_Deshaker2_GlobalPositioner_process(&positioner, kGravity.data(), kGravity.data()));
    return positioner.position.rollOffset;
  };
  // With 3 turns the base angle is about 4.81. Taking off the nearest multiple of a quarter turn,
  // 4.71, leaves 0.1, which is reported negated.
  for (int turns = -4; turns <= 4; ++turns) EXPECT_NEAR(rollFrom(turns * kHalfPi + 0.1), -0.1, 1e-12);
  // Wrapping leaves some of these so large that a quarter turn is lost in their rounding.
  for (int exponent = 20; exponent < 300; ++exponent) EXPECT_TRUE(std::isfinite(rollFrom(std::pow(10, exponent))));
}

TEST(BlurAlleviator, PushesASlowViewAlongTheBlur) {
  const struct {
    const char* name;
    Point2d motion;
    uint32_t rotation;
    Point2d result;
    Point2d pushed;
  } cases[] = {
      {"tolerated", {8, 0}, 0, {0, 0}, {0, 0}},          {"at rest, half weight", {20, 0}, 0, {0, 0}, {-5, 0}},
      {"on its side", {20, 0}, 1, {0, 0}, {-10, 0}},     {"slowly along", {0, 20}, 0, {1, 3}, {1, 10}},
      {"slowly against", {0, 20}, 0, {0, -3}, {0, -10}}, {"fast enough", {0, 20}, 0, {0, 11}, {0, 11}},
  };
  TestHeap heap(4096);
  nad_BlurAlleviator alleviator;
  ASSERT_OK(nad_construct_BlurAlleviator(&alleviator, heap));
  // At 25 frames a second a frame lasts 40 ms, so an exposure of 20 ms smears half of the motion:
  // 20 pixels leave a blur of 10. The cases expect a slower view to be brought up to that speed
  // along the blur, keeping its direction if it has one. These settings are made once and hold
  // across the init of each case.
  ASSERT_OK(nad_BlurAlleviator_setFrameRate(&alleviator, 25));
  ASSERT_OK(nad_BlurAlleviator_setExposureTime(&alleviator, 20'000'000));
  ASSERT_OK(nad_BlurAlleviator_setZoomRatio(&alleviator, 1.1));
  const auto add = [&](double x) { EXPECT_OK(nad_BlurAlleviator_addMotionData(&alleviator, x, 0, 0)); };
  const auto process = [&](Point2d result) {
    double roll = 0;
    EXPECT_OK(nad_BlurAlleviator_process(&alleviator, &result.x, &result.y, &roll));
    return result;
  };
  for (const auto& each : cases) {
    ASSERT_EQ(nad_BlurAlleviator_init(&alleviator), NADREL_OK);
    ASSERT_OK(nad_BlurAlleviator_setRotation(&alleviator, each.rotation));
    add(0);
    ASSERT_OK(nad_BlurAlleviator_addMotionData(&alleviator, each.motion.x, each.motion.y, 0));
    const Point2d error = process(each.result) - each.pushed;
    EXPECT_NEAR(std::hypot(error.x, error.y), 0, 1e-9) << each.name;
  }

  // A sharp frame just before a blurred one has no direction to be pushed in.
  ASSERT_OK(nad_BlurAlleviator_setDelayNum(&alleviator, 1));
  // With a delay of 1, process() handles the frame before the newest, here the still one.
  add(0);
  add(44);
  EXPECT_EQ(process({1, 2}), (Point2d{1, 2}));

  // The blurred frame limits the exposure for 30 frames.
  for (int frame = 0; frame <= 30; ++frame) {
    int64_t exposure = 0;
    ASSERT_OK(nad_BlurAlleviator_getRecommendedExposureTime(&alleviator, &exposure));
    // At 44 pixels per 40 ms, 4 ms keep the blur to 4.4 pixels. Once the limit lapses, the
    // recommendation is the full frame time of 40 ms.
    EXPECT_NEAR(exposure, frame < 30 ? 4e6 : 4e7, 1) << frame;
    add(0);
  }

  // Disabled, it only measures, though the frame after this one was marked while it was enabled.
  ASSERT_OK(nad_BlurAlleviator_init(&alleviator));
  add(0);
  add(44);
  ASSERT_OK(nad_BlurAlleviator_enable(&alleviator, 0));
  add(20);
  EXPECT_EQ(process({0, 0}), (Point2d{0, 0}));
  EXPECT_OK(nad_destruct_BlurAlleviator(&alleviator));
}

}  // namespace
}  // namespace nadrel
