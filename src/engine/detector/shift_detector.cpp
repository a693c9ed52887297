#include "engine/detector/shift_detector.h"

#include <algorithm>
#include <cmath>

#include "engine/detector/gradient_fit.h"
#include "engine/detector/image_matching.h"
#include "engine/detector/pixel_kernels.h"
#include "engine/detector/shift_search.h"
#include "runtime/math/arm_integer.h"
#include "runtime/object.h"
#include "runtime/thread/task_set.h"

namespace nadrel {
namespace {

using Detector = nad_RvShiftDetector;
using namespace shift_search;

constexpr uint32_t kSpareBytes = 16'384;
constexpr auto kUnsetEdge = static_cast<int32_t>(0xC0000000);
constexpr nad_Rect kUnsetRect = {kUnsetEdge, kUnsetEdge, kUnsetEdge, kUnsetEdge};
constexpr int32_t kDefaultLevels = 3;
constexpr double kDefaultMarginShare = 0.2;
constexpr int32_t kGridCellSize = 64;
constexpr uint8_t kMidGrey = 128;

constexpr double kRenewalLimit = 50;
constexpr double kPassLimit = 1000;
/// A greater mean absolute difference renews the key frame.
constexpr double kAbsoluteRenewalLimit = 1.5;
/// The gradients say nothing about a shift of more pixels.
constexpr double kMaxSubpixelShift = 2;

NAD_NODISCARD nad_Result initPyramids(Detector& detector) {
  int32_t width = detector.width;
  int32_t height = detector.height;
  for (int32_t level = 0; level < detector.levelCount; ++level) {
    NAD_TRY(initLuma(detector.warped[level], width, height, kMidGrey));
    NAD_TRY(initLuma(detector.key[level], width, height, kMidGrey));
    width = roundDown(width / 2, 2);
    height = roundDown(height / 2, 2);
  }
  return NADREL_OK;
}

/// Only what the coarsest search can reach is warped.
NAD_NODISCARD nad_Result initGrid(Detector& detector) {
  const nad_Image& coarsest = detector.key[detector.levelCount - 1];
  const Offset margins = marginsOf(detector, coarsest.width, coarsest.height);
  const int32_t scale = 1 << (detector.levelCount - 1);
  const Offset inset = {(margins.x - detector.searchRadius) * scale, (margins.y - detector.searchRadius) * scale};
  const nad_Rect area = {inset.x, inset.y, detector.width - inset.x, detector.height - inset.y};
  return nad_Renderer2_Params_initWithGridSize(&detector.grid, &area, kGridCellSize, kGridCellSize);
}

NAD_NODISCARD nad_Result buildPyramid(const Detector& detector, Detector::Pyramid& pyramid) {
  for (int32_t level = 1; level < detector.levelCount; ++level) {
    const nad_Image& finer = pyramid[level - 1];
    const nad_Rect whole = {0, 0, roundDown(finer.width, 4), roundDown(finer.height, 4)};
    NAD_TRY(nad_MvecDetectMulti2_Shrink_processWithPel(&pyramid[level], &finer, 2, &whole, detector.pool));
  }
  return NADREL_OK;
}

/// Whether the newest frame no longer shows all of the key frame's inner part.
bool hasDriftedOff(const Detector& detector) {
  const Offset margins = marginsOf(detector, detector.width, detector.height);
  for (const int32_t y : {margins.y, detector.height - margins.y - 1}) {
    for (const int32_t x : {margins.x, detector.width - margins.x - 1}) {
      const Point2d corner = mapPoint(detector.keyToFrame, {static_cast<double>(x), static_cast<double>(y)});
      if (!(corner.x >= 0 && corner.x <= detector.width - 1 && corner.y >= 0 && corner.y <= detector.height - 1))
        return true;
    }
  }
  return false;
}

bool needsNewKeyFrame(const Detector& detector) {
  return detector.renewalRequest != 0 || detector.keyIsStale ||
         detector.meanSquaredDifference > detector.renewalLimit ||
         detector.meanAbsoluteDifference > kAbsoluteRenewalLimit || hasDriftedOff(detector);
}

NAD_NODISCARD nad_Result renewKeyFrame(Detector& detector, const nad_Image& image) {
  detector.keyToFrame = kIdentityMvec;
  detector.keyIsStale = false;
  detector.activeRect = detector.requestedRect;
  return nad_Image_copy(&detector.key[0], &image);
}

NAD_NODISCARD nad_Result warpAndReduce(Detector& detector, bool isFirstPass) {
  if (detector.searchRadius < 1 || detector.levelCount < 2) return nad_RvShiftDetector_warpItem(&detector);

  TaskSet<3> tasks(isFirstPass ? detector.pool : nullptr);
  const SetTask* warp = tasks.submit([&] { return nad_RvShiftDetector_warpItem(&detector); });
  tasks.submit([&] { return nad_RvShiftDetector_shrinkItemA(&detector); }, {warp});
  if (isFirstPass) tasks.submit([&] { return nad_RvShiftDetector_shrinkItemB(&detector); });
  return tasks.wait() & ~NADREL_TASK_CANCELLED;
}

/// Folds the sub-pixel step's shift, and its roll if wanted, into the warp.
NAD_NODISCARD nad_Result correctWarp(Detector& detector, Offset shift, bool withRoll) {
  Point2d translation{};
  double roll = 0;
  NAD_TRY(nad_RvShiftDetector_prepareSubImages(&detector, &detector.key[0], &detector.warped[0], shift.x, shift.y,
                                               &translation.x, &translation.y, &roll));

  nad_Mvec8Real correction = translationMvec(translation);
  if (withRoll) {
    correction = correction * toMvec(rotationMatrixOf(quaternionExp({0, 0, roll})));
    correction = withOrigin(correction, -Point2d{detector.width / 2.0, detector.height / 2.0});
  }
  detector.keyToFrame = detector.keyToFrame * correction;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result refineWarp(Detector& detector, Offset shift) {
  if (detector.refinement == kRefineShift) return correctWarp(detector, shift, false);
  if (detector.refinement != kRefineShiftAndRoll) return NADREL_OK;

  NAD_TRY(correctWarp(detector, shift, true));
  NAD_TRY(nad_RvShiftDetector_warpItem(&detector));
  return correctWarp(detector, {}, true);
}

NAD_NODISCARD nad_Result runPass(Detector& detector, bool isFirstPass) {
  NAD_TRY(warpAndReduce(detector, isFirstPass));
  Offset shift{};
  NAD_TRY(searchCoarseToFine(detector, shift));
  if (detector.meanSquaredDifference > detector.passLimit) return NADREL_OK;

  NAD_TRY(refineWarp(detector, shift));
  const Offset center = {detector.width / 2, detector.height / 2};
  detector.keyToFrame = nearestRotation(
      detector.keyToFrame, {static_cast<double>(center.x), static_cast<double>(center.y)}, detector.focalLength);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result measureMotion(Detector& detector, const nad_Mvec8Real& prediction) {
  if (needsNewKeyFrame(detector)) NAD_TRY(renewKeyFrame(detector, detector.previousFrame));
  nad_Mvec8Real previousToKey{};
  NAD_TRY(nad_Mvec8Real_inv(&previousToKey, &detector.keyToFrame));
  detector.keyToFrame = prediction * detector.keyToFrame;

  if (detector.activeRect.isEmpty() || gradientRegion(detector).isEmpty()) {
    detector.motion = prediction;
    return NADREL_OK;
  }
  for (int32_t pass = 0; pass < detector.passCount; ++pass) NAD_TRY(runPass(detector, pass == 0));
  detector.motion = detector.keyToFrame * previousToKey;
  return NADREL_OK;
}

}  // namespace

uint32_t nad_RvShiftDetector_getBufferSize(int32_t width, int32_t height) {
  // The previous frame, and two pyramids of less than one and a half frames each.
  return 4 * lumaBytes(width, height) + lumaRendererBytes(width, height) + kSpareBytes;
}

nad_Result nad_construct_RvShiftDetector(nad_RvShiftDetector* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  detector->activeRect = kUnsetRect;
  detector->searchRadius = 1;
  detector->passCount = 1;
  detector->refinement = kRefineShift;
  detector->renewalRequest = 1;

  NAD_TRY(nad_construct_RendererX(&detector->renderer, heap));
  NAD_TRY(nad_construct_Renderer2_Params(&detector->grid, heap));
  NAD_TRY(nad_construct_Image(&detector->previousFrame, heap));
  NAD_TRY(constructImages(detector->warped, heap));
  return constructImages(detector->key, heap);
}

nad_Result nad_destruct_RvShiftDetector(nad_RvShiftDetector* detector) {
  NAD_TRY(nad_destruct_RendererX(&detector->renderer));
  NAD_TRY(nad_destruct_Renderer2_Params(&detector->grid));
  NAD_TRY(nad_destruct_Image(&detector->previousFrame));
  NAD_TRY(destructImages(detector->warped));
  return destructImages(detector->key);
}

nad_Result nad_RvShiftDetector_setPel(nad_RvShiftDetector* detector, nad_Pel* pool) {
  detector->pool = pool;
  return nad_RendererX_setPel(&detector->renderer, pool);
}

nad_Result nad_RvShiftDetector_setFeatPntRect(nad_RvShiftDetector* detector, const nad_Rect* rect) {
  detector->requestedRect = *rect;
  return NADREL_OK;
}

nad_Result nad_RvShiftDetector_setFocalLength(nad_RvShiftDetector* detector, double focalLength) {
  detector->focalLength = focalLength;
  return NADREL_OK;
}

nad_Result nad_RvShiftDetector_init(nad_RvShiftDetector* detector, int32_t width, int32_t height) {
  // The previous frame gets its pixels last: they mark the detector as ready.
  NAD_TRY(recycleImage(detector->previousFrame));
  detector->width = width;
  detector->height = height;
  if (detector->activeRect == kUnsetRect) detector->activeRect = {0, 0, width, height};
  detector->requestedRect = detector->activeRect;
  if (detector->levelCount < 1) detector->levelCount = kDefaultLevels;
  if (detector->levelCount > Detector::kMaxLevels) return NADREL_ERROR_STATE;
  if (detector->marginShareX <= 0 || detector->marginShareY <= 0) {
    detector->marginShareX = detector->marginShareY = kDefaultMarginShare;
  }

  NAD_TRY(initLumaRenderer(detector->renderer, width, height));
  NAD_TRY(initPyramids(*detector));
  NAD_TRY(initGrid(*detector));
  NAD_TRY(initLuma(detector->previousFrame, width, height));

  detector->keyToFrame = detector->motion = kIdentityMvec;
  detector->meanAbsoluteDifference = detector->meanSquaredDifference = 0;
  detector->renewalLimit = kRenewalLimit;
  detector->passLimit = kPassLimit;
  detector->frameCount = 0;
  detector->keyIsStale = false;
  return NADREL_OK;
}

nad_Result nad_RvShiftDetector_process(nad_RvShiftDetector* detector, const nad_Image* frame,
                                       const nad_Mvec8Real* prediction) {
  NAD_TRY(checkLuma(frame, detector->previousFrame));
  detector->frame = frame;
  const ScopeGuard forgetFrame([&] { detector->frame = nullptr; });

  const nad_Result measured =
      detector->frameCount == 0 ? renewKeyFrame(*detector, *frame) : measureMotion(*detector, *prediction);
  // Left out, the frame would leave a gap that the next motion spans, and a blank key frame could stay for good.
  if (measured != NADREL_OK) {
    detector->motion = prediction ? *prediction : kIdentityMvec;
    detector->keyIsStale = true;
  }
  NAD_TRY(nad_Image_copy(&detector->previousFrame, frame));
  ++detector->frameCount;
  return measured;
}

nad_Result nad_RvShiftDetector_getMvec8Real(const nad_RvShiftDetector* detector, nad_Mvec8Real* motion) {
  *motion = detector->motion;
  return NADREL_OK;
}

nad_Result nad_RvShiftDetector_prepareSubImages(nad_RvShiftDetector* detector, const nad_Image* key,
                                                const nad_Image* warped, int32_t dx, int32_t dy, double* x, double* y,
                                                double* roll) {
  nad_Image keyView;
  nad_Image warpedView;
  NAD_TRY(viewOf(keyView, *key, innerRect(*detector)));
  NAD_TRY(viewOf(warpedView, *warped, innerRect(*detector), {dx, dy}));
  const PlaneView<const uint8_t> keyPlane(keyView);
  const PlaneView<const uint8_t> warpedPlane(warpedView);

  const nad_Rect region = gradientRegion(*detector);
  GradientFit fit;
  int64_t absoluteDifference = 0;
  for (int32_t row = region.top; row < region.bottom; ++row) {
    for (int32_t column = region.left; column < region.right; ++column) {
      const Gradient slope = Gradient::at(keyPlane, column, row);
      const int64_t rollSlope = slope.x * (keyPlane.height() / 2 - row) + slope.y * (column - keyPlane.width() / 2);
      const int32_t difference = warpedPlane.at(column, row) - keyPlane.at(column, row);
      fit.add(slope.x, slope.y, rollSlope, difference);
      absoluteDifference += std::abs(difference);
    }
  }
  detector->meanAbsoluteDifference =
      region.isEmpty() ? 0 : static_cast<double>(absoluteDifference) / (region.width() * region.height());

  nad_Mvec8Real solver = toMvec(fit.matrix());
  NAD_TRY(nad_Mvec8Real_inv(&solver, &solver));
  // The slopes span two pixels, and a picture that moves forward shows what lay behind.
  const Vector3 step = multiply(solver.m, fit.rightSide()) * -2;
  const bool isPlausible = std::max(std::abs(step.x), std::abs(step.y)) <= kMaxSubpixelShift;
  *x = dx + (isPlausible ? step.x : 0);
  *y = dy + (isPlausible ? step.y : 0);
  *roll = step.z;
  return NADREL_OK;
}

nad_Result nad_RvShiftDetector_warpItem(nad_RvShiftDetector* detector) {
  // What the frame does not cover keeps the key frame's pixels, and so counts as matching.
  NAD_TRY(nad_Image_copy(&detector->warped[0], &detector->key[0]));
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(&detector->grid, &detector->keyToFrame));
  return nad_RendererX_processWithGrid(&detector->renderer, &detector->warped[0], detector->frame, &detector->grid);
}

nad_Result nad_RvShiftDetector_shrinkItemA(nad_RvShiftDetector* detector) {
  return buildPyramid(*detector, detector->warped);
}

nad_Result nad_RvShiftDetector_shrinkItemB(nad_RvShiftDetector* detector) {
  return buildPyramid(*detector, detector->key);
}

nad_Result nad_RvShiftDetector_ssdItem(ShiftCandidate* candidate) {
  candidate->squaredDifference = sumOfSquaredDifferences(PlaneView<const uint8_t>(candidate->keyWindow),
                                                         PlaneView<const uint8_t>(candidate->warpedWindow));
  return NADREL_OK;
}

#define NAD_TASK_WORKER(worker, item, Task)                                                                           \
  nad_Result worker(const nad_PelWorkItem*, void* task, int32_t* next, int32_t end, uint32_t mask, int32_t* pinned) { \
    return runClaimedIndices(next, end, mask, pinned, [task](int32_t) { return item(static_cast<Task*>(task)); });    \
  }

NAD_TASK_WORKER(nad_RvShiftDetector_warpWorker, nad_RvShiftDetector_warpItem, Detector)
NAD_TASK_WORKER(nad_RvShiftDetector_shrinkWorkerA, nad_RvShiftDetector_shrinkItemA, Detector)
NAD_TASK_WORKER(nad_RvShiftDetector_shrinkWorkerB, nad_RvShiftDetector_shrinkItemB, Detector)
NAD_TASK_WORKER(nad_RvShiftDetector_ssdWorker, nad_RvShiftDetector_ssdItem, ShiftCandidate)

#undef NAD_TASK_WORKER

}  // namespace nadrel
