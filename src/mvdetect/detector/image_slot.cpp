/*
 * Manages one frame of the window: sizes and allocates its pyramid, fills it from an image, and
 * matches the newest frame's points into it. Construction comes first, then init; a layerCount
 * above 0 marks the slot as initialised and gates the per-frame calls. Filling starts with the
 * reduced, distortion-corrected layer 0, from which the coarser layers are derived. For matching,
 * a prepare call takes the motion to the coarsest layer and names the start layer; featPntMatching
 * then runs once per layer from there down to 0, each call handing its motion on to the next.
 */
#include "mvdetect/detector/image_slot.h"

#include <optional>

#include "mvdetect/feature/corner_response.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/match/coarse_shift_search.h"
#include "mvdetect/q15_position.h"
#include "mvdetect/reduce/luma_normalization.h"
#include "mvdetect/reduce/pyramid_filter.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

// A quarter of the shorter side: 60 pixels give a radius of 60 * 8192 >> 15 = 15.
constexpr int32_t kCoarseRadiusFactor = kQ15One / 4;
/// A mean difference of 32768 grey levels, which no overlap of 8-bit images reaches: only a best shift that its rivals
/// on the finer layer leave in doubt is unusable.
constexpr int32_t kCoarseLimit = 0x40000000;
/// Room for sorting a list's points by their 256 strengths.
constexpr uint32_t kSortingBytes = 256 * sizeof(int32_t) + kHeapSlack;

NAD_NODISCARD nad_Result allocateLayers(ImageSlot& slot) {
  const nad_MvecDetectMulti2_Param& settings = *slot.settings;
  NAD_TRY(reallocateZeroed(slot.heap, slot.layers, settings.layerNum));
  NAD_TRY(reallocateZeroed(slot.heap, slot.featureLists, settings.layerNum));
  // Set before the elements are built, so that the clean-up in init, which goes by this count,
  // also reaches a half-built pyramid.
  slot.layerCount = settings.layerNum;

  int32_t width = 0;
  int32_t height = 0;
  NAD_TRY(nad_MvecDetectMulti2_Shrink_getOutputSize(&slot.reducer, &width, &height));
  for (int32_t layer = 0; layer < slot.layerCount; ++layer) {
    NAD_TRY(nad_construct_Image(&slot.layers[layer], slot.heap));
    NAD_TRY(nad_Image_init(&slot.layers[layer], width, height, nullptr, kFormatUint8));
    NAD_TRY(nad_construct_FeatPntList(&slot.featureLists[layer], settings.maxFeatPntsNum, slot.heap));
    width = coarserExtent(width);
    height = coarserExtent(height);
  }
  return NADREL_OK;
}

// Takes the offset of the image centre under `motion` as the prediction, searches around it, and
// adds only the difference to `motion`. An unusable search sets a failure bit but returns
// NADREL_OK, so the step goes on with the motion as predicted.
NAD_NODISCARD nad_Result correctByCoarseSearch(ImageSlot& slot, const nad_Image& newest, const nad_Image* newestFiner,
                                               MotionValue& motion) {
  const int32_t width = newest.width;
  const int32_t height = newest.height;
  int32_t centreX = 0;
  int32_t centreY = 0;
  NAD_TRY(motion.ops.trans(&motion, &centreX, &centreY, width / 2, height / 2, width, height));
  // A centre that lands outside the layer leaves `motion` as it is and raises no failure bit.
  if (centreX < 0 || centreX >= width || centreY < 0 || centreY >= height) return NADREL_OK;

  // In whole pixels of the coarsest layer: at a width of 80, a centre mapped from 40 to 43
  // predicts dx = 3.
  const Shift predicted{centreX - width / 2, centreY - height / 2};
  const int32_t radius = (std::min(width, height) * slot.coarseRadiusFactor) >> kQ15Shift;
  const LayerPair coarse{newest, slot.coarsestLayer()};
  // Index layerCount - 2 needs two layers; prepare passes a null finer layer when there is only
  // one.
  const std::optional<LayerPair> finer =
      newestFiner ? std::optional<LayerPair>({*newestFiner, slot.layers[slot.layerCount - 2]}) : std::nullopt;
  CoarseShift found{};
  NAD_TRY(searchCoarseShift(slot.heap, coarse, finer ? &*finer : nullptr, predicted, radius, &found));
  // Multiplying before dividing keeps the fraction of the mean: a sum of 300 over 200 pixels is
  // 1.5, or 49152 in Q15.
  if (!found.isUsable || found.best.sum * kQ15One / found.best.area >= slot.coarseLimit) {
    // The layer fit leaves out the matches of a slot that has a failure bit set.
    slot.failureBits |= kFailureCoarseSearch;
    return NADREL_OK;
  }
  // `motion` already holds the predicted shift, so only the rest is added: found 5 and predicted 3
  // give 2 pixels.
  return nad_MvecDetectMulti2_Mvec_shiftF32(&motion, &motion, pixelToQ15(found.shift.dx - predicted.dx),
                                            pixelToQ15(found.shift.dy - predicted.dy));
}

