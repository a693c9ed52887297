#pragma once

#include <cstdint>

#include "image/descriptor/image.h"
#include "motion/mvec8_real.h"
#include "runtime/container/priority_queue.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Finds the whole-pixel translation between two small images, up to four pixels each way. Every shift is scored by the
/// variance of the difference, and the sharpest local minimum is taken only when it clearly stands out.
/// Serves one thread at a time.
struct nad_MvecDetectMulti2_CoarsestMatcher {
  static constexpr int32_t kMaxRadius = 16;

  nad_Heap2* heap;
  nad_Pel* pel;  ///< Not needed: the images are too small to share out.
  int32_t width;
  int32_t height;
  double focalLength;
  int32_t radius;
  nad_Mvec8Real result;
  nad_PriorityQueue candidates;                           ///< Of CoarseCandidate, the sharpest in front.
  double scores[2 * kMaxRadius + 1][2 * kMaxRadius + 1];  ///< Shift (0, 0) is in the centre.
};

using CoarsestMatcher = nad_MvecDetectMulti2_CoarsestMatcher;

/// A local minimum of the scores.
struct CoarseCandidate {
  int32_t dx;
  int32_t dy;
  double score;
  double ringMaximum;  ///< How high the scores around it stay on its best corner.
  double sharpness;    ///< The mean score of its neighbours over its own.
};

/// Orders two CoarseCandidate by sharpness: 1, 0 or -1.
NAD_EXPORT int32_t pq_element_comp(const void* a, const void* b);

/// Heap bytes that the candidates can take.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_CoarsestMatcher_getBufferSize();

/// Make a matcher, and free its candidates.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_CoarsestMatcher(CoarsestMatcher* matcher,
                                                                                   nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_CoarsestMatcher(CoarsestMatcher* matcher);

/// Stores the pool.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_CoarsestMatcher_setPel(CoarsestMatcher* matcher, nad_Pel* pel);

/// Prepares for images of that size. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_CoarsestMatcher_init(CoarsestMatcher* matcher, int32_t width,
                                                                              int32_t height, double focalLength);

/// Matches two UINT8 images of one size. After a failure the result keeps its last value.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_CoarsestMatcher_process(CoarsestMatcher* matcher,
                                                                                 const nad_Image* previous,
                                                                                 const nad_Image* newest);

/// The translation that takes a point of the newest image into the previous one; the identity when none stood out.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_CoarsestMatcher_getResult(const CoarsestMatcher* matcher,
                                                                                   nad_Mvec8Real* translation);

}  // namespace nadrel
