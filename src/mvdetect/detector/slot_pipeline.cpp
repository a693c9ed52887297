// The newest frame's way through its slot, as a graph of pool tasks. Each layer is reduced from the one below, then its
// points are selected, then their templates are taken, while the layers above go ahead.
#include <algorithm>
#include <atomic>

#include "mvdetect/detector/image_slot.h"
#include "mvdetect/feature/feature_selection.h"
#include "mvdetect/q15_position.h"
#include "mvdetect/reduce/luma_normalization.h"
#include "mvdetect/reduce/pyramid_filter.h"
#include "mvdetect/worker_entries.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

constexpr int32_t kPixelsPerReductionItem = 103700;
constexpr int32_t kStrengthGain = kQ15Half;

/// The tasks of one layer.
struct LayerJob {
  // Indices into `events`. kReduced releases the selection of the same layer and the reduction of
  // the next, kSelected releases the templates. finishJobs waits for and releases the whole array,
  // so an event added here is covered as long as it stands before kEventCount.
  enum Event { kReduced, kResponsesReady, kResponsesComputed, kSelected, kTemplatesTaken, kEventCount };

  nad_Image* image;
  const nad_Image* finerImage;  ///< Null for layer 0, which is already there.
  PyramidFilter filter;
  FeatureSelectionJob selection;
  BlockTemplateList* templates;
  nad_PelEvent events[kEventCount];
  nad_Result result;  ///< Of the reduction and the templates, which the pool does not report.

  // Several bands of one layer can report at once, so the results are merged atomically. Relaxed
  // order is enough, because finishJobs reads the sum only after waiting for the tasks. The task's
  // own result is passed back unchanged.
  NAD_NODISCARD nad_Result keep(nad_Result taskResult) {
    std::atomic_ref(result).fetch_or(taskResult, std::memory_order_relaxed);
    return taskResult;
  }
};

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_layerItem(LayerJob* job, int32_t index,
                                                                   const nad_PelWorkItem* item) {
  // The band counts rows of the layer being written, not of the finer one it is read from.
  const Band rows = bandOf(job->image->height, index, item->count);
  const nad_Rect band{0, rows.begin, job->image->width, rows.end};
  return job->keep(job->filter(job->image, job->finerImage, &band));
}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_matchListItem(LayerJob* job, const nad_PelWorkItem*) {
  // A failed selection leaves its list untouched here. Its result is not kept again, since
  // finishJobs collects it from the selection itself.
  NAD_TRY(job->selection.result);
  for (FeaturePoint& point : job->selection.list->points()) {
    // Selection leaves whole pixels, and from here on the list is in Q15: 10 becomes 327680. This
    // must run once per selection, as a second pass would scale the positions again.
    point.x = pixelToQ15(point.x);
    point.y = pixelToQ15(point.y);
    point.weight = point.strength;
  }
  return job->keep(nad_MvecDetectMulti2_MatchingFeatPntList_set(job->templates, job->image, job->selection.list));
}

using Reduction = IndexedKernel<LayerJob, nad_MvecDetectMulti2_Individual_layerItem>;
using TemplateTaking = SingleKernel<LayerJob, nad_MvecDetectMulti2_Individual_matchListItem>;

}  // namespace

NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_Individual_layerWorker, Reduction)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_Individual_matchListWorker, TemplateTaking)

