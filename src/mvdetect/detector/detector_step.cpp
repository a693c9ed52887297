// The detector's step for one frame, and the predictions that may precede it.
#include <algorithm>
#include <array>
#include <cmath>

#include "image/descriptor/scoped_image.h"
#include "mvdetect/detector/detector.h"
#include "mvdetect/detector/layer_fit.h"
#include "mvdetect/q15_position.h"
#include "mvdetect/worker_entries.h"
#include "runtime/math/fixed_point.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

using Detector = nad_MvecDetectMulti2;

constexpr int32_t kReliabilityWithoutPoints = 256;
constexpr int32_t kLowReliability = 5;
/// With no more points than this, matching is over before the pool could help.
constexpr int32_t kMaxPointsWithoutPool = 64;

ImageSlot& newestOf(const Detector& detector) { return detector.slots[detector.newestSlot]; }

struct BaseImageTask {
  const Detector* detector;
  const nad_Image* luma;
};

struct PreparationTask {
  const Detector* detector;
  int32_t* startLayers;
};

struct MatchingTask {
  const Detector* detector;
  int32_t layer;
};

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setBaseImageItem(const BaseImageTask* task, int32_t slot,
                                                               const nad_PelWorkItem*) {
  return nad_MvecDetectMulti2_Individual_setBaseImage(&task->detector->slots[slot], task->luma);
}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_prepareMatchingItem(const PreparationTask* task, int32_t slot,
                                                                  const nad_PelWorkItem*) {
  const Detector& detector = *task->detector;
  return prepareMatching(&detector.slots[slot], newestOf(detector).layers, &detector.slotMotions[slot],
                         &task->startLayers[slot]);
}

NAD_NODISCARD nad_Result nad_MvecDetectMulti2_featPntMatchingItem(const MatchingTask* task, int32_t slot,
                                                                  const nad_PelWorkItem*) {
  const Detector& detector = *task->detector;
  ImageSlot* older = &detector.slots[slot];
  const nad_FeatPntList* points = &newestOf(detector).featureLists[task->layer];
  if (points->count > 0) NAD_TRY(nad_MvecDetectMulti2_FeatPntList_copy(&older->featureLists[task->layer], points));
  return nad_MvecDetectMulti2_Individual_featPntMatching(older, detector.templates, &detector.slotMotions[slot],
                                                         task->layer);
}

using BaseImages = IndexedKernel<const BaseImageTask, nad_MvecDetectMulti2_setBaseImageItem>;
using CoarsePreparation = IndexedKernel<const PreparationTask, nad_MvecDetectMulti2_prepareMatchingItem>;
using LayerMatching = IndexedKernel<const MatchingTask, nad_MvecDetectMulti2_featPntMatchingItem>;

}  // namespace

NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_setBaseImageWorker, BaseImages)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_prepareMatchingWorker, CoarsePreparation)
NAD_DEFINE_MVDETECT_WORKER(nad_MvecDetectMulti2_featPntMatchingWorker, LayerMatching)

