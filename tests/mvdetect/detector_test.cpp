/*
 * Films a synthetic scene along known camera motions, feeds the frames to the detector one at a
 * time, and measures how far the reported motion moves the frame corners from where the filmed
 * motion puts them. A small wrapper owns the heap and the detector's lifetime, and it runs init
 * when the first frame arrives. Options set between construction and that frame therefore reach
 * init, while those set later act on a detector already built. Two shared sequences, one of camera
 * shake and one of brightness changes with a moving patch, drive the accuracy tests. The other
 * tests check history, predictions, coarse search, refused input, buffer sizes, worker threads and
 * failing allocations.
 */
#include "mvdetect/detector/detector.h"

#include "filmed_scene.h"
#include "model_motion.h"
#include "mvdetect/fit/projective_fitter.h"
#include "support/test_engine.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 160;

/// A detector that chains adjacent frames, in a heap of just its buffer size.
class Detector : public nad_MvecDetectMulti2 {
 public:
  // The settings made here are only defaults: a test may override them before its first frame,
  // because init has not run yet. The heap is sized from the same image count that add() later
  // passes to init.
  explicit Detector(int32_t dof = kDofProjective, int32_t images = 3)
      : images_(images), heap_(nad_MvecDetectMulti2_getBufferSize(kWidth, kHeight, images, 1, 256)) {
    EXPECT_OK(nad_construct_MvecDetectMulti2(this, heap_));
    EXPECT_OK(nad_MvecDetectMulti2_setDof(this, dof));
    // With base image matching off, the total motion is chained from frame to frame. Tests that
    // need a fixed reference switch it on after construction.
    EXPECT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(this, 0));
    EXPECT_OK(nad_MvecDetectMulti2_setFocalLength(this, kWidth));
    // Only the pure rotation model receives lens functions, and it has them before init, which
    // checks the settings.
    if (dof == kDofRotation) {
      EXPECT_OK(nad_MvecDetectMulti2_setLensFunctions(this, nullptr, TestLens::unproject, nullptr, TestLens::project));
    }
  }
  // The body of a destructor runs before members are destroyed, so heap_ still exists while the
  // detector gives its memory back.
  ~Detector() { EXPECT_OK(nad_destruct_MvecDetectMulti2(this)); }

  /// Initialises before the first frame, and returns the failure bits.
  uint32_t add(const TestImage& frame) {
    // All bits start set, so a getFailureCode call that writes nothing cannot be mistaken for the
    // clean result 0.
    uint32_t bits = ~0u;
    // A null fitters pointer means that init has not succeeded yet. The first frame fixes the
    // size, and a test that called init itself is not initialised a second time.
    if (!fitters) {
      EXPECT_EQ(nad_MvecDetectMulti2_init(this, frame->width, frame->height, images_), NADREL_OK);
    }
    EXPECT_EQ(nad_MvecDetectMulti2_addImage(this, frame.get()), NADREL_OK);
    EXPECT_EQ(nad_MvecDetectMulti2_getFailureCode(this, &bits), NADREL_OK);
    return bits;
  }
  uint32_t film(const nad_Mvec8Real& motion) { return add(filmScene(kWidth, kHeight, motion)); }

  nad_Mvec8Real adjacent() const {
    nad_Mvec8Real matrix{};
    EXPECT_EQ(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(this, &matrix), NADREL_OK);
    return matrix;
  }
  nad_Mvec8Real total() const {
    nad_Mvec8Real matrix{};
    EXPECT_EQ(nad_MvecDetectMulti2_outputMvec8Real(this, &matrix), NADREL_OK);
    return matrix;
  }
  // The output is in the model's own form and is converted to pixels first; the expected motion
  // must already be in pixels. The width and height are the detector's, so they are valid only
  // after init.
  double errorOf(const nad_Mvec8Real& output, const nad_Mvec8Real& expected) const {
    return cornerDistance(inPixels(settings.dof, output, width, height), expected, width, height);
  }

 private:
  int32_t images_;
  TestHeap heap_;
};

constexpr double kShake[] = {0, 0.8, 1.9, 0.7, -0.6, -1.5, 0.1};

