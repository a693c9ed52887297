/*
 * Gathers weighted point matches into the normal equations of a least-squares fit and solves them
 * for one similarity per image, with image 0 held fixed as the reference. Adding a match only
 * updates running sums: blocks in the pair table, and right sides for matches with image 0.
 * Solving expands copies of these sums into a full system, so more matches can be added afterwards
 * and the solve repeated. The parameters enter linearly, so no starting guess is needed.
 */
#include "motion/fitter/similarity_fitter.h"

#include "motion/fitter/normal_equations.h"
#include "motion/fitter/planar_output.h"

namespace nadrel {

template <>
struct FitterLayout<nad_MILsm4> {
  // Image 0 has a row in the pair table although it has no unknowns: that row holds the diagonal
  // blocks of the other images.
  static constexpr int32_t kFirstPairedImage = 0;
  static int64_t pairCount(int64_t imageCount) { return (imageCount - 1) * (imageCount - 1); }

  static void forEachImageArray(int64_t imageCount, auto visit) {
    visit(&nad_MILsm4::rightSides, imageCount - 1);
    visit(&nad_MILsm4::parameters, imageCount - 1);
  }

  static void setDefaults(nad_MILsm4& fitter) { fitter.movingCount = fitter.imageCount - 1; }
};

namespace {

constexpr size_t kUnknowns = std::tuple_size_v<SimilarityParameters>;
using System = NormalEquations<kUnknowns>;

Similarity similarityOf(const nad_MILsm4& fitter, int32_t image) {
  if (image == 0) return {1, 0, {}};
  const auto [a, b, shiftX, shiftY] = fitter.parameters[image - 1];
  return {a, b, {shiftX, shiftY}};
}

SimilarityMoments& diagonalBlock(const nad_MILsm4& fitter, int32_t image) { return pairBlock(fitter, 0, image); }

void addOwnPoint(SimilarityMoments& sums, Point2d point, double weight) {
  sums.dot += weight * dot(point, point);
  sums.p = sums.p + point * weight;
  sums.weight += weight;
}

// The residual is the lower image's mapped point minus the upper's, so products between the two
// enter with a minus sign.
void addCoupling(SimilarityMoments& sums, Point2d p, Point2d q, double weight) {
  sums.dot -= weight * dot(p, q);
  sums.cross -= weight * cross(q, p);
  sums.p = sums.p - p * weight;
  sums.q = sums.q - q * weight;
  sums.weight -= weight;
}

// The derivatives of the mapped point times its target. Point (2, 1) matched to (3, 4) with weight
// 1 adds 10, 5, 3 and 4.
void addToRightSide(SimilarityParameters& sums, Point2d inReference, Point2d point, double weight) {
  const SimilarityParameters terms = {dot(point, inReference), cross(point, inReference), inReference.x, inReference.y};
  for (size_t i = 0; i < kUnknowns; ++i) sums[i] += weight * terms[i];
}

// Writes the weighted sum of J(p)^T J(q), where J has the rows (x, -y, 1, 0) and (y, x, 0, 1). In
// a diagonal block the zero q leaves the lower triangle unfilled, so only the upper one is
// meaningful there.
void expandBlock(System& system, int32_t rowImage, int32_t columnImage, const SimilarityMoments& m) {
  const SimilarityParameters rows[] = {{m.dot, m.cross, m.p.x, m.p.y},
                                       {-m.cross, m.dot, -m.p.y, m.p.x},
                                       {m.q.x, -m.q.y, m.weight, 0},
                                       {m.q.y, m.q.x, 0, m.weight}};
  for (size_t row = 0; row < kUnknowns; ++row) {
    std::ranges::copy(rows[row], &system.matrixAt(rowImage, row, columnImage, 0));
  }
}

}  // namespace

NAD_DEFINE_PLANAR_FITTER(MILsm4)

nad_Result nad_MILsm4_clear(nad_MILsm4* fitter) {
  NAD_TRY(checkReady(fitter));
  zeroElements(fitter->pairs, FitterLayout<nad_MILsm4>::pairCount(fitter->imageCount));
  zeroElements(fitter->rightSides, fitter->movingCount);
  return NADREL_OK;
}

nad_Result nad_MILsm4_addReal(nad_MILsm4* fitter, int32_t imageA, int32_t imageB, double xA, double yA, double xB,
                              double yB, double weight) {
  NAD_TRY(checkPair(fitter, imageA, imageB));
  // Each point moves with its image, and pairBlock needs lower < upper.
  const auto [lower, p, upper, q] = orderedMatch<Point2d>(imageA, {xA, yA}, imageB, {xB, yB});
  addOwnPoint(diagonalBlock(*fitter, upper), q, weight);
  if (lower == 0) {
    addToRightSide(fitter->rightSides[upper - 1], p, q, weight);
  } else {
    addOwnPoint(diagonalBlock(*fitter, lower), p, weight);
    addCoupling(pairBlock(*fitter, lower, upper), p, q, weight);
  }
  return NADREL_OK;
}

nad_Result nad_MILsm4_clearBlock(nad_MILsm4* /*fitter*/, int32_t /*imageA*/, int32_t /*imageB*/) {
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_MILsm4_solve(nad_MILsm4* fitter) {
  NAD_TRY(checkReady(fitter));
  System system(fitter->heap, fitter->imageCount);
  if (!system) return failForMemory(fitter);

  for (int32_t image = 1; image < fitter->imageCount; ++image) {
    std::ranges::copy(fitter->rightSides[image - 1], &system.vectorAt(image, 0));
    expandBlock(system, image, image, diagonalBlock(*fitter, image));
    for (int32_t upper = image + 1; upper < fitter->imageCount; ++upper) {
      expandBlock(system, image, upper, pairBlock(*fitter, image, upper));
    }
  }

  fitter->failureCode = pivotOutcome(solveLdlt(system.matrix(), system.vector(), kMinPlanarPivot), system);
  // Clearing first turns the addition into an assignment. A failed solve keeps the previous
  // parameters and shows only in failureCode, as the return value is still NADREL_OK.
  if (fitter->failureCode == kFitSolved) {
    zeroElements(fitter->parameters, fitter->movingCount);
    system.addSolutionTo(fitter->parameters);
  }
  return NADREL_OK;
}

}  // namespace nadrel
