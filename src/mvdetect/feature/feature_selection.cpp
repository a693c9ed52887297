#include "mvdetect/feature/feature_selection.h"

#include <algorithm>

#include "image/descriptor/scoped_image.h"
#include "mvdetect/feature/corner_response.h"
#include "mvdetect/worker_entries.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/integer_math.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

/// An area narrower or lower than this has no points.
constexpr int32_t kMinExtent = 24;
constexpr int32_t kMinBlockSpan = 7;
constexpr int32_t kPixelsPerResponseItem = 51850;

/// The cells of a selection, and how densely the response is sampled in them. In pixels.
struct Grid {
  nad_Rect rect;
  int32_t cellSize;
  int32_t step;
};

bool isLargeEnough(const nad_Rect& rect) { return rect.width() >= kMinExtent && rect.height() >= kMinExtent; }

int32_t areaOf(const nad_Rect& rect) { return rect.width() * rect.height(); }

/// About `maxCount` square cells.
Grid gridOver(const nad_Rect& rect, int32_t maxCount) {
  const int32_t cellSize = std::max(nad_isqrt(areaOf(rect) / maxCount), 4);
  return {rect, cellSize, std::clamp(cellSize / 4, 2, 8)};
}

/// Gives each cell its strongest corner; a full list keeps the strongest of all. A cell without one is passed over.
void addCellPeaks(nad_FeatPntList& list, const nad_Image& responses, const Grid& grid, bool threshold, int32_t gain) {
  const nad_Rect& rect = grid.rect;
  for (int32_t y = rect.top; y < rect.bottom; y += grid.cellSize) {
    for (int32_t x = rect.left; x < rect.right; x += grid.cellSize) {
      const nad_Rect cell{x, y, std::min(x + grid.cellSize, rect.right), std::min(y + grid.cellSize, rect.bottom)};
      // A cell without a corner that counts, or whose corner is weaker than all the list holds, adds nothing.
      (void)offerCellPeak(list, cell, responses, grid.step, threshold, gain);
    }
  }
}

/// Keeps the strongest `maxCount` points. With `adaptive`, splits cells in rounds until there are that many or a round
/// makes no difference.
NAD_NODISCARD nad_Result rankAndRefine(nad_FeatPntList& list, const nad_Image& responses, int32_t step,
                                       int32_t maxCount, bool adaptive, int32_t gain) {
  NAD_TRY(nad_FeatPntList_strip(&list, maxCount));
  for (int32_t before = -1; adaptive && list.count != before && list.count < maxCount;) {
    before = list.count;
    for (int32_t index = 0; index < before && list.count < maxCount; ++index) {
      // A cell too small to split stays as it is.
      (void)nad_FeatPntList_div(&list, index, &responses, step, gain);
    }
    NAD_TRY(nad_FeatPntList_strip(&list, maxCount));
  }
  return NADREL_OK;
}

/// Widens a span that is too short around its centre, as far as the image's `extent` allows.
void widenToMinimum(int32_t& begin, int32_t& end, int32_t extent) {
  if (end - begin >= kMinExtent) return;
  const int32_t centre = (begin + end) / 2;
  begin = std::max(centre - kMinExtent / 2, 0);
  end = std::min(centre + kMinExtent / 2, extent);
}

bool hasResponses(const FeatureSelectionJob& job) { return job.responses.format == kFormatInt32; }

/// Stands in for the selection of a layer that is too small, so that its dependants still have an event to wait for.
void nad_MvecDetectMulti2_pinWorkersItem(FeatureSelectionJob*, const nad_PelWorkItem*) {}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_featImageInitItem(FeatureSelectionJob* job, const nad_PelWorkItem*) {
  if (job->window != 3 && job->window != 4) return NADREL_OK;
  if (job->blockSpan < kMinBlockSpan || job->image->format != kFormatUint8) return job->result = NADREL_ERROR_PARAM;
  job->entries = responseEntriesInside(job->rect, job->blockSpan / 2, job->step);
  return job->result = initResponseImage(job->responses, *job->image, job->step);
}