/// Films a shaking camera and checks every output after every frame.
void expectFollowsShake(Detector& detector, double tolerance) {
  std::vector<nad_Mvec8Real> path;
  for (const double amount : kShake) {
    SCOPED_TRACE(path.size());
    path.push_back(modelMotion(detector.settings.dof, amount, kWidth, kHeight));
    ASSERT_EQ(detector.film(path.back()), 0u);
    const size_t last = path.size() - 1;
    // The total gets twice the tolerance of a single step, since it may gather the errors of
    // several steps.
    EXPECT_LT(detector.errorOf(detector.total(), path[last]), 2 * tolerance);
    if (last < 2 || (detector.imageNum == 2 && detector.settings.baseImageMatching)) continue;
    EXPECT_LT(detector.errorOf(detector.adjacent(), path[last] * inverse(path[last - 1])), tolerance);
    if (detector.imageNum < 4) continue;
    // Index 1 means the step before the latest one. After the fifth frame, last is 4 and the
    // expected step leads from path[2] to path[3], that is from amount 1.9 to 0.7.
    nad_Mvec8Real earlier;
    ASSERT_EQ(nad_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&detector, &earlier, 1), NADREL_OK);
    EXPECT_LT(detector.errorOf(earlier, path[last - 1] * inverse(path[last - 2])), tolerance);
  }
}

TEST(Detector, EveryModelFollowsASubpixelShake) {
  for (const int32_t dof : kMotionModels) {
    // Each pair holds the number of images and whether base image matching is on, so both chaining
    // and a fixed reference are tried with every model.
    for (const auto& [images, base] : {std::pair{2, 0}, {4, 0}, {3, 1}}) {
      SCOPED_TRACE(testing::Message() << "model " << dof << ", " << images << " images, base " << base);
      Detector detector(dof, images);
      EXPECT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(&detector, base));
      // With one older frame, matches cannot be weighed against each other.
      expectFollowsShake(detector, images == 2 ? 0.25 : 0.15);
    }
  }
}

TEST(Detector, FollowsTheShakeWithEachOfItsOptions) {
  using Setter = nad_Result (*)(nad_MvecDetectMulti2*, int32_t);
  // Each row holds a setter, its value and the tolerance in pixels. A fresh detector is built for
  // each row, so options are tested one at a time. Without subpixel matching the bound rises to
  // 0.8, as whole-pixel matches cannot resolve a fractional shake; a shrink ratio of 2 gets 0.3.
  const std::tuple<Setter, int32_t, double> options[] = {
      {nad_MvecDetectMulti2_setHalfBlockMatchSize, 2, 0.15},
      {nad_MvecDetectMulti2_setHalfSearchSize, 8, 0.15},
      {nad_MvecDetectMulti2_setFeatPntWindowSize, 3, 0.15},
      {nad_MvecDetectMulti2_setShrinkRatio, 2, 0.3},
      {nad_MvecDetectMulti2_setAdaptiveFeatPntsActivated, 1, 0.15},
      {nad_MvecDetectMulti2_setSimpleSadModeActivated, 1, 0.15},
      {nad_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated, 1, 0.15},
      {nad_MvecDetectMulti2_setSubpixelMatchingActivated, 0, 0.8},
      {nad_MvecDetectMulti2_setCoarsestMatchingActivated, 1, 0.15},
      {nad_MvecDetectMulti2_setCoarsestMatching2Activated, 1, 0.15}};
  for (const auto& option : options) {
    // The pointer difference is the row's index, which names the failing option in the test log.
    SCOPED_TRACE(&option - options);
    const auto& [set, value, tolerance] = option;
    Detector detector(kDofAffine);
    ASSERT_EQ(set(&detector, value), NADREL_OK);
    expectFollowsShake(detector, tolerance);
  }
}

/// Makes every other frame brighter, and lays over it a square that moves on by itself.
void disturb(TestImage& frame, int32_t index) {
  changePixels(frame, [index](int32_t luma, int32_t x, int32_t y) {
    const int32_t along = x - 60 - 9 * index;
    const bool isOnPatch = along >= 0 && along < 56 && y >= 50 && y < 106;
    // The texture is read relative to the patch's left edge, so it travels with the patch. The
    // offset of 600 rows takes it from a part of the scene far below the filmed rows.
    if (isOnPatch) luma = static_cast<int32_t>(testScene().luma({1.0 * along, 600.0 + y}));
    // Scaling to three quarters leaves room for the added brightness: a luma of 255 becomes 191 in
    // even frames and 216 in odd ones, so nothing clips at 8 bits.
    return luma * 3 / 4 + 25 * (index % 2);
  });
}

