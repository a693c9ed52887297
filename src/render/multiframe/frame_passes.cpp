// One frame's way through the multi-frame renderer: which stages run, and what each must wait for.

#include "image/descriptor/scoped_image.h"
#include "render/multiframe/stages.h"
#include "render/multiframe/work_rect.h"
#include "render/resample/rect_grid.h"
#include "runtime/thread/task_set.h"

namespace nadrel {
namespace {

using Tasks = TaskSet<8>;

/// What the resampling of a frame reads and writes.
struct Resampling {
  // The job holds references and plain pointers and owns nothing. Tasks capture it by reference,
  // so it and the images behind it must outlive the wait on those tasks.
  nad_FineRenderer& renderer;
  nad_Image& dst;
  const nad_Renderer2_Grid& grid;
  std::array<nad_Image*, kPlaneCount> sources;
  nad_Rect sourceRect;  ///< Where the sources lie in the input.
};

// Runs for every frame, since the caller may pass different images each time. The targets are
// views, so drawing into them writes the destination directly. Chroma that is not stored as
// separate planes keeps the images made by initPlane.
void attachFrames(nad_FineRenderer& renderer, const nad_Image& dst, const nad_Image& src) {
  renderer.sourceLuma = planeOf(src, renderer.layout, kPlaneLuma);
  for (int plane = 0; plane < renderer.layout.separatePlaneCount(); ++plane)
    renderer.targets[plane] = planeOf(dst, renderer.layout, plane);
}

// Reads `sourceLuma`, so attachFrames must have run for this frame.
NAD_NODISCARD nad_Result nad_FineRenderer_copyInputItem(nad_FineRenderer& renderer) {
  return nad_Image_copy(&currentInput(renderer.channels[kPlaneLuma]), &renderer.sourceLuma);
}

NAD_NODISCARD nad_Result drawPlane(const Resampling& job, int plane) {
  // The origin is given in input pixels for chroma too. It is not halved here, because the channel
  // received its plane's scale at init.
  return nad_FineRenderer_Channel_interpolate(&job.renderer.channels[plane], nullptr, &job.renderer.targets[plane],
                                              job.sources[plane], &job.grid, job.sourceRect.left, job.sourceRect.top);
}

NAD_NODISCARD nad_Result drawDoubledLuma(const Resampling& job, nad_Image& dst, const nad_Image& doubled) {
  // The doubled image has two pixels for each input pixel, so its origin doubles as well: a source
  // rectangle starting at (100, 40) starts at (200, 80) here.
  return resampleAlongGrid(job.renderer.lumaInterpolator, dst, doubled, job.renderer.doubledGrid,
                           2 * job.sourceRect.left, 2 * job.sourceRect.top);
}

// A null `sourcesReady` means that the chroma sources are already complete and drawing can start
// at once. The caller must wait on `tasks` while `job` is still alive.
void submitChroma(Tasks& tasks, const Resampling& job, const SetTask* sourcesReady = nullptr) {
  const SetTask* first = tasks.submit([&] { return drawPlane(job, kPlaneFirstChroma); }, {sourcesReady});
  const SetTask* second = tasks.submit([&] { return drawPlane(job, kPlaneSecondChroma); }, {sourcesReady});
  // Merging reads both chroma targets, so it has to wait for both drawings.
  tasks.submit([&] { return nad_FineRenderer_mergeChromaItem(&job.renderer, &job.dst); }, {first, second});
}

// Changes the luma in place and does nothing while the option is off. Whatever reads the same luma
// must be ordered after it.
void nad_FineRenderer_normalizeContrastItem(const nad_FineRenderer& renderer, nad_Image* luma) {
  if (renderer.normalizesContrast) nad_FineRenderer_normalizeContrast(&renderer, luma);
}

NAD_NODISCARD nad_Result nad_FineRenderer_superResolveItem(nad_FineRenderer& renderer, nad_Image& doubled,
                                                           const nad_Image& luma) {
  NAD_TRY(doublePixels(doubled, luma));  // For the border, which the stage does not draw.
  // Must follow the doubling, which fills the whole image and would otherwise overwrite what the
  // stage draws.
  return nad_FineRenderer_SR_process(&renderer.superResolution, &doubled, &luma);
}

/// Takes the frame into the channels and lays their earlier frames over it.
NAD_NODISCARD nad_Result alignFrames(nad_FineRenderer& renderer, const nad_Image& src) {
  // The two copies and the motion estimate do not wait for each other. Aligning a plane needs the
  // motion and that plane's own copy, so luma can be aligned while chroma is still being copied,
  // and the other way round.
  Tasks tasks(renderer.pool);
  const SetTask* luma = tasks.submit([&] { return nad_FineRenderer_copyInputItem(renderer); });
  const SetTask* motion = tasks.submit([&] { return nad_FineRenderer_estimateMotionItem(&renderer, &src); });
  const SetTask* chroma = tasks.submit([&] { return nad_FineRenderer_copyPlanesItem(&renderer, &src); });
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    // `plane` is captured by value because the loop variable changes, and then ends, before the
    // task need have run.
    tasks.submit([&, plane] { return nad_FineRenderer_Channel_align(&renderer.channels[plane], &renderer.workRect); },
                 {motion, plane == kPlaneLuma ? luma : chroma});
  }
  // The tasks refer to the arguments of this call and fusion reads their results, so nothing may
  // go on before all of them are done.
  return tasks.wait();
}

NAD_NODISCARD nad_Result fuseAlignedFrames(nad_FineRenderer& renderer,
                                           const std::array<nad_Image*, kPlaneCount>& fused) {
  // One frame alone has nothing to be averaged with, and with unreliable motion the earlier frames
  // would be laid in the wrong place. In both cases the current frame goes on by itself.
  const bool fuses = renderer.frameCount > 1 && hasReliableMotion(renderer);
  std::array<AlignedFrames, kPlaneCount> aligned;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    NAD_TRY(nad_FineRenderer_Channel_getAlignedImage(&renderer.channels[plane], &aligned[plane].images,
                                                     &aligned[plane].isValid));
    // Entry 0 is the current frame, and it sets the size and format of the fused image.
    const nad_Image& current = aligned[plane].images[0];
    // When fusing, only an image of the right size is needed, which fuseFrames then fills.
    // Otherwise the pixels are copied rather than lent, since contrast normalisation later writes
    // into the luma and must not alter the channel's own image.
    NAD_TRY(fuses ? nad_Image_init(fused[plane], current.width, current.height, nullptr, current.format)
                  : nad_Image_copy(fused[plane], &current));
  }
  if (!fuses) return NADREL_OK;
  return nad_FineRenderer_fuseFrames(&renderer, aligned.data(), fused[kPlaneLuma], fused[kPlaneFirstChroma],
                                     fused[kPlaneSecondChroma]);
}

