// The arrays of a multi-image fitter: their allocation, copying and resizing, and the checks that guard them.
// Only the sources of fitters include this.
#pragma once

#include <algorithm>

#include "motion/fitter/multi_image_protocol.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/fixed_point.h"
#include "runtime/object.h"

namespace nadrel {

/// Describes the arrays of a fitter, which has the fields imageCount, failureCode, pairs and heap, and a function
/// pairBlock(fitter, lower, upper). A specialisation provides:
///
///   kFirstPairedImage            The lowest image whose pairs have a block in `pairs`.
///   pairCount(N)                 The length of `pairs`.
///   forEachImageArray(N, visit)  Calls visit(pointer to member, length) for each other array.
///   setDefaults(fitter)          Completes a fitter whose image count is set and whose arrays are zero.
template <typename Fitter>
struct FitterLayout;

template <typename Fitter, typename Visit>
void forEachArray(const Fitter& fitter, Visit visit) {
  visit(&Fitter::pairs, FitterLayout<Fitter>::pairCount(fitter.imageCount));
  FitterLayout<Fitter>::forEachImageArray(fitter.imageCount, visit);
}

/// A fitter has all of its arrays or none.
template <typename Fitter>
NAD_NODISCARD nad_Result checkReady(const Fitter* fitter) {
  if (!fitter) return NADREL_ERROR_PARAM;
  return fitter->pairs ? NADREL_OK : NADREL_ERROR_STATE;
}

template <typename Fitter>
NAD_NODISCARD nad_Result checkImage(const Fitter* fitter, int32_t image) {
  NAD_TRY(checkReady(fitter));
  return image >= 0 && image < fitter->imageCount ? NADREL_OK : NADREL_ERROR_PARAM;
}

template <typename Fitter>
NAD_NODISCARD nad_Result checkPair(const Fitter* fitter, int32_t imageA, int32_t imageB) {
  NAD_TRY(checkImage(fitter, imageA));
  NAD_TRY(checkImage(fitter, imageB));
  return imageA != imageB ? NADREL_OK : NADREL_ERROR_PARAM;
}

/// A match with its two images in order.
template <typename Point>
struct Match {
  int32_t lower;
  Point inLower;
  int32_t upper;
  Point inUpper;
};

template <typename Point>
Match<Point> orderedMatch(int32_t imageA, const Point& inA, int32_t imageB, const Point& inB) {
  return imageA < imageB ? Match<Point>{imageA, inA, imageB, inB} : Match<Point>{imageB, inB, imageA, inA};
}

template <typename Fitter>
NAD_NODISCARD nad_Result constructFitter(Fitter* fitter, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(fitter, heap));
  fitter->failureCode = kFitNotSolved;
  return NADREL_OK;
}

template <typename Fitter>
NAD_NODISCARD nad_Result releaseArrays(Fitter* fitter) {
  if (!fitter) return NADREL_ERROR_PARAM;
  forEachArray(*fitter, [&](auto array, int64_t) { release(fitter->heap, fitter->*array); });
  return NADREL_OK;
}

template <typename Fitter>
NAD_NODISCARD nad_Result initArrays(Fitter* fitter, int32_t imageCount) {
  NAD_TRY(releaseArrays(fitter));
  if (imageCount < 1) return NADREL_ERROR_PARAM;
  fitter->imageCount = imageCount;

  nad_Result result = NADREL_OK;
  forEachArray(*fitter, [&](auto array, int64_t length) {
    if (result == NADREL_OK) result = reallocateZeroed(fitter->heap, fitter->*array, length);
  });
  if (result != NADREL_OK) return result | releaseArrays(fitter);

  FitterLayout<Fitter>::setDefaults(*fitter);
  return NADREL_OK;
}

template <typename T>
void zeroElements(T* elements, int64_t count) {
  std::for_each_n(elements, count, zeroFill<T>);
}

/// Back to the state after init.
template <typename Fitter>
NAD_NODISCARD nad_Result clearArrays(Fitter* fitter) {
  NAD_TRY(checkReady(fitter));
  forEachArray(*fitter, [&](auto array, int64_t length) { zeroElements(fitter->*array, length); });
  FitterLayout<Fitter>::setDefaults(*fitter);
  return NADREL_OK;
}

