#pragma once

#include <cstdint>

#include "mvdetect/detector/settings.h"

namespace nadrel {

/// Bytes after the last row of a block or window, so that a vector load may start at any of its pixels.
inline constexpr int32_t kVectorSlack = 15;

/// The luma block around one feature point, with what the sub-pixel step needs of it. Arrays are row-major.
struct nad_MvecDetectMulti2_MatchingFeatPnt {
  nad_Heap2* heap;
  const nad_MvecDetectMulti2_Param* settings;
  uint8_t* pixels;
  int64_t inverseXX;  ///< The inverse of the block's gradient matrix, Q24.
  int64_t inverseXY;
  int64_t inverseYY;
  int16_t* gradientX;  ///< Central differences.
  int16_t* gradientY;
  int32_t gradientXSum;
  int32_t gradientYSum;
  int32_t refinable;      ///< 0 when the gradient matrix has no inverse.
  int32_t halfBlockSize;  ///< As the settings had it at init.
};

using BlockTemplate = nad_MvecDetectMulti2_MatchingFeatPnt;

/// The templates of one pyramid layer, in the order of its feature points.
struct nad_MvecDetectMulti2_MatchingFeatPntList {
  nad_Heap2* heap;
  int32_t count;
  const nad_MvecDetectMulti2_Param* settings;
  BlockTemplate* records;
};

using BlockTemplateList = nad_MvecDetectMulti2_MatchingFeatPntList;

/// Heap bytes that init takes.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_MatchingFeatPnt_getBufferSize(int32_t halfBlockSize);

/// Make a template without arrays, and free its arrays.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_MatchingFeatPnt(BlockTemplate* block,
                                                                                   nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_MatchingFeatPnt(BlockTemplate* block);

/// Allocates for the block size of `settings`, which must outlive the template. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_MatchingFeatPnt_init(BlockTemplate* block, const nad_MvecDetectMulti2_Param* settings);

/// Takes the block around the Q15 `point` and writes the point's block sum. The block and one more pixel all round it
/// must lie inside the UINT8 `image`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_MatchingFeatPnt_set(BlockTemplate* block,
                                                                             const nad_Image* image,
                                                                             FeaturePoint* point);

/// Heap bytes that the list's init takes.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(int32_t halfBlockSize, int32_t count);

/// Make a list without templates, and free its templates.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_MatchingFeatPntList(BlockTemplateList* list,
                                                                                       nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_MatchingFeatPntList(BlockTemplateList* list);

/// Allocates a template for each of the settings' maxFeatPntsNum points. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_MatchingFeatPntList_init(BlockTemplateList* list, const nad_MvecDetectMulti2_Param* settings);

/// Takes the block of every point. NADREL_ERROR_PARAM when there are more points than templates.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_MatchingFeatPntList_set(BlockTemplateList* list,
                                                                                 const nad_Image* image,
                                                                                 nad_FeatPntList* points);

}  // namespace nadrel
