/*
 * Fits three rotation angles to each image but the first, from matches expressed as directions.
 * Pixels become directions through the camera at the moment they are added, while addRealOnSphere
 * takes directions as they come; both end in add, which folds them into moments. solve repeats
 * solveStep, which evaluates the rotations at the current angles, builds the normal equations from
 * the moments and solves them. The stored angles lead from an image to image 0, so the motion
 * outputs and initial motions, which run the other way, change their sign.
 */
#include "motion/fitter/rotation_fitter.h"

#include "motion/fitter/rotation_model.h"
#include "runtime/math/raw_double.h"

namespace nadrel {

template <>
struct FitterLayout<nad_MILsm8R> : RotationLayout<nad_MILsm8R> {};

namespace {

constexpr double kDefaultEpsilon = 1e-12;

struct RealArithmetic {
  using Number = double;
  using Matrix = Matrix3;
  static constexpr double kOne = 1;

  static double sine(double angle) { return nad_RawDouble_sin(angle); }
  static double cosine(double angle) { return nad_RawDouble_cos(angle); }
  static Matrix3 product(const Matrix3& a, const Matrix3& b) { return multiply(a, b); }
  static Matrix3 transposedProduct(const Matrix3& a, const Matrix3& b) { return multiply(transposed(a), b); }
  static Matrix3 transposedSquare(const Matrix3& a) { return transposedProduct(a, a); }
  // Products of doubles at scale 1 are again at scale 1, so there is nothing to bring back into
  // range.
  static Matrix3 rescaled(const Matrix3& a) { return a; }
};

using Jet = RotationJet<RealArithmetic>;

// A view that owns nothing: it must not outlive the fitter, and its const methods still hand out
// writable moments.
struct Moments {
  const nad_MILsm8R& fitter;