TEST(Detector, EveryModelIgnoresABrightnessChangeAndAMovingPatch) {
  for (const int32_t dof : kMotionModels) {
    Detector detector(dof);
    // Starting from the identity lets the first frame be checked like the others, so the detector
    // must also report a valid adjacent motion when it has seen just one frame.
    nad_Mvec8Real previous = kIdentityMvec;
    for (int32_t index = 0; index < 6; ++index) {
      SCOPED_TRACE(testing::Message() << "model " << dof << ", frame " << index);
      const nad_Mvec8Real motion = modelMotion(dof, kShake[index], kWidth, kHeight);
      TestImage frame = filmScene(kWidth, kHeight, motion);
      disturb(frame, index);
      ASSERT_EQ(detector.add(frame), 0u);
      EXPECT_LT(detector.errorOf(detector.adjacent(), motion * inverse(previous)), 0.3);
      previous = motion;
    }
  }
}

TEST(Detector, ReportsEarlierFramesInTheModelsOwnFormAndStartsAnewAtInit) {
  Detector detector(kDofHorizontalShear);
  // The second round calls init on a detector that has already run. It expects the same numbers,
  // so any total or history left over from the first round would show.
  for (int32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(nad_MvecDetectMulti2_init(&detector, kWidth, kHeight, 3), NADREL_OK);
    // The steps are 1, 2 and 3 pixels, all different, so each output below identifies its frame:
    // the total is 6, the total two frames ago is 1, the latest step is 3 and the one before is 2.
    for (const double x : {0, 1, 3, 6}) detector.film(translationMvec({x, 0}));

    nad_Mvec6F32 motion{};
    // The detector call is an argument, so it has filled motion before the body reads it. A failed
    // call yields NAN, which EXPECT_NEAR rejects, instead of a stale value from the call before.
    const auto shiftOf = [&](nad_Result result) { return result == NADREL_OK ? fromQ15(motion.c) : NAN; };
    EXPECT_NEAR(shiftOf(nad_MvecDetectMulti2_outputMvec(&detector, &motion)), 6, 0.05);
    EXPECT_NEAR(shiftOf(nad_MvecDetectMulti2_outputPreviousMvec(&detector, &motion, 2)), 1, 0.05);
    EXPECT_NEAR(shiftOf(nad_MvecDetectMulti2_outputMvecBetweenAdjacentFrames(&detector, &motion)), 3, 0.05);
    EXPECT_NEAR(shiftOf(nad_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(&detector, &motion, 1)), 2, 0.05);
    EXPECT_EQ(nad_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(&detector, &motion, 2), NADREL_ERROR_PARAM);

    const nad_Image* image = nullptr;
    // Index 1 is the frame before the newest, filmed at x = 3. Its pixels must match a fresh
    // picture of that position, which also shows that layer 0 is not shrunk by default.
    ASSERT_EQ(nad_MvecDetectMulti2_getShrunkImagePointer(&detector, &image, 1), NADREL_OK);
    EXPECT_TRUE(samePixels(*image, *filmScene(kWidth, kHeight, translationMvec({3, 0}))));
  }
}

TEST(Detector, ARotationFillsOnlyTheMatrixOfARecord) {
  Detector detector(kDofRotation);
  for (const double amount : {0.0, 1.0}) detector.film(modelMotion(kDofRotation, amount, kWidth, kHeight));
  nad_Quaternion q{};
  ASSERT_EQ(nad_MvecDetectMulti2_outputMvec(&detector, &q), NADREL_OK);
  // The quaternion need not have unit length, so it is normalised before the rotation matrix is
  // formed; the check on n rules out a division by almost zero.
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  ASSERT_GT(n, 1e-8);
  const double x = q.x / n, y = q.y / n, z = q.z / n, w = q.w / n;
  const Matrix3 rotation = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                            2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                            2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};

  nad_Mvec8Real matrix{};
  // These marker values must survive both output calls, which shows that a rotation writes the
  // nine matrix elements and leaves the rest of the caller's record alone.
  matrix.extra = {1.5, -2.5, 3.5};
  ASSERT_EQ(nad_MvecDetectMulti2_outputMvec8Real(&detector, &matrix), NADREL_OK);
  for (size_t element = 0; element < 9; ++element) EXPECT_NEAR(matrix[element], rotation[element], 1e-12) << element;
  EXPECT_EQ(matrix.extra, (std::array<double, 3>{1.5, -2.5, 3.5}));
  ASSERT_EQ(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&detector, &matrix), NADREL_OK);
  EXPECT_EQ(matrix.extra, (std::array<double, 3>{1.5, -2.5, 3.5}));
}

