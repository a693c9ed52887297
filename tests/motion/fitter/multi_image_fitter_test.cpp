// Every multi-image model, driven through the run-time choice, against a naive Gauss-Newton over the raw matches.
#include "motion/fitter/multi_image_fitter.h"

#include <functional>
#include <vector>

#include "motion/fitter/fixed_rotation_fitter.h"
#include "motion/fitter/projective_fitter.h"
#include "motion/fitter/rotation_fitter.h"
#include "runtime/math/fixed_point.h"
#include "support/naive_fit.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

// Pairs the maps that generate a scene with the fitter type that has to recover them. The base
// part holds the map function, the number of unknowns per image, the error measure and the side of
// the square image.
struct Model : MapFamily {
  nad_MILsm_Type type;
  double pixels = 1e-6;  ///< How closely the fitter can be held to the truth.
};

Matrix3 rigid(const double* u, int /*side*/) {
  return multiply(translationMvec({100 * u[1], 100 * u[2]}).m, aboutZ(u[0]));
}
// Linear in its unknowns, and the identity when they are all 0: u[0] is the scale's departure from
// 1, u[1] the rotating part, and the last two are shifts in hundreds of pixels.
Matrix3 similar(const double* u, int /*side*/) {
  return {1 + u[0], -u[1], 100 * u[2], u[1], 1 + u[0], 100 * u[3], 0, 0, 1};
}

constexpr Model kRestrained = {kProjectiveMaps, kFitterRestrainedProjective};
constexpr Model kRotation = {kRotationMaps, kFitterRotation};
// A side of 80 is small enough for the fixed-point fitter to sum in integers, so this model is
// held to 0.03 pixels instead of the default 1e-6.
constexpr Model kIntegerRotation = {{rotationMap, 3, directionError, 80}, kFitterFixedPointRotation, 0.03};
// The first four entries are also looked up as kModels[type], so they must stay in the order of
// the type values. The fixed-point type appears twice, to cover its sums in doubles as well as
// those in integers.
constexpr Model kModels[] = {{{rigid, 3}, kFitterRigid},
                             {{similar, 4}, kFitterSimilarity},
                             {kProjectiveMaps, kFitterProjective},
                             kRestrained,
                             kRotation,
                             {kRotationMaps, kFitterFixedPointRotation, 0.02},
                             kIntegerRotation};

// Derives from the C structure so that a Fitter can be handed straight to the nad_MILsm functions,
// while the destructor gives its memory back on every way out of a test, including a failed
// ASSERT.
struct Fitter : nad_MILsm {
  explicit Fitter(nad_Heap2* from) { EXPECT_OK(nad_construct_MILsm(this, from)); }
  // Delegates first: once the other constructor has finished, the destructor is due even if a
  // later step fails. The camera is set after init, which is what creates the model that receives
  // it.
  Fitter(nad_Heap2* from, const Model& kind, int images) : Fitter(from) {
    EXPECT_EQ(nad_MILsm_init(this, kind.type, images), NADREL_OK);
    EXPECT_EQ(nad_MILsm_setCameraParam(this, kind.side, kind.side, kSceneViewAngle), NADREL_OK);
  }
  // A memberwise copy would leave two destructors releasing one owned model; nad_MILsm_copy is the
  // way to duplicate a fitter.
  Fitter(const Fitter&) = delete;
  ~Fitter() { EXPECT_OK(nad_destruct_MILsm(this)); }

  void add(const std::vector<TestMatch>& matches) {
    for (const auto& [imageA, a, imageB, b, weight] : matches) {
      EXPECT_EQ(nad_MILsm_addReal(this, imageA, imageB, a.x, a.y, b.x, b.y, weight), NADREL_OK);
    }
  }

  int32_t failureCode() const {
    int32_t code = -1;
    EXPECT_OK(nad_MILsm_getFailureCode(this, &code));
    return code;
  }

  // A fit that fails still returns NADREL_OK from nad_MILsm_solve when its memory sufficed, so the
  // outcome is read from the failure code. The fixed-point type gets five solves to settle, and
  // the code returned is that of the last one.
  int32_t solve() {
    for (int step = 0; step < (type == kFitterFixedPointRotation ? 5 : 1); ++step)
      EXPECT_EQ(nad_MILsm_solve(this), NADREL_OK);
    return failureCode();
  }

  nad_Mvec8Real motion(int image) const {
    nad_Mvec8Real mvec{};
    EXPECT_EQ(nad_MILsm_outputMvecReal(this, &mvec, image), NADREL_OK);
    return mvec;
  }

