#pragma once

#include <cstdint>

#include "image/descriptor/image.h"
#include "image/descriptor/rect.h"
#include "runtime/thread/pel.h"

namespace nadrel {

struct nad_ParallelExecutor;

/// Turns the luma plane of a frame into a smaller UINT8 image, by a whole ratio. Serves one thread at a time.
///
/// Sources may be 8-bit (UINT8 and the planar and semi-planar YUV formats), 16-bit (the upper byte counts) or PD10.
/// One pass averages four taps per output pixel; a composite ratio runs as a cascade of passes, its largest prime
/// factor first, so that the full-size frame is read only once.
struct nad_MvecDetectMulti2_Shrink {
  static constexpr int32_t kMaxRatio = 35;
  static constexpr int32_t kMaxStages = 10;

  nad_Heap2* heap;
  nad_Pel* pel;  ///< Null runs on the caller's thread.
  int32_t width;
  int32_t height;
  int32_t ratio;
  int32_t stageFactors[kMaxStages];  ///< Ascending; applied from the last to the first.
  int32_t stageCount;
  nad_Image stageImages[kMaxStages];  ///< Image k >= 1 receives the pass by factor k.
  int32_t multistage;
};

/// Heap bytes that init takes; 0xFFFFFFFF for a ratio outside 1 to 35.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Shrink_getBufferSize(int32_t width, int32_t height, int32_t ratio);

/// The largest ratio not above `wanted` that splits into passes of 2 and 3. A value below 2 passes through unchanged;
/// NADREL_ERROR_PARAM above 35.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(int32_t* ratio,
                                                                                          int32_t wanted);

/// Starts with multistage reduction on and without a pool.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_Shrink(nad_MvecDetectMulti2_Shrink* reducer,
                                                                          nad_Heap2* heap);

/// Frees the stage images.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_Shrink(nad_MvecDetectMulti2_Shrink* reducer);

/// Spreads the rows of every pass over `pel`, which may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_setPel(nad_MvecDetectMulti2_Shrink* reducer,
                                                                       nad_Pel* pel);

/// With `activated` 0 the whole ratio is done in one pass. Call it before init.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(nad_MvecDetectMulti2_Shrink* reducer, int32_t activated);

/// Prepares for sources of that size. NADREL_ERROR_PARAM for a ratio below 1 or, in stages, above 35. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_init(nad_MvecDetectMulti2_Shrink* reducer,
                                                                     int32_t width, int32_t height, int32_t ratio);

/// The size that shrink's destination must have. NADREL_ERROR_PARAM without a valid ratio.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_Shrink_getOutputSize(const nad_MvecDetectMulti2_Shrink* reducer, int32_t* width, int32_t* height);

/// Reduces the whole of `source` into the UINT8 image `destination`. Allocates nothing.
/// NADREL_ERROR_UNSUPPORTED for another source format; NADREL_ERROR_PARAM before init or when the result does not fit.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_shrink(nad_MvecDetectMulti2_Shrink* reducer,
                                                                       nad_Image* destination, const nad_Image* source);

/// One pass over `rect` (source pixels; null is the whole source) into the pixels rect / ratio of `destination`, in
/// eight bands on `pel` or, when that is null, on the caller's thread. NADREL_ERROR_UNSUPPORTED for another source
/// format; NADREL_ERROR_PARAM for a ratio below 1, a rectangle that leaves the source or a result that does not fit.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_processWithPel(nad_Image* destination,
                                                                               const nad_Image* source, int32_t ratio,
                                                                               const nad_Rect* rect, nad_Pel* pel);

/// The same pass in at most four bands on `executor`, which may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_process(nad_Image* destination, const nad_Image* source,
                                                                        int32_t ratio, const nad_Rect* rect,
                                                                        nad_ParallelExecutor* executor);

}  // namespace nadrel
