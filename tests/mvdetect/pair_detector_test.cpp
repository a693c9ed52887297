/*
 * Films a synthetic scene under known motions and checks that the pair detector recovers them,
 * along with its quality measures, block search and refusals. The PairDetector helper configures a
 * detector, begins it at the first frame and copies frames into layer 0. That first frame becomes
 * the base, and later frames are matched against it until setBaseImage makes the current one the
 * base. Scenes move in working pixels while results are in input pixels, twice as fine, so small
 * helpers convert between the two.
 */
#include "mvdetect/pair/pair_detector.h"

#include "filmed_scene.h"
#include "mvdetect/pair/block_search.h"
#include "mvdetect/pair/pair_quality.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// The working size. The input is twice as large, with a margin of one pixel for the crop.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr nad_Mvec8Real kWorkingToInput = scalingMvec(2, 2, {1, 1});

// A pure translation doubles: 7 working pixels become 14 input pixels. With a linear part, the
// one-pixel margin enters the offset as well.
nad_Mvec8Real inInputPixels(const nad_Mvec8Real& motion) { return kWorkingToInput * motion * inverse(kWorkingToInput); }

// The bottom row is dropped, so this holds for matrices that end in 0, 0, 1.
nad_Mvec6F32 affineOf(const nad_Mvec8Real& matrix) {
  return {roundToQ15(matrix[0]), roundToQ15(matrix[1]), roundToQ15(matrix[2]),
          roundToQ15(matrix[3]), roundToQ15(matrix[4]), roundToQ15(matrix[5])};
}

// Ties a detector's lifetime to a scope. The constructor sets the model and sizes but does not
// begin, so a test can still change fields such as blockSize before the first frame.
struct PairDetector : nad_MvecDetect {
  explicit PairDetector(nad_Heap2* owner, int32_t code = kPairDofAffine) {
    EXPECT_OK(nad_construct_MvecDetect(this, owner));
    dof = code;
    EXPECT_EQ(nad_MvecDetect_setInputImageParam(this, kWidth, 2 * kWidth + 3, 2 * kHeight + 3), 2);
    EXPECT_EQ(nad_MvecDetect_setResoParam(this, 32, 64, 16, 3, 12), 0);
  }
  // end has to succeed even after a failed begin, as with the unknown model in the last test.
  ~PairDetector() { EXPECT_OK(nad_MvecDetect_end(this)); }

  // Null `currentImages` means that begin has not run yet. The frame must be in layer 0 before
  // detectMvec, which otherwise reports a state error.
  nad_Result detect(const TestImage& frame, const void* previous = nullptr, const void* prior = nullptr) {
    if (!currentImages) NAD_TRY(nad_MvecDetect_begin(this));
    NAD_TRY(nad_Image_copy(&currentImages[0], frame.get()));
    return nad_MvecDetect_detectMvec(this, previous, prior);
  }
  nad_Result film(const nad_Mvec8Real& motion, const void* previous = nullptr, const void* prior = nullptr) {
    return detect(filmScene(kWidth, kHeight, motion), previous, prior);
  }

  /// In working pixels, at two far points of the frame.
  double errorOf(const nad_Mvec8Real& expected) const {
    // Points far apart let an error in zoom or rotation show as a distance. `trans` yields whole
    // input pixels, so for a translation by whole pixels the error is either 0 or at least 0.5,
    // and a limit of 0.5 demands an exact hit.
    double largest = 0;
    for (const auto& [x, y] : {std::pair{40, 40}, {280, 200}}) {
      int32_t toX = 0, toY = 0;
      model->motion.trans(result, &toX, &toY, x, y);
      const Point2d wanted = mapPoint(inInputPixels(expected), {1.0 * x, 1.0 * y});
      largest = std::max(largest, std::hypot(toX - wanted.x, toY - wanted.y) / 2);
    }
    return largest;
  }
};