  // Image 0 has no entry, so the index must be at least 1; image 1 lies at 0.
  RotationImageMoments<double>& image(int32_t index) const { return fitter.images[index - 1]; }
  RotationPairMoments<double>& pair(int32_t lower, int32_t upper) const { return pairBlock(fitter, lower, upper); }
};

NAD_NODISCARD nad_Result add(nad_MILsm8R* fitter, const Match<Direction<double>>& match, double weight) {
  NAD_TRY(checkPair(fitter, match.lower, match.upper));
  addDirections(Moments{*fitter}, match, AddWeightedProduct{weight});
  return NADREL_OK;
}

nad_MILsm_FailureCode solveStep(const nad_MILsm8R& fitter, RotationSystem& system, const HeapArray<Jet>& jets) {
  for (int32_t slot = 0; slot < fitter.imageCount - 1; ++slot) {
    // The axes must stand in the order in which the angles are stored: yaw, pitch, roll.
    jets[slot] = Jet::of(fitter.angles[slot], {kYawAxis, kPitchAxis, kRollAxis});
  }
  fillRotationSystem(system, Moments{fitter}, jets);
  // Two images leave a single rotation to find, which is solved directly, without the addition to
  // the diagonal below.
  if (fitter.imageCount == 2) return solveSingleRotation(system);

  // With a pivot that just passes, an image without matches stays where it is and does not fail the others.
  const SquareMatrixView matrix = system.matrix();
  // The right side is left alone, so this shortens the steps a little but does not move the point
  // at which they become zero.
  for (int i = 0; i < matrix.size; ++i) matrix[i][i] += kMinRotationPivot;
  return pivotOutcome(solveLdlt(matrix, system.vector(), kMinRotationPivot), system);
}

}  // namespace

NAD_DEFINE_COMMON_FITTER_OPERATIONS(MILsm8R)

nad_Result nad_construct_MILsm8R(nad_MILsm8R* fitter, nad_Heap2* heap) {
  NAD_TRY(constructFitter(fitter, heap));
  fitter->camera.pinhole = kDefaultPinhole;
  fitter->epsilon = kDefaultEpsilon;
  return NADREL_OK;
}

nad_Result nad_MILsm8R_init(nad_MILsm8R* fitter, int32_t imageCount) {
  NAD_TRY(initRotationArrays(fitter, imageCount));
  return nad_Mvec8Real_setIdentity(&fitter->base);
}

nad_Result nad_MILsm8R_clear(nad_MILsm8R* fitter) {
  NAD_TRY(clearArrays(fitter));
  // Back to the identity, so that initial motions set from here on are not taken relative to an
  // old image 0.
  return nad_Mvec8Real_setIdentity(&fitter->base);
}

nad_Result nad_MILsm8R_changeImageNum(nad_MILsm8R* fitter, int32_t imageCount) {
  return resizeRotationArrays(fitter, imageCount);
}

nad_Result nad_MILsm8R_copy(nad_MILsm8R* dst, const nad_MILsm8R* src) {
  NAD_TRY(copyRotationFitter(dst, src));
  // Reached only once the rest has been copied; after a failure dst keeps its own base.
  dst->base = src->base;
  return NADREL_OK;
}

nad_Result nad_MILsm8R_addReal(nad_MILsm8R* fitter, int32_t imageA, int32_t imageB, double xA, double yA, double xB,
                               double yB, double weight) {
  // Checked here because the camera is read before add gets to its own checks.
  if (!fitter) return NADREL_ERROR_PARAM;
  const PinholeCamera& camera = fitter->camera.pinhole;
  return add(fitter, orderedMatch(imageA, bearingOf(camera, {xA, yA}), imageB, bearingOf(camera, {xB, yB})), weight);
}

nad_Result nad_MILsm8R_addRealOnSphere(nad_MILsm8R* fitter, int32_t imageA, int32_t imageB, double xA, double yA,
                                       double zA, double xB, double yB, double zB, double weight) {
  // Only the direction counts: (0, 0, 2) and (0, 0, 5) give the same match. A zero vector has no
  // direction and must not be passed.
  return add(fitter, orderedMatch(imageA, unitDirection({xA, yA, zA}), imageB, unitDirection({xB, yB, zB})), weight);
}

nad_Result nad_MILsm8R_clearBlock(nad_MILsm8R* /*fitter*/, int32_t /*imageA*/, int32_t /*imageB*/) {
  return NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_MILsm8R_solve(nad_MILsm8R* fitter) {
  NAD_TRY(checkReady(fitter));
  RotationSystem system(fitter->heap, fitter->imageCount);
  const HeapArray<Jet> jets(fitter->heap, fitter->imageCount - 1);
  if (!system || !jets) return failForMemory(fitter);

  // The angles are not reset first, so the iteration sets out from those already stored, such as
  // those of setInitialMvecReal.
  const auto step = [&] { return solveStep(*fitter, system, jets); };
  const auto isSmall = [&](double angle, double change) {
    // The limit is absolute while the new angle is at most 1 and relative above: at a new angle of
    // 2, a change of 1.5e-12 counts as 0.75e-12 and passes the default. The floor of 1 also keeps
    // the division away from zero.
    return std::abs(change) / std::max(angle + change, 1.0) < fitter->epsilon;
  };
  fitter->failureCode = iterateToConvergence(system, fitter->angles, step, isSmall);
  return NADREL_OK;
}

nad_Result nad_MILsm8R_setCameraParam(nad_MILsm8R* fitter, int32_t width, int32_t height, double viewAngle) {
  if (!fitter) return NADREL_ERROR_PARAM;
  fitter->camera = makeFitterCamera(width, height, viewAngle);
  return NADREL_OK;
}

nad_Result nad_MILsm8R_calcRotMat(const nad_MILsm8R* fitter, double* rotation, const double* homography) {
  if (!fitter || !rotation || !homography) return NADREL_ERROR_PARAM;
  std::ranges::copy(fitter->camera.pinhole.rotationOf(matrixFrom(homography)), rotation);
  return NADREL_OK;
}

nad_Result nad_MILsm8R_outputMvecReal(const nad_MILsm8R* fitter, nad_Mvec8Real* out, int32_t image) {
  if (!out) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  if (image == 0) return nad_Mvec8Real_setIdentity(out);

  // The negated angles serve twice, for the homography and as the side data beside it.
  const RotationAngles back = negated(fitter->angles[image - 1]);
  *out = {homographyOfAngles(fitter->camera, kRotationForward, back).m, back};
  return NADREL_OK;
}

nad_Result nad_MILsm8R_outputMvec(const nad_MILsm8R* fitter, nad_Mvec8F32* out, int32_t image) {
  // The real form does the work, so its parameter checks and its identity for image 0 apply here
  // too.
  return outputRounded(nad_MILsm8R_outputMvecReal, fitter, out, image);
}

nad_Result nad_MILsm8R_outputRotationMatrix(const nad_MILsm8R* fitter, double* out, int32_t image) {
  if (!out) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  // Image 0 has no stored angles and gets zeros. The others go in without negation, since
  // kRotationInverse already asks for the opposite turn.
  const auto [yaw, pitch, roll] = image == 0 ? RotationAngles{} : fitter->angles[image - 1];
  return nad_Mvec8Real_buildRotation(out, kRotationInverse, yaw, pitch, roll);
}

nad_Result nad_MILsm8R_setInitialMvecReal(nad_MILsm8R* fitter, const nad_Mvec8Real* mvec, int32_t image) {
  if (!mvec) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  // Set image 0 first: the base is applied when another image's motion arrives, and angles already
  // stored are not adjusted to a later one.
  if (image == 0) {
    fitter->base = *mvec;
    return NADREL_OK;
  }

  // A singular motion counts as none, which is still a fair place to start.
  RotationAngles back{};
  (void)estimateAngles(back, fitter->camera, *mvec * inverse(fitter->base));
  // Undoes the sign change of outputMvecReal. A motion equal to the base leaves the identity, and
  // so angles of zero.
  fitter->angles[image - 1] = negated(back);
  return NADREL_OK;
}

// Starting angles come from the real form alone; this call succeeds and leaves them as they are.
nad_Result nad_MILsm8R_setInitialMvec(nad_MILsm8R* /*fitter*/, const nad_Mvec8F32* /*mvec*/, int32_t /*image*/) {
  return NADREL_OK;
}

}  // namespace nadrel
