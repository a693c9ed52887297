#include "mvdetect/match/coarsest_matcher.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "mvdetect/match/overlap.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kRadius = 5;
constexpr uint32_t kCandidateBytes = 16384;
constexpr int32_t kCentre = CoarsestMatcher::kMaxRadius;

/// Queues `shift` if none of its neighbours scores lower. Neighbours on the table's rim only count for the sharpness.
NAD_NODISCARD nad_Result queueIfLocalMinimum(CoarsestMatcher& matcher, Shift shift) {
  constexpr Shift kCorners[] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // The lowest neighbour along the two sides that meet in each corner.
  std::array<double, 4> cornerMinima = {kNone, kNone, kNone, kNone};
  double neighbourSum = 0;
  forEachOnRing(1, [&](Shift step) {
    const Shift neighbour{shift.dx + step.dx, shift.dy + step.dy};
    const double score = matcher.scores[kCentre + neighbour.dy][kCentre + neighbour.dx];
    neighbourSum += score;
    if (std::abs(neighbour.dx) == matcher.radius || std::abs(neighbour.dy) == matcher.radius) return;
    for (size_t corner = 0; corner < cornerMinima.size(); ++corner) {
      if (step.dx != kCorners[corner].dx && step.dy != kCorners[corner].dy) continue;
      cornerMinima[corner] = std::min(cornerMinima[corner], score);
    }
  });

  const double score = matcher.scores[kCentre + shift.dy][kCentre + shift.dx];
  const auto [lowest, highest] = std::ranges::minmax(cornerMinima);
  if (lowest < score) return NADREL_OK;
  const CoarseCandidate candidate{shift.dx, shift.dy, score, highest, neighbourSum / (8 * score)};
  return nad_PriorityQueue_add(&matcher.candidates, &candidate);
}

const CoarseCandidate* frontOf(nad_PriorityQueue& candidates) {
  return candidates.count > 0 ? static_cast<const CoarseCandidate*>(nad_PriorityQueue_front(&candidates)) : nullptr;
}

/// The sharpest candidate, if it is deep enough and the next is less than half as sharp; else no shift.
Shift takeDistinctShift(nad_PriorityQueue& candidates) {
  if (!frontOf(candidates)) return {};
  const CoarseCandidate best = *frontOf(candidates);
  (void)nad_PriorityQueue_pop(&candidates);  // Fails only when empty, and it has a front.
  const CoarseCandidate* next = frontOf(candidates);

  // Deep is below five sixths of the ring.
  const bool isDeep = 12 * best.score < 10 * best.ringMaximum;
  // On a flat image the sharpness is not a number, which must count as a rival too.
  const bool hasRival = next && !(next->sharpness < (best.sharpness - 1) * 0.5 + 1);
  return isDeep && !hasRival ? Shift{best.dx, best.dy} : Shift{};
}

}  // namespace

int32_t pq_element_comp(const void* a, const void* b) {
  const double first = static_cast<const CoarseCandidate*>(a)->sharpness;
  const double second = static_cast<const CoarseCandidate*>(b)->sharpness;
  return (first > second) - (first < second);
}

uint32_t nad_MvecDetectMulti2_CoarsestMatcher_getBufferSize() { return kCandidateBytes; }

nad_Result nad_construct_MvecDetectMulti2_CoarsestMatcher(CoarsestMatcher* matcher, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(matcher, heap));
  return nad_construct_PriorityQueue(&matcher->candidates, heap, sizeof(CoarseCandidate));
}

nad_Result nad_destruct_MvecDetectMulti2_CoarsestMatcher(CoarsestMatcher* matcher) {
  return matcher ? nad_destruct_PriorityQueue(&matcher->candidates) : NADREL_ERROR_PARAM;
}

nad_Result nad_MvecDetectMulti2_CoarsestMatcher_setPel(CoarsestMatcher* matcher, nad_Pel* pel) {
  if (!matcher) return NADREL_ERROR_PARAM;
  matcher->pel = pel;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_CoarsestMatcher_init(CoarsestMatcher* matcher, int32_t width, int32_t height,
                                                     double focalLength) {
  if (!matcher) return NADREL_ERROR_PARAM;
  matcher->width = width;
  matcher->height = height;
  matcher->focalLength = focalLength;
  matcher->radius = kRadius;
  matcher->result = kIdentityMvec;
  NAD_TRY(nad_PriorityQueue_init(&matcher->candidates));
  return nad_PriorityQueue_setElementFunc(&matcher->candidates, nullptr, nullptr, nullptr, nullptr, pq_element_comp);
}

nad_Result nad_MvecDetectMulti2_CoarsestMatcher_process(CoarsestMatcher* matcher, const nad_Image* previous,
                                                        const nad_Image* newest) {
  if (!matcher || !previous || !newest) return NADREL_ERROR_PARAM;
  const int32_t radius = matcher->radius;
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      matcher->scores[kCentre + dy][kCentre + dx] =
          differenceVarianceAboutRoundedMean(Overlap(*newest, *previous, {dx, dy}));
    }
  }

  NAD_TRY(nad_PriorityQueue_clear(&matcher->candidates));
  for (int32_t dy = 1 - radius; dy < radius; ++dy) {
    for (int32_t dx = 1 - radius; dx < radius; ++dx) NAD_TRY(queueIfLocalMinimum(*matcher, {dx, dy}));
  }
  const Shift shift = takeDistinctShift(matcher->candidates);
  matcher->result = translationMvec({static_cast<double>(shift.dx), static_cast<double>(shift.dy)});
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_CoarsestMatcher_getResult(const CoarsestMatcher* matcher, nad_Mvec8Real* translation) {
  if (!matcher || !translation) return NADREL_ERROR_PARAM;
  *translation = matcher->result;
  return NADREL_OK;
}

}  // namespace nadrel