TEST(PairDetector, ChoosesTheWorkingSizeAndItsLevels) {
  nad_MvecDetect detector;
  EXPECT_OK(nad_construct_MvecDetect(&detector, nullptr));
  // No input size is set yet, so there is nothing to divide into layers. The same arguments
  // succeed further down.
  EXPECT_EQ(nad_MvecDetect_setResoParam(&detector, 32, 64, 20, 3, 25), -1);
  EXPECT_EQ(nad_MvecDetect_begin(&detector), NADREL_ERROR_STATE);
  // 500 / 320 = 1.56 gives 2 and, below, 1000 / 320 = 3.1 gives 3, as rounding to the nearest
  // would.
  EXPECT_EQ(nad_MvecDetect_setInputImageParam(&detector, 320, 500, 400), 2);
  EXPECT_EQ(std::pair(detector.reducedWidth, detector.reducedHeight), std::pair(250, 200));
  EXPECT_EQ(nad_MvecDetect_setInputImageParam(&detector, 320, 1000, 700), 3);
  // The refused call leaves the crop of the 1000 x 700 input in place: 960 x 672, which a
  // reduction by 3 turns into 320 x 224.
  EXPECT_EQ(nad_MvecDetect_setInputImageParam(&detector, 0, 64, 64), 0);
  EXPECT_EQ(detector.crop, (nad_Rect{20, 14, 980, 686}));

  // 320 x 224, 159 x 111, 78 x 54, 38 x 26.
  ASSERT_EQ(nad_MvecDetect_setResoParam(&detector, 32, 64, 20, 3, 25), 0);
  ASSERT_EQ(detector.levels, 4);
  // The counts halve from layer to layer but stop at the given minimum: 64, 32, then 20 in place
  // of 16. The coarsest layer has no points and gets a wider range instead.
  EXPECT_EQ(std::vector(detector.pointCounts, detector.pointCounts + 4), (std::vector{64, 32, 20, 0}));
  EXPECT_EQ(std::vector(detector.searchRanges, detector.searchRanges + 4), (std::vector{3, 3, 3, 7}));
}

TEST(PairDetector, EveryModelRecoversAMotionOfItsKindWithEveryBlockSize) {
  // The matrices fit their models: in the rigid one 0.99955² + 0.03² = 1, so it turns without
  // zooming, while the similarity also enlarges by about 2%.
  const std::pair<int32_t, nad_Mvec8Real> cases[] = {
      {kPairDofTranslation, translationMvec({7, -5})},
      {kPairDofZoom, scalingMvec(1.03, 1.03, {4, -6})},
      {kPairDofRigid, toMvec({0.99955, -0.03, 6, 0.03, 0.99955, -5, 0, 0, 1})},
      {kPairDofSimilarity, toMvec({1.02, -0.03, 6, 0.03, 1.02, -5, 0, 0, 1})},
      {kPairDofAffine, toMvec({1.02, 0.02, 3, 0.01, 0.98, -4, 0, 0, 1})},
      {kPairDofRolling, toMvec({1, 0.03, 4, 0, 1.03, -6, 0, 0, 1})}};
  const TestImage base = filmScene(kWidth, kHeight);
  TestHeap heap;
  for (const auto& [dof, motion] : cases) {
    const TestImage frame = filmScene(kWidth, kHeight, motion);
    for (const int32_t blockSize : {4, 5, 7, 15}) {
      SCOPED_TRACE(testing::Message() << "model " << dof << ", blocks of " << blockSize);
      PairDetector detector(heap, dof);
      detector.blockSize = blockSize;
      ASSERT_EQ(detector.detect(base), NADREL_OK);
      EXPECT_EQ(detector.errorOf(kIdentityMvec), 0);
      ASSERT_EQ(detector.detect(frame), NADREL_OK);
      EXPECT_LT(detector.errorOf(motion), 1);
    }
  }
}

TEST(PairDetector, VotesOnATranslationWhenThePointsAreNotSpreadOut) {
  TestHeap heap;
  PairDetector detector(heap);
  // No spread can exceed this threshold, so the affine fit gives way to the vote.
  detector.spreadThreshold = INT32_MAX;
  ASSERT_EQ(detector.film(kIdentityMvec) | detector.film(translationMvec({-9, 6})), NADREL_OK);
  // The comparison is exact: the linear part must be the identity, and the offset is twice (-9,
  // 6), in input pixels.
  EXPECT_EQ(detector.affineResult, affineOf(translationMvec({-18, 12})));
}

