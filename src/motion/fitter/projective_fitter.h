// The projective multi-image fitters, with and without restraint. See multi_image_protocol.h for the operations.
#pragma once

#include <array>

#include "motion/fitter/multi_image_protocol.h"
#include "motion/fitter/projective_moments.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// One value for each of the elements m0 .. m7 of a homography whose last element is 1.
using ProjectiveParameters = std::array<double, kProjectiveUnknowns>;

/// Fits a homography to each image and holds it near a reference: the error of each pair of images is multiplied by
/// exp(sum of ((parameter - reference) / tolerance)^2). Exact matches are therefore fitted exactly, but the iteration
/// converges only near the reference, so seed a large motion with setInitialMvec.
struct nad_MILsm8St {
  int32_t imageCount;
  nad_MILsm_FailureCode failureCode;
  ProjectiveMoments* pairs;          ///< See pairBlock.
  ProjectiveParameters* parameters;  ///< The map from an image into image 0. These three begin with image 1.
  ProjectiveParameters* references;
  ProjectiveParameters* tolerances;
  nad_Heap2* heap;
};

/// Fits a homography to each image freely. Two images are solved in one step, whatever the starting point.
struct nad_MILsm8 {
  int32_t imageCount;
  nad_MILsm_FailureCode failureCode;
  ProjectiveMoments* pairs;          ///< See pairBlock.
  ProjectiveParameters* parameters;  ///< The map from an image into image 0, beginning with image 1.
  nad_Heap2* heap;
};

template <typename Fitter>
concept ProjectiveFitter = std::same_as<Fitter, nad_MILsm8St> || std::same_as<Fitter, nad_MILsm8>;

/// The moments of two different images, given in either order. The first point of a match is that of the lower image,
/// except that image 0 always has the second.
template <ProjectiveFitter Fitter>
ProjectiveMoments& pairBlock(const Fitter& fitter, int32_t imageA, int32_t imageB) {
  return fitter.pairs[pairTableIndex(fitter.imageCount, imageA, imageB)];
}

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm8St(nad_MILsm8St* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm8St(nad_MILsm8St* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_memClear(nad_MILsm8St* fitter);
/// The tolerances start as {1, 1, 1e10, 1, 1, 1e10, 0.001, 0.001}, the references as the identity.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_init(nad_MILsm8St* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_clear(nad_MILsm8St* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_changeImageNum(nad_MILsm8St* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_copy(nad_MILsm8St* dst, const nad_MILsm8St* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_add(nad_MILsm8St* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                     int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_addF32(nad_MILsm8St* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                        int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_addReal(nad_MILsm8St* fitter, int32_t imageA, int32_t imageB,
                                                         double xA, double yA, double xB, double yB, double weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_clearBlock(nad_MILsm8St* fitter, int32_t imageA, int32_t imageB);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_solve(nad_MILsm8St* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_getFailureCode(const nad_MILsm8St* fitter, int32_t* code);

/// Scaled so that the last element is 1; the identity if that cannot be done.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_outputMvecReal(const nad_MILsm8St* fitter, nad_Mvec8Real* out,
                                                                int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_outputMvec(const nad_MILsm8St* fitter, nad_Mvec8F32* out,
                                                            int32_t image);

/// Also makes `mvec` the image's reference. Its last element is taken to be 1, and if its upper left 2 x 2 block is
/// singular the parameters stay as they are. NADREL_ERROR_PARAM for image 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_setInitialMvecReal(nad_MILsm8St* fitter, const nad_Mvec8Real* mvec,
                                                                    int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_setInitialMvec(nad_MILsm8St* fitter, const nad_Mvec8F32* mvec,
                                                                int32_t image);

/// Sets an image's eight tolerances, none of which may be zero. NADREL_ERROR_PARAM for image 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8St_setRestraint(nad_MILsm8St* fitter, const double* tolerances,
                                                              int32_t image);

// The same operations without the restraint.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm8(nad_MILsm8* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm8(nad_MILsm8* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_memClear(nad_MILsm8* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_init(nad_MILsm8* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_clear(nad_MILsm8* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_changeImageNum(nad_MILsm8* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_copy(nad_MILsm8* dst, const nad_MILsm8* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_add(nad_MILsm8* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                   int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_addF32(nad_MILsm8* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                      int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_addReal(nad_MILsm8* fitter, int32_t imageA, int32_t imageB, double xA,
                                                       double yA, double xB, double yB, double weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_clearBlock(nad_MILsm8* fitter, int32_t imageA, int32_t imageB);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_solve(nad_MILsm8* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_getFailureCode(const nad_MILsm8* fitter, int32_t* code);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_outputMvecReal(const nad_MILsm8* fitter, nad_Mvec8Real* out,
                                                              int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_outputMvec(const nad_MILsm8* fitter, nad_Mvec8F32* out, int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_setInitialMvecReal(nad_MILsm8* fitter, const nad_Mvec8Real* mvec,
                                                                  int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm8_setInitialMvec(nad_MILsm8* fitter, const nad_Mvec8F32* mvec,
                                                              int32_t image);

}  // namespace nadrel
