/*
 * Shrinks luma by a whole ratio, in one pass or in a cascade of passes by prime factors. init
 * splits the ratio and sizes the intermediate images, and shrink then walks the stages from the
 * largest factor down, each output becoming the next source. Every pass goes through runChecked,
 * which selects a kernel, validates the rectangles and hands a Pass to a runner: the pool, an
 * executor or the calling thread. The parallel runners cut the Pass into bands of rows, which
 * write separate rows of one destination.
 */
#include "mvdetect/reduce/reducer.h"

#include <algorithm>
#include <array>

#include "mvdetect/heap_use.h"
#include "mvdetect/reduce/reducer_kernels.h"
#include "mvdetect/worker_entries.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"
#include "runtime/thread/executor.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

using Reducer = nad_MvecDetectMulti2_Shrink;

// Both the item count given to the pool and the split in rowsItem use this; if they differed, rows
// would be lost or bands would be out of range.
constexpr int32_t kPoolBands = 8;
constexpr int32_t kMaxExecutorBands = 4;

constexpr bool isValidRatio(int32_t ratio) { return ratio >= 1 && ratio <= Reducer::kMaxRatio; }

/// Writes the prime factors of `ratio` in ascending order, or a single 1, and returns their number.
int32_t splitIntoStages(int32_t ratio, int32_t* factors) {
  int32_t count = 0;
  // Smaller factors are already divided out, so only primes ever divide here: 12 gives 2, 2, 3.
  // Ratios up to 35 yield at most five factors (32), well within kMaxStages.
  for (int32_t factor = 2; ratio > 1; ++factor) {
    for (; ratio % factor == 0; ratio /= factor) factors[count++] = factor;
  }
  // Ratio 1 still needs one stage, otherwise shrink would have no pass that writes the
  // destination.
  if (count == 0) factors[count++] = 1;
  return count;
}

/// A kernel with what it works on.
struct Pass {
  ReducerKernel kernel;
  // The rectangle is in source pixels; the kernel itself divides it by the ratio.
  nad_MvecDetectMulti2_Shrink_KernelArg arguments;

  /// Part `index` of `count`. Each starts on a multiple of `rowMultiple` output rows.
  Pass band(int32_t index, int32_t count, int32_t rowMultiple) const {
    const nad_Rect& whole = arguments.rect;
    const Band rows = bandOf(whole.height(), index, count);
    // Rows are counted in source pixels, so a cut must fall on a multiple of the ratio or two
    // bands would share an output row. With ratio 3 and rowMultiple 2 the step is 6, and a cut at
    // row 25 moves to 24, which is output row 8.
    const int32_t step = rowMultiple * arguments.ratio;
    Pass part = *this;
    part.arguments.rect.top = whole.top + roundDown(rows.begin, step);
    // The last band keeps the original bottom, so rounding down loses no rows. On a small image
    // some bands can come out empty, and the kernel's row loop then does nothing.
    if (index < count - 1) part.arguments.rect.bottom = whole.top + roundDown(rows.end, step);
    return part;
  }

  NAD_NODISCARD nad_Result run() const { return kernel(arguments); }
};

/// Checks a pass and, unless it has nothing to write, hands it to `run`.
template <typename Run>
NAD_NODISCARD nad_Result runChecked(nad_Image* destination, const nad_Image* source, int32_t ratio,
                                    const nad_Rect* rect, Run run) {
  if (!destination || !source) return NADREL_ERROR_PARAM;
  // Selection accepts any ratio, so an unsupported format is reported even when the ratio is bad
  // too. The ratio check must still precede the division below.
  const ReducerKernel kernel = selectReducerKernel(source->format, ratio);
  if (!kernel) return NADREL_ERROR_UNSUPPORTED;
  if (ratio < 1) return NADREL_ERROR_PARAM;

  const nad_Rect area = rect ? *rect : boundsOf(*source);
  // An empty area succeeds before its position is checked, wherever it lies.
  if (area.isEmpty()) return NADREL_OK;
  if (!liesInside(area, *source)) return NADREL_ERROR_PARAM;
  const nad_Rect output = dividedBy(area, ratio);
  if (output.isEmpty()) return NADREL_OK;
  if (!liesInside(output, *destination)) return NADREL_ERROR_PARAM;
  return run(Pass{kernel, {destination, source, area, ratio}});
}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_rowsItem(const Pass* pass, int32_t index, const nad_PelWorkItem*) {
  return pass->band(index, kPoolBands, 2).run();
}

