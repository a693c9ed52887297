// What the multi-image fitters share.
//
// Each estimates the motions of images 1 .. N - 1 against image 0 from weighted matches between any two of the images.
// A match is folded into sums of moments as it is added, so a solve costs the same however many there were. The
// operations have the same names and meanings in every fitter, and a fitter's header states only what is its own:
//
//   construct       Takes the heap. The failure code is kFitNotSolved until the first solve.
//   destruct,       Free the arrays.
//     memClear
//   init            Makes room for N images, without matches or motion. May be called again.
//   clear           Forgets the matches and the motions, but not the failure code.
//   changeImageNum  Resizes, keeping what concerns the images that stay. A failure changes nothing.
//   copy            Takes over the matches and motions of another fitter, but not its failure code.
//   add, addF32,    One match: two points that show the same spot in two images, in whole pixels, in Q15 or in
//     addReal       doubles. addF32 takes the weight in Q15 too.
//   clearBlock      Forgets the matches between two images.
//   solve           Fits, and keeps the matches. A fit that fails still returns NADREL_OK: read getFailureCode.
//   outputMvec...   The map from image 0 to an image; the identity for image 0.
//   setInitialMvec  A starting point for solve, as a map from image 0 to an image.
//
// An operation that needs the arrays answers NADREL_ERROR_STATE before init and after a failed one. An image index out
// of range, or twice the same, is NADREL_ERROR_PARAM. A fitter serves one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>

namespace nadrel {

/// The outcome of the last solve.
enum nad_MILsm_FailureCode : int32_t {
  kFitSolved = 0,
  kFitSmallPivot = 1,    ///< The matches do not determine the motions, which keep their last values.
  kFitSingular = 2,      ///< The same, found by a closed-form solution.
  kFitNotConverged = 3,  ///< The motions are those of the last iteration.
  kFitNotSolved = 4,
  kFitOutOfMemory = 5,
};

/// The place of a pair of different images in an (N - 1) x (N - 1) table. Pairs with image 0 lie on its diagonal, the
/// others above it.
constexpr int64_t pairTableIndex(int32_t imageCount, int32_t imageA, int32_t imageB) {
  const int64_t lower = std::min(imageA, imageB);
  const int64_t upper = std::max(imageA, imageB);
  return ((lower == 0 ? upper : lower) - 1) * (imageCount - 1) + upper - 1;
}

}  // namespace nadrel