/// A source pixel's centre lies between the two pixels that it becomes.
NAD_NODISCARD nad_Result doubleGrid(nad_Renderer2_GridWrapper& doubled, const nad_Renderer2_Grid& grid) {
  // Set up again for each frame, because the caller's grid may have a different number of nodes
  // each time.
  NAD_TRY(nad_Renderer2_GridWrapper_init(&doubled, static_cast<int32_t>(grid.nodesAcross),
                                         static_cast<int32_t>(grid.nodesDown)));
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    // Source pixel 10 becomes pixels 20 and 21, and its centre goes to 2 * 10 + 0.5 = 20.5,
    // halfway between them. Without the 0.5 the picture would shift by a quarter of an input
    // pixel. The destination positions below stay as they are, since only the source has grown.
    doubled.srcX[node] = 2 * grid.srcX[node] + 0.5;
    doubled.srcY[node] = 2 * grid.srcY[node] + 0.5;
    doubled.dstX[node] = grid.dstX[node];
    doubled.dstY[node] = grid.dstY[node];
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result drawExtraOutput(const Resampling& job) {
  nad_Image* enlargement = nullptr;
  NAD_TRY(nad_FineRenderer_SR_getUnsharpMaskResult(&job.renderer.superResolution, &enlargement));
  // The copy supplies the chroma, and the luma is then drawn over it. Both the destination and the
  // stage's enlargement must be finished by now, so this runs only after the wait in
  // drawThroughSuperResolution. In cells that are skipped, the extra output keeps the
  // destination's luma.
  NAD_TRY(nad_Image_copy(job.renderer.extraOutput, &job.dst));
  return drawDoubledLuma(job, *job.renderer.extraOutput, *enlargement);
}

NAD_NODISCARD nad_Result drawThroughSuperResolution(const Resampling& job) {
  nad_FineRenderer& renderer = job.renderer;
  nad_Image* const luma = job.sources[kPlaneLuma];
  // Done before any task starts, because the drawing of the doubled luma reads this grid.
  NAD_TRY(doubleGrid(renderer.doubledGrid, job.grid));
  // Declared ahead of the task set whose tasks refer to it, so it is destroyed after that set.
  ScopedImage doubled(renderer.heap);

  Tasks tasks(renderer.pool);
  // The luma goes through a strict chain of contrast, enlargement and drawing, as each step reads
  // what the one before it wrote. Chroma shares no image with that chain and runs beside it.
  const SetTask* contrast = tasks.submit([&] { nad_FineRenderer_normalizeContrastItem(renderer, luma); });
  const SetTask* resolved =
      tasks.submit([&] { return nad_FineRenderer_superResolveItem(renderer, *doubled, *luma); }, {contrast});
  tasks.submit([&] { return drawDoubledLuma(job, renderer.targets[kPlaneLuma], *doubled); }, {resolved});
  submitChroma(tasks, job);
  NAD_TRY(tasks.wait());
  return renderer.extraOutput ? drawExtraOutput(job) : NADREL_OK;
}

NAD_NODISCARD nad_Result drawAndSharpen(const Resampling& job) {
  nad_FineRenderer& renderer = job.renderer;
  nad_Image* const luma = job.sources[kPlaneLuma];
  // Where a cell is skipped all three images then agree, and the sharpening leaves the destination as it is.
  NAD_TRY(nad_Image_copy(&renderer.maximumImage, &renderer.targets[kPlaneLuma]));
  // Both copies must be complete before the tasks start, since the extremes are drawn over them.
  NAD_TRY(nad_Image_copy(&renderer.minimumImage, &renderer.targets[kPlaneLuma]));

  Tasks tasks(renderer.pool);
  // This rewrites the luma in place, and the three tasks that follow all read it. They wait for it
  // so that the drawn luma and its extremes come from the same pixels.
  const SetTask* contrast = tasks.submit([&] { nad_FineRenderer_normalizeContrastItem(renderer, luma); });
  const SetTask* drawn = tasks.submit([&] { return drawPlane(job, kPlaneLuma); }, {contrast});
  const SetTask* maxima =
      tasks.submit([&] { return nad_FineRenderer_dilateLumaItem(&renderer, luma, &job.grid); }, {contrast});
  const SetTask* minima =
      tasks.submit([&] { return nad_FineRenderer_erodeLumaItem(&renderer, luma, &job.grid); }, {contrast});
  // Sharpening compares the drawn luma with both extremes, so it needs all three.
  tasks.submit([&] { return nad_FineRenderer_sharpenLumaItem(&renderer); }, {drawn, maxima, minima});
  // With these three tasks the set holds eight, the number that Tasks is declared with. A further
  // pass here would need a larger set.
  submitChroma(tasks, job);
  return tasks.wait();
}

NAD_NODISCARD nad_Result renderWithHistory(nad_FineRenderer& renderer, nad_Image& dst, const nad_Image& src,
                                           const nad_Renderer2_Grid& grid) {
  NAD_TRY(alignFrames(renderer, src));

  // These three images hold the fused planes for this frame only and are released on return, by
  // which time the drawing functions have waited for their tasks.
  ScopedImage luma(renderer.heap);
  ScopedImage firstChroma(renderer.heap);
  ScopedImage secondChroma(renderer.heap);
  // The fused planes start at the corner of the work rectangle, not of the input, so that
  // rectangle goes along as their origin.
  const Resampling job = {renderer, dst, grid, {luma.get(), firstChroma.get(), secondChroma.get()}, renderer.workRect};
  NAD_TRY(fuseAlignedFrames(renderer, job.sources));
  // The format test repeats the one in initSuperResolution, which leaves the stage uninitialised
  // for 16-bit samples.
  const bool superResolves = !renderer.isSuperResolutionOff && renderer.layout.sampleFormat == kFormatUint8;
  return superResolves ? drawThroughSuperResolution(job) : drawAndSharpen(job);
}

/// The chroma channels only lend their input images.
NAD_NODISCARD nad_Result nad_FineRenderer_renderOnly(nad_FineRenderer& renderer, nad_Image& dst, const nad_Image& src,
                                                     const nad_Renderer2_Grid& grid, const nad_Rect& workRect) {
  ScopedImage workLuma;
  // A view of the part of the source that the grid reads, so normalising the contrast changes the
  // source's own pixels there and leaves the rest alone.
  NAD_TRY(nad_Image_initSubImage(workLuma.get(), &renderer.sourceLuma, workRect.left, workRect.top, workRect.width(),
                                 workRect.height()));
  // Finished before any task starts, because the luma is drawn from `sourceLuma`, which shares
  // these pixels.
  nad_FineRenderer_normalizeContrastItem(renderer, workLuma.get());

  const std::array sources = {&renderer.sourceLuma, &currentInput(renderer.channels[kPlaneFirstChroma]),
                              &currentInput(renderer.channels[kPlaneSecondChroma])};
  // The sources cover the whole frame here, so their origin is that of the source and not of the
  // work rectangle.
  const Resampling job = {renderer, dst, grid, sources, boundsOf(src)};
  Tasks tasks(renderer.pool);
  const SetTask* split = tasks.submit([&] { return nad_FineRenderer_copyPlanesItem(&renderer, &src); });
  tasks.submit([&] { return drawPlane(job, kPlaneLuma); });
  // Chroma waits for the split, which fills the images it is drawn from. The luma comes straight
  // from the caller's image and needs no such wait.
  submitChroma(tasks, job, split);
  return tasks.wait();
}

// The single-call entries of the task descriptors, on their records.

NAD_NODISCARD nad_Result runCopyInput(nad_FineRenderer* renderer, const nad_PelWorkItem*) {
  return nad_FineRenderer_copyInputItem(*renderer);
}

NAD_NODISCARD nad_Result runEstimateMotion(FineMotionTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_estimateMotionItem(task->renderer, task->source);
}

NAD_NODISCARD nad_Result runCopyPlanes(FineImageTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_copyPlanesItem(task->renderer, task->image);
}

void runNormalizeContrast(FineImageTask* task, const nad_PelWorkItem*) {
  nad_FineRenderer_normalizeContrastItem(*task->renderer, task->image);
}

NAD_NODISCARD nad_Result runSuperResolve(FineSuperResolutionTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_superResolveItem(*task->renderer, *task->doubled, *task->luma);
}

NAD_NODISCARD nad_Result runDilateLuma(FineResamplingTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_dilateLumaItem(task->renderer, task->source, task->grid);
}

NAD_NODISCARD nad_Result runErodeLuma(FineResamplingTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_erodeLumaItem(task->renderer, task->source, task->grid);
}

NAD_NODISCARD nad_Result runSharpenLuma(const nad_FineRenderer* renderer, const nad_PelWorkItem*) {
  return nad_FineRenderer_sharpenLumaItem(renderer);
}

NAD_NODISCARD nad_Result runMergeChroma(FineImageTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_mergeChromaItem(task->renderer, task->image);
}

NAD_NODISCARD nad_Result interpolate(const FineResamplingTask& task, bool isDoubled) {
  // The origin comes from the renderer's stored work rectangle, so that must belong to the frame
  // being drawn. A left edge of 64 is passed as 64 for a plain source and as 128 for a doubled
  // one.
  const nad_Rect& origin = task.renderer->workRect;
  const int32_t scale = isDoubled ? 2 : 1;
  return nad_FineRenderer_Channel_interpolate(task.channel, task.interpolator, task.destination, task.source, task.grid,
                                              scale * origin.left, scale * origin.top);
}

}  // namespace

