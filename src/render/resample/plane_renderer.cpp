/*
 * Warps a whole frame by giving each of its planes an interpolator of its own. Init allocates what
 * the layout and the margin call for. A frame then passes through attachPlanes, which connects the
 * work images to the caller's planes, and drawPlanes, which runs splitting, drawing and merging as
 * dependent tasks. A zoom becomes a rectangle and a rectangle a one-cell grid, so all frames meet
 * the same checks. The work images live in the renderer and are reused from frame to frame, and
 * `format` doubles as the sign that they are ready.
 */
#include "render/resample/plane_renderer.h"

#include "render/resample/rect_grid.h"
#include "runtime/math/arm_integer.h"
#include "runtime/object.h"
#include "runtime/thread/task_set.h"

namespace nadrel {
namespace {

// Asks what init allocated and not what marginX says now, so a later setMargin has no effect until
// the next init.
bool hasMargin(const nad_Renderer3& renderer) { return renderer.paddedPlanes[kPlaneLuma].planes[0] != nullptr; }

// Clears the format first, so that a failure here or later in init leaves a renderer that refuses
// frames. It also runs at the end of construction, so each step must accept planes that were never
// set up.
NAD_NODISCARD nad_Result releasePlanes(nad_Renderer3& renderer) {
  renderer.format = kFormatNone;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    NAD_TRY(nad_destruct_FineRenderer_Interpolator(&renderer.interpolators[plane]));
    NAD_TRY(resetImage(renderer.paddedPlanes[plane], renderer.heap));
    NAD_TRY(resetImage(renderer.srcPlanes[plane], renderer.heap));
    NAD_TRY(resetImage(renderer.dstPlanes[plane], renderer.heap));
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result initPlane(nad_Renderer3& renderer, int plane) {
  const int32_t divisor = subsamplingOf(plane);
  const int32_t sampleFormat = renderer.layout.sampleFormat;
  const int32_t srcWidth = renderer.srcWidth / divisor;
  const int32_t srcHeight = renderer.srcHeight / divisor;
  const int32_t dstWidth = renderer.dstWidth / divisor;
  const int32_t dstHeight = renderer.dstHeight / divisor;
  // Computed as double, because twice a large margin could overflow int32_t. With a margin of 16
  // and a divisor of 2, a 1920-wide frame gets (1920 + 32) / 2 = 976 columns.
  const int32_t paddedWidth = saturatingCast((renderer.srcWidth + 2.0 * renderer.marginX) / divisor);
  const int32_t paddedHeight = saturatingCast((renderer.srcHeight + 2.0 * renderer.marginY) / divisor);
  const Point2d location = plane == kPlaneLuma ? Point2d{} : Point2d{renderer.uvLocationX, renderer.uvLocationY};
  NAD_TRY(nad_FineRenderer_Interpolator_init(&renderer.interpolators[plane], paddedWidth, paddedHeight, dstWidth,
                                             dstHeight, sampleFormat, renderer.algorithms[plane], 1.0 / divisor,
                                             1.0 / divisor, location.x, location.y));

  const bool isInterleaved = plane != kPlaneLuma && renderer.layout.mode == kPlaneModeSemiplanar;
  // With neither a margin nor interleaved chroma no source image is made here; attachPlanes
  // supplies a view for each frame.
  if (renderer.marginX > 0 || renderer.marginY > 0) {
    NAD_TRY(initBlankPlane(renderer.paddedPlanes[plane], paddedWidth, paddedHeight, sampleFormat, plane));
    // The source plane is a window into the middle of the padded one, so writing a frame through
    // it leaves the blank border intact.
    NAD_TRY(nad_Image_initSubImage(&renderer.srcPlanes[plane], &renderer.paddedPlanes[plane],
                                   renderer.marginX / divisor, renderer.marginY / divisor, srcWidth, srcHeight));
  } else if (isInterleaved) {
    NAD_TRY(initBlankPlane(renderer.srcPlanes[plane], srcWidth, srcHeight, sampleFormat, plane));
  }
  return isInterleaved ? initBlankPlane(renderer.dstPlanes[plane], dstWidth, dstHeight, sampleFormat, plane)
                       : NADREL_OK;
}

/// Points the work images at the planes that the frames hold on their own. With a margin, the source's are copied.
NAD_NODISCARD nad_Result attachPlanes(nad_Renderer3& renderer, const nad_Image& dst, const nad_Image& src) {
  for (int plane = 0; plane < renderer.layout.separatePlaneCount(); ++plane) {
    renderer.dstPlanes[plane] = planeOf(dst, renderer.layout, plane);
    const nad_Image view = planeOf(src, renderer.layout, plane);
    if (hasMargin(renderer)) {
      // Assigning the view, as below, would cut the source plane off from its padded plane, which
      // is the one that gets drawn.
      NAD_TRY(nad_Image_copy(&renderer.srcPlanes[plane], &view));
    } else {
      renderer.srcPlanes[plane] = view;
    }
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result drawPlane(nad_Renderer3& renderer, int plane, const nad_Renderer2_Grid& grid) {
  // drawPlanes submits all three draws whatever the layout, so a plane that the layout lacks
  // counts as done.
  if (plane >= renderer.layout.planeCount()) return NADREL_OK;
  // The padded plane is passed whole, border included, and the offsets say where it begins: a
  // margin of 16 gives -16, which puts luma position 0 on its column 16.
  const nad_Image& src = hasMargin(renderer) ? renderer.paddedPlanes[plane] : renderer.srcPlanes[plane];
  return resampleAlongGrid(renderer.interpolators[plane], renderer.dstPlanes[plane], src, grid, renderer.paddedLeft,
                           renderer.paddedTop);
}

NAD_NODISCARD nad_Result drawPlanes(nad_Renderer3& renderer, nad_Image& dst, const nad_Image& src,
                                    const nad_Renderer2_Grid& grid) {
  const FrameLayout layout = renderer.layout;
  auto& sources = renderer.srcPlanes;
  auto& targets = renderer.dstPlanes;

  // The capacity equals the number of tasks submitted below, so another task needs a larger set.
  TaskSet<5> tasks(renderer.pool);
  // Both chroma draws depend on the split, and the merge on both draws. Luma depends on nothing
  // and may run beside them.
  const SetTask* split = tasks.submit([&] {
    if (layout.mode != kPlaneModeSemiplanar) return NADREL_OK;
    return splitChroma(sources[kPlaneFirstChroma], sources[kPlaneSecondChroma], src, layout);
  });
  tasks.submit([&] { return drawPlane(renderer, kPlaneLuma, grid); });
  const SetTask* first = tasks.submit([&] { return drawPlane(renderer, kPlaneFirstChroma, grid); }, {split});
  const SetTask* second = tasks.submit([&] { return drawPlane(renderer, kPlaneSecondChroma, grid); }, {split});
  tasks.submit([&] { mergeChroma(dst, targets[kPlaneFirstChroma], targets[kPlaneSecondChroma], layout); },
               {first, second});
  // The tasks hold references to locals of this function, so it must not return before they have
  // finished.
  return tasks.wait();
}

}  // namespace

uint32_t nad_Renderer3_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                     int32_t format) {
  const std::optional<FrameLayout> layout = frameLayoutOf(format);
  if (!layout) return NADREL_ERROR_UNSUPPORTED;

  uint32_t bytes = kResamplerHeapSlack;
  for (int plane = 0; plane < layout->planeCount(); ++plane) {
    const int32_t divisor = subsamplingOf(plane);
    bytes += nad_FineRenderer_Interpolator_getBufferSize(srcWidth / divisor, srcHeight / divisor, dstWidth / divisor,
                                                         dstHeight / divisor, layout->sampleFormat);
    // Without a margin, the other planes are views of the caller's images and take no heap.
    if (plane == kPlaneLuma || layout->mode != kPlaneModeSemiplanar) continue;
    bytes += nad_Image_getSize(srcWidth / divisor, srcHeight / divisor, layout->sampleFormat, NADREL_IMAGE_SIZE_ALL);
    bytes += nad_Image_getSize(dstWidth / divisor, dstHeight / divisor, layout->sampleFormat, NADREL_IMAGE_SIZE_ALL);
  }
  return bytes;
}

nad_Result nad_construct_Renderer3(nad_Renderer3* renderer, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(renderer, heap));
  // Must precede releasePlanes, which destructs the interpolators.
  for (auto& interpolator : renderer->interpolators)
    NAD_TRY(nad_construct_FineRenderer_Interpolator(&interpolator, heap));
  renderer->algorithms.fill(kInterpolationLanczos);
  renderer->uvLocationY = kDefaultUvLocationY;
  return releasePlanes(*renderer);
}

nad_Result nad_destruct_Renderer3(nad_Renderer3* renderer) { return releasePlanes(*renderer); }

nad_Result nad_Renderer3_setPel(nad_Renderer3* renderer, nad_Pel* pool) {
  // One pool serves two levels: the plane tasks here and the work inside each interpolator.
  renderer->pool = pool;
  for (auto& interpolator : renderer->interpolators) NAD_TRY(nad_FineRenderer_Interpolator_setPel(&interpolator, pool));
  return NADREL_OK;
}

nad_Result nad_Renderer3_setInterpolationAlgorithm(nad_Renderer3* renderer, uint32_t luma, uint32_t chroma) {
  // Values are not checked here; an unknown one makes init fail.
  renderer->algorithms = {luma, chroma, chroma};
  return NADREL_OK;
}

nad_Result nad_Renderer3_setUVLocation(nad_Renderer3* renderer, double x, double y) {
  renderer->uvLocationX = x;
  renderer->uvLocationY = y;
  return NADREL_OK;
}

nad_Result nad_Renderer3_setMargin(nad_Renderer3* renderer, int32_t x, int32_t y) {
  if (x < 0 || y < 0) return NADREL_ERROR_PARAM;
  renderer->marginX = x;
  renderer->marginY = y;
  return NADREL_OK;
}

nad_Result nad_Renderer3_init(nad_Renderer3* renderer, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                              int32_t dstHeight, int32_t format) {
  const std::optional<FrameLayout> layout = frameLayoutOf(format);
  if (!layout) return NADREL_ERROR_UNSUPPORTED;
  if (!isValidFrameSize(*layout, srcWidth, srcHeight) || !isValidFrameSize(*layout, dstWidth, dstHeight))
    return NADREL_ERROR_PARAM;

  // The checks come first, so a refused call leaves the previous setup working. From here on, a
  // failure leaves the renderer unready.
  NAD_TRY(releasePlanes(*renderer));
  renderer->srcWidth = srcWidth;
  renderer->srcHeight = srcHeight;
  renderer->dstWidth = dstWidth;
  renderer->dstHeight = dstHeight;
  renderer->layout = *layout;
  renderer->paddedLeft = -renderer->marginX;
  renderer->paddedTop = -renderer->marginY;
  renderer->frameCount = 0;
  for (int plane = 0; plane < layout->planeCount(); ++plane) NAD_TRY(initPlane(*renderer, plane));
  // Set last, since processWithGrid takes any format but kFormatNone as proof of a finished init.
  renderer->format = format;
  return NADREL_OK;
}

nad_Result nad_Renderer3_processWithGrid(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                         const nad_Renderer2_Grid* grid) {
  if (renderer->format == kFormatNone) return NADREL_ERROR_STATE;
  if (!isFrameOf(*src, renderer->srcWidth, renderer->srcHeight, renderer->format) ||
      !isFrameOf(*dst, renderer->dstWidth, renderer->dstHeight, renderer->format))
    return NADREL_ERROR_PARAM;

  // Must come before drawing, which reads the source and destination planes set here.
  NAD_TRY(attachPlanes(*renderer, *dst, *src));
  NAD_TRY(drawPlanes(*renderer, *dst, *src, *grid));
  ++renderer->frameCount;
  return NADREL_OK;
}

nad_Result nad_Renderer3_processWithRect(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                         const nad_Rect* rect) {
  // The grid lives on the stack, which suffices because drawPlanes waits for its tasks.
  const SingleCellGrid grid(*rect, *dst);
  return nad_Renderer3_processWithGrid(renderer, dst, src, &grid);
}

nad_Result nad_Renderer3_processWithZoomRatio(nad_Renderer3* renderer, nad_Image* dst, const nad_Image* src,
                                              double zoom) {
  // With zoom 2, a 1920 x 1080 source yields the 960 x 540 pixels from (480, 270), or 61440 to
  // 184320 units across. The size is that of `src` itself; if it differs from init's,
  // processWithGrid refuses the frame.
  const nad_Rect rect = zoomedRect(src->width, src->height, zoom);
  return nad_Renderer3_processWithRect(renderer, dst, src, &rect);
}

}  // namespace nadrel