using Rows = IndexedKernel<const Pass, nad_MvecDetectMulti2_Shrink_rowsItem>;

NAD_NODISCARD nad_Result runOnExecutor(const Pass& pass, nad_ParallelExecutor* executor) {
  // Without a pool the executor's own threads count, plus the caller if it takes part.
  const int32_t workers = executor->params.pool
                              ? nad_Pel_getNumberOfWorkers(executor->params.pool)
                              : executor->threadsStarted + (executor->params.callerParticipates ? 1 : 0);
  // At least one band is made even when no worker is counted, so the pass is still submitted.
  const int32_t bands = std::clamp(workers, 1, kMaxExecutorBands);
  const auto runBand = [](void* band) { return static_cast<const Pass*>(band)->run(); };
  nad_Result forked = NADREL_OK;
  for (int32_t index = 0; index < bands && forked == NADREL_OK; ++index) {
    // `band` lives for one iteration while the join comes after the loop, so a forked task must
    // not depend on this address once fork has returned.
    Pass band = pass.band(index, bands, 1);
    forked = nad_ParallelExecutor_fork(executor, runBand, &band, sizeof band);
  }
  // Also after a failure: no band may outlive the images.
  const nad_Result joined = nad_ParallelExecutor_join(executor);
  // A fork error takes precedence, since it means that some bands were never submitted.
  return forked != NADREL_OK ? forked : joined;
}

}  // namespace

NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_Shrink_rowsWorker, Rows)

uint32_t nad_MvecDetectMulti2_Shrink_getBufferSize(int32_t width, int32_t height, int32_t ratio) {
  if (!isValidRatio(ratio)) return kInvalidBufferSize;
  int32_t factors[Reducer::kMaxStages];
  uint32_t size = kHeapSlack;
  // Follows the same walk as init, so change both together. Stage 0 is left out because it writes
  // to the caller's destination: 1920 x 1080 by 12 counts images of 640 x 360 and 320 x 180, not
  // the final 160 x 90.
  for (int32_t stage = splitIntoStages(ratio, factors) - 1; stage > 0; --stage) {
    width /= factors[stage];
    height /= factors[stage];
    size += nad_Image_getSize(width, height, kFormatUint8, NADREL_IMAGE_SIZE_ALL);
  }
  return size;
}

nad_Result nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(int32_t* ratio, int32_t wanted) {
  // Must stay sorted for the binary search. For 7 upper_bound finds 8 and the entry before it, 6,
  // is taken; for 35 it finds the end, which gives 32. Values below 2 are handled apart, as no
  // entry precedes the first.
  constexpr std::array kFastRatios = {2, 3, 4, 6, 8, 9, 12, 16, 18, 24, 27, 32};
  if (!ratio || wanted > Reducer::kMaxRatio) return NADREL_ERROR_PARAM;
  *ratio = wanted < kFastRatios.front() ? wanted : *std::prev(std::ranges::upper_bound(kFastRatios, wanted));
  return NADREL_OK;
}

nad_Result nad_construct_MvecDetectMulti2_Shrink(Reducer* reducer, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(reducer, heap));
  reducer->multistage = 1;
  // All the images are constructed, whatever the ratio, so that the destructor can go through the
  // whole array.
  for (nad_Image& image : reducer->stageImages) NAD_TRY(nad_construct_Image(&image, heap));
  return NADREL_OK;
}