nad_Result nad_FineRenderer_alignChannelItem(FineAlignTask* task, const nad_PelWorkItem*) {
  // Uses the rectangle in the record, whereas alignFrames passes the renderer's own.
  return nad_FineRenderer_Channel_align(task->channel, &task->workRect);
}

nad_Result nad_FineRenderer_interpolateLumaItem(FineResamplingTask* task, const nad_PelWorkItem*) {
  // A doubled source is recognised by the address of its grid. The task must point at the
  // renderer's own `doubledGrid`; a copy with equal nodes would be drawn with the origin of the
  // plain luma.
  return interpolate(*task, task->grid == &task->renderer->doubledGrid);
}

nad_Result nad_FineRenderer_interpolateChromaItem(FineResamplingTask* task, const nad_PelWorkItem*) {
  return interpolate(*task, false);
}

// Each worker ties a record type to the function that reads it, so the two have to change
// together. All take a single call per record except the sharpening of bands, which is indexed.
NAD_KERNEL_WORKER(nad_FineRenderer_copyInputWorker, SingleKernel<nad_FineRenderer, runCopyInput>)
NAD_KERNEL_WORKER(nad_FineRenderer_estimateMotionWorker, SingleKernel<FineMotionTask, runEstimateMotion>)
NAD_KERNEL_WORKER(nad_FineRenderer_copyPlanesWorker, SingleKernel<FineImageTask, runCopyPlanes>)
NAD_KERNEL_WORKER(nad_FineRenderer_alignChannelWorker, SingleKernel<FineAlignTask, nad_FineRenderer_alignChannelItem>)
NAD_KERNEL_WORKER(nad_FineRenderer_normalizeContrastWorker, SingleKernel<FineImageTask, runNormalizeContrast>)
NAD_KERNEL_WORKER(nad_FineRenderer_superResolveWorker, SingleKernel<FineSuperResolutionTask, runSuperResolve>)
NAD_KERNEL_WORKER(nad_FineRenderer_interpolateLumaWorker,
                  SingleKernel<FineResamplingTask, nad_FineRenderer_interpolateLumaItem>)