TEST(PairDetector, APreviousMotionSeedsAndANewBaseRestarts) {
  TestHeap heap;
  PairDetector detector(heap, kPairDofTranslation);
  const nad_Mvec8Real far = translationMvec({45, 8});
  ASSERT_EQ(detector.film(kIdentityMvec) | detector.film(far), NADREL_OK);
  // Without a seed, a jump of 45 pixels is out of the search's reach.
  EXPECT_GT(detector.errorOf(far), 5);
  *static_cast<nad_Mvec6F32*>(detector.result) = affineOf(translationMvec({84, 10}));
  // The seed (84, 10) is (42, 5) in working pixels, 3 short of the true motion on both axes. It is
  // also the result buffer, so it must be read before the new result is written.
  ASSERT_EQ(detector.film(far, detector.result), NADREL_OK);
  EXPECT_LT(detector.errorOf(far), 0.5);

  // The frame at (45, 8) becomes the base, so the next one, at (47, 5), has moved by (2, -3).
  ASSERT_EQ(nad_MvecDetect_setBaseImage(&detector) | detector.film(translationMvec({47, 5})), NADREL_OK);
  EXPECT_LT(detector.errorOf(translationMvec({2, -3})), 0.5);
}

TEST(PairDetector, APriorImageStandsInForAFeaturelessBase) {
  TestHeap heap;
  PairDetector detector(heap, kPairDofTranslation);
  ASSERT_EQ(nad_MvecDetect_setResoParam(&detector, 32, 64, 16, 3, 0), 0);
  ASSERT_EQ(detector.detect(TestImage(kWidth, kHeight, kFormatUint8)), NADREL_OK);
  ASSERT_EQ(nad_Image_copy(&detector.priorImages[0], filmScene(kWidth, kHeight, translationMvec({-6, 2})).get()),
            NADREL_OK);
  // The scene lies at (-6, 2) in the prior image, so going to the base is (6, -2) in working
  // pixels. Prior to current is (9, 0), and taking off (6, -2) leaves the expected (3, 2).
  const nad_Mvec6F32 priorToBase = affineOf(translationMvec({12, -4}));
  ASSERT_EQ(detector.film(translationMvec({3, 2}), nullptr, &priorToBase), NADREL_OK);
  EXPECT_LT(detector.errorOf(translationMvec({3, 2})), 0.5);
}

TEST(PairDetector, QualityMeasuresTellAlignedImagesFromAnIntruder) {
  TestHeap heap;
  for (const int32_t dof : {kPairDofTranslation, kPairDofRolling}) {
    SCOPED_TRACE(dof);
    PairDetector detector(heap, dof);
    detector.normalise = 0;
    int32_t differences[3];
    // Before the first detection the feature sum reads 65535, which an actual measurement must
    // stay below.
    EXPECT_EQ(nad_MvecDetect_calcFeatSum(&detector), 65535u);
    EXPECT_EQ(nad_MvecDetect_calcYDiff(&detector, differences), NADREL_ERROR_STATE);

    TestImage frame = filmScene(kWidth, kHeight, translationMvec({4, 2}));
    // A 12 x 12 square changes by exactly 80. Dark pixels go up and bright ones down, so no value
    // leaves 0 to 255 and gets clipped.
    changePixels(frame, [](int32_t luma, int32_t x, int32_t y) {
      return x >= 76 && x < 88 && y >= 50 && y < 62 ? luma + (luma < 128 ? 80 : -80) : luma;
    });
    ASSERT_EQ(detector.film(kIdentityMvec) | detector.detect(frame), NADREL_OK);
    EXPECT_LT(nad_MvecDetect_calcFeatSum(&detector), 65535u);
    EXPECT_GT(nad_MvecDetect_calcFeatRelSum(&detector), 200u);

    // An exact motion, as the rolling form truncates the slightest error into a whole pixel.
    detector.model->motion.setIdentity(detector.running);
    detector.model->motion.shift(detector.running, 4, 2);
    // Extreme bounds stand for the frame's edges. The right bound of 60 stays clear of the
    // intruder, which starts at 76.
    const nad_Rect clean{INT32_MIN, INT32_MIN, 60, INT32_MAX};
    const nad_Rect whole{0, 0, kWidth, kHeight};
    EXPECT_EQ(nad_MvecDetect_calcDiff(&detector, &clean), 0u);
    EXPECT_EQ(nad_MvecDetect_calcDiff(&detector, &whole), 80u);
    ASSERT_EQ(nad_MvecDetect_calcYDiff(&detector, differences), NADREL_OK);
    // The mean over 80 x 60 samples, in 256ths: 36 samples of the square count 40 apiece, so 18 *
    // 256 / 60 = 76 in integer division. The second value is the 40 of a single sample in the same
    // unit.
    EXPECT_EQ(differences[0], 36 * 40 / 80 * 256 / 60);
    EXPECT_EQ(differences[1], 40 * 256);
  }
}