/// `newestFiner` is the newest frame's layer next to the coarsest, or null to search the coarsest layer alone.
NAD_NODISCARD nad_Result prepare(ImageSlot* slot, const nad_Image* newestCoarsest, const nad_Image* newestFiner,
                                 MotionValue* motion, int32_t* startLayer) {
  if (!newestCoarsest || !startLayer) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(slot));
  // A bit left from the last step would keep the slot out of this step's fit.
  slot->failureBits = 0;
  const int32_t coarsest = slot->layerCount - 1;
  *startLayer = slot->settings->hasCoarseSearch() ? coarsest - 1 : coarsest;
  // Must precede the search, which applies `motion` to coordinates of the coarsest layer.
  NAD_TRY(nad_MvecDetectMulti2_Mvec_setBase(motion, motion, coarsest));
  if (!slot->settings->coarsestMatching) return NADREL_OK;
  return correctByCoarseSearch(*slot, *newestCoarsest, coarsest > 0 ? newestFiner : nullptr, *motion);
}

}  // namespace

nad_Result requireInitialised(const ImageSlot* slot) {
  if (!slot) return NADREL_ERROR_PARAM;
  return slot->layerCount > 0 ? NADREL_OK : NADREL_ERROR_STATE;
}

// Adds up what init allocates, walking the layers with coarserExtent as allocateLayers does. The
// sum is 64 bits wide, so that it can exceed 32 bits before toBufferSize narrows it.
uint32_t nad_MvecDetectMulti2_Individual_getBufferSize(const nad_Rect* rect, int32_t shrinkRatio, int32_t layers,
                                                       int32_t halfSearchSize, int32_t halfBlockMatchSize,
                                                       int32_t maxFeatPntsNum) {
  if (!rect) return kInvalidBufferSize;
  uint64_t size = nad_MvecDetectMulti2_Shrink_getBufferSize(rect->width(), rect->height(), shrinkRatio);
  // Turns an impossible ratio away before the divisions by it below.
  if (size == kInvalidBufferSize) return kInvalidBufferSize;
  size += kHeapSlack + nad_MvecDetectMulti2_Matching_getBufferSize(halfSearchSize, halfBlockMatchSize);

  int32_t width = rect->width() / shrinkRatio;
  int32_t height = rect->height() / shrinkRatio;
  for (int32_t layer = 0; layer < layers; ++layer) {
    size += sizeof(nad_Image) + sizeof(nad_FeatPntList) + sizeof(FeaturePoint) * maxFeatPntsNum;
    size += nad_Image_getSize(width, height, kFormatUint8, NADREL_IMAGE_SIZE_ALL);
    width = coarserExtent(width);
    height = coarserExtent(height);
  }
  return toBufferSize(size);
}

uint32_t nad_MvecDetectMulti2_Individual_getBufferSizeTemporal(const nad_Rect* rect, int32_t shrinkRatio,
                                                               int32_t maxFeatPntsNum) {
  // The ratio is tested here because the next statement divides by it directly.
  if (!rect || shrinkRatio < 1) return kInvalidBufferSize;
  const uint32_t responses =
      nad_MvecDetectMulti2_getFeatImageSize(rect->width() / shrinkRatio, rect->height() / shrinkRatio, maxFeatPntsNum);
  return toBufferSize(responses + sizeof(FeaturePoint) * maxFeatPntsNum + kSortingBytes);
}

// The coarse search's defaults and the lens matrix are set here and init leaves them alone, so
// values put in afterwards survive a repeated init.
nad_Result nad_construct_MvecDetectMulti2_Individual(ImageSlot* slot, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(slot, heap));
  slot->coarseRadiusFactor = kCoarseRadiusFactor;
  slot->coarseLimit = kCoarseLimit;
  slot->lensMatrix = kIdentityMvec;
  NAD_TRY(nad_construct_MvecDetectMulti2_Matching(&slot->matcher, heap));
  return nad_construct_MvecDetectMulti2_Shrink(&slot->reducer, heap);
}

// memClear rejects a null slot and takes down the matcher but not the reducer, which therefore has
// to be destroyed here.
nad_Result nad_destruct_MvecDetectMulti2_Individual(ImageSlot* slot) {
  NAD_TRY(nad_MvecDetectMulti2_Individual_memClear(slot));
  return nad_destruct_MvecDetectMulti2_Shrink(&slot->reducer);
}

nad_Result nad_MvecDetectMulti2_Individual_memClear(ImageSlot* slot) {
  if (!slot) return NADREL_ERROR_PARAM;
  NAD_TRY(destructArray(slot->heap, slot->layers, slot->layerCount, nad_destruct_Image));
  NAD_TRY(destructArray(slot->heap, slot->featureLists, slot->layerCount, nad_destruct_FeatPntList));
  // Reset only after both arrays are freed, which needs the count; from here on requireInitialised
  // gives NADREL_ERROR_STATE.
  slot->layerCount = 0;
  return nad_destruct_MvecDetectMulti2_Matching(&slot->matcher);
}