  void expectMotions(const Model& kind, const Unknowns& expected, double pixels) const {
    for (int image = 0; image < imageCount; ++image) {
      // The fitter reports the inverse of the map that generated the scene. The adjugate equals
      // that inverse up to a scale factor, which does not change where points land.
      expectSameMap(motion(image).m, adjugate(mapOf(kind, expected, image)), pixels, kind.side);
    }
  }
};

// Runs the test once per model with a fresh heap, so that allocations and injected failures do not
// carry over. A return or a failed ASSERT inside the test's lambda ends the run for that model
// alone; the loop goes on with the next.
void forEachModel(const std::function<void(const Model&, TestHeap&)>& test) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(testing::Message() << "type " << model.type << ", side " << model.side);
    TestHeap heap(1 << 16);
    test(model, heap);
  }
}

TEST(MultiImageFitter, RecoversKnownMotions) {
  forEachModel([](const Model& model, TestHeap& heap) {
    for (const int imageCount : {2, 4, 6}) {
      const MatchedScene scene(model, imageCount, 0);
      Fitter fitter(heap, model, imageCount);
      fitter.add(scene.matches);
      // Adding matches does not solve anything: the code stays at kFitNotSolved until the first
      // solve.
      EXPECT_EQ(fitter.failureCode(), kFitNotSolved);
      EXPECT_EQ(fitter.solve(), kFitSolved);
      fitter.expectMotions(model, scene.truth, model.pixels);

      nad_Mvec8F32 fixed{};
      EXPECT_EQ(nad_MILsm_outputMvec(&fitter, &fixed, 1), NADREL_OK);
      // Half a Q15 unit is the most that rounding to nearest can lose, so a conversion that
      // truncates would fail here.
      expectNear(toMatrix(fixed), fitter.motion(1).m, 0.5 / kQ15One);
    }
  });
}

TEST(MultiImageFitter, AgreesWithANaiveFitOfNoisyMatches) {
  forEachModel([](const Model& model, TestHeap& heap) {
    for (const int imageCount : {2, 4}) {
      const MatchedScene scene(model, imageCount, 0.3);
      Fitter fitter(heap, model, imageCount);
      fitter.add(scene.matches);
      EXPECT_EQ(fitter.solve(), kFitSolved);
      // The restrained fitter minimises a penalty on top of the match errors. The naive fit must
      // add the same one, or the two would settle at different minima once the matches are noisy.
      const Penalty penalty = model.type == kFitterRestrainedProjective ? restraintOf : noPenalty;
      fitter.expectMotions(model, fitNaively(model, scene, penalty), model.pixels);
    }
  });
}

TEST(MultiImageFitter, TheThreeFormsOfAMatchAreEquivalent) {
  forEachModel([](const Model& model, TestHeap& heap) {
    Fitter whole(heap, model, 3), fixed(heap, model, 3), real(heap, model, 3);
    for (const auto& [imageA, a, imageB, b, weight] : MatchedScene(model, 3, 0).matches) {
      // Rounding to whole numbers gives all three forms exactly the same input, which is what
      // allows the motions to be compared for equality below.
      const int xA = roundToInt32(a.x), yA = roundToInt32(a.y), xB = roundToInt32(b.x), yB = roundToInt32(b.y),
                w = roundToInt32(weight);
      EXPECT_OK(nad_MILsm_add(&whole, imageA, xA, yA, imageB, xB, yB, w));
      // Also hands the match over from its other end, B before A, so equality with the others
      // shows that the direction of a match does not matter. A shift by 15 makes Q15: 30 becomes
      // 983040.
      EXPECT_OK(nad_MILsm_addF32(&fixed, imageB, xB << 15, yB << 15, imageA, xA << 15, yA << 15, w << 15));
      EXPECT_OK(nad_MILsm_addReal(&real, imageA, imageB, xA, yA, xB, yB, w));
    }
    for (Fitter* fitter : {&whole, &fixed, &real}) EXPECT_EQ(fitter->solve(), kFitSolved);
    EXPECT_EQ(whole.motion(2), real.motion(2));
    EXPECT_EQ(fixed.motion(2), real.motion(2));
  });
}

