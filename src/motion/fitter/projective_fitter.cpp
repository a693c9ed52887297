/*
 * Fits a homography to every image after image 0 from weighted point matches, either freely or
 * held near a reference. Matches are gathered into the moments of their pair of images; a solve
 * turns these into normal equations, moves the parameters and leaves its outcome in failureCode.
 * Parameters map an image into image 0, while the motions passed in and out run the other way, so
 * both ends invert. Choose the number of images first, then add matches and any seed, then solve,
 * then read the motions.
 */
#include "motion/fitter/projective_fitter.h"

#include <cmath>
#include <optional>

#include "motion/fitter/fitter_storage.h"

namespace nadrel {
namespace {

using System = NormalEquations<kProjectiveUnknowns>;
using Terms = PairTerms<kProjectiveUnknowns>;

constexpr ProjectiveParameters kIdentity = {1, 0, 0, 0, 1, 0, 0, 0};
/// The translation is all but free, and the perspective tightly held.
constexpr ProjectiveParameters kDefaultTolerances = {1, 1, 1e10, 1, 1, 1e10, 0.001, 0.001};
constexpr double kMinPivot = 1e-8;

template <typename Fitter>
constexpr bool kIsRestrained = std::same_as<Fitter, nad_MILsm8St>;

}  // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// that encloses the primary template.
template <ProjectiveFitter Fitter>
struct FitterLayout<Fitter> {
  static constexpr int32_t kFirstPairedImage = 0;
  // Widened to 64 bits so that the square cannot overflow for a 32-bit image count. Three images
  // give 4 blocks, enough for their 3 different pairs.
  static int64_t pairCount(int64_t imageCount) { return (imageCount - 1) * (imageCount - 1); }

  // Image 0 is the fixed frame and has no element in these arrays, hence one fewer than the
  // images. An array added to a fitter must be listed here and filled in setDefaults.
  static void forEachImageArray(int64_t imageCount, auto visit) {
    visit(&Fitter::parameters, imageCount - 1);
    if constexpr (kIsRestrained<Fitter>) {
      visit(&Fitter::references, imageCount - 1);
      visit(&Fitter::tolerances, imageCount - 1);
    }
  }

