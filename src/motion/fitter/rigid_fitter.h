// The multi-image fitter for rotation and translation in the plane. See multi_image_protocol.h for the operations.
#pragma once

#include <array>

#include "motion/fitter/multi_image_protocol.h"
#include "motion/mvec6_f32.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Weighted sums over the matches of a pair, with p the point in the lower image and q that in the upper.
struct RigidMoments {
  double weight;
  double pxpx, pypy, qxqx, qyqy;
  double px, py, qx, qy;
  double pxqx, pxqy, pyqx, pyqy;
};

/// The angle in radians, then the translation in pixels, of the map from an image into image 0.
using RigidParameters = std::array<double, 3>;

/// Fits a rigid motion to each image by Gauss-Newton.
struct nad_MILsm3R {
  int32_t imageCount;
  int32_t pairStride;  ///< The length of a row of `pairs`, which is the image count.
  nad_MILsm_FailureCode failureCode;
  RigidMoments* pairs;          ///< See pairBlock.
  RigidParameters* parameters;  ///< Beginning with image 0, whose are zero.
  nad_Heap2* heap;
};

/// The moments of two images with lower < upper.
inline RigidMoments& pairBlock(const nad_MILsm3R& fitter, int32_t lower, int32_t upper) {
  return fitter.pairs[int64_t{lower} * fitter.pairStride + upper];
}

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm3R(nad_MILsm3R* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm3R(nad_MILsm3R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_memClear(nad_MILsm3R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_init(nad_MILsm3R* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_clear(nad_MILsm3R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_changeImageNum(nad_MILsm3R* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_copy(nad_MILsm3R* dst, const nad_MILsm3R* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_add(nad_MILsm3R* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                    int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_addF32(nad_MILsm3R* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                       int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_addReal(nad_MILsm3R* fitter, int32_t imageA, int32_t imageB, double xA,
                                                        double yA, double xB, double yB, double weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_clearBlock(nad_MILsm3R* fitter, int32_t imageA, int32_t imageB);

/// Always starts from no motion. A single image has nothing to converge on, and ends in kFitNotConverged.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_solve(nad_MILsm3R* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_getFailureCode(const nad_MILsm3R* fitter, int32_t* code);

/// The real form keeps its side data.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_outputMvec(const nad_MILsm3R* fitter, nad_Mvec6F32* out, int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_outputMvec8(const nad_MILsm3R* fitter, nad_Mvec8F32* out,
                                                            int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_outputMvec8Real(const nad_MILsm3R* fitter, nad_Mvec8Real* out,
                                                                int32_t image);

/// These do nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_setInitialMvecReal(nad_MILsm3R* fitter, const nad_Mvec8Real* mvec,
                                                                   int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm3R_setInitialMvec(nad_MILsm3R* fitter, const nad_Mvec8F32* mvec,
                                                               int32_t image);

}  // namespace nadrel
