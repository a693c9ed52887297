#pragma once

#include <cstdint>

#include "mvdetect/match/block_template.h"
#include "mvdetect/match/spiral.h"

namespace nadrel {

/// Looks for templates in one image, each near its predicted position. Serves one thread at a time.
///
/// Candidates are compared by their sum of absolute differences once the difference in brightness is removed, in rings
/// around the prediction until a ring brings no improvement. One Gauss-Newton step then refines the best.
struct nad_MvecDetectMulti2_Matching {
  using Self = nad_MvecDetectMulti2_Matching;

  nad_Heap2* heap;
  const nad_Image* image;
  int32_t width;
  int32_t height;
  uint8_t* window;             ///< The pixels that the candidates of one point cover.
  int16_t* columnSums;         ///< Per candidate row, each window column's sum over a block's height.
  int16_t* brightnessOffsets;  ///< Per candidate, how much brighter than the template it is, Q7.
  const nad_MvecDetectMulti2_Param* settings;
  int32_t (*scoreCandidate)(const Self* matcher, const BlockTemplate* block, Shift candidate, int32_t brightnessOffset);
  void (*computeBrightnessOffsets)(Self* matcher, int32_t templateSum);
  Shift (*subpixelStep)(const Self* matcher, const BlockTemplate* block, Shift candidate, int32_t brightnessOffset);
  int32_t halfSearchSize;  ///< Both as the settings had them at init.
  int32_t halfBlockSize;

  /// How far the window reaches from its centre.
  int32_t reach() const { return halfSearchSize + halfBlockSize; }

  /// Whether the window around pixel (x, y) lies inside the image.
  bool windowFits(int32_t x, int32_t y) const {
    return x >= reach() && x < width - reach() && y >= reach() && y < height - reach();
  }
};

using BlockMatcher = nad_MvecDetectMulti2_Matching;

/// Heap bytes that init takes.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Matching_getBufferSize(int32_t halfSearchSize, int32_t halfBlockSize);

/// Makes a matcher without buffers.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_Matching(BlockMatcher* matcher, nad_Heap2* heap);

/// Both free the buffers; init may follow.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_Matching(BlockMatcher* matcher);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Matching_memClear(BlockMatcher* matcher);

/// Allocates for the sizes of `settings`, which must outlive the matcher. NADREL_ERROR_PARAM for a search beyond the
/// settings' kMaxHalfSearchSize, NADREL_ERROR_UNSUPPORTED unless blocks are 5 x 5 or 7 x 7. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Matching_init(BlockMatcher* matcher,
                                                                       const nad_MvecDetectMulti2_Param* settings);

/// Chooses the UINT8 image to search. It is not copied.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Matching_setImage(BlockMatcher* matcher,
                                                                           const nad_Image* image);

/// Moves the Q15 match of `point` from its prediction to where `block` fits best. The match becomes kNoMatch when the
/// window around the prediction leaves the image, or when the sub-pixel step reaches a whole pixel.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Matching_process(BlockMatcher* matcher,
                                                                          const BlockTemplate* block,
                                                                          FeaturePoint* point);

/// The kernels for blocks of 5 x 5 and 7 x 7 pixels. They read the window that process has loaded.
/// Kernel 1 scores a candidate, kernel 2 fills the brightness offsets (and the column sums on the way), kernel 3 gives
/// the Q15 sub-pixel step. Process calls the same code directly.
NAD_EXPORT int32_t nad_MvecDetectMulti2_Matching_sad5Kernel1(const BlockMatcher* matcher, const BlockTemplate* block,
                                                             Shift candidate, int32_t brightnessOffset);
NAD_EXPORT int32_t nad_MvecDetectMulti2_Matching_sad7Kernel1(const BlockMatcher* matcher, const BlockTemplate* block,
                                                             Shift candidate, int32_t brightnessOffset);
NAD_EXPORT void nad_MvecDetectMulti2_Matching_sad5Kernel2(BlockMatcher* matcher, int32_t templateSum);
NAD_EXPORT void nad_MvecDetectMulti2_Matching_sad7Kernel2(BlockMatcher* matcher, int32_t templateSum);
NAD_EXPORT Shift nad_MvecDetectMulti2_Matching_sad5Kernel3(const BlockMatcher* matcher, const BlockTemplate* block,
                                                           Shift candidate, int32_t brightnessOffset);
NAD_EXPORT Shift nad_MvecDetectMulti2_Matching_sad7Kernel3(const BlockMatcher* matcher, const BlockTemplate* block,
                                                           Shift candidate, int32_t brightnessOffset);

}  // namespace nadrel