NAD_KERNEL_WORKER(nad_FineRenderer_interpolateChromaWorker,
                  SingleKernel<FineResamplingTask, nad_FineRenderer_interpolateChromaItem>)
NAD_KERNEL_WORKER(nad_FineRenderer_dilateLumaWorker, SingleKernel<FineResamplingTask, runDilateLuma>)
NAD_KERNEL_WORKER(nad_FineRenderer_erodeLumaWorker, SingleKernel<FineResamplingTask, runErodeLuma>)
NAD_KERNEL_WORKER(nad_FineRenderer_sharpenLumaWorker, SingleKernel<const nad_FineRenderer, runSharpenLuma>)
NAD_KERNEL_WORKER(nad_FineRenderer_sharpenBandWorker,
                  IndexedKernel<const nad_FineRenderer, nad_FineRenderer_sharpenBandItem>)
NAD_KERNEL_WORKER(nad_FineRenderer_mergeChromaWorker, SingleKernel<FineImageTask, runMergeChroma>)

nad_Result nad_FineRenderer_copyPlanesItem(nad_FineRenderer* renderer, const nad_Image* src) {
  // Checked here as well because the workers reach this function without passing through
  // processWithGrid, which reports the same state as NADREL_ERROR_STATE.
  if (renderer->format == kFormatNone) return NADREL_ERROR_UNSUPPORTED;
  // Writes into the chroma channels' current input images, so aligning or drawing from those must
  // wait for it.
  return splitChroma(currentInput(renderer->channels[kPlaneFirstChroma]),
                     currentInput(renderer->channels[kPlaneSecondChroma]), *src, renderer->layout);
}

