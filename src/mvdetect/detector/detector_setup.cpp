// The detector's life: its heap budget, construction, initialisation and camera.
#include <algorithm>

#include "mvdetect/detector/detector.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/reduce/pyramid_filter.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Detector = nad_MvecDetectMulti2;
using Settings = nad_MvecDetectMulti2_Param;

/// A layer count that no real image reaches.
constexpr int32_t kTooManyLayers = 100;

// Allowances for the detector's own arrays.
constexpr uint64_t kFixedBytes = 16384;
constexpr uint64_t kBytesPerLayer = 256;
constexpr uint64_t kBytesPerSlot = 1656;

/// How many layers of the pyramid above an image, itself included, have at least `minPixels`. Stops at kTooManyLayers.
int32_t countLayers(int32_t width, int32_t height, int32_t minPixels) {
  // A `minPixels` of zero or less is met even by an empty image, so only the cap ends the loop
  // then. The product is taken in 64 bits, since two large extents could overflow 32.
  int32_t count = 0;
  for (; int64_t{width} * height >= minPixels && count < kTooManyLayers; ++count) {
    width = coarserExtent(width);
    height = coarserExtent(height);
  }
  return count;
}

// The heap budget is worked out without knowing the motion model, so it takes the largest need
// among all of them. The result is widened to 64 bits so that the sums and products built on it do
// not wrap at 32.
uint64_t largestOverModels(uint32_t (*sizeOf)(int32_t dof, int32_t imageNum), int32_t imageNum) {
  uint32_t largest = 0;
  for (const int32_t dof : kMotionModels) largest = std::max(largest, sizeOf(dof, imageNum));
  return largest;
}

// Half the span over the tangent of half the angle, with the angle in radians. A span of 640
// pixels seen under a right angle gives 640 / (2 * 1) = 320 pixels.
double focalLengthAcross(double span, double viewAngle) { return span / (2 * nad_RawDouble_tan(viewAngle / 2)); }

// The setting is in pixels of layer 0, and each layer up halves it: 800 at layer 0 is 800 / 4 =
// 200 at layer 2.
double focalLengthOfLayer(const Detector& detector, int32_t layer) {
  return detector.settings.focalLength / nad_RawDouble_exp2(layer);
}

NAD_NODISCARD nad_Result passFocalLength(const Detector& detector, int32_t layer) {
  const nad_MvecDetectMulti2_Lsm& fitter = detector.fitters[layer];
  // The operation is optional. A fitter without it needs no focal length, which counts as success.
  if (!fitter.ops.setFocalLength) return NADREL_OK;
  return fitter.ops.setFocalLength(fitter.model, focalLengthOfLayer(detector, layer));
}

/// Derives the settings that depend on the frames' size and were left open.
NAD_NODISCARD nad_Result completeSettings(Settings& settings, int32_t width, int32_t height) {
  // This must come before the divisions by the ratio below.
  if (settings.shrinkRatio < 1 || settings.shrinkRatio > nad_MvecDetectMulti2_Shrink::kMaxRatio) {
    return NADREL_ERROR_PARAM;
  }
  // The rectangle is in pixels of the full frame, not of the reduced one.
  if (settings.featPntRect.isEmpty()) settings.featPntRect = {0, 0, width, height};
  // With an interval of 1 the countdown reaches zero at every frame after the first, so the window
  // slides each time instead of replacing its newest frame.
  if (!settings.baseImageMatching) settings.referenceFrameUpdateInterval = 1;

  // Layer 0 is the reduced frame, so the layers and the focal length are derived from its size:
  // 1920 pixels at ratio 2 count as 960.
  const int32_t finestWidth = width / settings.shrinkRatio;
  const int32_t finestHeight = height / settings.shrinkRatio;
  if (settings.layerNum < 1) {
    const int32_t count = countLayers(finestWidth, finestHeight, settings.coarsestPixsNum);
    // Reaching the cap means that `coarsestPixsNum` is too small to end the pyramid.
    if (count == kTooManyLayers) return NADREL_ERROR_PARAM;
    // Without a coarse search the pyramid stops one layer earlier: a count of 4 gives 4 layers
    // with the search and 3 without. A frame too small for even one layer still gets layer 0.
    settings.layerNum = std::max(settings.hasCoarseSearch() ? count : count - 1, 1);
  }
  const std::optional<double> span = viewAngleSpan(settings.viewAngleType, finestWidth, finestHeight);
  // A positive focal length set by the caller wins over the view angle. If the view angle type
  // yields no span, the setting stays as it is.
  if (settings.focalLength <= 0 && span) settings.focalLength = focalLengthAcross(*span, settings.viewAngle);
  return NADREL_OK;
}

