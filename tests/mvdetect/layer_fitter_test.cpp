/*
 * Tests the joint fit of the motions of several images from matched points, for a range of motion
 * models. A Fitter builds the model in its heap, takes matches between pairs of images, solves
 * them together and gives each image's motion relative to image 0. Results are held against known
 * motions, a naive least-squares fit and cases worked out by hand, mainly by how far they misplace
 * the corners of the frame.
 */
#include "mvdetect/fit/layer_fitter.h"

#include "filmed_scene.h"
#include "model_motion.h"
#include "mvdetect/fit/projective_fitter.h"
#include "support/naive_fit.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

/// A fitter in a heap of just its buffer sizes.
class Fitter : public nad_MvecDetectMulti2_Lsm {
 public:
  // The heap holds just the sum of the two sizes, so a size reported too small makes one of the
  // calls below fail. Only some models have setFocalLength, hence the check for null; the focal
  // length is set before the initialisation.
  Fitter(int32_t code, int32_t images, int32_t layerWidth = kWidth, int32_t layerHeight = kHeight)
      : heap_(nad_MvecDetectMulti2_Lsm_getBufferSize(code, images) +
              nad_MvecDetectMulti2_Lsm_getBufferSizeTemporal(code, images)) {
    EXPECT_EQ(nad_construct_MvecDetectMulti2_Lsm(this, heap_, code), NADREL_OK);
    if (ops.setFocalLength) ops.setFocalLength(model, kWidth);
    EXPECT_EQ(nad_MvecDetectMulti2_Lsm_init(this, layerWidth, layerHeight, images), NADREL_OK);
    if (code == kDofRotation) {
      EXPECT_OK(nad_MvecDetectMulti2_Lsm_setLensFunctions(this, nullptr, TestLens::unproject));
    }
  }
  ~Fitter() { EXPECT_OK(nad_destruct_MvecDetectMulti2_Lsm(this)); }

  /// Matches a grid of points between two images, each given by its motion from some common frame.
  void match(int32_t imageA, const nad_Mvec8Real& toA, int32_t imageB, const nad_Mvec8Real& toB, int32_t weight = 100) {
    // Five columns from x = 10 to 142 and four rows from y = 12 to 105, which spans the default
    // frame. A failing ASSERT_EQ leaves only this function, not the test.
    for (int point = 0; point < 20; ++point) {
      const Point2d common{10.0 + 33 * (point % 5), 12.0 + 31 * (point / 5)};
      const Point2d a = mapPoint(toA, common);
      const Point2d b = mapPoint(toB, common);
      ASSERT_EQ(nad_MvecDetectMulti2_Lsm_addMatchedPair(this, imageA, roundToQ15(a.x), roundToQ15(a.y), imageB,
                                                        roundToQ15(b.x), roundToQ15(b.y), weight * kQ15One),
                NADREL_OK);
    }
  }

  int32_t solve() {
    // Starts at -1, so that a code left unwritten cannot pass for the 0 of a successful fit. A
    // failed fit shows in this code alone, as the calls must still return NADREL_OK.
    int32_t code = -1;
    EXPECT_EQ(ops.solve(model) | ops.getFailureCode(model, &code), NADREL_OK);
    return code;
  }

  nad_Mvec8Real outputOf(int32_t image) const {
    MotionValue motion;
    EXPECT_OK(nad_MvecDetectMulti2_Mvec_init(&motion, dof));
    EXPECT_EQ(readFit(*this, motion, image), NADREL_OK);
    return matrixOf(motion);
  }

  double errorOf(int32_t image, const nad_Mvec8Real& expected) const {
    return cornerDistance(inPixels(dof, outputOf(image), kWidth, kHeight), expected, kWidth, kHeight);
  }

 private:
  TestHeap heap_;
};

/// Q15 holds the shears to a hundredth of a pixel, and the quaternion is right to the first order only.
double toleranceOf(int32_t dof) {
  // For scale: one unit of Q15 in a shear moves a corner 160 pixels away by 160 / 32768, about
  // 0.005 pixel.
  if (dof == kDofRotation) return 0.06;
  return dof == kDofHorizontalShear || dof == kDofVerticalShear ? 0.02 : 1e-3;
}

