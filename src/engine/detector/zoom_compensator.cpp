/*
 * Measures how much larger each frame is than a prediction made from the frame before, and keeps a
 * zoom that follows sudden changes and drifts back to 1. process copies the frame in, predictFrame
 * draws the previous one where the prediction puts it, both are reduced through pyramids, and
 * fitScale compares the smoothed coarsest levels. Each pyramid starts at its frame's own pixels,
 * so the frame must be complete before reduceAndSmooth runs. The first frame after init is only
 * stored, as it has nothing to be compared with.
 */
#include "engine/detector/zoom_compensator.h"

#include <algorithm>

#include "engine/detector/gradient_fit.h"
#include "engine/detector/image_matching.h"
#include "engine/detector/pixel_kernels.h"
#include "image/convert/clear.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Compensator = nad_RvOpenLoopCompensator;
using Plane = PlaneView<const uint8_t>;

constexpr uint32_t kSpareBytes = 16'384;
constexpr int32_t kMarginDivisor = 16;
constexpr int32_t kGridCellSize = 128;
/// Differences in brightness are fitted in this fraction of a level.
constexpr int64_t kBrightnessUnits = 1024;
/// Both the steady ratio and the zoom move one part in this many towards their targets per frame.
constexpr double kSettlingFrames = 16;

// The full frame counts as a level even when it is below the minimum. At 1920 by 1080 with a
// minimum of 200, the halved sides add up to 1500, 750, 375 and then 187, which gives 4 levels
// with a coarsest of 240 by 135, if kMaxLevels allows as many.
int32_t countLevels(int32_t width, int32_t height, int32_t minimumSize) {
  int32_t count = 1;
  while (count < Compensator::kMaxLevels && (width >> count) + (height >> count) >= minimumSize) ++count;
  return count;
}

/// Gives `action` every image of the compensator, a span at a time; the first failure is returned.
template <typename Action>
NAD_NODISCARD nad_Result forAllImages(Compensator& compensator, Action action) {
  for (nad_Image* image : {&compensator.currentFrame, &compensator.previousFrame, &compensator.predictedFrame,
                           &compensator.smoothedCurrent, &compensator.smoothedPredicted}) {
    NAD_TRY(action({image, 1}));
  }
  NAD_TRY(action(compensator.currentPyramid));
  return action(compensator.predictedPyramid);
}

NAD_NODISCARD nad_Result initPyramid(const Compensator& compensator, nad_Image& frame, Compensator::Pyramid& pyramid,
                                     nad_Image& smoothed) {
  NAD_TRY(initLuma(frame, compensator.width, compensator.height));
  // Level 0 shares the frame's pixels, so whatever is copied or drawn into the frame is at once
  // the base of its pyramid. The frame has to have its pixels before this call.
  NAD_TRY(nad_Image_initSubImage(&pyramid[0], &frame, 0, 0, frame.width, frame.height));
  for (int32_t level = 1; level < compensator.levelCount; ++level) {
    NAD_TRY(initLuma(pyramid[level], frame.width >> level, frame.height >> level));
  }
  const nad_Image& coarsest = pyramid[compensator.levelCount - 1];
  return initLuma(smoothed, coarsest.width, coarsest.height);
}

NAD_NODISCARD nad_Result predictFrame(Compensator& compensator, const nad_Mvec8Real& prediction) {
  nad_Mvec8Real currentToPrevious{};
  // The grid gives each target pixel its place in the source, hence the inverse of the prediction,
  // which leads from the previous frame to the current one. What the previous frame does not cover
  // stays 0.
  NAD_TRY(nad_Mvec8Real_inv(&currentToPrevious, &prediction));
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(&compensator.grid, &currentToPrevious));
  NAD_TRY(nad_ImageUint8_clear(&compensator.predictedFrame, 0));
  return nad_RendererX_processWithGrid(&compensator.renderer, &compensator.predictedFrame, &compensator.previousFrame,
                                       &compensator.grid);
}

NAD_NODISCARD nad_Result reduceAndSmooth(Compensator::Pyramid& pyramid, int32_t levelCount, nad_Image& smoothed) {
  for (int32_t level = 1; level < levelCount; ++level) {
    // An odd side loses its last row or column: 135 rows become 67, made from the first 134.
    const nad_Rect wholeBlocks = {0, 0, 2 * pyramid[level].width, 2 * pyramid[level].height};
    NAD_TRY(nad_MvecDetectMulti2_Shrink_processWithPel(&pyramid[level], &pyramid[level - 1], 2, &wholeBlocks, nullptr));
  }
  smoothInterior(PlaneView<uint8_t>(smoothed), Plane(pyramid[levelCount - 1]));
  return NADREL_OK;
}