// Has to run before buildLayers, which reads the layer sizes from slot 0.
NAD_NODISCARD nad_Result buildSlots(Detector& detector) {
  NAD_TRY(reallocateZeroed(detector.heap, detector.slots, detector.imageNum));
  for (ImageSlot& slot : std::span(detector.slots, detector.imageNum)) {
    NAD_TRY(nad_construct_MvecDetectMulti2_Individual(&slot, detector.heap));
    slot.pel = detector.pel;
    NAD_TRY(nad_MvecDetectMulti2_Individual_init(&slot, detector.width, detector.height, &detector.settings));
  }

  // All slots are initialised with the same size and settings, so slot 0 can stand for any of
  // them.
  const nad_Image& coarsest = detector.slots[0].coarsestLayer();
  NAD_TRY(nad_MvecDetectMulti2_CoarsestMatcher_setPel(&detector.coarsestMatcher, detector.pel));
  return nad_MvecDetectMulti2_CoarsestMatcher_init(&detector.coarsestMatcher, coarsest.width, coarsest.height,
                                                   focalLengthOfLayer(detector, detector.allocatedLayers - 1));
}

// Makes one fitter, one reliability and one template list per layer. The fitter must be
// constructed before its focal length is passed, because that call goes through its operations and
// model.
NAD_NODISCARD nad_Result buildLayers(Detector& detector) {
  const Settings& settings = detector.settings;
  NAD_TRY(reallocateZeroed(detector.heap, detector.fitters, detector.allocatedLayers));
  NAD_TRY(reallocateZeroed(detector.heap, detector.layerReliabilities, detector.allocatedLayers));
  NAD_TRY(reallocateZeroed(detector.heap, detector.templates, detector.allocatedLayers));
  for (int32_t layer = 0; layer < detector.allocatedLayers; ++layer) {
    nad_MvecDetectMulti2_Lsm* fitter = &detector.fitters[layer];
    const nad_Image& image = detector.slots[0].layers[layer];
    NAD_TRY(nad_construct_MvecDetectMulti2_Lsm(fitter, detector.heap, settings.dof));
    NAD_TRY(passFocalLength(detector, layer));
    NAD_TRY(nad_MvecDetectMulti2_Lsm_init(fitter, image.width, image.height, detector.imageNum));
    NAD_TRY(nad_MvecDetectMulti2_Lsm_setLensFunctions(fitter, settings.lens.unprojectUser, settings.lens.unproject));
    NAD_TRY(nad_construct_MvecDetectMulti2_MatchingFeatPntList(&detector.templates[layer], detector.heap));
    NAD_TRY(nad_MvecDetectMulti2_MatchingFeatPntList_init(&detector.templates[layer], &settings));
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result buildMotions(Detector& detector) {
  // These names bind by position, so they depend on the order in which the lens members are
  // declared.
  const auto& [unprojectUser, unproject, projectUser, project] = detector.settings.lens;
  // The identity is completed first because every other motion here starts as a copy of it, lens
  // functions included.
  MotionValue* identity = &detector.identity;
  NAD_TRY(nad_MvecDetectMulti2_Mvec_init(identity, detector.settings.dof));
  NAD_TRY(nad_MvecDetectMulti2_Mvec_setLensFunctions(identity, unprojectUser, unproject, projectUser, project));
  NAD_TRY(identity->ops.setIdentity(identity));

  NAD_TRY(reallocateZeroed(detector.heap, detector.backProjections, detector.allocatedLayers));
  for (MotionValue*& motions : std::span(detector.backProjections, detector.allocatedLayers)) {
    // One more than the slots, which the layer's allowance in the buffer size has room for.
    NAD_TRY(reallocateZeroed(detector.heap, motions, detector.imageNum + 1));
  }
  NAD_TRY(reallocateZeroed(detector.heap, detector.slotMotions, detector.imageNum));
  NAD_TRY(reallocateZeroed(detector.heap, detector.coarseMotions, detector.imageNum));
  // forgetMotions leaves the coarse motions alone, so they get their first values here.
  std::fill_n(detector.coarseMotions, detector.imageNum, *identity);
  detector.isPredicted = false;
  detector.replacedNewest = false;
  // Writes to the slot motions and to every layer's back projections, so all of them must be
  // allocated by now.
  forgetMotions(detector);
  return NADREL_OK;
}

}  // namespace

// Tells a null detector, a parameter error, from one that has not been set up, a state error. The
// fitter array serves as the sign of a finished set-up.
nad_Result requireInitialised(const Detector* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  return detector->fitters ? NADREL_OK : NADREL_ERROR_STATE;
}

// Also called after a step that failed, so that the next frame starts from no motion instead of a
// bad one. It needs the arrays of buildMotions.
void forgetMotions(Detector& detector) {
  std::fill_n(detector.slotMotions, detector.imageNum, detector.identity);
  // The extra element past the slots, where the motion of a replaced frame is kept, is reset as
  // well.
  for (MotionValue* motions : std::span(detector.backProjections, detector.allocatedLayers)) {
    std::fill_n(motions, detector.imageNum + 1, detector.identity);
  }
  detector.previousCumulative = detector.cumulative = detector.identity;
}

// A set bit in `unfittedLayers` means that the layer has no fit to read. With the value 4, layer 2
// gives 4 >> 2 & 1 = 1, and the motion is derived from the stored back projection, which runs the
// other way and is therefore inverted. Image 0 is then the reference and gets the identity.
nad_Result layerMotion(const Detector& detector, int32_t layer, int32_t image, MotionValue& motion) {
  if ((detector.unfittedLayers >> layer & 1) == 0) return readFit(detector.fitters[layer], motion, image);
  motion = image == 0 ? detector.identity : inverse(detector.backProjections[layer][image]);
  return NADREL_OK;
}

// The budget assumes the largest search and block sizes and the smallest coarsest layer, so that
// it does not depend on the values chosen later for those settings.
uint32_t nad_MvecDetectMulti2_getBufferSize(int32_t width, int32_t height, int32_t imageNum, int32_t shrinkRatio,
                                            int32_t maxFeatPntsNum) {
  if (width < 0 || height < 0 || imageNum < 1) return kInvalidBufferSize;
  // Also keeps the divisions below from dividing by zero.
  const int32_t ratio = std::max(shrinkRatio, 1);
  const int32_t points = maxFeatPntsNum >= 1 ? maxFeatPntsNum : defaultDetectorSettings().maxFeatPntsNum;
  // The smallest permitted coarsest layer gives the deepest pyramid, hence the most memory for
  // layers.
  const int32_t layers = std::max(countLayers(width / ratio, height / ratio, Settings::kMinCoarsestPixsNum), 1);
  const nad_Rect frame{0, 0, width, height};

  const uint64_t perSlot =
      kBytesPerSlot + nad_MvecDetectMulti2_Individual_getBufferSize(&frame, ratio, layers, Settings::kMaxHalfSearchSize,
                                                                    Settings::kMaxHalfBlockMatchSize, points);
  const uint64_t perLayer =
      kBytesPerLayer + sizeof(MotionValue) * imageNum + sizeof(FeaturePoint) * points +
      nad_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(Settings::kMaxHalfBlockMatchSize, points) +
      largestOverModels(nad_MvecDetectMulti2_Lsm_getBufferSize, imageNum);
  // Counted once, however many slots and layers there are, but as a sum, so there is room for all
  // three needs together.
  const uint64_t borrowed = largestOverModels(nad_MvecDetectMulti2_Lsm_getBufferSizeTemporal, imageNum) +
                            nad_MvecDetectMulti2_Individual_getBufferSizeTemporal(&frame, ratio, points) +
                            nad_MvecDetectMulti2_CoarsestMatcher_getBufferSize();
  return toBufferSize(kFixedBytes + perSlot * imageNum + perLayer * layers + borrowed);
}

nad_Result nad_MvecDetectMulti2_getRecommendedShrinkRatio(int32_t* ratio, int32_t wanted) {
  return nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(ratio, wanted);
}

// Leaves a detector with default settings and no frame arrays. Settings changed after this and
// before init shape what init allocates.
nad_Result nad_construct_MvecDetectMulti2(Detector* detector, nad_Heap2* heap) {
  if (!heap) return NADREL_ERROR_PARAM;
  NAD_TRY(constructOnHeap(detector, heap));
  detector->settings = defaultDetectorSettings();
  return nad_construct_MvecDetectMulti2_CoarsestMatcher(&detector->coarsestMatcher, heap);
}

nad_Result nad_destruct_MvecDetectMulti2(Detector* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  // The matcher is made by the constructor and not by init, so it is destroyed here and not in
  // destroyParts, which init calls too.
  NAD_TRY(nad_destruct_MvecDetectMulti2_CoarsestMatcher(&detector->coarsestMatcher));
  return nad_MvecDetectMulti2_destroyParts(detector);
}

// Serves the destructor, a repeated init and an init that failed halfway, so it has to cope with
// arrays that were never made. The counts must still be those the arrays were allocated with.
nad_Result nad_MvecDetectMulti2_destroyParts(Detector* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  nad_Heap2* heap = detector->heap;
  const int32_t layers = detector->allocatedLayers;
  NAD_TRY(destructArray(heap, detector->slots, detector->imageNum, nad_destruct_MvecDetectMulti2_Individual));
  NAD_TRY(destructArray(heap, detector->fitters, layers, nad_destruct_MvecDetectMulti2_Lsm));
  NAD_TRY(destructArray(heap, detector->templates, layers, nad_destruct_MvecDetectMulti2_MatchingFeatPntList));
  // Each layer's array goes before the array that holds the pointers to them. That outer array is
  // null if the set-up ended before reaching it.
  for (int32_t layer = 0; detector->backProjections && layer < layers; ++layer) {
    release(heap, detector->backProjections[layer]);
  }
  release(heap, detector->layerReliabilities, detector->slotMotions, detector->coarseMotions,
          detector->backProjections);
  return nad_destruct_FeatPntList(&detector->previousFeatures);
}

nad_Result nad_MvecDetectMulti2_init(Detector* detector, int32_t width, int32_t height, int32_t imageNum) {
  if (!detector || imageNum < 2 || width < 0 || height < 0) return NADREL_ERROR_PARAM;
  // addImage keeps per-slot values in local arrays of this fixed length.
  if (imageNum > Detector::kMaxImages) return NADREL_ERROR_UNSUPPORTED;
  // Must precede the assignments below, because it walks the old arrays by the old counts. If a
  // later step fails, the earlier set-up is already gone.
  NAD_TRY(nad_MvecDetectMulti2_destroyParts(detector));
  NAD_TRY(completeSettings(detector->settings, width, height));

  detector->width = width;
  detector->height = height;
  detector->imageNum = imageNum;
  // The builders and the undo guard both read these counts, so they are set before either can run.
  detector->allocatedLayers = detector->settings.layerNum;
  detector->topLayer = 0;
  detector->outputLayer = 0;
  detector->lensPosition = kIdentityMvec;
  detector->outlierRatio = kQ15One;
  detector->unfittedLayers = 0;
  detector->frameCount = 0;
  detector->referenceCountdown = detector->settings.referenceFrameUpdateInterval;
  // The newest frame sits in the last slot and the older ones before it. At least two images are
  // required, so there is at least one older slot.
  detector->newestSlot = imageNum - 1;

  // The failure that ends the set-up is the one to report.
  ScopeGuard undo([detector] { (void)nad_MvecDetectMulti2_destroyParts(detector); });
  // The order matters: the layers take their sizes from the slots.
  NAD_TRY(buildSlots(*detector));
  NAD_TRY(buildLayers(*detector));
  NAD_TRY(buildMotions(*detector));
  NAD_TRY(nad_construct_FeatPntList(&detector->previousFeatures, detector->settings.maxFeatPntsNum, detector->heap));
  undo.dismiss();
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_setPel(Detector* detector, nad_Pel* pel) {
  if (!detector) return NADREL_ERROR_PARAM;
  // Init hands the pool on to the slots and the coarsest matcher, so they get the one set before
  // it. The detector's own parallel steps read this field at each frame.
  detector->pel = pel;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_setViewAngle(Detector* detector, int32_t type, double degrees) {
  if (!detector) return NADREL_ERROR_PARAM;
  detector->settings.viewAngleType = type;
  detector->settings.viewAngle = degreesToRadians(degrees);
  // Without a frame size only the angle is stored, and init derives the focal length from it
  // unless a positive one is set.
  if (detector->width < 1 || detector->height < 1) return NADREL_OK;

  // The fitters work on the reduced frame, as the focal length that init derived.
  const int32_t ratio = detector->slots[0].reducer.ratio;
  const int32_t width = detector->width / ratio;
  const std::optional<double> span = viewAngleSpan(type, width, detector->height / ratio);
  // If the type yields no span, the reduced width stands in for the focal length: 1920 pixels at
  // ratio 2 give 960.
  const double focalLength = span ? focalLengthAcross(*span, detector->settings.viewAngle) : width;
  return nad_MvecDetectMulti2_setFocalLength(detector, focalLength);
}

// Takes the length in pixels of layer 0 and scales it for each fitter. Before init there are no
// fitters, and the value is just kept for it. If a fitter refuses, the layers below it in the
// loop's order already have the new length.
nad_Result nad_MvecDetectMulti2_setFocalLength(Detector* detector, double focalLength) {
  if (!detector) return NADREL_ERROR_PARAM;
  detector->settings.focalLength = focalLength;
  for (int32_t layer = 0; detector->fitters && layer < detector->allocatedLayers; ++layer) {
    NAD_TRY(passFocalLength(*detector, layer));
  }
  return NADREL_OK;
}

// The model handed out still belongs to the detector, and it must not be used after the next init
// or the destructor.
nad_Result nad_MvecDetectMulti2_getLayerFitter(Detector* detector, int32_t layer, void** model, int32_t* layerCount) {
  if (!model || !layerCount) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(detector));
  if (layer < 0 || layer >= detector->allocatedLayers) return NADREL_ERROR_PARAM;
  *model = detector->fitters[layer].model;
  *layerCount = detector->allocatedLayers;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_setTimer() { return NADREL_OK; }

nad_Result nad_MvecDetectMulti2_drawFeatPntsInfo() { return NADREL_OK; }

}  // namespace nadrel
