/*
 * Keeps a ring of recent frames of one plane and, on each alignment, produces one crop per frame
 * laid over the newest. A caller writes into the current slot, sets the transforms by age, then
 * aligns. Alignment turns each age into a task, readies the destinations one after another, runs
 * the warps in parallel and only then publishes the flags and moves the ring on. Rectangles and
 * transforms arrive in luma pixels and are converted to the plane's own scale before use.
 */
#include "render/multiframe/channel.h"

#include "render/resample/frame_planes.h"
#include "render/resample/rect_grid.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

using Channel = nad_FineRenderer_Channel;
using FrameTask = nad_FineRenderer_Channel_FrameTask;

NAD_NODISCARD nad_Result releaseFrames(Channel& channel) {
  // The count drops first, so a reset that fails halfway still leaves a channel that refuses to
  // align.
  channel.frameCount = 0;
  for (nad_Image& image : channel.inputs) NAD_TRY(resetImage(image, channel.heap));
  for (nad_Image& image : channel.aligned) NAD_TRY(resetImage(image, channel.heap));
  return NADREL_OK;
}

// Relies on the first frame being in slot 0. That holds because the slot and the alignment count
// start at 0 together and advance together.
NAD_NODISCARD nad_Result fillHistoryWithFirstFrame(Channel& channel) {
  for (int32_t slot = 1; slot < channel.frameCount; ++slot)
    NAD_TRY(nad_Image_copy(&channel.inputs[slot], &channel.inputs[0]));
  return NADREL_OK;
}

// Scales without adding the plane's offsets. At a scale of 0.5, a luma edge at 10 becomes 0.5 * 10
// * 128 = 640, which is pixel 5 of the plane.
nad_Rect toPlaneUnits(const Channel& channel, const nad_Rect& lumaRect) {
  const auto convert = [](double scale, double pixels) { return roundToInt32(scale * (pixels * kRectUnitsPerPixel)); };
  return {convert(channel.scaleX, lumaRect.left), convert(channel.scaleY, lumaRect.top),
          convert(channel.scaleX, lumaRect.right), convert(channel.scaleY, lumaRect.bottom)};
}

/// `rect`, moved as `transform` moves the middle of the plane.
nad_Rect shiftedWithCentre(const Channel& channel, const nad_Rect& rect, const nad_Mvec8Real& transform) {
  // Rotation and zoom are reduced to the displacement of this single point, so the rectangle keeps
  // its size. A centre that moves 2.5 pixels right gives dx = 320.
  const Point2d centre = imageCenter(channel.width, channel.height);
  const Point2d shift = (mapPoint(transform, centre) - centre) * kRectUnitsPerPixel;
  const int32_t dx = saturatingCast(shift.x);
  const int32_t dy = saturatingCast(shift.y);
  return {wrappingAdd(rect.left, dx), wrappingAdd(rect.top, dy), wrappingAdd(rect.right, dx),
          wrappingAdd(rect.bottom, dy)};
}

FrameTask taskOf(Channel& channel, int32_t age, const nad_Rect& rect) {
  // Stepping back can pass slot 0, where a plain % would give a negative index: slot 1, age 3 and
  // 4 frames give floorMod(-2, 4) = 2.
  const nad_Image& input = channel.inputs[floorMod(channel.currentSlot - age, channel.frameCount)];
  FrameTask task = {&channel, &channel.aligned[age], &input, rect};
  // The current frame is the reference, so its crop stays plain whatever transforms[0] holds.
  if (age == 0) return task;
  if (channel.usesFullMatrix) {
    // Points into the channel, so the transforms must not change until the task has run.
    task.transform = &channel.transforms[age];
  } else {
    task.rect = shiftedWithCentre(channel, rect, channel.transforms[age]);
  }
  return task;
}

/// Sizes the task's destination. Only one that will not become a view needs pixels.
NAD_NODISCARD nad_Result prepareDestination(const FrameTask& task, int32_t width, int32_t height) {
  if (task.transform || !coversWholePixels(task.rect, width, height))
    return nad_Image_init(task.dst, width, height, nullptr, task.channel->sampleFormat);
  // Pixels left from an earlier warp are given up here; external ones are not the image's own to
  // release. The size is set by hand because no init runs on this path.
  if (!task.dst->isExternal) NAD_TRY(resetImage(*task.dst, task.channel->heap));
  task.dst->width = width;
  task.dst->height = height;
  return NADREL_OK;
}

// A crop that leaves its frame is reported through the task's flag, separately from the result, so
// it need not fail the whole alignment.
NAD_NODISCARD nad_Result nad_FineRenderer_Channel_alignItem(FrameTask& task) {
  return nad_FineRenderer_Interpolator_processNNWithAffineMvec8Real(&task.channel->interpolator, task.dst, task.src,
                                                                    &task.rect, task.transform, &task.isValid);
}

NAD_NODISCARD nad_Result alignOneFrame(FrameTask* task, const nad_PelWorkItem*) {
  return nad_FineRenderer_Channel_alignItem(*task);
}

}  // namespace

NAD_KERNEL_WORKER(nad_FineRenderer_Channel_alignWorker, SingleKernel<FrameTask, alignOneFrame>)

uint32_t nad_FineRenderer_Channel_getBufferSizeForRenderer3(int32_t width, int32_t height, int32_t outWidth,
                                                            int32_t outHeight, int32_t format) {
  return nad_FineRenderer_Interpolator_getBufferSize(width, height, outWidth, outHeight, format) +
         nad_Image_getSize(width, height, format, NADREL_IMAGE_SIZE_ALL) + kResamplerHeapSlack;
}

