// The rotation fitter for small images, in integers. See multi_image_protocol.h for the operations; all of these
// answer NADREL_ERROR_PARAM to a null pointer.
#pragma once

#include "motion/fitter/multi_image_protocol.h"
#include "motion/fitter/rotation_moments.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Moments in the form that the fitter's isFixedPoint selects.
template <template <typename> typename Moments>
union EitherMoments {
  Moments<double> real;
  Moments<int64_t> fixed;  ///< Q7, of vectors in pixels that are not normalised.
};

/// Fits three angles to each image, one Gauss-Newton step for each solve, to a few 1e-5 radians. The rotation
/// Rz(roll) Rx(pitch) Ry(yaw) carries an image's directions into those of image 0; nad_MILsm8R has the opposite order.
struct nad_MILsm8RFixedPoint {
  int32_t imageCount;
  nad_MILsm_FailureCode failureCode;
  FitterCamera camera;
  RotationAngles* angles;  ///< Beginning with image 1.
  int32_t isFixedPoint;    ///< Whether matches are summed in integers.
  int32_t focalLengthQ5;
  int32_t centerXQ5;
  int32_t centerYQ5;
  int32_t sumsOverflowed;  ///< Whether a match took an integer sum beyond its range: no solve succeeds until a clear.
  EitherMoments<RotationImageMoments>* images;  ///< Beginning with image 1.
  EitherMoments<RotationPairMoments>* pairs;    ///< See pairBlock.
  uint8_t* angleFlags;                          ///< Three for each image, reserved.
  nad_Heap2* heap;
};

/// The moments of two images with 1 <= lower < upper.
inline EitherMoments<RotationPairMoments>& pairBlock(const nad_MILsm8RFixedPoint& fitter, int32_t lower,
                                                     int32_t upper) {
  return fitter.pairs[rotationPairIndex(fitter.imageCount, lower, upper)];
}

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm8RFixedPoint(nad_MILsm8RFixedPoint* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm8RFixedPoint(nad_MILsm8RFixedPoint* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_memClear(nad_MILsm8RFixedPoint* fitter);
/// NADREL_ERROR_PARAM below 2 images, here and in changeImageNum. The camera stays as it is.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_init(nad_MILsm8RFixedPoint* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_clear(nad_MILsm8RFixedPoint* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_changeImageNum(nad_MILsm8RFixedPoint* fitter,
                                                                         int32_t imageCount);
/// Copies the camera too. NADREL_ERROR_STATE unless both have the same number of images.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_copy(nad_MILsm8RFixedPoint* dst,
                                                               const nad_MILsm8RFixedPoint* src);

/// While the sums are integers, coordinates and weights are cut to steps of 1/32.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_add(nad_MILsm8RFixedPoint* fitter, int32_t imageA, int32_t xA,
                                                              int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                                                              int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_addF32(nad_MILsm8RFixedPoint* fitter, int32_t imageA,
                                                                 int32_t xA, int32_t yA, int32_t imageB, int32_t xB,
                                                                 int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_addReal(nad_MILsm8RFixedPoint* fitter, int32_t imageA,
                                                                  int32_t imageB, double xA, double yA, double xB,
                                                                  double yB, double weight);
/// NADREL_ERROR_UNSUPPORTED: an image's own moments do not tell its pairs apart.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_clearBlock(nad_MILsm8RFixedPoint* fitter, int32_t imageA,
                                                                     int32_t imageB);

/// One step: call it until the motions settle.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_solve(nad_MILsm8RFixedPoint* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_getFailureCode(const nad_MILsm8RFixedPoint* fitter,
                                                                         int32_t* code);

/// Adds a Q15 point's own second moments to six Q7 sums, as addF32 does for an image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_accumDiagF32(const nad_MILsm8RFixedPoint* fitter,
                                                                       int32_t* sums, int32_t x, int32_t y,
                                                                       int32_t weight);

/// Sets the image size and the diagonal view angle in degrees. A side of more than 80 pixels ends the integer sums for
/// good, and drops the matches that they held.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_setCameraParam(nad_MILsm8RFixedPoint* fitter, int32_t width,
                                                                         int32_t height, double viewAngle);

/// Takes a homography of nine elements to the camera's space: K^-1 H K, divided by the focal length.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_calcRotMat(const nad_MILsm8RFixedPoint* fitter,
                                                                     double* rotation, const double* homography);

/// Scaled as by nad_Mvec8Real_setRotationAngle. The side data of the real form are the image's angles, negated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_outputMvecReal(const nad_MILsm8RFixedPoint* fitter,
                                                                         nad_Mvec8Real* out, int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_outputMvec(const nad_MILsm8RFixedPoint* fitter,
                                                                     nad_Mvec8F32* out, int32_t image);

/// Does nothing for image 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_setInitialMvecReal(nad_MILsm8RFixedPoint* fitter,
                                                                             const nad_Mvec8Real* mvec, int32_t image);
/// Does nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8RFixedPoint_setInitialMvec(nad_MILsm8RFixedPoint* fitter,
                                                                         const nad_Mvec8F32* mvec, int32_t image);

}  // namespace nadrel