TEST(Detector, AViewAngleSpansLayerZeroBeforeAndAfterInit) {
  Detector detector(kDofRotationHomography);
  ASSERT_OK(nad_MvecDetectMulti2_setShrinkRatio(&detector, 2));
  // Clears the focal length set by the constructor, leaving the view angle to determine it.
  ASSERT_OK(nad_MvecDetectMulti2_setFocalLength(&detector, 0));
  // The picture size is not known yet, so the angle has to be kept until init. There, layer 0 is
  // 60 pixels high, and 30 / tan(45°) gives a focal length of 30.
  ASSERT_EQ(nad_MvecDetectMulti2_setViewAngle(&detector, kViewAngleHeight, 90), NADREL_OK);
  ASSERT_EQ(nad_MvecDetectMulti2_init(&detector, 160, 120, 3), NADREL_OK);
  EXPECT_NEAR(detector.settings.focalLength, 30, 1e-9);
  // Layer 0 is 80 x 60, whose diagonal of 100 pixels spans a right angle at 50 pixels.
  ASSERT_EQ(nad_MvecDetectMulti2_setViewAngle(&detector, kViewAngleDiagonal, 90), NADREL_OK);
  EXPECT_NEAR(detector.settings.focalLength, 50, 1e-9);
}

// A caller that holds every layer's fits to their predictions gets the prediction, not the motion that
// the pictures show; the next step, which it does not restrain, sees the camera's motion again.
TEST(Detector, RestraintsSetBeforeAStepHoldForThatStepOnly) {
  const nad_Mvec8Real step = translationMvec({1.6, -1.2});
  const double holdStill[8] = {1e-9, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9};
  for (const bool restrains : {false, true}) {
    SCOPED_TRACE(restrains);
    Detector detector;
    nad_Mvec8Real position = kIdentityMvec;
    // The position advances before each frame is filmed, so the first frame is already one step
    // away from the identity. Adjacent motions are unaffected, since they depend only on the
    // difference between frames.
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(detector.film(position = step * position), 0u);
    // Starting at 1 lets the loop enter; the first getLayerFitter call then replaces it with the
    // real number of layers. In the unrestrained run the loop is skipped altogether.
    int32_t layers = 1;
    for (int32_t layer = 0; restrains && layer < layers; ++layer) {
      void* model = nullptr;
      ASSERT_OK(nad_MvecDetectMulti2_getLayerFitter(&detector, layer, &model, &layers));
      // A restraint belongs to one image of one layer, so it is set for each image from 1 up to
      // and including the newest slot.
      for (int32_t image = 1; image <= detector.newestSlot; ++image) {
        ASSERT_OK(nad_MvecDetectMulti2_Lsm8_setRestraint(model, holdStill, image));
      }
    }
    // A null prediction stands for no motion, which is why the restrained run must report the
    // identity while the other run still finds the step.
    ASSERT_OK(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector, nullptr));
    detector.film(position = step * position);
    EXPECT_LT(detector.errorOf(detector.adjacent(), restrains ? kIdentityMvec : step), 0.2);
    // Nothing is reset between the two frames, so a restraint that outlived its step would hold
    // this one back too.
    ASSERT_EQ(detector.film(position = step * position), 0u);
    EXPECT_LT(detector.errorOf(detector.adjacent(), step), 0.2);
  }
}

// A flat frame shows nothing to match: the step says so, and reports the prediction rather than the last motion.
TEST(Detector, AFrameWithoutPointsReportsThePredictionAsUnreliable) {
  const nad_Mvec8Real step = translationMvec({3, -2});
  // The guess, the last motion and the identity all differ clearly, so the reported matrix tells
  // which of them the detector fell back on.
  const nad_Mvec8Real guess = translationMvec({-1, 0.5});
  // The cast gives both list elements the same pointer type, without which the type of the braced
  // list cannot be deduced.
  for (const nad_Mvec8Real* prediction : {static_cast<const nad_Mvec8Real*>(nullptr), &guess}) {
    Detector detector;
    nad_Mvec8Real position = kIdentityMvec;
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(detector.film(position = step * position), 0u);
    ASSERT_LT(detector.errorOf(detector.adjacent(), step), 0.1);

    TestImage flat(kWidth, kHeight, kFormatUint8);
    changePixels(flat, [](int32_t, int32_t, int32_t) { return 128; });
    ASSERT_OK(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector, prediction));
    EXPECT_EQ(detector.add(flat), kFailureLowReliability);
    // The value -1 cannot pass for the expected 0 if a getter succeeds without writing.
    int32_t reliability = -1;
    ASSERT_OK(nad_MvecDetectMulti2_getReliability(&detector, &reliability));
    EXPECT_EQ(reliability, 0);
    ASSERT_OK(nad_MvecDetectMulti2_getReliabilityOfLayer(&detector, &reliability, 0));
    EXPECT_EQ(reliability, 0);
    EXPECT_LT(detector.errorOf(detector.adjacent(), prediction ? guess : kIdentityMvec), 1e-3);
  }
}