  static void setDefaults(Fitter& fitter) {
    std::fill_n(fitter.parameters, fitter.imageCount - 1, kIdentity);
    if constexpr (kIsRestrained<Fitter>) {
      std::fill_n(fitter.references, fitter.imageCount - 1, kIdentity);
      std::fill_n(fitter.tolerances, fitter.imageCount - 1, kDefaultTolerances);
    }
  }
};

namespace {

Matrix3 matrixOf(const ProjectiveParameters& p) { return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1}; }

/// The map from `image` into image 0.
template <typename Fitter>
Matrix3 homographyOf(const Fitter& fitter, int32_t image) {
  return image == 0 ? kIdentityMatrix3 : matrixOf(fitter.parameters[image - 1]);
}

/// The inverse with its last element scaled to 1, unless that element vanishes.
std::optional<Matrix3> normalizedInverse(const Matrix3& homography) {
  // The adjugate is the inverse times the determinant, and dividing by its last element cancels
  // that factor. A zoom of 2 with a shift of 3 in x, {2, 0, 3, 0, 2, 0, 0, 0, 1}, has the adjugate
  // {2, 0, -6, 0, 2, 0, 0, 0, 4}, and so gives {0.5, 0, -1.5, 0, 0.5, 0, 0, 0, 1}.
  const Matrix3 back = adjugate(homography);
  if (std::abs(back[8]) < kSingularDeterminant) return std::nullopt;
  return divided(back, back[8]);
}

/// Turns the terms of a pair's cost c into those of c exp(R), divided by exp(R), where R is the sum of the squared
/// deviations from the references in units of the tolerances.
void restrain(Terms& terms, const nad_MILsm8St& fitter, int32_t first, int32_t second) {
  std::array<double, Terms::kSize> slope{};
  for (size_t i = 0; i < Terms::kSize; ++i) {
    // The unknowns of the first image come before those of the second, so i = 10 is unknown 2 of
    // the second image. Image 0 gives slot -1: it has no parameters to restrain, and its slope
    // stays zero.
    const int32_t slot = (i < kProjectiveUnknowns ? first : second) - 1;
    if (slot < 0) continue;
    const size_t unknown = i % kProjectiveUnknowns;
    const double tolerance = fitter.tolerances[slot][unknown];
    // The second derivative of ((p - r) / t)^2. A tolerance of 0.001 gives 2e6, so a deviation of
    // 0.001 has the slope 2000. Each square depends on one parameter alone, so R's second
    // derivatives touch only the diagonal.
    const double curvature = 2 / (tolerance * tolerance);
    slope[i] = curvature * (fitter.parameters[slot][unknown] - fitter.references[slot][unknown]);
    terms.hessian[i][i] += terms.halfCost * curvature;
  }

  // With g the gradient, s the slope and h the half cost, the product rule adds g s' + s g' + h s
  // s' to the matrix. This is folded into s g' + (g + h s) s'. For one unknown with g = 3, s = 4
  // and h = 2, the restrained gradient is 11 and the matrix gains 4 * 3 + 11 * 4 = 56, the same as
  // 24 + 32. Only the elements from the diagonal rightwards are updated.
  for (size_t i = 0; i < Terms::kSize; ++i) {
    const double restrained = terms.gradient[i] + terms.halfCost * slope[i];
    // The gradient's own element is still the unrestrained one here, as are those after it.
    addTwoProducts(&terms.hessian[i][i], slope[i], &terms.gradient[i], restrained, &slope[i], Terms::kSize - i);
    terms.gradient[i] = restrained;
  }
}

template <typename Fitter>
nad_MILsm_FailureCode solveStep(const Fitter& fitter, System& system) {
  for (int32_t lower = 0; lower < fitter.imageCount; ++lower) {
    for (int32_t upper = lower + 1; upper < fitter.imageCount; ++upper) {
      // Image 0 is put second, matching the order in which add stored the points. The two must
      // change together, or the moments would be read with the images exchanged.
      const int32_t first = lower == 0 ? upper : lower;
      const int32_t second = lower == 0 ? 0 : upper;
      Terms terms =
          projectiveTerms(pairBlock(fitter, lower, upper), homographyOf(fitter, first), homographyOf(fitter, second));
      if constexpr (kIsRestrained<Fitter>) restrain(terms, fitter, first, second);
      system.addPair(first, second, terms);
    }
  }
  // The mixed products of slope and gradient can make the restrained matrix indefinite, which a
  // Cholesky factorization cannot handle.
  return pivotOutcome(kIsRestrained<Fitter> ? solveLdlt(system.matrix(), system.vector(), kMinPivot)
                                            : solveCholesky(system.matrix(), system.vector(), kMinPivot),
                      system);
}

/// Against image 0 alone the error is linear, so one step from all-zero parameters is the solution.
nad_MILsm_FailureCode solveTwoImages(const ProjectiveMoments& moments, ProjectiveParameters& parameters,
                                     System& system) {
  // Starting from zero, the step is itself the set of parameters, so it is copied out below rather
  // than added to anything.
  system.addPair(1, 0, projectiveTerms(moments, matrixOf({}), kIdentityMatrix3));
  const nad_MILsm_FailureCode outcome =
      pivotOutcome(solveCholesky(system.matrix(), system.vector(), kMinPivot), system);
  // On failure the parameters keep the values they had before the solve.
  if (outcome != kFitSolved) return outcome;
  std::copy_n(system.vector(), parameters.size(), parameters.begin());
  return kFitSolved;
}

template <typename Fitter>
NAD_NODISCARD nad_Result solve(Fitter* fitter) {
  // A fit that fails still returns NADREL_OK, with the reason in failureCode; an error here means
  // an unusable fitter or a lack of memory.
  NAD_TRY(checkReady(fitter));
  System system(fitter->heap, fitter->imageCount);
  if (!system) return failForMemory(fitter);

  // The restrained fitter iterates even for two images, because the factor exp(R) makes its cost
  // nonlinear. The iteration starts from the current parameters, so a seed matters there but not
  // in the single step.
  if (!kIsRestrained<Fitter> && fitter->imageCount == 2) {
    fitter->failureCode = solveTwoImages(fitter->pairs[0], fitter->parameters[0], system);
  } else {
    const auto step = [&] { return solveStep(*fitter, system); };
    fitter->failureCode = iterateToConvergence(system, fitter->parameters, step, barelyMoves);
  }
  return NADREL_OK;
}

template <typename Fitter>
NAD_NODISCARD nad_Result add(Fitter* fitter, const Match<Point2d>& match, double weight) {
  NAD_TRY(checkPair(fitter, match.lower, match.upper));
  ProjectiveMoments& moments = pairBlock(*fitter, match.lower, match.upper);
  // For images 0 and 2, the point in image 2 goes first; for images 1 and 2, the point in image 1
  // does.
  if (match.lower == 0) {
    addMatch(moments, match.inUpper, match.inLower, weight);
  } else {
    addMatch(moments, match.inLower, match.inUpper, weight);
  }
  return NADREL_OK;
}

template <typename Fitter>
NAD_NODISCARD nad_Result clearBlock(Fitter* fitter, int32_t imageA, int32_t imageB) {
  NAD_TRY(checkPair(fitter, imageA, imageB));
  // Resets the matches of this pair alone. Parameters, references and tolerances stay, so a later
  // solve starts from where the last one ended.
  pairBlock(*fitter, imageA, imageB) = {};
  return NADREL_OK;
}

template <typename Fitter, typename Mvec>
NAD_NODISCARD nad_Result output(const Fitter* fitter, Mvec* out, int32_t image, Mvec (*convert)(const Matrix3&)) {
  if (!out) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  // The parameters lead into image 0, so the inverse gives the motion from image 0 to the image.
  const Matrix3 motion = normalizedInverse(homographyOf(*fitter, image)).value_or(kIdentityMatrix3);
  // A NaN passes the threshold test in normalizedInverse and is stopped here, before anything is
  // written to `out`.
  if (!std::ranges::all_of(motion, [](double element) { return std::isfinite(element); })) return NADREL_ERROR_GENERAL;
  *out = convert(motion);
  return NADREL_OK;
}

template <typename Fitter>
NAD_NODISCARD nad_Result checkMovingImage(const Fitter* fitter, int32_t image) {
  // Comes before any use of image - 1 as an index, which would be -1 for image 0.
  NAD_TRY(checkImage(fitter, image));
  return image != 0 ? NADREL_OK : NADREL_ERROR_PARAM;
}

template <typename Fitter>
NAD_NODISCARD nad_Result setInitial(Fitter* fitter, Matrix3 motion, int32_t image) {
  NAD_TRY(checkMovingImage(fitter, image));
  ProjectiveParameters& parameters = fitter->parameters[image - 1];
  // Changes only the local copy, since the matrix is taken by value.
  motion[8] = 1;
  if (const auto back = normalizedInverse(motion)) std::copy_n(back->begin(), parameters.size(), parameters.begin());
  // Copied from the parameters, not from the motion, so that both hold the map into image 0. If
  // the motion could not be inverted, the reference becomes the parameters already there.
  if constexpr (kIsRestrained<Fitter>) fitter->references[image - 1] = parameters;
  return NADREL_OK;
}

}  // namespace