/// The mean of predicted - current, in kBrightnessUnits; 0 over an empty region.
int64_t brightnessOffset(Plane current, Plane predicted, const nad_Rect& region) {
  if (region.isEmpty()) return 0;
  int64_t sum = 0;
  for (int32_t y = region.top; y < region.bottom; ++y) {
    for (int32_t x = region.left; x < region.right; ++x) sum += predicted.at(x, y) - current.at(x, y);
  }
  const int64_t pixels = int64_t{region.width()} * region.height();
  // Adding half the divisor rounds to the nearest unit: a sum of 3 over 4 pixels is (6144 + 4) / 8
  // = 768, three quarters of a level.
  return (2 * kBrightnessUnits * sum + pixels) / (2 * pixels);
}

/// By how much the current picture is larger than the predicted one, whatever their shift and exposure.
NAD_NODISCARD nad_Result fitScale(const Compensator& compensator, double& ratio) {
  const Plane current(compensator.smoothedCurrent);
  const Plane predicted(compensator.smoothedPredicted);
  const int32_t size = current.width() + current.height();
  // For 240 by 135 this is 375 / 16 = 23, which leaves columns 23 to 216 and rows 23 to 111. After
  // a small motion the margin keeps the unfilled edges of the predicted frame out of the fit.
  const int32_t margin = std::max(size / compensator.marginDivisor, 1);
  const nad_Rect region = {margin, margin, current.width() - margin, current.height() - margin};
  const int64_t offset = brightnessOffset(current, predicted, region);

  GradientFit fit;
  for (int32_t y = region.top; y < region.bottom; ++y) {
    for (int32_t x = region.left; x < region.right; ++x) {
      const Gradient slope = Gradient::at(current, x, y);
      // The change in brightness that growth about the centre would cause. It is fitted together
      // with the two shifts, so that a shift left over by the prediction is not taken for a change
      // of scale.
      const int64_t scaleSlope = slope.x * (x - current.width() / 2) + slope.y * (y - current.height() / 2);
      const int64_t difference = kBrightnessUnits * (predicted.at(x, y) - current.at(x, y)) - offset;
      fit.add(scaleSlope, slope.x, slope.y, 2 * difference);
    }
  }

  // The scale is solved for as a shift at this distance from the centre, which keeps the matrix well conditioned.
  const double radius = std::max(size / 2, 1);
  const nad_Mvec8Real conditioning = scalingMvec(1 / radius, 1);
  nad_Mvec8Real solver = conditioning * toMvec(fit.matrix()) * conditioning;
  NAD_TRY(nad_Mvec8Real_inv(&solver, &solver));
  // The conditioning cancels except for one factor, so the result is the scale change times the
  // radius, still in kBrightnessUnits. For 240 by 135 the radius is 187, and a result of 1915 is
  // 1.87 pixels there, a ratio of 1.01.
  const double shiftAtRadius = dot(rowOf(solver.m, 0), multiply(conditioning.m, fit.rightSide()));
  ratio = 1 + shiftAtRadius / radius / kBrightnessUnits;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result followScale(Compensator& compensator, const nad_Mvec8Real& prediction) {
  NAD_TRY(predictFrame(compensator, prediction));
  NAD_TRY(reduceAndSmooth(compensator.currentPyramid, compensator.levelCount, compensator.smoothedCurrent));
  NAD_TRY(reduceAndSmooth(compensator.predictedPyramid, compensator.levelCount, compensator.smoothedPredicted));
  double ratio = 1;
  NAD_TRY(fitScale(compensator, ratio));

  // Dividing by the steady ratio keeps a constant bias in the measurement from building up in the
  // zoom. Starting from 1, a ratio of 1.016 moves the steady ratio to 1.001 and the zoom to
  // 1.0150, then one part in 16 back, to 1.0140. If 1.016 went on, the steady ratio would approach
  // it and the zoom would return to 1.
  compensator.smoothedRatio += (ratio - compensator.smoothedRatio) / kSettlingFrames;
  const double zoom = compensator.compensationZoom * ratio / compensator.smoothedRatio;
  compensator.compensationZoom = zoom + (1 - zoom) / kSettlingFrames;
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvOpenLoopCompensator_getBufferSize(int32_t width, int32_t height, int32_t minimumLevelSize) {
  const int32_t coarsest = countLevels(width, height, minimumLevelSize) - 1;
  // Starts with the smoothed image, as large as the coarsest level. Level 0 adds nothing, since it
  // lies in one of the three full frames.
  uint32_t pyramidBytes = lumaBytes(width >> coarsest, height >> coarsest);
  for (int32_t level = 1; level <= coarsest; ++level) pyramidBytes += lumaBytes(width >> level, height >> level);
  return 3 * lumaBytes(width, height) + 2 * pyramidBytes + nad_Renderer2_Params_getBufferSize() +
         lumaRendererBytes(width, height) + kSpareBytes;
}

nad_Result nad_construct_RvOpenLoopCompensator(nad_RvOpenLoopCompensator* compensator, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(compensator, heap));
  compensator->marginDivisor = kMarginDivisor;
  // The owner may read the zoom in a mode that never runs the compensator.
  compensator->compensationZoom = 1;
  NAD_TRY(nad_construct_Renderer2_Params(&compensator->grid, heap));
  NAD_TRY(nad_construct_RendererX(&compensator->renderer, heap));
  return forAllImages(*compensator, [&](std::span<nad_Image> images) { return constructImages(images, heap); });
}

nad_Result nad_destruct_RvOpenLoopCompensator(nad_RvOpenLoopCompensator* compensator) {
  NAD_TRY(nad_destruct_Renderer2_Params(&compensator->grid));
  NAD_TRY(nad_destruct_RendererX(&compensator->renderer));
  return forAllImages(*compensator, [](std::span<nad_Image> images) { return destructImages(images); });
}

nad_Result nad_RvOpenLoopCompensator_setPel(nad_RvOpenLoopCompensator* compensator, nad_Pel* pool) {
  compensator->pool = pool;
  return nad_RendererX_setPel(&compensator->renderer, pool);
}

nad_Result nad_RvOpenLoopCompensator_init(nad_RvOpenLoopCompensator* compensator, int32_t width, int32_t height,
                                          int32_t minimumLevelSize) {
  // The previous frame gets its pixels last: they mark the compensator as ready.
  NAD_TRY(recycleImage(compensator->previousFrame));
  compensator->width = width;
  compensator->height = height;
  compensator->minimumLevelSize = minimumLevelSize;
  compensator->levelCount = countLevels(width, height, minimumLevelSize);
  compensator->smoothedRatio = compensator->compensationZoom = 1;
  compensator->frameCount = 0;

  const nad_Rect whole = {0, 0, width, height};
  NAD_TRY(nad_Renderer2_Params_initWithGridSize(&compensator->grid, &whole, kGridCellSize, kGridCellSize));
  NAD_TRY(initLumaRenderer(compensator->renderer, width, height));
  // Nearly every cell touches the edge of the frame, and would otherwise be left out whole at the slightest motion.
  NAD_TRY(nad_Renderer2_setBoundaryCheck(&compensator->renderer.gridRenderer, 1));

  NAD_TRY(
      initPyramid(*compensator, compensator->currentFrame, compensator->currentPyramid, compensator->smoothedCurrent));
  NAD_TRY(initPyramid(*compensator, compensator->predictedFrame, compensator->predictedPyramid,
                      compensator->smoothedPredicted));
  return initLuma(compensator->previousFrame, width, height);
}

nad_Result nad_RvOpenLoopCompensator_process(nad_RvOpenLoopCompensator* compensator, const nad_Image* frame,
                                             const nad_Mvec8Real* prediction) {
  NAD_TRY(checkLuma(frame, compensator->previousFrame));
  NAD_TRY(nad_Image_copy(&compensator->currentFrame, frame));
  // The prediction is not read for the first frame. The previous frame is replaced only after the
  // comparison, and stays as it was if that fails.
  if (compensator->frameCount > 0) NAD_TRY(followScale(*compensator, *prediction));
  NAD_TRY(nad_Image_copy(&compensator->previousFrame, frame));
  ++compensator->frameCount;
  return NADREL_OK;
}

}  // namespace nadrel
