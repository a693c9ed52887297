/*
 * Fits an angle and a shift to each image by least squares, working from sums over the matches, so
 * the cost of a step does not depend on how many were added. addReal folds a match into the block
 * of its image pair. solve then starts from no motion and repeats solveStep, which linearises the
 * error of each pair at the current parameters, adds it to the normal equations and solves them.
 * Image 0 is the fixed reference and keeps zero parameters.
 */
#include "motion/fitter/rigid_fitter.h"

#include "motion/fitter/normal_equations.h"
#include "motion/fitter/planar_output.h"
#include "runtime/math/raw_double.h"

namespace nadrel {

template <>
struct FitterLayout<nad_MILsm3R> {
  static constexpr int32_t kFirstPairedImage = 0;
  // A full square, though only blocks with lower < upper are used: with 3 images the pairs lie at
  // 1, 2 and 5 of 9.
  static int64_t pairCount(int64_t imageCount) { return imageCount * imageCount; }
  static void forEachImageArray(int64_t imageCount, auto visit) { visit(&nad_MILsm3R::parameters, imageCount); }
  static void setDefaults(nad_MILsm3R& fitter) { fitter.pairStride = fitter.imageCount; }
};

namespace {

enum Unknown : uint8_t { kAngle, kShiftX, kShiftY, kUnknownCount };

/// The error is linear in (px, py, qx, qy, 1).
constexpr size_t kFeatures = 5;

using System = NormalEquations<kUnknownCount>;

Similarity similarityOf(const nad_MILsm3R& fitter, int32_t image) {
  const RigidParameters& motion = fitter.parameters[image];
  return {nad_RawDouble_cos(motion[kAngle]), nad_RawDouble_sin(motion[kAngle]), {motion[kShiftX], motion[kShiftY]}};
}

/// The sums of px py and of qx qy cancel between the two axes of the error, so they are not kept.
GramMatrix<kFeatures> gramOf(const RigidMoments& m) {
  // Rows and columns follow (px, py, qx, qy, 1). The zeros replace sums that need not be zero, so
  // the matrix holds only for both axes together: with a the cosine and b the sine, px py enters
  // the squared error as -2ab from x and +2ab from y.
  return {{{m.pxpx, 0, m.pxqx, m.pxqy, m.px},
           {0, m.pypy, m.pyqx, m.pyqy, m.py},
           {m.pxqx, m.pyqx, m.qxqx, 0, m.qx},
           {m.pxqy, m.pyqy, 0, m.qyqy, m.qy},
           {m.px, m.py, m.qx, m.qy, m.weight}}};
}

/// The terms of the error lower(p) - upper(q).
PairTerms<kUnknownCount> termsOf(const RigidMoments& moments, const Similarity& lower, const Similarity& upper) {
  const GramMatrix<kFeatures> gram = gramOf(moments);
  PairTerms<kUnknownCount> terms;
  // `p` and `q` are one row of each rotation matrix. Its derivative by the angle is the row turned by a right angle.
  const auto addAxis = [&](size_t shiftUnknown, Point2d p, Point2d q, double shift) {
    // Unknowns 0 to 2 belong to the lower image, 3 to 5 to the upper one, whose signs are reversed
    // because its point is subtracted. At angle 0 the lower x row is (1, 0) and its derivative (0,
    // -1).
    const Derivative<kFeatures> derivatives[] = {{kAngle, {p.y, -p.x, 0, 0, 0}},
                                                 {shiftUnknown, {0, 0, 0, 0, 1}},
                                                 {size_t{kUnknownCount} + kAngle, {0, 0, -q.y, q.x, 0}},
                                                 {kUnknownCount + shiftUnknown, {0, 0, 0, 0, -1}}};
    terms.addResidual<kFeatures>(gram, {p.x, p.y, -q.x, -q.y, shift}, derivatives);
  };
  addAxis(kShiftX, {lower.a, -lower.b}, {upper.a, -upper.b}, lower.shift.x - upper.shift.x);
  addAxis(kShiftY, {lower.b, lower.a}, {upper.b, upper.a}, lower.shift.y - upper.shift.y);
  return terms;
}

nad_MILsm_FailureCode solveStep(const nad_MILsm3R& fitter, System& system) {
  for (int32_t lower = 0; lower < fitter.imageCount; ++lower) {
    const Similarity ofLower = similarityOf(fitter, lower);
    for (int32_t upper = lower + 1; upper < fitter.imageCount; ++upper) {
      system.addPair(lower, upper, termsOf(pairBlock(fitter, lower, upper), ofLower, similarityOf(fitter, upper)));
    }
  }
  return pivotOutcome(solveLdlt(system.matrix(), system.vector(), kMinPlanarPivot), system);
}

}  // namespace

NAD_DEFINE_PLANAR_FITTER(MILsm3R)

nad_Result nad_MILsm3R_clear(nad_MILsm3R* fitter) { return clearArrays(fitter); }

nad_Result nad_MILsm3R_addReal(nad_MILsm3R* fitter, int32_t imageA, int32_t imageB, double xA, double yA, double xB,
                               double yB, double weight) {
  NAD_TRY(checkPair(fitter, imageA, imageB));
  const auto [lower, p, upper, q] = orderedMatch<Point2d>(imageA, {xA, yA}, imageB, {xB, yB});
  // Weighting one factor of each product keeps the sums linear in the weight, so adding the same
  // match with the opposite weight cancels it, up to rounding.
  const Point2d weightedP = p * weight, weightedQ = q * weight;

  RigidMoments& sums = pairBlock(*fitter, lower, upper);
  sums.weight += weight;
  sums.pxpx += weightedP.x * p.x;
  sums.pypy += weightedP.y * p.y;
  sums.qxqx += weightedQ.x * q.x;
  sums.qyqy += weightedQ.y * q.y;
  sums.px += weightedP.x;
  sums.py += weightedP.y;
  sums.qx += weightedQ.x;
  sums.qy += weightedQ.y;
  sums.pxqx += weightedP.x * q.x;
  sums.pxqy += weightedP.x * q.y;
  sums.pyqx += weightedP.y * q.x;
  sums.pyqy += weightedP.y * q.y;
  return NADREL_OK;
}

nad_Result nad_MILsm3R_clearBlock(nad_MILsm3R* fitter, int32_t imageA, int32_t imageB) {
  NAD_TRY(checkPair(fitter, imageA, imageB));
  // Blocks are kept for lower < upper, so either order of the arguments reaches the same one.
  pairBlock(*fitter, std::min(imageA, imageB), std::max(imageA, imageB)) = {};
  return NADREL_OK;
}

nad_Result nad_MILsm3R_solve(nad_MILsm3R* fitter) {
  NAD_TRY(checkReady(fitter));
  System system(fitter->heap, fitter->imageCount);
  if (!system) return failForMemory(fitter);

  zeroElements(fitter->parameters, fitter->imageCount);
  const auto step = [&] { return solveStep(*fitter, system); };
  // The function returns NADREL_OK even if the fit fails; the outcome is in failureCode. Passing
  // parameters + 1 keeps image 0 out of the updates.
  fitter->failureCode = fitter->imageCount < 2
                            ? kFitNotConverged
                            : iterateToConvergence(system, fitter->parameters + 1, step, barelyMoves);
  return NADREL_OK;
}

// solve zeroes the parameters before its first step, so a starting motion would be lost anyway.
nad_Result nad_MILsm3R_setInitialMvecReal(nad_MILsm3R* /*fitter*/, const nad_Mvec8Real* /*mvec*/, int32_t /*image*/) {
  return NADREL_OK;
}

nad_Result nad_MILsm3R_setInitialMvec(nad_MILsm3R* /*fitter*/, const nad_Mvec8F32* /*mvec*/, int32_t /*image*/) {
  return NADREL_OK;
}

}  // namespace nadrel