TEST(Detector, APredictionOrACoarseSearchCatchesALargeJump) {
  const nad_Mvec8Real jump = translationMvec({29.4, -17.3});
  using Help = nad_Result (*)(nad_MvecDetectMulti2*);
  // Static storage lets the lambdas use the guess without capturing it. They must stay free of
  // captures to convert to plain function pointers. The guess misses the jump by 3.4 and 2.7
  // pixels, so matching still has work to do.
  static constexpr nad_Mvec8Real kGuess = translationMvec({26, -20});
  const Help none = [](nad_MvecDetectMulti2*) { return NADREL_OK; };
  // The first function of a pair runs before the first frame, and so before init; the second runs
  // between the frames, where a prediction applies to the jump.
  const std::pair<Help, Help> helps[] = {
      {none, none},
      {none, [](auto* d) { return nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(d, &kGuess); }},
      {[](auto* d) { return nad_MvecDetectMulti2_setBaseImageMatchingActivated(d, 1); },
       [](auto* d) { return nad_MvecDetectMulti2_setInitialMvec(d, &kGuess); }},
      {[](auto* d) { return nad_MvecDetectMulti2_setCoarsestMatchingActivated(d, 1); }, none},
      {[](auto* d) { return nad_MvecDetectMulti2_setCoarsestMatching2Activated(d, 1); }, none}};
  for (const auto& help : helps) {
    Detector detector(kDofTranslation);
    // A search this narrow cannot reach the jump alone, so success has to come from the help.
    EXPECT_OK(nad_MvecDetectMulti2_setHalfSearchSize(&detector, 1));
    EXPECT_OK(nad_MvecDetectMulti2_setCoarsestPixsNum(&detector, 400));
    ASSERT_EQ(help.first(&detector), NADREL_OK);
    detector.film(kIdentityMvec);
    ASSERT_EQ(help.second(&detector), NADREL_OK);
    detector.film(jump);
    // The two truth values must agree: row 0, without help, has to miss the jump, and every other
    // row has to come within 0.15 pixels. A detector that succeeded without help would fail too,
    // since the test would then prove nothing.
    EXPECT_EQ(detector.errorOf(detector.adjacent(), jump) < 0.15, &help != helps) << &help - helps;
  }
}

// The coarse search measures the jump into the previous frame itself; the prediction must not add to it.
TEST(Detector, ACoarseSearchReplacesThePredictionForEveryOlderFrame) {
  const nad_Mvec8Real jump = translationMvec({-14.6, 3.2});
  for (const int32_t images : {3, 4}) {
    SCOPED_TRACE(images);
    Detector detector(kDofTranslation, images);
    ASSERT_OK(nad_MvecDetectMulti2_setCoarsestMatching2Activated(&detector, 1));
    // Filming as many still frames as the detector holds fills its slots with the same picture
    // before the jump.
    for (int frame = 0; frame < images; ++frame) ASSERT_EQ(detector.film(kIdentityMvec), 0u);
    // The prediction is exactly the jump, so adding it to the measured motion would double the
    // result to (-29.2, 6.4).
    ASSERT_OK(nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(&detector, &jump));
    EXPECT_EQ(detector.film(jump), 0u);
    // Every older slot holds the same picture, so the search has to carry each to the same place.
    for (int32_t slot = 0; slot < images - 2; ++slot) {
      // The motions are compared over the size of the top layer, not the full picture, because the
      // coarse search works at that scale.
      EXPECT_LT(cornerDistance(matrixOf(detector.coarseMotions[slot]), matrixOf(detector.coarseMotions[images - 2]),
                               detector.fitters[detector.topLayer].width, detector.fitters[detector.topLayer].height),
                1e-9)
          << slot;
    }
    EXPECT_LT(detector.errorOf(detector.total(), jump), 0.15);
    EXPECT_LT(detector.errorOf(detector.adjacent(), jump), 0.15);
  }
}