TEST(LayerFitter, EveryModelRecoversAWindowAndKeepsItWhenAnImageIsDropped) {
  for (const int32_t dof : kMotionModels) {
    for (const int32_t dropped : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "model " << dof << ", dropped " << dropped);
      std::vector<nad_Mvec8Real> truth;
      for (const double amount : {0.0, 0.5, -0.4, 0.9}) truth.push_back(modelMotion(dof, amount, kWidth, kHeight));
      Fitter fitter(dof, 4);
      // No pair links images 0 and 3, so the motion of image 3 follows only from solving all
      // images together. Two of the pairs name the later image first.
      for (const auto& [a, b] : {std::pair{0, 1}, {2, 0}, {1, 2}, {3, 1}, {2, 3}})
        fitter.match(a, truth[a], b, truth[b]);
      ASSERT_EQ(fitter.solve(), 0);
      for (int32_t image = 0; image < 4; ++image) EXPECT_LT(fitter.errorOf(image, truth[image]), toleranceOf(dof));

      // The images after the dropped one move down by one. Whichever goes, old matches still link
      // the three that stay: without image 1, the pairs 2-0 and 2-3 remain and become 1-0 and 1-2.
      truth.erase(truth.begin() + dropped);
      truth.push_back(modelMotion(dof, 0.2, kWidth, kHeight));
      ASSERT_EQ(fitter.ops.update(fitter.model, dropped) | fitter.ops.clear(fitter.model, 3), NADREL_OK);
      // Only the new image is matched here, so image 1 can get its motion only from matches that
      // the update kept.
      fitter.match(2, truth[2], 3, truth[3]);
      fitter.match(0, truth[0], 3, truth[3]);
      ASSERT_EQ(fitter.solve(), 0);
      for (int32_t image = 0; image < 4; ++image) {
        // When image 0 was dropped, the new image 0 has a motion of its own. The fitter measures
        // from it all the same, so that motion is divided out of the expected one.
        EXPECT_LT(fitter.errorOf(image, truth[image] * inverse(truth[0])), toleranceOf(dof));
      }
    }
  }
}

/// The maps that differ from the identity in these elements of their matrix.
template <size_t... kElements>
constexpr MapFamily kLinearMaps = {[](const double* unknowns, int side) {
                                     Matrix3 map = kIdentityMatrix3;
                                     // Unknowns are taken in the order of the listed elements.
                                     // Elements 2 and 5 are shifts and are scaled by the side,
                                     // which gives all unknowns a similar effect: with a side of
                                     // 100, an unknown of 0.01 shifts by one pixel, and as a shear
                                     // it moves a point 100 pixels away by one.
                                     for (const size_t i : {kElements...})
                                       map[i] += *unknowns++ * (i % 3 == 2 ? side : 1);
                                     return map;
                                   },
                                   sizeof...(kElements)};

/// The motion from image 0 to each image of a scene, in the scene's pixels, as the model `dof` fits it.
std::vector<nad_Mvec8Real> fitScene(int32_t dof, int32_t images, const MatchedScene& scene) {
  constexpr Point2d kCentre{kSceneSide / 2.0, kSceneSide / 2.0};
  const double focalLength = sceneFocalLength(kSceneSide);
  Fitter fitter(dof, images, kSceneSide, kSceneSide);
  if (fitter.ops.setFocalLength) fitter.ops.setFocalLength(fitter.model, focalLength);

  // The projective error depends on the origin, which the fitter puts at the centre. Rays are measured from there too.
  const Point2d origin = dof == kDofProjective ? kCentre : dof == kDofRotation ? -kCentre : Point2d{};
  // The third coordinate is 1 for a point of the plane. For the rotation it is the focal length,
  // which turns the point into a ray from the centre.
  const int32_t z = roundToQ15(dof == kDofRotation ? focalLength : 1);
  for (const TestMatch& match : scene.matches) {
    const Point2d a = match.a + origin;
    const Point2d b = match.b + origin;
    EXPECT_EQ(fitter.ops.add3DF32(fitter.model, match.imageA, roundToQ15(a.x), roundToQ15(a.y), z, match.imageB,
                                  roundToQ15(b.x), roundToQ15(b.y), z, roundToQ15(match.weight)),
              NADREL_OK);
  }
  EXPECT_EQ(fitter.solve(), 0);

  std::vector<nad_Mvec8Real> motions;
  for (int32_t image = 0; image < images; ++image) {
    const nad_Mvec8Real output = fitter.outputOf(image);
    // A rotation comes back as a matrix over rays and is first turned into one over pixels.
    // withOrigin then takes back the shift that was added to the points.
    motions.push_back(withOrigin(dof == kDofRotation ? toMvec(toPixelSpace(output.m, focalLength)) : output, origin));
  }
  return motions;
}