namespace {

/// Runs a kernel over every slot but the newest, on the pool if that is worth it.
template <const nad_PelTaskDescriptor& kKernel, typename Task>
NAD_NODISCARD nad_Result forOlderSlots(const Detector& detector, bool usePool, const Task& task) {
  if (detector.newestSlot < 1) return NADREL_OK;
  return nad_Pel_execute(runningPoolOrNull(usePool ? detector.pel : nullptr), &kKernel, const_cast<Task*>(&task),
                         detector.newestSlot);
}

/// Moves motions[dropped] to the end, and those after it down.
void slideMotions(const Detector& detector, MotionValue* motions, int32_t dropped) {
  std::rotate(motions + dropped, motions + dropped + 1, motions + detector.imageNum);
}

/// Drops the oldest frame that is not the base image. The newest slot takes over its storage.
NAD_NODISCARD nad_Result slideWindow(Detector& detector) {
  const int32_t dropped = detector.settings.baseImageMatching ? 1 : 0;
  for (nad_MvecDetectMulti2_Lsm& fitter : std::span(detector.fitters, detector.topLayer + 1)) {
    NAD_TRY(fitter.ops.update(fitter.model, dropped));
  }

  for (int32_t slot = dropped; slot < detector.newestSlot; ++slot) {
    std::swap(detector.slots[slot].layers, detector.slots[slot + 1].layers);
    detector.slots[slot].lensMatrix = detector.slots[slot + 1].lensMatrix;
  }

  for (MotionValue* motions : std::span(detector.backProjections, detector.allocatedLayers)) {
    slideMotions(detector, motions, dropped);
    if (dropped != 0) continue;
    const MotionValue intoNewFirst = inverse(std::exchange(motions[0], detector.identity));
    for (MotionValue& motion : std::span(motions + 1, detector.newestSlot)) motion = intoNewFirst * motion;
  }

  slideMotions(detector, detector.slotMotions, dropped);
  detector.slotMotions[detector.newestSlot] = detector.identity;
  detector.referenceCountdown = detector.settings.referenceFrameUpdateInterval;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result advanceWindow(Detector& detector, const nad_Image& luma) {
  if (detector.frameCount == 0) {
    NAD_TRY(forOlderSlots<kNamedKernel<BaseImages, nad_MvecDetectMulti2_setBaseImageWorker>>(
        detector, true, BaseImageTask{&detector, &luma}));
    detector.replacedNewest = false;
  } else {
    detector.referenceCountdown = wrappingSub(detector.referenceCountdown, 1);
    detector.replacedNewest = detector.referenceCountdown != 0;
    if (!detector.replacedNewest) NAD_TRY(slideWindow(detector));
    // The frame before leaves the window, and only its motion is kept to reach the new one from.
    for (MotionValue* motions : std::span(detector.backProjections, detector.allocatedLayers)) {
      if (detector.replacedNewest) motions[detector.imageNum] = motions[detector.newestSlot];
    }
  }
  if (detector.imageNum < 3) return NADREL_OK;
  return nad_MvecDetectMulti2_FeatPntList_copy(&detector.previousFeatures,
                                               &detector.slots[detector.imageNum - 3].featureLists[0]);
}

/// Gives the new frame the pending lens position, and tells every layer's fitter that of each slot.
NAD_NODISCARD nad_Result placeLenses(Detector& detector) {
  const nad_Mvec8Real pending = std::exchange(detector.lensPosition, kIdentityMvec);
  for (int32_t index = 0; index < detector.imageNum; ++index) {
    ImageSlot& slot = detector.slots[index];
    if (index == detector.newestSlot || detector.frameCount == 0) slot.lensMatrix = pending;
    for (int32_t layer = 0; layer < detector.allocatedLayers; ++layer) {
      const double scale = static_cast<double>(slot.layers[layer].width) / detector.width;
      nad_Mvec8Real position = slot.lensMatrix;
      position[2] *= scale;
      position[5] *= scale;
      NAD_TRY(nad_MvecDetectMulti2_Lsm_setLensPosition(&detector.fitters[layer], &position, index));
    }
  }
  return NADREL_OK;
}

/// Replaces the motion into the previous frame by the coarsest matcher's, and carries the older slots along.
NAD_NODISCARD nad_Result applyCoarsestMatcher(Detector& detector) {
  const int32_t previous = detector.newestSlot - 1;
  nad_Mvec8Real translation;
  NAD_TRY(nad_MvecDetectMulti2_CoarsestMatcher_process(
      &detector.coarsestMatcher, &detector.slots[previous].coarsestLayer(), &newestOf(detector).coarsestLayer()));
  NAD_TRY(nad_MvecDetectMulti2_CoarsestMatcher_getResult(&detector.coarsestMatcher, &translation));

  // The search replaces the prediction, which the older slots' motions hold as well. The shift search has already
  // measured those from the newest frame itself, and they stay as it found them.
  const MotionValue predicted = inverse(detector.slotMotions[previous]);
  const MotionValue& intoPrevious = detector.slotMotions[previous] = motionLike(detector.identity, translation);
  if (detector.settings.coarsestMatching) return NADREL_OK;
  const MotionValue replaced = detector.isPredicted ? predicted * intoPrevious : intoPrevious;
  for (MotionValue& motion : std::span(detector.slotMotions, previous)) motion = motion * replaced;
  return NADREL_OK;
}

/// Takes the slot motions to the coarsest layer and improves them there as the settings ask.
NAD_NODISCARD nad_Result runCoarseStage(Detector& detector) {
  const nad_MvecDetectMulti2_Param& settings = detector.settings;
  std::array<int32_t, Detector::kMaxImages> startLayers{};
  NAD_TRY(forOlderSlots<kNamedKernel<CoarsePreparation, nad_MvecDetectMulti2_prepareMatchingWorker>>(
      detector, settings.coarsestMatching && !settings.coarsestMatching2,
      PreparationTask{&detector, startLayers.data()}));
  if (settings.coarsestMatching2) NAD_TRY(applyCoarsestMatcher(detector));
  detector.topLayer = startLayers[0];
  std::copy_n(detector.slotMotions, detector.newestSlot, detector.coarseMotions);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result matchAndFitLayers(Detector& detector) {
  const int32_t previousOutlierRatio = detector.outlierRatio;
  const bool usePool = newestOf(detector).featureLists[0].count > kMaxPointsWithoutPool;
  for (int32_t layer = detector.topLayer; layer >= 0; --layer) {
    NAD_TRY(forOlderSlots<kNamedKernel<LayerMatching, nad_MvecDetectMulti2_featPntMatchingWorker>>(
        detector, usePool, MatchingTask{&detector, layer}));
    for (const ImageSlot& slot : std::span(detector.slots, detector.newestSlot)) {
      detector.failureBits |= slot.failureBits;
    }
    NAD_TRY(fitLayer(detector, layer, previousOutlierRatio));
  }
  return NADREL_OK;
}

/// How far, in pixels of layer 0, the matching of a step's layers can take a point of the newest frame from where the
/// layer above put it: at each layer by the search's half size, a pixel more for rounding the prediction and for the
/// refinement, and the outliers' distance within which the fit keeps the matches. A layer's pixel is twice one of the
/// layer below.
double reachOfMatching(const Detector& detector) {
  const nad_MvecDetectMulti2_Param& settings = detector.settings;
  const double perLayer =
      settings.halfSearchSize + 1 + std::sqrt(static_cast<double>(settings.outlierThresh)) / kQ15One;
  return perLayer * static_cast<double>((int64_t{2} << detector.topLayer) - 1);
}

/// The shift search's radius in pixels of layer 0.
double reachOfShiftSearch(const ImageSlot& newest) {
  const nad_Image& coarsest = newest.coarsestLayer();
  const int32_t radius = (std::min(coarsest.width, coarsest.height) * newest.coarseRadiusFactor) >> kQ15Shift;
  return static_cast<double>(radius) * newest.layers[0].width / coarsest.width;
}

/// How far the fit moved each corner of `area` from where the prediction put it, in Q15 pixels of layer 0.
NAD_NODISCARD nad_Result cornerMoves(const MotionValue& predicted, const MotionValue& fitted, const nad_Rect& area,
                                     const nad_Image& finest, std::array<Point2d, 4>& moves) {
  size_t corner = 0;
  for (const int32_t x : {area.left, area.right}) {
    for (const int32_t y : {area.top, area.bottom}) {
      PointQ15 before{};
      PointQ15 after{};
      NAD_TRY(predicted.ops.transF32(&predicted, &before.x, &before.y, pixelToQ15(x), pixelToQ15(y), finest.width,
                                     finest.height));
      NAD_TRY(
          fitted.ops.transF32(&fitted, &after.x, &after.y, pixelToQ15(x), pixelToQ15(y), finest.width, finest.height));
      moves[corner++] = {static_cast<double>(after.x) - before.x, static_cast<double>(after.y) - before.y};
    }
  }
  return NADREL_OK;
}

/// Whether a corner moved further than `reach`, or two corners apart further than twice `matching`.
bool movesBeyondReach(const std::array<Point2d, 4>& moves, double reach, double matching) {
  const auto isBeyond = [](double dx, double dy, double distance) { return dx * dx + dy * dy > distance * distance; };
  bool beyond = false;
  for (size_t i = 0; i < moves.size(); ++i) {
    beyond |= isBeyond(moves[i].x, moves[i].y, reach);
    for (size_t j = 0; j < i; ++j) beyond |= isBeyond(moves[i].x - moves[j].x, moves[i].y - moves[j].y, 2 * matching);
  }
  return beyond;
}

/// After a step of the shift search, flags a fit that no image could have shown: one that moved a corner of the
/// newest frame's feature area, in an older slot that took part, further from where the prediction put it than the
/// search and the matching reach, or two corners further apart than the matching can, since the search shifts them
/// alike. A fit tied to the aliases of a scene that repeats itself has stretched frames to thousands of pixels.
NAD_NODISCARD nad_Result flagMotionsBeyondReach(Detector& detector, std::span<const MotionValue> predictions) {
  if (!detector.settings.coarsestMatching || detector.settings.coarsestMatching2) return NADREL_OK;
  const ImageSlot& newest = newestOf(detector);
  const double matching = kQ15One * reachOfMatching(detector);
  const double reach = kQ15One * reachOfShiftSearch(newest) + matching;
  for (int32_t slot = 0; slot < detector.newestSlot; ++slot) {
    if (detector.slots[slot].failureBits != 0) continue;
    std::array<Point2d, 4> moves{};
    NAD_TRY(cornerMoves(predictions[slot], detector.slotMotions[slot], newest.featureRect, newest.layers[0], moves));
    if (movesBeyondReach(moves, reach, matching)) detector.failureBits |= kFailureFit;
  }
  return NADREL_OK;
}

/// Without a base image, chains the motion from slot 0 to slot 1 onto that of all frames before.
NAD_NODISCARD nad_Result accumulate(Detector& detector) {
  MotionValue step = detector.identity;
  NAD_TRY(layerMotion(detector, 0, 1, step));
  detector.previousCumulative = detector.cumulative;
  detector.cumulative = step * detector.previousCumulative;
  if (step.dof != kDofRotationHomography) return NADREL_OK;
  // This model's matrices have a diagonal of length 1, so their product would soon dwindle to a singular one.
  return nad_Mvec8Real_normalize(&detector.cumulative.projective, &detector.cumulative.projective);
}

/// How a prediction reaches a motion value: nad_MvecDetectMulti2_Mvec_set or _convertFrom8Real.
template <typename Record>
using SetMotion = nad_Result (*)(MotionValue* value, const Record* record);

enum class Since { kBaseFrame, kNewestFrame };

/// Moves every slot motion on by a prediction of the next frame, which is null for no motion.
template <typename Record>
NAD_NODISCARD nad_Result predict(Detector* detector, Since since, const Record* record, SetMotion<Record> set) {
  NAD_TRY(requireInitialised(detector));
  if (since == Since::kBaseFrame && !detector->settings.baseImageMatching) return NADREL_ERROR_STATE;
  MotionValue backwards = detector->identity;
  if (record) NAD_TRY(set(&backwards, record));
  NAD_TRY(nad_MvecDetectMulti2_Mvec_input(&backwards, &backwards, detector->slots[0].reducer.ratio, 0, 0));
  NAD_TRY(backwards.ops.inv(&backwards, &backwards));

  std::span motions(detector->slotMotions, detector->imageNum);
  MotionValue intoNewest = backwards;
  if (since == Since::kBaseFrame) {
    intoNewest = inverse(std::exchange(motions[0], backwards)) * backwards;
    motions = motions.subspan(1);
  }
  for (MotionValue& motion : motions) motion = motion * intoNewest;
  detector->isPredicted |= matrixOf(intoNewest).m != matrixOf(detector->identity).m;
  return NADREL_OK;
}

}  // namespace

nad_Result nad_MvecDetectMulti2_setInitialMvec(Detector* detector, const void* record) {
  return predict(detector, Since::kBaseFrame, record, nad_MvecDetectMulti2_Mvec_set);
}

nad_Result nad_MvecDetectMulti2_setInitialMvec8Real(Detector* detector, const nad_Mvec8Real* matrix) {
  return predict(detector, Since::kBaseFrame, matrix, nad_MvecDetectMulti2_Mvec_convertFrom8Real);
}

nad_Result nad_MvecDetectMulti2_setInitialMvecBetweenAdjacentFrames(Detector* detector, const void* record) {
  return predict(detector, Since::kNewestFrame, record, nad_MvecDetectMulti2_Mvec_set);
}

nad_Result nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(Detector* detector,
                                                                         const nad_Mvec8Real* matrix) {
  return predict(detector, Since::kNewestFrame, matrix, nad_MvecDetectMulti2_Mvec_convertFrom8Real);
}

nad_Result nad_MvecDetectMulti2_setLensPosition(Detector* detector, const nad_Mvec8Real* position) {
  if (!detector) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Mvec8Real_inv(&detector->lensPosition, position));
  return nad_MvecDetectMulti2_Mvec8Real_normalize(&detector->lensPosition, &detector->lensPosition);
}

nad_Result nad_MvecDetectMulti2_addImage(Detector* detector, const nad_Image* image) {
  if (!image) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(detector));
  ScopedImage luma;
  NAD_TRY(nad_Image_initSubImageY(luma.get(), image, 0, 0, image->width, image->height));
  if (luma->format != kFormatUint8) return NADREL_ERROR_UNSUPPORTED;
  // A larger frame would not fit layer 0, and a smaller one would leave pixels of an older frame there to be matched.
  if (luma->width != detector->width || luma->height != detector->height) return NADREL_ERROR_PARAM;