nad_Result nad_destruct_MvecDetectMulti2_Shrink(Reducer* reducer) {
  if (!reducer) return NADREL_ERROR_PARAM;
  for (nad_Image& image : reducer->stageImages) NAD_TRY(nad_destruct_Image(&image));
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_setPel(Reducer* reducer, nad_Pel* pel) {
  if (!reducer) return NADREL_ERROR_PARAM;
  // Only the pointer is kept, so the pool must stay valid for as long as shrink may use it.
  reducer->pel = pel;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(Reducer* reducer, int32_t activated) {
  if (!reducer) return NADREL_ERROR_PARAM;
  // init reads this flag too. Switched on after an init without stages, it leaves stageCount at 0
  // and shrink returns NADREL_ERROR_PARAM.
  reducer->multistage = activated != 0;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_init(Reducer* reducer, int32_t width, int32_t height, int32_t ratio) {
  if (!reducer) return NADREL_ERROR_PARAM;
  reducer->width = width;
  reducer->height = height;
  reducer->ratio = ratio;
  // Stays 0 until every stage image is ready, so after a failed init a multistage shrink is
  // refused instead of using half-prepared images.
  reducer->stageCount = 0;
  if (!reducer->multistage) return ratio >= 1 ? NADREL_OK : NADREL_ERROR_PARAM;
  if (!isValidRatio(ratio)) return NADREL_ERROR_PARAM;

  const int32_t stageCount = splitIntoStages(ratio, reducer->stageFactors);
  for (int32_t stage = stageCount - 1; stage > 0; --stage) {
    width /= reducer->stageFactors[stage];
    height /= reducer->stageFactors[stage];
    NAD_TRY(nad_Image_init(&reducer->stageImages[stage], width, height, nullptr, kFormatUint8));
  }
  reducer->stageCount = stageCount;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_getOutputSize(const Reducer* reducer, int32_t* width, int32_t* height) {
  // The ratio check also prevents a division by zero. Dividing once matches the cascade's repeated
  // truncation: 1000 / 12 is 83, and 1000 by 3, 2 and 2 gives 333, 166 and 83.
  if (!reducer || !width || !height || reducer->ratio < 1) return NADREL_ERROR_PARAM;
  *width = reducer->width / reducer->ratio;
  *height = reducer->height / reducer->ratio;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_shrink(Reducer* reducer, nad_Image* destination, const nad_Image* source) {
  if (!reducer || !source) return NADREL_ERROR_PARAM;
  nad_Rect rect = boundsOf(*source);
  if (!reducer->multistage) {
    return nad_MvecDetectMulti2_Shrink_processWithPel(destination, source, reducer->ratio, &rect, reducer->pel);
  }
  if (reducer->stageCount < 1) return NADREL_ERROR_PARAM;

  for (int32_t stage = reducer->stageCount - 1; stage >= 0; --stage) {
    // Intermediate results are UINT8, so only the first pass sees the source's own format.
    nad_Image* output = stage > 0 ? &reducer->stageImages[stage] : destination;
    const int32_t factor = reducer->stageFactors[stage];
    NAD_TRY(nad_MvecDetectMulti2_Shrink_processWithPel(output, source, factor, &rect, reducer->pel));
    // The next pass reads just the part written by this one, as a source smaller than init's size
    // does not fill the stage image.
    rect = dividedBy(rect, factor);
    source = output;
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Shrink_processWithPel(nad_Image* destination, const nad_Image* source, int32_t ratio,
                                                      const nad_Rect* rect, nad_Pel* pel) {
  if (!runningPoolOrNull(pel)) return nad_MvecDetectMulti2_Shrink_process(destination, source, ratio, rect, nullptr);
  // The pass is taken by value, and its address is shared by all the bands, so they must be done
  // with it when nad_Pel_execute returns.
  return runChecked(destination, source, ratio, rect, [pel](Pass pass) {
    return nad_Pel_execute(pel, &kNamedKernel<Rows, nad_MvecDetectMulti2_Shrink_rowsWorker>, &pass, kPoolBands);
  });
}

nad_Result nad_MvecDetectMulti2_Shrink_process(nad_Image* destination, const nad_Image* source, int32_t ratio,
                                               const nad_Rect* rect, nad_ParallelExecutor* executor) {
  // Without an executor the kernel runs once over the whole area, with no bands.
  return runChecked(destination, source, ratio, rect,
                    [executor](const Pass& pass) { return executor ? runOnExecutor(pass, executor) : pass.run(); });
}

}  // namespace nadrel