TEST(LayerFitter, EveryModelAgreesWithANaiveFitOfNoisyMatches) {
  const std::pair<int32_t, MapFamily> models[] = {{kDofTranslation, kLinearMaps<2, 5>},
                                                  {kDofHorizontalShear, kLinearMaps<1, 2, 4, 5>},
                                                  {kDofVerticalShear, kLinearMaps<0, 2, 3, 5>},
                                                  {kDofAffine, kLinearMaps<0, 1, 2, 3, 4, 5>},
                                                  {kDofProjective, kProjectiveMaps},
                                                  {kDofRotationHomography, kRotationMaps},
                                                  {kDofRotation, kRotationMaps}};
  for (const auto& [dof, family] : models) {
    for (const int32_t images : {2, 4}) {
      SCOPED_TRACE(testing::Message() << "model " << dof << ", " << images << " images");
      const MatchedScene scene(family, images, dof == kDofProjective ? 0.3 : 2);
      // The penalty has to go with the projective model, since the fitter restrains that one;
      // otherwise the two fits would minimise different sums.
      const Unknowns naive = fitNaively(family, scene, dof == kDofProjective ? restraintOf : noPenalty);
      const std::vector<nad_Mvec8Real> motions = fitScene(dof, images, scene);
      const auto distanceFrom = [&, &maps = family](const Unknowns& unknowns, int32_t image) {
        // The naive map runs opposite to the fitter's motion, so it is inverted. The adjugate is
        // the inverse up to a factor, which makes no difference to a homogeneous matrix.
        return cornerDistance(motions[image], toMvec(adjugate(mapOf(maps, unknowns, image))), kSceneSide, kSceneSide);
      };
      // Image 0 is the reference and needs no check. The second expectation gives the first its
      // worth: the truth must lie clearly apart from the naive fit, or a result near the truth
      // could pass without fitting the noise.
      for (int32_t image = 1; image < images; ++image) {
        EXPECT_LT(distanceFrom(naive, image), toleranceOf(dof));
        EXPECT_GT(distanceFrom(scene.truth, image), 2 * toleranceOf(dof)) << "the noise is too weak to tell";
      }
    }
  }
}

TEST(LayerFitter, ARestraintMovesDownWithItsImage) {
  constexpr double kPinnedShift[] = {1, 1, 1e-4, 1, 1, 1e-4, 0.001, 0.001};
  constexpr Point2d kCentre{kWidth / 2.0, kHeight / 2.0};
  const nad_Mvec8Real shift = translationMvec({1, 0});
  // In each case the restrained image ends up as image 1: image 2 moves down when 0 or 1 is
  // dropped, and image 1 stays when 2 is. The matches shift every image by a pixel, so a restraint
  // left on the wrong image shows in both checks below.
  for (const auto& [dropped, restrained] : {std::pair{0, 2}, {1, 2}, {2, 1}}) {
    Fitter fitter(kDofProjective, 4);
    ASSERT_EQ(nad_MvecDetectMulti2_Lsm8_setRestraint(fitter.model, kPinnedShift, restrained), NADREL_OK);
    ASSERT_EQ(fitter.ops.update(fitter.model, dropped), NADREL_OK);
    for (int32_t image = 1; image < 4; ++image) fitter.match(0, kIdentityMvec, image, shift);
    ASSERT_EQ(fitter.solve(), 0) << dropped;
    EXPECT_NEAR(mapPoint(fitter.outputOf(1), kCentre).x, kCentre.x, 1e-3) << dropped;
    EXPECT_NEAR(mapPoint(fitter.outputOf(2), kCentre).x, kCentre.x + 1, 1e-3) << dropped;
  }
}