nad_Result nad_FineRenderer_mergeChromaItem(const nad_FineRenderer* renderer, nad_Image* dst) {
  // The chroma targets are set up by init and attachFrames, so without a successful init there is
  // nothing to merge.
  if (renderer->format == kFormatNone) return NADREL_ERROR_UNSUPPORTED;
  mergeChroma(*dst, renderer->targets[kPlaneFirstChroma], renderer->targets[kPlaneSecondChroma], renderer->layout);
  return NADREL_OK;
}

nad_Result nad_FineRenderer_processWithGrid(nad_FineRenderer* renderer, nad_Image* dst, const nad_Image* src,
                                            const nad_Renderer2_Grid* grid) {
  // The format doubles as the sign of a successful init, and the image checks below compare
  // against it.
  if (renderer->format == kFormatNone) return NADREL_ERROR_STATE;
  if (!isFrameOf(*src, renderer->inputWidth, renderer->inputHeight, renderer->format) ||
      !isFrameOf(*dst, renderer->outputWidth, renderer->outputHeight, renderer->format))
    return NADREL_ERROR_PARAM;
  // The part of the input that the grid reads. If it is empty, the call is refused before any
  // state changes, so a rejected frame leaves the history as it was.
  const nad_Rect workRect = workRectOf(*grid, renderer->inputWidth, renderer->inputHeight);
  if (workRect.isEmpty()) return NADREL_ERROR_PARAM;

  attachFrames(*renderer, *dst, *src);
  if (renderer->isRenderOnly) return nad_FineRenderer_renderOnly(*renderer, *dst, *src, *grid, workRect);
  // The old rectangle has to be saved before the next line replaces it. Stored rectangles are
  // never empty, so an empty one means that no frame has come this way yet, and the current one
  // then serves as both. Render-only calls return earlier and leave both fields alone.
  renderer->previousWorkRect = renderer->workRect.isEmpty() ? workRect : renderer->workRect;
  renderer->workRect = workRect;
  return renderWithHistory(*renderer, *dst, *src, *grid);
}

nad_Result nad_FineRenderer_processWithRect(nad_FineRenderer* renderer, nad_Image* dst, const nad_Image* src,
                                            const nad_Rect* rect) {
  // The grid lives on this stack frame, which is enough because the call below returns only after
  // its tasks are done.
  const SingleCellGrid grid(*rect, *dst);
  return nad_FineRenderer_processWithGrid(renderer, dst, src, &grid);
}

nad_Result nad_FineRenderer_processWithZoomRatio(nad_FineRenderer* renderer, nad_Image* dst, const nad_Image* src,
                                                 double zoom) {
  // The result is in 1/128 input pixel, as processWithRect expects. A zoom of 2 on a 1920 x 1080
  // source selects the middle 960 x 540 pixels, which is 122880 x 69120 in those units.
  const nad_Rect rect = zoomedRect(src->width, src->height, zoom);
  return nad_FineRenderer_processWithRect(renderer, dst, src, &rect);
}

}  // namespace nadrel