nad_Result nad_MvecDetectMulti2_Individual_init(ImageSlot* slot, int32_t width, int32_t height,
                                                const nad_MvecDetectMulti2_Param* settings) {
  // Checked before anything is freed, so that bad settings leave an earlier set-up in place.
  if (!settings || settings->layerNum < 1) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_MvecDetectMulti2_Individual_memClear(slot));
  // Only the pointer is kept, and the per-frame calls read the settings through it.
  slot->settings = settings;
  slot->width = width;
  slot->height = height;
  slot->failureBits = 0;

  // The failure that ends the set-up is the one to report.
  ScopeGuard undo([slot] { (void)nad_MvecDetectMulti2_Individual_memClear(slot); });
  NAD_TRY(nad_MvecDetectMulti2_Matching_init(&slot->matcher, settings));
  NAD_TRY(nad_MvecDetectMulti2_Shrink_setPel(&slot->reducer, slot->pel));
  NAD_TRY(nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&slot->reducer, 1));
  // Comes before allocateLayers, which asks the reducer for the size of layer 0.
  NAD_TRY(nad_MvecDetectMulti2_Shrink_init(&slot->reducer, width, height, settings->shrinkRatio));
  NAD_TRY(allocateLayers(*slot));
  // Reached only when each step has succeeded; an earlier return lets `undo` clear the slot, which
  // is then uninitialised.
  undo.dismiss();
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Individual_setBaseImage(ImageSlot* slot, const nad_Image* image) {
  NAD_TRY(nad_MvecDetectMulti2_Individual_setCurImage(slot, image));
  // Each layer is made from the one before it, so the order must ascend. Layer 0 is already
  // corrected for distortion, and the others inherit that.
  for (int32_t layer = 1; layer < slot->layerCount; ++layer) {
    NAD_TRY(nad_ImageUint8_shrink2ForMvecDetect(&slot->layers[layer], &slot->layers[layer - 1]));
  }
  if (!slot->settings->hasCoarseSearch()) return NADREL_OK;
  // Works in place, overwriting the coarsest layer, and so waits until the pyramid is complete.
  return nad_ImageUint8_calcLocalY(&slot->coarsestLayer(), &slot->coarsestLayer());
}

nad_Result nad_MvecDetectMulti2_Individual_setCurImage(ImageSlot* slot, const nad_Image* image) {
  NAD_TRY(requireInitialised(slot));
  NAD_TRY(nad_MvecDetectMulti2_Shrink_shrink(&slot->reducer, &slot->layers[0], image));
  const nad_MvecDetectMulti2_Param& settings = *slot->settings;
  if (!settings.distortionCorrection) return NADREL_OK;
  // The callback changes layer 0 itself, and its result becomes that of the call.
  return settings.distortionCorrection(settings.distortionCorrectionUser, &slot->layers[0]);
}

nad_Result nad_MvecDetectMulti2_Individual_prepareFeatPntMatching(ImageSlot* slot, const nad_Image* newestCoarsest,
                                                                  MotionValue* motion, int32_t* startLayer) {
  return prepare(slot, newestCoarsest, nullptr, motion, startLayer);
}

nad_Result prepareMatching(ImageSlot* slot, const nad_Image* newestLayers, MotionValue* motion, int32_t* startLayer) {
  // Must come first, because layerCount picks the layers below. With a single layer, coarsest - 1
  // would be -1, hence the null.
  NAD_TRY(requireInitialised(slot));
  if (!newestLayers) return NADREL_ERROR_PARAM;
  const int32_t coarsest = slot->layerCount - 1;
  return prepare(slot, &newestLayers[coarsest], coarsest > 0 ? &newestLayers[coarsest - 1] : nullptr, motion,
                 startLayer);
}

nad_Result nad_MvecDetectMulti2_Individual_featPntMatching(ImageSlot* slot, const BlockTemplateList* templates,
                                                           MotionValue* motion, int32_t layer) {
  NAD_TRY(requireInitialised(slot));
  if (!templates || !motion || layer < 0 || layer >= slot->layerCount) return NADREL_ERROR_PARAM;
  const std::span<FeaturePoint> points = slot->featureLists[layer].points();
  // Template i belongs to point i, so a shorter template list is refused; surplus templates are
  // ignored.
  if (std::ssize(points) > templates[layer].count) return NADREL_ERROR_PARAM;

  // `motion` arrives in the scale of the layer above, except at the coarsest layer, which has
  // none. A second call for the same layer would scale it twice.
  if (layer < slot->layerCount - 1) NAD_TRY(nad_MvecDetectMulti2_Mvec_upscale(motion, motion));
  const nad_Image& image = slot->layers[layer];
  NAD_TRY(nad_MvecDetectMulti2_Matching_setImage(&slot->matcher, &image));
  const BlockTemplate* block = templates[layer].records;
  for (FeaturePoint& point : points) {
    // The predicted position goes into matchX and matchY first, as the place near which the
    // matcher looks.
    NAD_TRY(motion->ops.transF32(motion, &point.matchX, &point.matchY, point.x, point.y, image.width, image.height));
    NAD_TRY(nad_MvecDetectMulti2_Matching_process(&slot->matcher, block++, &point));
  }
  return NADREL_OK;
}

}  // namespace nadrel