TEST(Detector, CoarserLayersReportTheSameMotionAndHistory) {
  Detector detector(kDofTranslation);
  EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatching2Activated(&detector, 1));
  for (const double x : {0, 8, 16, 24}) detector.film(translationMvec({x, -x / 2}));
  int32_t layers = 0;
  EXPECT_OK(nad_MvecDetectMulti2_getNumberOfLayers(&detector, &layers));
  // The count covers layers 0 and 1, yet output layer 2 is accepted below: it selects the result
  // of the coarse search itself. That result offers the adjacent motion but no total and no
  // reliability, and index 3 is out of range.
  ASSERT_EQ(layers, 2);
  for (const int32_t layer : {0, 1}) {
    ASSERT_EQ(nad_MvecDetectMulti2_setOutputLayer(&detector, layer), NADREL_OK);
    EXPECT_LT(detector.errorOf(detector.total(), translationMvec({24, -12})), 0.2);
  }

  nad_Mvec8Real matrix;
  ASSERT_EQ(nad_MvecDetectMulti2_setOutputLayer(&detector, 2), NADREL_OK);
  // The adjacent motion read from here must be exact up to rounding, against 0.2 pixels for the
  // totals of the fitted layers.
  EXPECT_LT(detector.errorOf(detector.adjacent(), translationMvec({8, -4})), 1e-9);
  EXPECT_EQ(nad_MvecDetectMulti2_outputMvec8Real(&detector, &matrix), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_MvecDetectMulti2_getReliabilityOfLayer(&detector, &layers, 2), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_setOutputLayer(&detector, 3), NADREL_ERROR_PARAM);
}

TEST(Detector, ALensPositionAccountsForAZoom) {
  Detector detector(kDofTranslation);
  detector.film(kIdentityMvec);
  // The offsets keep the picture centre in place: 1.02 * 120 - 2.4 = 120 and 1.02 * 80 - 1.6 = 80.
  // A translation model cannot express this zoom, so it must come from the lens position.
  const nad_Mvec8Real zoom = scalingMvec(1.02, 1.02, {-2.4, -1.6});
  const nad_Mvec8Real motion = zoom * translationMvec({1.3, 0.4});
  ASSERT_EQ(nad_MvecDetectMulti2_setLensPosition(&detector, &zoom), NADREL_OK);
  detector.film(motion);
  EXPECT_LT(detector.errorOf(detector.adjacent(), motion), 0.1);
}

TEST(Detector, TheRotationHomographyLastsThroughALongRecording) {
  const TestImage frames[] = {filmScene(96, 64), filmScene(96, 64, modelMotion(kDofRotationHomography, 1, 96, 64))};
  for (const auto& [images, interval] : {std::pair{3, 0}, {8, 0}, {3, 30}}) {
    Detector detector(kDofRotationHomography, images);
    EXPECT_OK(nad_MvecDetectMulti2_setFocalLength(&detector, 96));
    EXPECT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(&detector, interval > 0));
    EXPECT_OK(nad_MvecDetectMulti2_setReferenceFrameUpdateInterval(&detector, interval));
    // The two pictures alternate, so the last one, index 40, is the same as the first and the true
    // total is the identity, however many steps were chained.
    for (int32_t index = 0; index < 41; ++index)
      ASSERT_EQ(detector.add(frames[index % 2]), 0u) << images << ", " << index;
    // With a total near the identity, shifting by 5 and inverting must give a shift of about -5.
    // This also fails if the total has decayed into a matrix that cannot be inverted properly.
    EXPECT_LT(detector.errorOf(inverse(detector.total() * translationMvec({5, 0})), translationMvec({-5, 0})), 1);
  }
}

// Between updates of the reference frames the newest frame takes the place of the one before; the motion between
// adjacent frames must still be that of one frame.
TEST(Detector, TheAdjacentMotionSpansOneFrameWhateverTheUpdateInterval) {
  const nad_Mvec8Real step = translationMvec({1, -0.5});
  for (const int32_t interval : {1, 3}) {
    SCOPED_TRACE(interval);
    Detector detector(kDofTranslation);
    ASSERT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(&detector, 1));
    ASSERT_OK(nad_MvecDetectMulti2_setReferenceFrameUpdateInterval(&detector, interval));
    nad_Mvec8Real position = kIdentityMvec;
    // Here the position advances after filming, so frame 0 is the reference and the total equals
    // the position: at frame 5 it is (5, -2.5), while the adjacent motion stays (1, -0.5). Eight
    // frames carry the interval of 3 past more than one update.
    for (int frame = 0; frame < 8; ++frame) {
      ASSERT_EQ(detector.film(position), 0u) << frame;
      if (frame > 0) {
        EXPECT_LT(detector.errorOf(detector.adjacent(), step), 0.1) << frame;
      }
      EXPECT_LT(detector.errorOf(detector.total(), position), 0.1) << frame;
      position = step * position;
    }
  }
}