nad_Result nad_construct_FineRenderer_Channel(Channel* channel, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(channel, heap));
  NAD_TRY(nad_construct_FineRenderer_Interpolator(&channel->interpolator, heap));
  return releaseFrames(*channel);
}

nad_Result nad_destruct_FineRenderer_Channel(Channel* channel) {
  NAD_TRY(nad_destruct_FineRenderer_Interpolator(&channel->interpolator));
  return releaseFrames(*channel);
}

nad_Result nad_FineRenderer_Channel_setPel(Channel* channel, nad_Pel* pool) {
  channel->pool = pool;
  return nad_FineRenderer_Interpolator_setPel(&channel->interpolator, pool);
}

nad_Result nad_FineRenderer_Channel_setInterpolationAlgorithm(Channel* channel, uint32_t algorithm) {
  channel->algorithm = algorithm;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_init(Channel* channel, int32_t width, int32_t height, int32_t outWidth,
                                         int32_t outHeight, int32_t format, int32_t frameCount, double scaleX,
                                         double scaleY, double offsetX, double offsetY) {
  // Checked before anything is released, so a refused count leaves the present history usable.
  if (frameCount < 1 || frameCount > Channel::kMaxFrames) return NADREL_ERROR_PARAM;
  NAD_TRY(releaseFrames(*channel));
  channel->width = width;
  channel->height = height;
  channel->sampleFormat = format;
  channel->scaleX = scaleX;
  channel->scaleY = scaleY;
  channel->offsetX = offsetX;
  channel->offsetY = offsetY;
  channel->isValid.fill(0);
  channel->currentSlot = 0;
  // An age whose transform is never set is thus aligned without movement.
  channel->transforms.fill(kIdentityMvec);
  channel->alignmentCount = 0;

  NAD_TRY(nad_FineRenderer_Interpolator_init(&channel->interpolator, width, height, outWidth, outHeight, format,
                                             channel->algorithm, scaleX, scaleY, offsetX, offsetY));
  for (int32_t slot = 0; slot < frameCount; ++slot)
    NAD_TRY(nad_Image_init(&channel->inputs[slot], width, height, nullptr, format));
  // Set last: if an allocation above fails, the count is still 0 and aligning answers
  // NADREL_ERROR_STATE.
  channel->frameCount = frameCount;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_setMvec8Real(Channel* channel, const nad_Mvec8Real* transform, int32_t age) {
  if (age < 0 || age >= Channel::kMaxFrames) return NADREL_ERROR_PARAM;
  const nad_Mvec8Real toPlane = scalingMvec(channel->scaleX, channel->scaleY, {channel->offsetX, channel->offsetY});
  nad_Mvec8Real toLuma = {};
  NAD_TRY(nad_Mvec8Real_inv(&toLuma, &toPlane));
  // Read from right to left: plane to luma, the caller's map, then back to the plane. At scale
  // 0.5, a luma shift of 4 takes plane x = 10 to 20, 24 and finally 12, a shift of 2. Entries
  // belong to ages and do not move with the ring, so they need setting again for each new frame.
  channel->transforms[age] = toPlane * *transform * toLuma;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_getInputImagePointer(Channel* channel, nad_Image** image) {
  *image = &currentInput(*channel);
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_align(Channel* channel, const nad_Rect* rect) {
  const int32_t frameCount = channel->frameCount;
  if (frameCount == 0) return NADREL_ERROR_STATE;
  if (channel->alignmentCount == 0) NAD_TRY(fillHistoryWithFirstFrame(*channel));

  // Taken from the unshifted rectangle, so the crops of all ages share one size.
  const int32_t width = roundToInt32(channel->scaleX * wrappingSub(rect->right, rect->left));
  const int32_t height = roundToInt32(channel->scaleY * wrappingSub(rect->bottom, rect->top));
  const nad_Rect planeRect = toPlaneUnits(*channel, *rect);
  std::array<FrameTask, Channel::kMaxFrames> tasks;
  for (int32_t age = 0; age < frameCount; ++age) {
    tasks[age] = taskOf(*channel, age, planeRect);
    // Destinations are sized here, ahead of the parallel loop, which leaves each task only its own
    // image and flag to fill.
    NAD_TRY(prepareDestination(tasks[age], width, height));
  }
  NAD_TRY(parallelFor(channel->pool, frameCount,
                      [&](int32_t age) { return nad_FineRenderer_Channel_alignItem(tasks[age]); }));

  // Reached only if every task succeeded. After a failure the flags, slot and count stay as they
  // were, and the next frame goes into the same slot.
  for (int32_t age = 0; age < frameCount; ++age) channel->isValid[age] = static_cast<int32_t>(tasks[age].isValid);
  channel->alignedRect = planeRect;
  // The new slot holds the oldest frame, which the next input overwrites, along with what any
  // aligned view into it shows.
  channel->currentSlot = (channel->currentSlot + 1) % frameCount;
  ++channel->alignmentCount;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_getAlignedImage(Channel* channel, nad_Image** images, int32_t** isValid) {
  *images = channel->aligned.data();
  *isValid = channel->isValid.data();
  return NADREL_OK;
}

nad_Result nad_FineRenderer_Channel_interpolate(const Channel* channel,
                                                const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst,
                                                const nad_Image* src, const nad_Renderer2_Grid* grid, int32_t offsetX,
                                                int32_t offsetY) {
  return resampleAlongGrid(interpolator ? *interpolator : channel->interpolator, *dst, *src, *grid, offsetX, offsetY);
}

}  // namespace nadrel