TEST(LayerFitter, ConflictingMatchesMeetAtTheirWeightedMean) {
  Fitter fitter(kDofTranslation, 3);
  // Least squares of 1 (a - 3)^2 + 1 (b - a - 3)^2 + 2 (b - 11)^2 is at a = 5, b = 10.
  fitter.match(0, kIdentityMvec, 1, translationMvec({3, 0}), 1);
  fitter.match(1, kIdentityMvec, 2, translationMvec({3, 0}), 1);
  fitter.match(0, kIdentityMvec, 2, translationMvec({11, 0}), 2);
  // The residuals are then 2, 2 and -1 pixels; times the weights 1, 1 and 2, the pulls are equal
  // in size and balance.
  ASSERT_EQ(fitter.solve(), 0);
  EXPECT_LT(fitter.errorOf(1, translationMvec({5, 0})), 1e-9);
  EXPECT_LT(fitter.errorOf(2, translationMvec({10, 0})), 1e-9);
}

TEST(LayerFitter, ALensPositionLetsARigidModelFollowAZoom) {
  Fitter fitter(kDofTranslation, 2);
  const nad_Mvec8Real position = scalingMvec(0.8, 0.8, {16, 12});
  ASSERT_EQ(nad_MvecDetectMulti2_Lsm_setLensPosition(&fitter, &position, 1), NADREL_OK);
  ASSERT_EQ(nad_MvecDetectMulti2_Lsm_init(&fitter, kWidth, kHeight, 2), NADREL_OK);
  // Applying the position to this motion leaves the translation (2, -1), which the model can fit.
  // By itself no translation could follow the scale of 1 / 0.8 = 1.25.
  const nad_Mvec8Real motion = inverse(position) * translationMvec({2, -1});
  fitter.match(0, kIdentityMvec, 1, motion);
  ASSERT_EQ(fitter.solve(), 0);
  EXPECT_LT(fitter.errorOf(1, motion), 1e-3);
}

TEST(LayerFitter, WithoutMatchesEveryModelFailsAndGivesNoMotion) {
  for (const int32_t dof : kMotionModels) {
    SCOPED_TRACE(dof);
    Fitter fitter(dof, 2);
    EXPECT_EQ(fitter.solve(), kLayerFitFailed);
    EXPECT_LT(fitter.errorOf(1, kIdentityMvec), 1e-4);
    EXPECT_EQ(fitter.ops.addF32(fitter.model, 1, 0, 0, 1, 0, 0, 1), NADREL_ERROR_PARAM);
    EXPECT_EQ(fitter.ops.clear(fitter.model, 2), NADREL_ERROR_PARAM);
  }
}

TEST(LayerFitter, SurvivesAnUnknownModelAFullHeapAndALargerWindow) {
  TestHeap heap;
  nad_MvecDetectMulti2_Lsm fitter;
  EXPECT_EQ(nad_construct_MvecDetectMulti2_Lsm(&fitter, heap, 7), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_destruct_MvecDetectMulti2_Lsm(&fitter), NADREL_OK);
  EXPECT_EQ(nad_MvecDetectMulti2_Lsm_getBufferSize(5, 3), kInvalidBufferSize);

  for (const int32_t dof : {kDofAffine, kDofProjective, kDofRotationHomography}) {
    expectEveryAllocationFailureIsHandled(
        [&](nad_Env* env) {
          // Declared before the construction, so that it runs on every early return, even when the
          // construction itself failed. The fitter is shared by all runs, so each has to leave it
          // fit to be constructed again.
          const ScopeGuard destruct([&] { EXPECT_OK(nad_destruct_MvecDetectMulti2_Lsm(&fitter)); });
          NAD_TRY(nad_construct_MvecDetectMulti2_Lsm(&fitter, env, dof));
          NAD_TRY(nad_MvecDetectMulti2_Lsm_init(&fitter, kWidth, kHeight, 2));
          // The window grows from two images to five after its first buffers exist. Image 4 in the
          // match below is valid only because of this.
          NAD_TRY(nad_MvecDetectMulti2_Lsm_init(&fitter, kWidth, kHeight, 5));
          NAD_TRY(nad_MvecDetectMulti2_Lsm_addMatchedPair(&fitter, 0, 0, 0, 4, 0, 0, 1));
          return fitter.ops.solve(fitter.model);
        },
        1 << 16);
  }
}

}  // namespace
}  // namespace nadrel