TEST(Detector, WorkersDoNotChangeABit) {
  // Declared before the detectors, the pool is destroyed after them and outlives the one that uses
  // it.
  const TestPool pool(4);
  Detector serial;
  Detector pooled;
  EXPECT_OK(nad_MvecDetectMulti2_setPel(&pooled, pool));
  for (Detector* detector : {&serial, &pooled})
    EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatchingActivated(detector, 1));
  for (int32_t index = 0; index < 4; ++index) {
    // Large enough for the reductions and the responses to be cut into bands.
    const TestImage frame = filmScene(560, 380, modelMotion(kDofProjective, kShake[index], 560, 380));
    EXPECT_EQ(pooled.add(frame), serial.add(frame));
    // The comparison is exact on purpose. Floating-point sums depend on their order, so a band
    // layout or merge order that varied with the workers would show in the last bits.
    EXPECT_EQ(pooled.total(), serial.total());
    EXPECT_EQ(pooled.reliability, serial.reliability);
  }
}

TEST(Detector, ReportsFramesThatItCannotUse) {
  Detector detector;
  const TestImage flat(kWidth, kHeight, kFormatUint8);
  EXPECT_EQ(detector.add(flat), kFailureLowReliability);
  EXPECT_EQ(detector.reliability, 0);
  EXPECT_LT(detector.errorOf(detector.adjacent(), kIdentityMvec), 1e-9);

  Detector vetoed;
  // A zero weight for each point leaves the fit without evidence, so the step reports both a
  // failed fit and low reliability, even for a picture full of detail.
  EXPECT_OK(nad_MvecDetectMulti2_setFeatPntManipulationFunction(
      &vetoed, nullptr, [](void*, FeaturePoint* point, int32_t, int32_t, int32_t) {
        point->weight = 0;
        return NADREL_OK;
      }));
  EXPECT_EQ(vetoed.film(kIdentityMvec), kFailureFit | kFailureLowReliability);

  // Unusable frames are refused through the return value, not the failure bits. These calls bypass
  // add(), which expects addImage to succeed.
  EXPECT_EQ(nad_MvecDetectMulti2_addImage(&detector, TestImage(kWidth, kHeight, kFormatYuv10b420Semiplanar).get()),
            NADREL_ERROR_UNSUPPORTED);
  for (const int32_t width : {kWidth + 2, kWidth - 2}) {
    EXPECT_EQ(nad_MvecDetectMulti2_addImage(&detector, TestImage(width, kHeight, kFormatUint8).get()),
              NADREL_ERROR_PARAM);
  }
  // An error from the caller's correction function must come back from addImage unchanged.
  EXPECT_OK(nad_MvecDetectMulti2_setDistortionCorrectionFunction(
      &detector, nullptr, [](void*, nad_Image*) { return NADREL_ERROR_NOT_FOUND; }));
  EXPECT_EQ(nad_MvecDetectMulti2_addImage(&detector, flat.get()), NADREL_ERROR_NOT_FOUND);
}

TEST(Detector, SettingsChangedAfterInitStayWithinWhatInitBuilt) {
  Detector detector(kDofTranslation);
  EXPECT_OK(nad_MvecDetectMulti2_setHalfSearchSize(&detector, 1));
  EXPECT_OK(nad_MvecDetectMulti2_setHalfBlockMatchSize(&detector, 2));
  EXPECT_OK(nad_MvecDetectMulti2_setMaxFeatPntsNum(&detector, 64));
  // This first frame triggers init, which builds its storage for the small values above. The
  // larger values set afterwards must neither overrun that storage nor spoil the result.
  detector.film(kIdentityMvec);

  // The rectangle starts outside the picture and ends at INT32_MAX, so it has to be clipped
  // without overflowing.
  const nad_Rect leftPart{-50, -50, 100, INT32_MAX};
  EXPECT_OK(nad_MvecDetectMulti2_setHalfSearchSize(&detector, 8));
  EXPECT_OK(nad_MvecDetectMulti2_setHalfBlockMatchSize(&detector, 3));
  EXPECT_OK(nad_MvecDetectMulti2_setMaxFeatPntsNum(&detector, 500));
  EXPECT_OK(nad_MvecDetectMulti2_setFeatPntRect(&detector, &leftPart));
  EXPECT_EQ(detector.film(translationMvec({1.5, 0.5})), 0u);
  EXPECT_LT(detector.errorOf(detector.adjacent(), translationMvec({1.5, 0.5})), 0.1);
  for (const FeaturePoint& point : detector.slots[2].featureLists[0].points()) EXPECT_LT(fromQ15(point.x), 100);
}

