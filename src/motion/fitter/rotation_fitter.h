// The multi-image fitter for a camera that only rotates. See multi_image_protocol.h for the operations.
#pragma once

#include "motion/fitter/multi_image_protocol.h"
#include "motion/fitter/rotation_moments.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Fits three angles to each image, so that matched directions coincide. The rotation Ry(yaw) Rx(pitch) Rz(roll)
/// carries an image's directions into those of image 0.
struct nad_MILsm8R {
  int32_t imageCount;
  nad_MILsm_FailureCode failureCode;
  FitterCamera camera;
  double epsilon;                        ///< The step, in radians, below which the iteration stops.
  RotationAngles* angles;                ///< Beginning with image 1.
  RotationImageMoments<double>* images;  ///< Beginning with image 1.
  RotationPairMoments<double>* pairs;    ///< See pairBlock.
  nad_Mvec8Real base;                    ///< The motion of image 0 in the frame of the initial motions.
  uint8_t* angleFlags;                   ///< Three for each image, reserved.
  nad_Heap2* heap;
};

/// The moments of two images with 1 <= lower < upper.
inline RotationPairMoments<double>& pairBlock(const nad_MILsm8R& fitter, int32_t lower, int32_t upper) {
  return fitter.pairs[rotationPairIndex(fitter.imageCount, lower, upper)];
}

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm8R(nad_MILsm8R* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm8R(nad_MILsm8R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_memClear(nad_MILsm8R* fitter);
/// NADREL_ERROR_PARAM below 2 images, here and in changeImageNum. The camera stays as it is.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_init(nad_MILsm8R* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_clear(nad_MILsm8R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_changeImageNum(nad_MILsm8R* fitter, int32_t imageCount);
/// Copies the camera too. NADREL_ERROR_STATE unless both have the same number of images.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_copy(nad_MILsm8R* dst, const nad_MILsm8R* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_add(nad_MILsm8R* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                    int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_addF32(nad_MILsm8R* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                       int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_addReal(nad_MILsm8R* fitter, int32_t imageA, int32_t imageB, double xA,
                                                        double yA, double xB, double yB, double weight);
/// NADREL_ERROR_UNSUPPORTED: an image's own moments do not tell its pairs apart.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_clearBlock(nad_MILsm8R* fitter, int32_t imageA, int32_t imageB);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_solve(nad_MILsm8R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_getFailureCode(const nad_MILsm8R* fitter, int32_t* code);

/// One match of two directions, of any length but zero.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_addRealOnSphere(nad_MILsm8R* fitter, int32_t imageA, int32_t imageB,
                                                                double xA, double yA, double zA, double xB, double yB,
                                                                double zB, double weight);

/// Sets the image size and the diagonal view angle in degrees. Call it before any match or output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_setCameraParam(nad_MILsm8R* fitter, int32_t width, int32_t height,
                                                               double viewAngle);

/// Takes a homography of nine elements to the camera's space: K^-1 H K, divided by the focal length.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_calcRotMat(const nad_MILsm8R* fitter, double* rotation,
                                                           const double* homography);

/// Scaled as by nad_Mvec8Real_setRotationAngle. The side data of the real form are the image's angles, negated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_outputMvecReal(const nad_MILsm8R* fitter, nad_Mvec8Real* out,
                                                               int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_outputMvec(const nad_MILsm8R* fitter, nad_Mvec8F32* out, int32_t image);

/// The nine elements of Ry(-yaw) Rx(-pitch) Rz(-roll), which is the rotation from image 0 to the first order.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_outputRotationMatrix(const nad_MILsm8R* fitter, double* out,
                                                                     int32_t image);

/// Image 0's motion becomes the base; that of any other image is taken relative to the base.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_setInitialMvecReal(nad_MILsm8R* fitter, const nad_Mvec8Real* mvec,
                                                                   int32_t image);
/// Does nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8R_setInitialMvec(nad_MILsm8R* fitter, const nad_Mvec8F32* mvec,
                                                               int32_t image);

}  // namespace nadrel
