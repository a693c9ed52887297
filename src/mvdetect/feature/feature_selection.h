#pragma once

#include <cstdint>

#include "mvdetect/feature/feature_list.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Fills `list` with at most `maxCount` points of a UINT8 image, one to a cell of a regular grid, the strongest first.
/// With `adaptive`, weak cells are passed over and the others subdivided while points are scarce. `gain` is Q15.
/// An image under 24 pixels either way has no points.
NAD_EXPORT NAD_NODISCARD nad_Result nad_calcFeatPntList(nad_FeatPntList* list, const nad_Image* image, int32_t maxCount,
                                                        int32_t blockSize, int32_t adaptive, int32_t gain,
                                                        int32_t window);

/// The selection of one pyramid layer's points on the worker pool. The caller zeroes it, fills in the fields up to
/// `window` and `rect`, and keeps it in place until the selection has completed.
struct FeatureSelectionJob {
  nad_FeatPntList* list;
  const nad_Image* image;  ///< UINT8; the response image comes from its heap.
  int32_t maxCount;
  int32_t blockSpan;  ///< Side of the pixels that a point's template reads.
  int32_t adaptive;
  int32_t gain;  ///< Q15.
  int32_t window;
  nad_Image responses;  ///< Freed by the last task; destruct it if that could not be queued.
  nad_Rect entries;
  int32_t cellSize;
  int32_t step;
  nad_Rect rect;      ///< Where to look, in pixels; widened to 24 pixels where it is narrower.
  nad_Result result;  ///< Of the tasks, which the pool does not report. The first failure skips those that follow.
};

/// Queues a selection to start after `waitEvents`. `doneEvent` receives the event of its end and `chainEvents` those of
/// its two inner tasks (0 when there are none); the caller releases all three. Returns failures to queue.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_calcFeatPntListWithPel(FeatureSelectionJob* job, nad_Pel* pel,
                                                                                int32_t waitCount,
                                                                                const nad_PelEvent* waitEvents,
                                                                                nad_PelEvent* doneEvent,
                                                                                nad_PelEvent chainEvents[2]);

}  // namespace nadrel