// The wrappers that take a motion test it for null themselves, because they must read through the
// pointer before setInitial can check the rest.
#define NAD_DEFINE_PROJECTIVE_FITTER(Name)                                                                             \
  NAD_DEFINE_COMMON_FITTER_OPERATIONS(Name)                                                                            \
  NAD_DEFINE_PLAIN_FITTER_LIFECYCLE(Name)                                                                              \
  nad_Result nad_##Name##_clear(nad_##Name* fitter) { return clearArrays(fitter); }                                    \
  nad_Result nad_##Name##_addReal(nad_##Name* fitter, int32_t imageA, int32_t imageB, double xA, double yA, double xB, \
                                  double yB, double weight) {                                                          \
    return add(fitter, orderedMatch<Point2d>(imageA, {xA, yA}, imageB, {xB, yB}), weight);                             \
  }                                                                                                                    \
  nad_Result nad_##Name##_clearBlock(nad_##Name* fitter, int32_t imageA, int32_t imageB) {                             \
    return clearBlock(fitter, imageA, imageB);                                                                         \
  }                                                                                                                    \
  nad_Result nad_##Name##_solve(nad_##Name* fitter) { return solve(fitter); }                                          \
  nad_Result nad_##Name##_outputMvecReal(const nad_##Name* fitter, nad_Mvec8Real* out, int32_t image) {                \
    return output(fitter, out, image, toMvec);                                                                         \
  }                                                                                                                    \
  nad_Result nad_##Name##_outputMvec(const nad_##Name* fitter, nad_Mvec8F32* out, int32_t image) {                     \
    return output(fitter, out, image, toMvec8F32);                                                                     \
  }                                                                                                                    \
  nad_Result nad_##Name##_setInitialMvecReal(nad_##Name* fitter, const nad_Mvec8Real* mvec, int32_t image) {           \
    return mvec ? setInitial(fitter, mvec->m, image) : NADREL_ERROR_PARAM;                                             \
  }                                                                                                                    \
  nad_Result nad_##Name##_setInitialMvec(nad_##Name* fitter, const nad_Mvec8F32* mvec, int32_t image) {                \
    return mvec ? setInitial(fitter, toMatrix(*mvec), image) : NADREL_ERROR_PARAM;                                     \
  }

NAD_DEFINE_PROJECTIVE_FITTER(MILsm8St)
NAD_DEFINE_PROJECTIVE_FITTER(MILsm8)

nad_Result nad_MILsm8St_setRestraint(nad_MILsm8St* fitter, const double* tolerances, int32_t image) {
  if (!tolerances) return NADREL_ERROR_PARAM;
  NAD_TRY(checkMovingImage(fitter, image));
  // Reads eight values in the order m0 to m7. A deviation equal to its tolerance multiplies the
  // pair's error by e, so a larger tolerance holds more loosely. The reference is left alone.
  std::copy_n(tolerances, kProjectiveUnknowns, fitter->tolerances[image - 1].begin());
  return NADREL_OK;
}

}  // namespace nadrel