TEST(MultiImageFitter, MatchesSurviveResizingAndCopyingUntilCleared) {
  forEachModel([](const Model& model, TestHeap& heap) {
    const MatchedScene scene(model, 4, 0);
    // The scene covers images 0 to 3, so the fifth image has no matches. Growing to seven images
    // and shrinking to four then removes nothing that the fit needs.
    Fitter source(heap, model, 5), copy(heap);
    source.add(scene.matches);
    for (const int imageCount : {7, 4}) ASSERT_EQ(nad_MILsm_changeImageNum(&source, imageCount), NADREL_OK);
    heap.failAllocation(1);
    // The failed resize must leave the four images and their matches untouched: the copy made
    // below has to solve to the true motions.
    EXPECT_EQ(nad_MILsm_changeImageNum(&source, 3), NADREL_ERROR_MALLOC);

    // The destination comes first. Here the origin of the copy has had no init, so the call is
    // refused, and the source must not lose its contents over it.
    EXPECT_EQ(nad_MILsm_copy(&source, &copy), NADREL_ERROR_STATE);
    EXPECT_EQ(nad_MILsm_copy(&source, &source), NADREL_OK);
    ASSERT_EQ(nad_MILsm_copy(&copy, &source), NADREL_OK);
    EXPECT_EQ(copy.imageCount, 4);
    EXPECT_EQ(copy.solve(), kFitSolved);
    copy.expectMotions(model, scene.truth, model.pixels);

    ASSERT_EQ(nad_MILsm_clear(&copy), NADREL_OK);
    // Clearing drops the matches but not the outcome of the last solve.
    EXPECT_EQ(copy.failureCode(), kFitSolved);
    // How an empty system is reported depends on the model and on the number of images. With four
    // images the rotation fit counts as solved and the others stop at a small pivot; with two,
    // both rotation types call it singular.
    EXPECT_EQ(copy.solve(), model.type == kFitterRotation ? kFitSolved : kFitSmallPivot);
    ASSERT_EQ(nad_MILsm_changeImageNum(&copy, 2), NADREL_OK);
    EXPECT_EQ(copy.solve(), model.type >= kFitterRotation ? kFitSingular : kFitSmallPivot);
  });
}

TEST(MultiImageFitter, ClearBlockForgetsOnePairWhereTheModelCan) {
  forEachModel([](const Model& model, TestHeap& heap) {
    const MatchedScene scene(model, 4, 0);
    Fitter fitter(heap, model, 4);
    fitter.add(scene.matches);
    // Two false matches that would spoil the fit. Clearing their pairs discards whatever else
    // those pairs held, so the remaining pairs must suffice to recover the motions.
    fitter.add({{0, {5, 5}, 3, {60, 9}, 1}, {1, {5, 5}, 2, {60, 9}, 1}});
    if (model.type == kFitterSimilarity || model.type >= kFitterRotation) {
      EXPECT_EQ(nad_MILsm_clearBlock(&fitter, 3, 0), NADREL_ERROR_UNSUPPORTED);
      return;
    }
    // The match was added as 0 to 3 and is cleared as 3 and 0: a pair has no direction.
    EXPECT_EQ(nad_MILsm_clearBlock(&fitter, 3, 0), NADREL_OK);
    EXPECT_EQ(nad_MILsm_clearBlock(&fitter, 1, 2), NADREL_OK);
    EXPECT_EQ(nad_MILsm_clearBlock(&fitter, 1, 4), NADREL_ERROR_PARAM);
    EXPECT_EQ(fitter.solve(), kFitSolved);
    fitter.expectMotions(model, scene.truth, model.pixels);
  });
}

TEST(MultiImageFitter, AnInitialMotionIsReadBack) {
  forEachModel([](const Model& model, TestHeap& heap) {
    Fitter fitter(heap, model, 3);
    const Matrix3 map = mapOf(model, MatchedScene(model, 2, 0).truth, 1);
    // Dividing by the last element brings the map to the form of a motion, whose last element is
    // 1.
    const nad_Mvec8Real initial = toMvec(divided(map, map[8]));
    EXPECT_EQ(nad_MILsm_setInitialMvecReal(&fitter, &initial, 2), NADREL_OK);
    // The rigid and similarity types accept an initial motion, but it is not expected to be read
    // back from them.
    if (model.type < kFitterProjective) return;
    expectSameMap(fitter.motion(2).m, initial.m, 1e-9);
    EXPECT_EQ(nad_MILsm_setInitialMvecReal(&fitter, &initial, 3), NADREL_ERROR_PARAM);
  });
}