  detector->failureBits = 0;
  detector->unfittedLayers = 0;
  detector->outputLayer = 0;
  detector->reliability = kReliabilityWithoutPoints;
  NAD_TRY(advanceWindow(*detector, *luma));
  NAD_TRY(placeLenses(*detector));
  NAD_TRY(nad_MvecDetectMulti2_Individual_setCurImage(&newestOf(*detector), luma.get()));
  NAD_TRY(nad_MvecDetectMulti2_Individual_processCurImage(&newestOf(*detector), detector->templates));
  std::array<MotionValue, Detector::kMaxImages> predictions;
  std::copy_n(detector->slotMotions, detector->newestSlot, predictions.begin());
  NAD_TRY(runCoarseStage(*detector));
  NAD_TRY(matchAndFitLayers(*detector));
  NAD_TRY(flagMotionsBeyondReach(*detector, std::span(predictions).first(detector->newestSlot)));

  // Low reliability alone is no reason to start over, so its bit is set afterwards.
  if (detector->failureBits != 0) forgetMotions(*detector);
  if (detector->reliability < kLowReliability) detector->failureBits |= kFailureLowReliability;
  if (!detector->settings.baseImageMatching) NAD_TRY(accumulate(*detector));
  detector->isPredicted = false;
  ++detector->frameCount;
  return NADREL_OK;
}

}  // namespace nadrel