TEST(Detector, InitCountsLayersAndRefusesImpossibleSettings) {
  // Each row holds width, height, the coarse search flag and the expected layer count. The flag
  // adds a layer at 320 x 240, but 20 x 20 stays at a single layer even with it on.
  for (const auto& [width, height, coarse, expected] :
       {std::array{320, 240, 0, 3}, {320, 240, 1, 4}, {48, 16, 0, 1}, {20, 20, 1, 1}}) {
    Detector detector;
    EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatching2Activated(&detector, coarse));
    detector.add(filmScene(width, height));
    void* model = nullptr;
    int32_t layers = 0;
    EXPECT_EQ(nad_MvecDetectMulti2_getLayerFitter(&detector, 0, &model, &layers), NADREL_OK);
    EXPECT_EQ(layers, expected);
  }

  // The setter accepts the model number 7 and init refuses it. With 17 images the answer is a
  // different error, so the image count is checked first. After a failed init, addImage reports a
  // state error, and a valid model makes the same object usable again.
  Detector detector(7);
  EXPECT_EQ(nad_MvecDetectMulti2_init(&detector, 64, 64, 17), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(nad_MvecDetectMulti2_init(&detector, 64, 64, 3), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_addImage(&detector, filmScene(64, 64).get()), NADREL_ERROR_STATE);
  EXPECT_OK(nad_MvecDetectMulti2_setDof(&detector, kDofAffine));
  EXPECT_EQ(nad_MvecDetectMulti2_init(&detector, 64, 64, 1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_init(&detector, 64, 64, 2), NADREL_OK);
  EXPECT_EQ(nad_MvecDetectMulti2_setInitialMvec8Real(&detector, nullptr), NADREL_ERROR_STATE);
  // A shrink ratio of 0 is refused only by init, whereas the two setters at the end reject bad
  // values at once.
  EXPECT_OK(nad_MvecDetectMulti2_setShrinkRatio(&detector, 0));
  EXPECT_EQ(nad_MvecDetectMulti2_init(&detector, 64, 64, 2), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_setHalfSearchSize(&detector, -1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MvecDetectMulti2_setCoarsestPixsNum(&detector, 255), NADREL_ERROR_PARAM);
}

TEST(Detector, BufferSizeStaysWhatHostsBudgetFor) {
  // The exact sizes are pinned, so any change to what the detector allocates shows up here. The
  // last two requests must yield kInvalidBufferSize, not a size that has wrapped around.
  EXPECT_EQ(nad_MvecDetectMulti2_getBufferSize(320, 180, 3, 1, 128), 5079147u);
  EXPECT_EQ(nad_MvecDetectMulti2_getBufferSize(640, 480, 16, 0, 0), 14956464u);
  EXPECT_EQ(nad_MvecDetectMulti2_getBufferSize(320, 180, 3, 36, 128), kInvalidBufferSize);
  EXPECT_EQ(nad_MvecDetectMulti2_getBufferSize(320, 180, 3, 1, INT32_MAX), kInvalidBufferSize);
}

TEST(Detector, EveryFailedAllocationIsReportedAndLeaksNothing) {
  using Flag = nad_Result (*)(nad_MvecDetectMulti2*, int32_t);
  const TestImage frame = filmScene(224, 224);
  for (const Flag coarseStage :
       {nad_MvecDetectMulti2_setCoarsestMatching2Activated, nad_MvecDetectMulti2_setCoarsestMatchingActivated}) {
    for (const int32_t workers : {0, 2}) {
      const TestPool pool(workers);
      expectEveryAllocationFailureIsHandled(
          [&](nad_Env* heap) {
            const auto detector = std::make_unique<nad_MvecDetectMulti2>();
            // The guard is set before construction, so destruct runs on every way out, even when
            // construct itself fails. It must therefore cope with a detector built only in part,
            // and it runs before the unique_ptr frees the record.
            const ScopeGuard destruct([&] { EXPECT_OK(nad_destruct_MvecDetectMulti2(detector.get())); });
            NAD_TRY(nad_construct_MvecDetectMulti2(detector.get(), heap));
            // The setters are expected to succeed in every run, so they must not depend on an
            // allocation. Construct, init and the first addImage pass their errors on instead.
            EXPECT_OK(nad_MvecDetectMulti2_setPel(detector.get(), pool));
            EXPECT_OK(nad_MvecDetectMulti2_setShrinkRatio(detector.get(), 4));
            EXPECT_OK(nad_MvecDetectMulti2_setMaxFeatPntsNum(detector.get(), 6));
            EXPECT_OK(coarseStage(detector.get(), 1));
            NAD_TRY(nad_MvecDetectMulti2_init(detector.get(), 224, 224, 2));
            return nad_MvecDetectMulti2_addImage(detector.get(), frame.get());
          },
          1 << 18);
    }
  }
}

}  // namespace
}  // namespace nadrel