void nad_MvecDetectMulti2_featImageCalcItem(FeatureSelectionJob* job, int32_t index, const nad_PelWorkItem* item) {
  if (job->result != NADREL_OK || !hasResponses(*job)) return;
  const nad_Rect& all = job->entries;
  const Band rows = bandOf(all.height(), index, item->count);
  const nad_Rect band{all.left, all.top + rows.begin, all.right, all.top + rows.end};
  computeCornerResponses(job->responses, *job->image, band, job->step, job->window);
}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_featPntSelectItem(FeatureSelectionJob* job, const nad_PelWorkItem*) {
  if (job->result == NADREL_OK && hasResponses(*job)) {
    addCellPeaks(*job->list, job->responses, {job->rect, job->cellSize, job->step}, false, job->gain);
    job->result = rankAndRefine(*job->list, job->responses, job->step, job->maxCount, job->adaptive, job->gain);
  }
  return job->result |= nad_destruct_Image(&job->responses);
}

using NoSelection = SingleKernel<FeatureSelectionJob, nad_MvecDetectMulti2_pinWorkersItem>;
using ResponseSetUp = SingleKernel<FeatureSelectionJob, nad_MvecDetectMulti2_featImageInitItem>;
using ResponseComputation = IndexedKernel<FeatureSelectionJob, nad_MvecDetectMulti2_featImageCalcItem>;
using PointSelection = SingleKernel<FeatureSelectionJob, nad_MvecDetectMulti2_featPntSelectItem>;

}  // namespace

NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_pinWorkersWorker, NoSelection)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_featImageInitWorker, ResponseSetUp)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_featImageCalcWorker, ResponseComputation)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_featPntSelectWorker, PointSelection)

nad_Result nad_calcFeatPntList(nad_FeatPntList* list, const nad_Image* image, int32_t maxCount, int32_t blockSize,
                               int32_t adaptive, int32_t gain, int32_t window) {
  if (!list || !image || maxCount < 0) return NADREL_ERROR_PARAM;
  list->count = 0;
  if (maxCount == 0 || !isLargeEnough(boundsOf(*image))) return NADREL_OK;

  const Grid grid = gridOver(boundsOf(*image), maxCount);
  ScopedImage responses(list->heap);
  NAD_TRY(nad_calcFeatImage(responses.get(), image, grid.step, blockSize, window));
  addCellPeaks(*list, *responses, grid, adaptive, gain);
  return rankAndRefine(*list, *responses, grid.step, maxCount, adaptive, gain);
}

nad_Result nad_MvecDetectMulti2_calcFeatPntListWithPel(FeatureSelectionJob* job, nad_Pel* pel, int32_t waitCount,
                                                       const nad_PelEvent* waitEvents, nad_PelEvent* doneEvent,
                                                       nad_PelEvent chainEvents[2]) {
  if (!job || !job->list || !job->image || !chainEvents) return NADREL_ERROR_PARAM;
  pel = runningPoolOrNull(pel);
  job->list->count = 0;
  job->result = NADREL_OK;
  chainEvents[0] = chainEvents[1] = 0;
  widenToMinimum(job->rect.left, job->rect.right, job->image->width);
  widenToMinimum(job->rect.top, job->rect.bottom, job->image->height);
  if (!isLargeEnough(job->rect) || job->maxCount < 1) {
    return nad_Pel_enqueueTask(pel, &kNamedKernel<NoSelection, nad_MvecDetectMulti2_pinWorkersWorker>, job, waitCount,
                               waitEvents, doneEvent);
  }

  const Grid grid = gridOver(job->rect, job->maxCount);
  job->cellSize = grid.cellSize;
  job->step = grid.step;
  const int32_t items = std::max(areaOf(job->rect) / kPixelsPerResponseItem, 1);
  NAD_TRY(nad_construct_Image(&job->responses, job->image->heap));
  NAD_TRY(nad_Pel_enqueueTask(pel, &kNamedKernel<ResponseSetUp, nad_MvecDetectMulti2_featImageInitWorker>, job,
                              waitCount, waitEvents, &chainEvents[0]));
  NAD_TRY(nad_Pel_enqueueKernel(pel, &kNamedKernel<ResponseComputation, nad_MvecDetectMulti2_featImageCalcWorker>, job,
                                items, 1, &chainEvents[0], &chainEvents[1]));
  return nad_Pel_enqueueTask(pel, &kNamedKernel<PointSelection, nad_MvecDetectMulti2_featPntSelectWorker>, job, 1,
                             &chainEvents[1], doneEvent);
}

}  // namespace nadrel