TEST(MultiImageFitter, RefusesBadImagesAndUseAfterAFailedInit) {
  forEachModel([](const Model& model, TestHeap& heap) {
    Fitter fitter(heap, model, 3), copy(heap);
    nad_Mvec8Real out{};
    // An image matched with itself, a negative index, and index 3 in a window of 0 to 2.
    for (const auto& [a, b] : {std::pair{1, 1}, {0, 0}, {-1, 1}, {1, 3}}) {
      EXPECT_EQ(nad_MILsm_add(&fitter, a, 1, 2, b, 3, 4, 1), NADREL_ERROR_PARAM);
    }
    EXPECT_EQ(nad_MILsm_outputMvecReal(&fitter, &out, 3), NADREL_ERROR_PARAM);
    // Solving needs memory of its own. When that fails, both the result and the failure code say
    // so.
    heap.failAllocation(0);
    EXPECT_EQ(nad_MILsm_solve(&fitter), NADREL_ERROR_MALLOC);
    EXPECT_EQ(fitter.failureCode(), kFitOutOfMemory);

    heap.failAllocation(2);
    // A failed init leaves the fitter without a usable model, even though it had one before. The
    // calls below must answer with a state error until another init succeeds.
    EXPECT_EQ(nad_MILsm_init(&fitter, model.type, 3), NADREL_ERROR_MALLOC);
    EXPECT_EQ(nad_MILsm_add(&fitter, 0, 1, 2, 1, 3, 4, 1), NADREL_ERROR_STATE);
    EXPECT_EQ(nad_MILsm_solve(&fitter), NADREL_ERROR_STATE);
    EXPECT_EQ(nad_MILsm_clear(&fitter), NADREL_ERROR_STATE);
    EXPECT_EQ(nad_MILsm_outputMvecReal(&fitter, &out, 1), NADREL_ERROR_STATE);
    EXPECT_EQ(nad_MILsm_copy(&copy, &fitter), NADREL_ERROR_STATE);
    // The rigid and similarity types return success for an initial motion even in this state; the
    // later types need their model to store it.
    const nad_Result seeded = model.type >= kFitterProjective ? NADREL_ERROR_STATE : NADREL_OK;
    EXPECT_EQ(nad_MILsm_setInitialMvecReal(&fitter, &kIdentityMvec, 1), seeded);

    ASSERT_EQ(nad_MILsm_init(&fitter, model.type, 3), NADREL_OK);
    // Clearing memory drops both pointers, and doing it a second time is harmless. Afterwards the
    // fitter is back in the state before init.
    EXPECT_EQ(nad_MILsm_memClear(&fitter), NADREL_OK);
    EXPECT_EQ(fitter.model, nullptr);
    EXPECT_EQ(fitter.ownedModel, nullptr);
    EXPECT_EQ(nad_MILsm_memClear(&fitter), NADREL_OK);
    EXPECT_EQ(nad_MILsm_solve(&fitter), NADREL_ERROR_STATE);

    // Type 6 is not a fitter type. The refused init leaves the fitter as unusable as one that ran
    // out of memory.
    EXPECT_EQ(nad_MILsm_init(&fitter, 6, 3), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_MILsm_solve(&fitter), NADREL_ERROR_STATE);
  });
}