// The motion that the rolling model finds between two equal frames is the identity to within a hair, and the quality
// measures must read it as such.
TEST(PairDetector, TheRollingModelsQualityMeasuresSeeEqualFramesAsEqual) {
  TestHeap heap;
  PairDetector detector(heap, kPairDofRolling);
  detector.normalise = 0;
  ASSERT_EQ(detector.film(kIdentityMvec) | detector.film(kIdentityMvec), NADREL_OK);
  ASSERT_LT(detector.errorOf(kIdentityMvec), 0.5);
  const nad_Rect whole{0, 0, kWidth, kHeight};
  EXPECT_EQ(nad_MvecDetect_calcDiff(&detector, &whole), 0u);
  int32_t differences[3];
  ASSERT_OK(nad_MvecDetect_calcYDiff(&detector, differences));
  EXPECT_EQ(differences[0], 0);
}

TEST(PairDetector, HighFrequencyMeasureGrowsWithOneSidedDetail) {
  TestHeap heap;
  const auto measure = [&](const TestImage& image) {
    PairDetector detector(heap);
    EXPECT_EQ(detector.detect(image), NADREL_OK);
    return nad_MvecDetect_calcHighFreq(&detector);
  };
  TestImage image = TestImage::random(kWidth, kHeight, kFormatUint8);
  // Noise scores little, about 1.2 in 256ths, because its deviations take both signs. The columns
  // below alternate between 0 and 100 and must score above 50.
  EXPECT_NEAR(measure(image), 300, 60);
  changePixels(image, [](int32_t, int32_t x, int32_t) { return x % 2 * 100; });
  EXPECT_GT(measure(image), 50 * 256u);
}

TEST(PairDetector, WindowSearchPrefersTheNearestOfEqualsAndStaysInside) {
  TestImage stripes(30, 30, kFormatUint8);
  changePixels(stripes, [](int32_t, int32_t x, int32_t) { return x % 3 * 50; });
  const int32_t mean = nad_MvecDetect_calcBlockMean(stripes.get(), 15, 15, 5);
  const auto search = [&](int32_t x, int32_t y) {
    int32_t cost = -1;
    EXPECT_OK(nad_MvecDetect_searchBlockSad(&x, &y, &cost, stripes.get(), stripes.get(), 15, 15, mean, 3, 5));
    return std::array{x, y, cost};
  };
  // The stripes repeat every 3 pixels, so the block at 15 matches exactly at 9 and 12. From 11, 12
  // is nearer, and y stays put because rows are equal.
  EXPECT_EQ(search(11, 20), (std::array{12, 20, 0}));
  // Range 3 plus half a block of 2 reaches from 4 to -1, outside the image. The search is then
  // skipped as a whole, leaving the position unchanged and the cost at kNoBlockCost.
  EXPECT_EQ(search(4, 20), (std::array{4, 20, kNoBlockCost}));
}

TEST(PairDetector, RefusesCallsOutOfOrderAndSurvivesAFullHeap) {
  TestHeap heap;
  PairDetector unknown(heap, 5);
  EXPECT_EQ(nad_MvecDetect_begin(&unknown), NADREL_ERROR_MALLOC);
  PairDetector detector(heap);
  ASSERT_EQ(nad_MvecDetect_begin(&detector), NADREL_OK);
  EXPECT_EQ(nad_MvecDetect_begin(&detector), NADREL_ERROR_STATE);
  // begin alone is not enough: no frame has been copied in, so there is nothing to match or to
  // make the base.
  EXPECT_EQ(nad_MvecDetect_detectMvec(&detector, nullptr, nullptr), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_MvecDetect_setBaseImage(&detector), NADREL_ERROR_STATE);

  const TestImage frame = filmScene(kWidth, kHeight);
  expectEveryAllocationFailureIsHandled(
      [&](nad_Env* env) {
        // The detector lives inside the callback, so end also runs after a begin that failed
        // partway. The second detect takes the path that matches against a base.
        PairDetector starved(env);
        NAD_TRY(starved.detect(frame));
        return starved.detect(frame);
      },
      1 << 18);
}

}  // namespace
}  // namespace nadrel