namespace {

/// The settings' feature rectangle in pixels of layer 0, rounded outwards.
nad_Rect finestFeatureRect(const ImageSlot& slot) {
  const nad_Rect& wanted = slot.settings->featPntRect;
  const nad_Image& image = slot.layers[0];
  // An empty rectangle, which is also the default, stands for the whole image.
  if (wanted.isEmpty()) return boundsOf(image);

  // With a ratio of 2, a span from 101 to 201 becomes 50 to 101. A span from 3000 on, at ratio 1
  // and width 960, begins at 1920 and ends at 960 at most, so it stays empty.
  const int32_t ratio = slot.reducer.ratio;
  // A rectangle that begins far beyond the image must stay beyond it once it is widened around its centre.
  const auto begin = [ratio](int32_t position, int32_t extent) { return std::clamp(position / ratio, 0, 2 * extent); };
  const auto end = [ratio](int32_t position, int32_t extent) {
    return ceilDiv(std::clamp(position, 0, extent * ratio), ratio);
  };
  return {begin(wanted.left, image.width), begin(wanted.top, image.height), end(wanted.right, image.width),
          end(wanted.bottom, image.height)};
}

/// A rectangle of `image` in pixels of the layer above it.
nad_Rect coarserRect(const nad_Rect& rect, const nad_Image& image) {
  // Negative positions are raised to 0 before the shift, which would otherwise keep -1 at -1.
  const auto halve = [](int32_t position, int32_t extent) {
    return std::min(std::max(position, 0) >> 1, coarserExtent(extent));
  };
  // The start is moved back a pixel before it is halved and the end is rounded down: 10 to 21
  // becomes 4 to 10.
  return {halve(rect.left - 1, image.width), halve(rect.top - 1, image.height), halve(rect.right, image.width),
          halve(rect.bottom, image.height)};
}

void describeJobs(const ImageSlot& slot, BlockTemplateList* templates, std::span<LayerJob> jobs) {
  const nad_MvecDetectMulti2_Param& settings = *slot.settings;
  // Starts in pixels of layer 0 and is halved once per round, so the layers must be described from
  // the finest up.
  nad_Rect featureRect = slot.featureRect;
  for (int32_t layer = 0; layer < slot.layerCount; ++layer) {
    nad_Image* image = &slot.layers[layer];
    nad_FeatPntList* list = &slot.featureLists[layer];
    // Members left out are zeroed, so `result` starts without failures and the events start null.
    // Layer 0 queues no reduction and its kReduced stays null. `blockSpan` is the block's side and
    // one pixel more on each side, 7 for a half size of 2.
    jobs[layer] = {.image = image,
                   .finerImage = layer > 0 ? image - 1 : nullptr,
                   .filter = settings.simpleShrink2 ? nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple
                                                    : nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetect,
                   .selection = {.list = list,
                                 .image = image,
                                 .maxCount = std::min(settings.maxFeatPntsNum, list->capacity),
                                 .blockSpan = 2 * slot.matcher.halfBlockSize + 3,
                                 .adaptive = settings.adaptiveFeatPnts,
                                 .gain = kStrengthGain,
                                 .window = settings.featPntWindowSize,
                                 .rect = featureRect},
                   .templates = &templates[layer]};
    // Done after the job is filled in, because `image` is the finer layer of this step.
    featureRect = coarserRect(featureRect, *image);
  }
}

// The pool keeps pointers to the jobs, so they must stay where they are until finishJobs returns.
// A failure returns at once with earlier tasks still queued, which is why finishJobs has to follow
// in either case.
NAD_NODISCARD nad_Result queueJobs(nad_Pel* pool, std::span<LayerJob> jobs, size_t layersWithPoints) {
  for (size_t layer = 0; layer < jobs.size(); ++layer) {
    LayerJob& job = jobs[layer];
    nad_PelEvent* events = job.events;
    if (layer > 0) {
      // Only the largest reduction is worth cutting into bands.
      const int32_t pixels = layer == 1 ? job.finerImage->width * job.finerImage->height : 0;
      // A finer image of 1920 by 1080 gives 2073600 / 103700 = 19 bands; higher layers take one
      // item each.
      NAD_TRY(nad_Pel_enqueueKernel(pool, &kNamedKernel<Reduction, nad_MvecDetectMulti2_Individual_layerWorker>, &job,
                                    std::max(pixels / kPixelsPerReductionItem, 1), 1,
                                    &jobs[layer - 1].events[LayerJob::kReduced], &events[LayerJob::kReduced]));
    }
    // The coarsest layer of a coarse search is reduced but gets neither points nor templates.
    if (layer >= layersWithPoints) continue;
    NAD_TRY(nad_MvecDetectMulti2_calcFeatPntListWithPel(&job.selection, pool, 1, &events[LayerJob::kReduced],
                                                        &events[LayerJob::kSelected],
                                                        &events[LayerJob::kResponsesReady]));
    NAD_TRY(nad_Pel_enqueueTask(pool, &kNamedKernel<TemplateTaking, nad_MvecDetectMulti2_Individual_matchListWorker>,
                                &job, 1, &events[LayerJob::kSelected], &events[LayerJob::kTemplatesTaken]));
  }
  return NADREL_OK;
}

/// Waits for whatever was queued, releases what it held and returns the OR of its results.
NAD_NODISCARD nad_Result finishJobs(nad_Pel* pool, std::span<LayerJob> jobs) {
  nad_Result result = NADREL_OK;
  for (LayerJob& job : jobs) {
    // The wait comes first: until the tasks have ended they may still write the results and use
    // the response image that is destroyed below.
    result |= waitUntilEnded(pool, LayerJob::kEventCount, job.events);
    for (const nad_PelEvent event : job.events) result |= nad_Pel_releaseEvent(pool, event);
    result |= job.result | job.selection.result | nad_destruct_Image(&job.selection.responses);
  }
  return result;
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Individual_processCurImage(ImageSlot* slot, BlockTemplateList* templates) {
  if (!templates) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(slot));
  // Layer 0 must have its pixels before the step, since no task here makes them.
  if (!slot->layers[0].planes[0]) return NADREL_ERROR_STATE;
  // Stored first, because describeJobs takes its starting rectangle from the slot.
  slot->featureRect = finestFeatureRect(*slot);
  slot->failureBits = 0;

  const HeapArray<LayerJob> jobs(slot->heap, slot->layerCount);
  if (!jobs) return NADREL_ERROR_MALLOC;
  describeJobs(*slot, templates, jobs.span());

  nad_Pel* pool = runningPoolOrNull(slot->pel);
  const bool hasCoarseSearch = slot->settings->hasCoarseSearch();
  // The result is held back instead of returned, since tasks already queued still point into
  // `jobs`, which is freed on return.
  const nad_Result queued = queueJobs(pool, jobs.span(), hasCoarseSearch ? jobs.size() - 1 : jobs.size());
  NAD_TRY(queued | finishJobs(pool, jobs.span()));
  // Normalises the coarsest layer in place, so it has to wait until the reduction that writes it
  // has ended.
  return hasCoarseSearch ? nad_ImageUint8_calcLocalY(&slot->coarsestLayer(), &slot->coarsestLayer()) : NADREL_OK;
}

}  // namespace nadrel