TEST(MultiImageFitter, RefusesANullFitterAndAnEmptyWindow) {
  forEachModel([](const Model& model, TestHeap& heap) {
    Fitter fitter(heap);
    for (const int32_t imageCount : {0, -1}) {
      EXPECT_EQ(nad_MILsm_init(&fitter, model.type, imageCount), NADREL_ERROR_PARAM) << imageCount;
    }
  });
  nad_Mvec8Real out{};
  int32_t code = 0;
  EXPECT_EQ(nad_MILsm_init(nullptr, kFitterProjective, 2), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_addReal(nullptr, 0, 1, 1, 2, 3, 4, 1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_solve(nullptr), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_outputMvecReal(nullptr, &out, 1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_getFailureCode(nullptr, &code), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_copy(nullptr, nullptr), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_MILsm_memClear(nullptr), NADREL_ERROR_PARAM);
  // Calls the rotation model's own entry point, which has to check for null itself because no
  // nad_MILsm call stands in front of it.
  EXPECT_EQ(nad_MILsm8R_addReal(nullptr, 0, 1, 1, 2, 3, 4, 1), NADREL_ERROR_PARAM);
}

TEST(MultiImageFitter, HandlesEveryAllocationFailure) {
  for (const Model& model : kModels) {
    // Takes a fitter through init, a resize and a solve. NAD_TRY leaves at the first error, and
    // the Fitter's destructor then has to release whatever was built up to that point.
    const auto scenario = [&](nad_Env* heap) {
      Fitter fitter(heap);
      NAD_TRY(nad_MILsm_init(&fitter, model.type, 3));
      NAD_TRY(nad_MILsm_changeImageNum(&fitter, 4));
      return nad_MILsm_solve(&fitter);
    };
    expectEveryAllocationFailureIsHandled(scenario, 1 << 16);
  }
}

TEST(MultiImageFitter, AMatchThatIsNotANumberFailsTheFitAndKeepsTheMotions) {
  forEachModel([](const Model& model, TestHeap& heap) {
    // The integer sums take NaN for 0, which is a point like any other.
    if (model.type == kFitterFixedPointRotation && model.side <= 80) return;
    for (const int imageCount : {2, 3}) {
      SCOPED_TRACE(imageCount);
      const MatchedScene scene(model, imageCount, 0);
      Fitter fitter(heap, model, imageCount);
      fitter.add(scene.matches);
      ASSERT_EQ(fitter.solve(), kFitSolved);
      fitter.add({{0, {NAN, 1}, 1, {2, 3}, 1}});
      // One NaN coordinate spreads through the sums to the pivots. Comparisons with NaN are false,
      // so the pivot check has to be phrased in such a way that NaN counts as too small.
      EXPECT_EQ(fitter.solve(), kFitSmallPivot);
      // The rigid fit starts every solve from no motion, and stays there.
      if (model.type == kFitterRigid) {
        expectSameMap(fitter.motion(1).m, kIdentityMatrix3, 1e-9);
      } else {
        fitter.expectMotions(model, scene.truth, model.pixels);
      }
    }
  });
}

TEST(MultiImageFitter, ASingleImageHasNoMotionToFit) {
  TestHeap heap(1 << 16);
  // The rotation types are left out because they need at least two images. With no unknowns to
  // solve for, the rigid fit reports that it did not converge while the others report success, yet
  // image 0 keeps the identity in each case.
  for (const auto type : {kFitterRigid, kFitterSimilarity, kFitterProjective, kFitterRestrainedProjective}) {
    Fitter fitter(heap, kModels[type], 1);
    EXPECT_EQ(fitter.solve(), type == kFitterRigid ? kFitNotConverged : kFitSolved) << type;
    EXPECT_EQ(fitter.motion(0), kIdentityMvec) << type;
  }
}

TEST(MultiImageFitter, AnImageWithoutMatchesFailsEveryModelButTheRotation) {
  forEachModel([](const Model& model, TestHeap& heap) {
    const MatchedScene scene(model, 2, 0);
    // The scene matches images 0 and 1, so image 2 has nothing to hold it.
    Fitter fitter(heap, model, 3);
    fitter.add(scene.matches);
    const bool carriesOn = model.type == kFitterRotation;
    EXPECT_EQ(fitter.solve(), carriesOn ? kFitSolved : kFitSmallPivot);
    if (model.type == kFitterSimilarity) {  // It has no motions until a solve succeeds.
      nad_Mvec8Real out{};
      EXPECT_EQ(nad_MILsm_outputMvecReal(&fitter, &out, 1), NADREL_ERROR_GENERAL);
      return;
    }
    // Where the fit fails, image 1 stays at the identity as well, although its own matches would
    // have determined it: the images are solved as one system.
    const Matrix3 expected = carriesOn ? adjugate(mapOf(model, scene.truth, 1)) : kIdentityMatrix3;
    expectSameMap(fitter.motion(1).m, expected, model.pixels);
    expectSameMap(fitter.motion(2).m, kIdentityMatrix3, 1e-9);
  });
}

TEST(SimilarityFitter, HasNoMotionBeforeItsFirstSolve) {
  TestHeap heap(1 << 16);
  const Fitter fitter(heap, kModels[kFitterSimilarity], 2);
  nad_Mvec8F32 out{};
  EXPECT_EQ(nad_MILsm_outputMvec(&fitter, &out, 1), NADREL_ERROR_GENERAL);
  // The output started as zeros, so the identity was written in spite of the error.
  EXPECT_EQ(toMatrix(out), kIdentityMatrix3);
}

TEST(RestrainedFitter, ATightToleranceHoldsAParameterAtItsReference) {
  TestHeap heap(1 << 16);
  Fitter fitter(heap, kRestrained, 2);
  auto* model = static_cast<nad_MILsm8St*>(fitter.model);
  const nad_Mvec8F32 initial = toMvec8F32(translationMvec({1.5, 0}).m);
  // The third tolerance, 1e-4, pins the x shift, while the sixth, 1e10, leaves the y shift
  // practically free. Image 0 is the reference and takes no restraint.
  const double tolerances[] = {1, 1, 1e-4, 1, 1, 1e10, 0.001, 0.001};
  ASSERT_EQ(nad_MILsm8St_setInitialMvec(model, &initial, 1), NADREL_OK);
  ASSERT_EQ(nad_MILsm8St_setRestraint(model, tolerances, 1), NADREL_OK);
  EXPECT_EQ(nad_MILsm8St_setRestraint(model, tolerances, 0), NADREL_ERROR_PARAM);

  fitter.add(MatchedScene(kRestrained, 2, 0.3).matches);
  EXPECT_EQ(fitter.solve(), kFitSolved);
  // Parameters hold the map, the inverse of the motion, so an initial shift of 1.5 appears as
  // -1.5. Entry 0 belongs to image 1.
  EXPECT_NEAR(model->parameters[0][2], -1.5, 1e-6);
}

TEST(ProjectiveMoments, LieInTheirOrderAndSwapRoles) {
  ProjectiveMoments moments{}, swapped{};
  // The coordinates are four different primes, so each product reveals its factors and a misplaced
  // moment cannot pass. The last, 315, is 3 * 3 * 5 * 7: the square of the first point's y times
  // both coordinates of the second.
  addMatch(moments, {2, 3}, {5, 7}, 1);
  EXPECT_EQ(moments,
            (ProjectiveMoments{1,  2,  3,  5,  7,  4,  6,  9,   25,  49,  35,  10,  14,  15,  21,  20,  28,  30,
                               42, 45, 63, 50, 98, 70, 75, 147, 105, 100, 196, 140, 150, 294, 210, 225, 441, 315}));
  addMatch(swapped, {5, 7}, {2, 3}, 1);
  swapPointRoles(swapped);
  EXPECT_EQ(swapped, moments);
}

TEST(RotationFitter, FitsDirectionsOfAnyLengthAndStartsRelativeToItsBase) {
  TestHeap heap(1 << 16);
  Fitter fitter(heap, kRotation, 2);
  auto* model = static_cast<nad_MILsm8R*>(fitter.model);
  const Matrix3 rotation = multiply(aboutY(0.3), multiply(aboutX(-0.2), aboutZ(0.1)));
  for (const Vector3& b : {Vector3{1, 0, 4}, {-30, 20, 50}, {0.1, -0.2, 0.3}}) {
    // The factor 9 and the varied lengths of b must have no influence, because a rotation depends
    // on directions alone.
    const Vector3 a = multiply(rotation, b) * 9;
    EXPECT_OK(nad_MILsm8R_addRealOnSphere(model, 0, 1, a.x, a.y, a.z, b.x, b.y, b.z, 1));
  }
  EXPECT_EQ(fitter.solve(), kFitSolved);
  EXPECT_NEAR(fitter.motion(1).extra[0], -0.3, 1e-12);
  Matrix3 actual{};
  EXPECT_OK(nad_MILsm8R_outputRotationMatrix(model, actual.data(), 1));
  // This call negates each angle but keeps the order Y, X, Z, so its matrix is not the inverse of
  // the rotation. The true inverse is what calcRotMat recovers from the motion below.
  expectNear(actual, multiply(aboutY(-0.3), multiply(aboutX(0.2), aboutZ(-0.1))), 1e-12);
  EXPECT_OK(nad_MILsm8R_calcRotMat(model, actual.data(), fitter.motion(1).m.data()));
  // The matrix comes back with an arbitrary scale. Rows of a rotation have length 1, so dividing
  // by the length of the first one removes it.
  expectNear(divided(actual, length(rowOf(actual, 0))), transposed(rotation), 1e-12);

  const nad_Mvec8Real base = fitter.motion(1);
  const nad_Mvec8Real step = toMvec(seenByCamera(aboutX(0.05), kSceneSide, kSceneSide, kSceneViewAngle));
  const nad_Mvec8Real moved = step * base;
  EXPECT_OK(nad_MILsm8R_setInitialMvecReal(model, &base, 0));
  EXPECT_OK(nad_MILsm8R_setInitialMvecReal(model, &moved, 1));
  // Image 0 was given base and image 1 step * base. What is read back is the motion relative to
  // image 0: step * base * inverse(base) = step.
  expectSameMap(fitter.motion(1).m, step.m, 1e-9);
  EXPECT_EQ(nad_MILsm8R_init(model, 1), NADREL_ERROR_PARAM);
}

// From no rotation the derivatives are exact, so the first step follows from the moments alone: the system is summed
// literally, each image's own terms first and then the pairs in the order of the table, and solved with the same
// factorisation. The step has to agree to the bit.
TEST(RotationFitter, TheFirstStepSumsEachImageBeforeItsPairs) {
  constexpr int kImages = 4, kUnknowns = 3 * (kImages - 1);
  // Derivatives of the rotations about Y, X and Z at angle 0, in the order in which the model
  // stores its angles.
  const Matrix3 kSlopes[3] = {{0, 0, 1, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 1, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 0}};
  const auto frobenius = [](const auto& moments, const Matrix3& m) {
    double sum = 0;
    for (size_t i = 0; i < m.size(); ++i) sum += moments[i] * m[i];
    return sum;
  };
  // Image 0 is fixed and has no unknowns, so image 1 starts at index 0. Image 3 with angle 2 gives
  // 3 * 2 + 2 = 8, the last of the nine.
  const auto index = [](int image, int angle) { return 3 * (image - 1) + angle; };

  TestHeap heap(1 << 16);
  Fitter fitter(heap, kRotation, kImages);
  auto* model = static_cast<nad_MILsm8R*>(fitter.model);
  // Image 3 is matched with images 1 and 2, and also with image 0, which gives it a term of its own at no rotation.
  // That term is weighted far above the others, so that summing it last would round differently.
  const MatchedScene scene(kRotation, kImages, 0.3);
  fitter.add(scene.matches);
  for (const Point2d spot : {Point2d{20, 30}, {70, 45}, {40, 85}, {90, 10}}) {
    const auto seenIn = [&](int image) { return mapPoint(adjugate(mapOf(kRotation, scene.truth, image)), spot); };
    fitter.add({{3, seenIn(3) + Point2d{0.2, -0.1}, 0, seenIn(0), 1000}});
  }

  std::vector<double> matrix(kUnknowns * kUnknowns), vector(kUnknowns);
  for (int k = 1; k < kImages; ++k) {
    // The six stored values are the upper triangle of a symmetric 3 by 3 matrix, which is unfolded
    // here to nine so that frobenius can be used on it.
    const auto& [xx, xy, xz, yy, yz, zz] = model->images[k - 1].own;
    const std::array<double, 9> own = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
    for (int p = 0; p < 3; ++p) {
      // Plain assignment puts the image's own term first; the pairs are added to it afterwards.
      // Swapping the two loops would change the rounding.
      vector[index(k, p)] = frobenius(model->images[k - 1].cross, kSlopes[p]) - frobenius(own, kSlopes[p]);
      // Starting q at p fills just the upper triangle, which is what the factorisation gets to
      // work with.
      for (int q = p; q < 3; ++q) {
        matrix[index(k, p) * kUnknowns + index(k, q)] = frobenius(own, multiply(transposed(kSlopes[p]), kSlopes[q]));
      }
    }
  }
  int pairs = 0;
  for (int i = 1; i < kImages; ++i) {
    for (int j = i + 1; j < kImages; ++j) {
      const auto& pair = pairBlock(*model, i, j);
      if (pair.count == 0) continue;
      ++pairs;
      for (int p = 0; p < 3; ++p) {
        vector[index(i, p)] += frobenius(pair.cross, transposed(kSlopes[p]));
        vector[index(j, p)] += frobenius(pair.cross, kSlopes[p]);
        for (int q = 0; q < 3; ++q) {
          matrix[index(i, p) * kUnknowns + index(j, q)] =
              -frobenius(pair.cross, multiply(transposed(kSlopes[p]), kSlopes[q]));
        }
      }
    }
  }
  ASSERT_EQ(pairs, 3);  // Image 3 has two, and its own term has to come before both.
  // The same small term on the diagonal and the same pivot limit are needed for a match to the
  // last bit.
  for (int i = 0; i < kUnknowns; ++i) matrix[i * kUnknowns + i] += 1e-16;
  ASSERT_TRUE(solveLdlt({matrix.data(), kUnknowns}, vector.data(), 1e-16));

  model->epsilon = INFINITY;  // Any step ends the iteration.
  EXPECT_EQ(fitter.solve(), kFitSolved);
  for (int k = 1; k < kImages; ++k) {
    for (int p = 0; p < 3; ++p) EXPECT_EQ(model->angles[k - 1][p], vector[index(k, p)]) << k << ", " << p;
  }
}

// The integer sums must call a system singular where the fit in doubles does: a single match, or all matches at one
// point, leave a rotation free; spread-out matches do not.
TEST(FixedPointRotationFitter, JudgesASystemAsTheFitInDoublesDoes) {
  const std::pair<int, std::vector<TestMatch>> cases[] = {
      {2, {{0, {30, 40}, 1, {32, 41}, 1}}},
      {2, {{0, {30, 40}, 1, {32, 41}, 1}, {0, {30, 40}, 1, {32, 41}, 1}}},
      {2, {{0, {10, 20}, 1, {12, 21}, 1}, {0, {60, 50}, 1, {62, 51}, 1}}},
      {3,
       {{0, {10, 20}, 1, {12, 21}, 1},
        {0, {60, 50}, 1, {62, 51}, 1},
        {1, {15, 60}, 2, {16, 62}, 1},
        {0, {70, 10}, 2, {71, 12}, 1}}}};
  for (const auto& [imageCount, matches] : cases) {
    SCOPED_TRACE(testing::Message() << matches.size() << " matches in " << imageCount << " images");
    TestHeap heap(1 << 16);
    Fitter doubles(heap, kRotation, imageCount), integers(heap, kIntegerRotation, imageCount);
    for (Fitter* fitter : {&doubles, &integers}) {
      // The fitter in doubles was set up for another side. Both now see the same rays, so a
      // difference can come from the arithmetic alone.
      ASSERT_OK(nad_MILsm_setCameraParam(fitter, kIntegerRotation.side, kIntegerRotation.side, kSceneViewAngle));
      fitter->add(matches);
    }
    // Without this check the comparison could pass with both fitters summing in doubles.
    ASSERT_TRUE(static_cast<nad_MILsm8RFixedPoint*>(integers.model)->isFixedPoint);
    EXPECT_EQ(integers.solve(), doubles.solve());
  }
}

// Heavy weights, a long lens or many matches take the integer sums far beyond 32 bits; the fit must still agree with
// the one in doubles.
TEST(FixedPointRotationFitter, LargeSumsFitAsTheFitInDoublesDoes) {
  struct Case {
    double weight;
    int repeats;
    double viewAngle;
  };
  // Heavy weights, many matches and a narrow view angle are tried one at a time, then all
  // together.
  for (const auto& [weight, repeats, viewAngle] :
       {Case{10, 1, kSceneViewAngle}, {1, 2000, kSceneViewAngle}, {1, 1, 10}, {1e5, 2000, 10}}) {
    SCOPED_TRACE(testing::Message() << weight << ", " << repeats << ", " << viewAngle);
    TestHeap heap(1 << 16);
    Fitter doubles(heap, kRotation, 2), integers(heap, kIntegerRotation, 2);
    for (Fitter* fitter : {&doubles, &integers}) {
      ASSERT_OK(nad_MILsm_setCameraParam(fitter, kIntegerRotation.side, kIntegerRotation.side, viewAngle));
      for (int repeat = 0; repeat < repeats; ++repeat) {
        for (TestMatch match : MatchedScene(kIntegerRotation, 2, 0.3).matches) {
          match.weight *= weight;
          fitter->add({match});
        }
      }
    }
    ASSERT_EQ(doubles.solve(), kFitSolved);
    ASSERT_EQ(integers.solve(), kFitSolved);
    expectSameMap(integers.motion(1).m, doubles.motion(1).m, 0.05, kIntegerRotation.side);
  }

  // Even 64 bits cannot hold a saturated weight at a saturated position through a lens of no width: the fit fails.
  TestHeap heap(1 << 16);
  Fitter integers(heap, kIntegerRotation, 2);
  ASSERT_OK(nad_MILsm_setCameraParam(&integers, kIntegerRotation.side, kIntegerRotation.side, 1e-7));
  integers.add(MatchedScene(kIntegerRotation, 2, 0).matches);
  // In Q15, 1e6 is 32768000000, far beyond the 32-bit limit of 2147483647, so positions and weight
  // saturate.
  integers.add({{0, {1e6, 1e6}, 1, {1e6, 1e6}, 1e6}});
  EXPECT_EQ(integers.solve(), kFitSmallPivot);
  // An overflow must not outlast the clear: with an ordinary lens and fresh matches the same
  // fitter works again.
  ASSERT_OK(nad_MILsm_clear(&integers));
  ASSERT_OK(nad_MILsm_setCameraParam(&integers, kIntegerRotation.side, kIntegerRotation.side, kSceneViewAngle));
  integers.add(MatchedScene(kIntegerRotation, 2, 0).matches);
  EXPECT_EQ(integers.solve(), kFitSolved);
}

TEST(FixedPointRotationFitter, SumsInQ7UntilTheImageIsTooLarge) {
  TestHeap heap(1 << 16);
  Fitter fitter(heap, kIntegerRotation, 2);
  auto* model = static_cast<nad_MILsm8RFixedPoint*>(fitter.model);
  // The ray is (10, -2.5, 97.97) pixels.
  const std::array<int32_t, 6> expected = {12800, -3200, 125400, 800, -31350, 1228528};
  std::array<int32_t, 6> sums{};
  // The centre of an 80-pixel image is (40, 40), so (50, 37.5) gives x = 10 and y = -2.5. Products
  // are scaled by 128: 10 * 10 * 128 = 12800 and 10 * -2.5 * 128 = -3200.
  EXPECT_OK(nad_MILsm8RFixedPoint_accumDiagF32(model, sums.data(), roundToQ15(50), roundToQ15(37.5), kQ15One));
  EXPECT_EQ(sums, expected);
  fitter.add({{0, {1, 2}, 1, {50, 37.5}, 1}});
  EXPECT_TRUE(std::ranges::equal(model->images[0].fixed.own, expected));

  // One side of 81 is enough to switch to sums in doubles.
  EXPECT_OK(nad_MILsm_setCameraParam(&fitter, 80, 81, kSceneViewAngle));
  EXPECT_FALSE(model->isFixedPoint);
  EXPECT_EQ(fitter.solve(), kFitSingular);
  EXPECT_EQ(nad_MILsm8RFixedPoint_add(nullptr, 0, 0, 0, 1, 0, 0, 1), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