/// Initialises `dst` first unless it has arrays of the right size.
template <typename Fitter>
NAD_NODISCARD nad_Result copyArrays(Fitter* dst, const Fitter* src) {
  NAD_TRY(checkReady(src));
  if (dst == src) return NADREL_OK;
  if (checkReady(dst) != NADREL_OK || dst->imageCount != src->imageCount) NAD_TRY(initArrays(dst, src->imageCount));
  forEachArray(*src, [&](auto array, int64_t length) { std::copy_n(src->*array, length, dst->*array); });
  return NADREL_OK;
}

/// Copies what concerns the images that both fitters have.
template <typename Fitter>
void copyCommonImages(Fitter& dst, const Fitter& src) {
  const int32_t common = std::min(dst.imageCount, src.imageCount);
  FitterLayout<Fitter>::forEachImageArray(
      common, [&](auto array, int64_t length) { std::copy_n(src.*array, length, dst.*array); });
  for (int32_t lower = FitterLayout<Fitter>::kFirstPairedImage; lower < common; ++lower) {
    for (int32_t upper = lower + 1; upper < common; ++upper) {
      pairBlock(dst, lower, upper) = pairBlock(src, lower, upper);
    }
  }
}

template <typename Fitter>
NAD_NODISCARD nad_Result resizeArrays(Fitter* fitter, int32_t imageCount) {
  if (!fitter) return NADREL_ERROR_PARAM;
  if (fitter->pairs && imageCount == fitter->imageCount) return NADREL_OK;

  Fitter resized = *fitter;
  forEachArray(resized, [&](auto array, int64_t) { resized.*array = nullptr; });
  NAD_TRY(initArrays(&resized, imageCount));

  if (checkReady(fitter) == NADREL_OK) copyCommonImages(resized, *fitter);
  std::swap(*fitter, resized);
  return releaseArrays(&resized);
}

/// Records that a solve found no room for its temporaries.
template <typename Fitter>
NAD_NODISCARD nad_Result failForMemory(Fitter* fitter) {
  fitter->failureCode = kFitOutOfMemory;
  return NADREL_ERROR_MALLOC;
}

template <typename Fitter>
NAD_NODISCARD nad_Result readFailureCode(const Fitter* fitter, int32_t* code) {
  if (!fitter || !code) return NADREL_ERROR_PARAM;
  *code = fitter->failureCode;
  return NADREL_OK;
}

/// Defines the exported operations that are the same in every fitter.
#define NAD_DEFINE_COMMON_FITTER_OPERATIONS(Name)                                                                     \
  nad_Result nad_destruct_##Name(nad_##Name* fitter) { return releaseArrays(fitter); }                                \
  nad_Result nad_##Name##_memClear(nad_##Name* fitter) { return releaseArrays(fitter); }                              \
  nad_Result nad_##Name##_getFailureCode(const nad_##Name* fitter, int32_t* code) {                                   \
    return readFailureCode(fitter, code);                                                                             \
  }                                                                                                                   \
  nad_Result nad_##Name##_add(nad_##Name* fitter, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, \
                              int32_t yB, int32_t weight) {                                                           \
    return nad_##Name##_addReal(fitter, imageA, imageB, xA, yA, xB, yB, weight);                                      \
  }                                                                                                                   \
  nad_Result nad_##Name##_addF32(nad_##Name* fitter, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB,          \
                                 int32_t xB, int32_t yB, int32_t weight) {                                            \
    return nad_##Name##_addReal(fitter, imageA, imageB, fromQ15(xA), fromQ15(yA), fromQ15(xB), fromQ15(yB),           \
                                fromQ15(weight));                                                                     \
  }

/// Defines construct, init, changeImageNum and copy for a fitter that has no state but its arrays.
#define NAD_DEFINE_PLAIN_FITTER_LIFECYCLE(Name)                                                                   \
  nad_Result nad_construct_##Name(nad_##Name* fitter, nad_Heap2* heap) { return constructFitter(fitter, heap); }  \
  nad_Result nad_##Name##_init(nad_##Name* fitter, int32_t imageCount) { return initArrays(fitter, imageCount); } \
  nad_Result nad_##Name##_changeImageNum(nad_##Name* fitter, int32_t imageCount) {                                \
    return resizeArrays(fitter, imageCount);                                                                      \
  }                                                                                                               \
  nad_Result nad_##Name##_copy(nad_##Name* dst, const nad_##Name* src) { return copyArrays(dst, src); }

}  // namespace nadrel
