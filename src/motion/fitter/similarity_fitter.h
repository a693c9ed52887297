// The multi-image fitter for rotation, zoom and translation. See multi_image_protocol.h for the operations.
#pragma once

#include <array>

#include "motion/fitter/multi_image_protocol.h"
#include "motion/mvec6_f32.h"
#include "motion/mvec8_f32.h"
#include "motion/mvec8_real.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// The seven distinct entries of a 4 x 4 block of the normal matrix: weighted sums over matches, with p the point in
/// the block's row image and q that in its column image. They are negated in a block of two different images.
struct SimilarityMoments {
  double dot;    ///< p . q
  double cross;  ///< q x p
  Point2d p;
  Point2d q;  ///< Zero on the diagonal, where it would lie in the lower triangle.
  double weight;
};

/// a, b, tx and ty of the map (a x - b y + tx, b x + a y + ty) from an image into image 0.
using SimilarityParameters = std::array<double, 4>;

/// Fits a similarity to each image, which takes one linear solve.
struct nad_MILsm4 {
  int32_t imageCount;
  int32_t movingCount;  ///< All but image 0.
  nad_MILsm_FailureCode failureCode;
  SimilarityMoments* pairs;          ///< See pairBlock.
  SimilarityParameters* rightSides;  ///< Beginning with image 1.
  SimilarityParameters* parameters;  ///< Beginning with image 1; zero until a solve succeeds.
  nad_Heap2* heap;
};

/// The block of two images with lower < upper. For image 0 it is the diagonal block of the other image.
inline SimilarityMoments& pairBlock(const nad_MILsm4& fitter, int32_t lower, int32_t upper) {
  return fitter.pairs[pairTableIndex(fitter.imageCount, lower, upper)];
}

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MILsm4(nad_MILsm4* fitter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MILsm4(nad_MILsm4* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_memClear(nad_MILsm4* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_init(nad_MILsm4* fitter, int32_t imageCount);
/// Keeps the motions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_clear(nad_MILsm4* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_changeImageNum(nad_MILsm4* fitter, int32_t imageCount);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_copy(nad_MILsm4* dst, const nad_MILsm4* src);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_add(nad_MILsm4* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                   int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_addF32(nad_MILsm4* fitter, int32_t imageA, int32_t xA, int32_t yA,
                                                      int32_t imageB, int32_t xB, int32_t yB, int32_t weight);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_addReal(nad_MILsm4* fitter, int32_t imageA, int32_t imageB, double xA,
                                                       double yA, double xB, double yB, double weight);
/// NADREL_ERROR_UNSUPPORTED: an image's own moments do not tell its pairs apart.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_clearBlock(nad_MILsm4* fitter, int32_t imageA, int32_t imageB);

NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_solve(nad_MILsm4* fitter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_getFailureCode(const nad_MILsm4* fitter, int32_t* code);

/// NADREL_ERROR_GENERAL for a motion without scale, as before the first solve; outputMvec8 then gives the identity and
/// the others write nothing. The real form keeps its side data.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_outputMvec(const nad_MILsm4* fitter, nad_Mvec6F32* out, int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_outputMvec8(const nad_MILsm4* fitter, nad_Mvec8F32* out, int32_t image);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MILsm4_outputMvec8Real(const nad_MILsm4* fitter, nad_Mvec8Real* out,
                                                               int32_t image);

}  // namespace nadrel
