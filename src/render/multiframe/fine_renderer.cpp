// The multi-frame renderer's life cycle. What it does with a frame is in frame_passes.cpp.

#include "render/multiframe/fine_renderer.h"

#include <algorithm>

#include "mvdetect/detector/matching_profile.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kDefaultReliabilityThreshold = 40;
constexpr int32_t kMinDetectorImages = 3;
constexpr int32_t kMaxDetectorImages = 4;

// The pointers lead into the renderer itself. Construction, destruction and setPel all loop over
// this one list, so an interpolator added here is covered by all three.
std::array<nad_FineRenderer_Interpolator*, 3> interpolatorsOf(nad_FineRenderer& renderer) {
  return {&renderer.lumaInterpolator, &renderer.maximumInterpolator, &renderer.minimumInterpolator};
}

// Needs `renderer.heap` to be set. It runs at construction and again at every init, so a part
// added here also needs its line in nad_destruct_FineRenderer, and in setPel if it uses the pool.
// `sourceLuma` is left out because attachFrames assigns it anew for each frame.
NAD_NODISCARD nad_Result constructParts(nad_FineRenderer& renderer) {
  nad_Heap2* const heap = renderer.heap;
  for (auto& channel : renderer.channels) NAD_TRY(nad_construct_FineRenderer_Channel(&channel, heap));
  for (auto* interpolator : interpolatorsOf(renderer))
    NAD_TRY(nad_construct_FineRenderer_Interpolator(interpolator, heap));
  NAD_TRY(nad_construct_FineRenderer_SR(&renderer.superResolution, heap));
  NAD_TRY(nad_construct_Renderer2_GridWrapper(&renderer.doubledGrid, heap));
  for (nad_Image& target : renderer.targets) NAD_TRY(nad_construct_Image(&target, heap));
  for (nad_Image* image : {&renderer.maximumImage, &renderer.minimumImage, &renderer.detectorLuma})
    NAD_TRY(nad_construct_Image(image, heap));
  return nad_construct_MvecDetectMulti2(&renderer.detector, heap);
}

// Sizes and scales are those of the luma divided by the plane's subsampling. With a divisor of 2,
// a 1920 x 1080 input gives a 960 x 540 channel with a scale of 0.5. Only chroma is given the
// sample location; luma gets (0, 0).
NAD_NODISCARD nad_Result initPlane(nad_FineRenderer& renderer, int plane) {
  nad_FineRenderer_Channel& channel = renderer.channels[plane];
  const bool isLuma = plane == kPlaneLuma;
  const int32_t divisor = subsamplingOf(plane);
  const int32_t outputWidth = renderer.outputWidth / divisor;
  const int32_t outputHeight = renderer.outputHeight / divisor;
  const Point2d location = isLuma ? Point2d{} : Point2d{renderer.uvLocationX, renderer.uvLocationY};

  // Chroma channels never get this flag, even while the motion model is affine.
  channel.usesFullMatrix = isLuma && renderer.motionModel == kFineMotionAffine;
  NAD_TRY(nad_FineRenderer_Channel_setInterpolationAlgorithm(&channel, renderer.algorithms[plane]));
  NAD_TRY(nad_FineRenderer_Channel_init(&channel, renderer.inputWidth / divisor, renderer.inputHeight / divisor,
                                        outputWidth, outputHeight, renderer.layout.sampleFormat, renderer.frameCount,
                                        1.0 / divisor, 1.0 / divisor, location.x, location.y));
  // Semiplanar chroma is interleaved in the destination, so each chroma plane is drawn into an
  // image of its own here and mergeChroma combines the two afterwards. In the other layouts
  // attachFrames points the targets at the destination's planes.
  if (isLuma || renderer.layout.mode != kPlaneModeSemiplanar) return NADREL_OK;
  return initBlankPlane(renderer.targets[plane], outputWidth, outputHeight, renderer.layout.sampleFormat, plane);
}

// `resolution` scales the input side only: with 2, a 1920 x 1080 input is taken as 3840 x 2160,
// while the output size stays the same.
NAD_NODISCARD nad_Result initLumaInterpolator(const nad_FineRenderer& renderer,
                                              nad_FineRenderer_Interpolator& interpolator, int32_t resolution,
                                              uint32_t algorithm) {
  return nad_FineRenderer_Interpolator_init(&interpolator, resolution * renderer.inputWidth,
                                            resolution * renderer.inputHeight, renderer.outputWidth,
                                            renderer.outputHeight, renderer.layout.sampleFormat, algorithm, 1, 1, 0, 0);
}

NAD_NODISCARD nad_Result initSuperResolution(nad_FineRenderer& renderer) {
  // renderWithHistory tests for the same format before it takes this stage, and the two tests must
  // agree, or the stage would run without having been initialised. `isSuperResolutionOff` is not
  // consulted here, so it can be switched between frames without another init.
  if (renderer.layout.sampleFormat != kFormatUint8) return NADREL_OK;
  NAD_TRY(initLumaInterpolator(renderer, renderer.lumaInterpolator, 2, renderer.algorithms[kPlaneLuma]));
  return nad_FineRenderer_SR_init(&renderer.superResolution, renderer.inputWidth, renderer.inputHeight, kFormatUint8);
}

NAD_NODISCARD nad_Result initExtreme(const nad_FineRenderer& renderer, nad_FineRenderer_Interpolator& interpolator,
                                     nad_Image& image) {
  // The tent filter is used whatever algorithm the caller chose for the luma. Its weights are
  // never negative, so the resampled extremes cannot overshoot the values they are made from, as
  // Lanczos could.
  NAD_TRY(initLumaInterpolator(renderer, interpolator, 1, kInterpolationTent));
  // Extremes drawn into a cell that the luma skips would sharpen whatever the destination held there.
  interpolator.cellMargin = renderer.channels[kPlaneLuma].interpolator.cellMargin;
  return nad_Image_init(&image, renderer.outputWidth, renderer.outputHeight, nullptr, renderer.layout.sampleFormat);
}

NAD_NODISCARD nad_Result initDetector(nad_FineRenderer& renderer) {
  nad_MvecDetectMulti2* const detector = &renderer.detector;
  NAD_TRY(setAdjacentFrameProfile(detector, {.reliabilitySensitivity = 0.6, .featureWindow = 3, .simpleSad = true}));
  NAD_TRY(
      nad_MvecDetectMulti2_setDof(detector, renderer.motionModel == kFineMotionAffine ? kDofAffine : kDofTranslation));

  // The detector's image count follows the frame count only within 3 to 4: a frame count of 1
  // gives 3 images, and one of 17 gives 4.
  renderer.detectorImageCount = std::clamp(renderer.frameCount, kMinDetectorImages, kMaxDetectorImages);
  // Until motion has been measured, each step of the history counts as no movement.
  renderer.motionHistory.fill(kIdentityMvec);
  NAD_TRY(nad_MvecDetectMulti2_init(detector, renderer.inputWidth, renderer.inputHeight, renderer.detectorImageCount));
  if (renderer.layout.sampleFormat == kFormatUint8) return NADREL_OK;
  return nad_Image_init(&renderer.detectorLuma, renderer.inputWidth, renderer.inputHeight, nullptr, kFormatUint8);
}

/// Builds every part afresh, so that nothing of an earlier init survives.
NAD_NODISCARD nad_Result rebuildParts(nad_FineRenderer& renderer) {
  // This also sets the format to kFormatNone, so if a later step fails, processWithGrid refuses
  // the renderer. The heap, the pool, the options and the sizes are left alone, and the steps
  // below read them.
  NAD_TRY(nad_destruct_FineRenderer(&renderer));
  NAD_TRY(constructParts(renderer));
  // The parts are new and know no pool yet, so the stored one is handed out again.
  NAD_TRY(nad_FineRenderer_setPel(&renderer, renderer.pool));
  // The planes come before the extremes, because initExtreme copies the cell margin of the luma
  // channel's interpolator.
  for (int plane = 0; plane < kPlaneCount; ++plane) NAD_TRY(initPlane(renderer, plane));
  NAD_TRY(initSuperResolution(renderer));
  NAD_TRY(initExtreme(renderer, renderer.maximumInterpolator, renderer.maximumImage));
  NAD_TRY(initExtreme(renderer, renderer.minimumInterpolator, renderer.minimumImage));
  return initDetector(renderer);
}

}  // namespace

nad_Result nad_construct_FineRenderer(nad_FineRenderer* renderer, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(renderer, heap));
  // These defaults are set only here, and rebuildParts does not touch them, so what the caller
  // changes survives later calls of init.
  renderer->algorithms.fill(kInterpolationLanczos);
  renderer->uvLocationY = kDefaultUvLocationY;
  renderer->motionModel = kFineMotionAffine;
  renderer->reliabilityThreshold = kDefaultReliabilityThreshold;
  return constructParts(*renderer);
}

nad_Result nad_destruct_FineRenderer(nad_FineRenderer* renderer) {
  // Cleared before any part goes, so that processWithGrid answers NADREL_ERROR_STATE from here on.
  renderer->format = kFormatNone;
  for (auto& channel : renderer->channels) NAD_TRY(nad_destruct_FineRenderer_Channel(&channel));
  for (auto* interpolator : interpolatorsOf(*renderer)) NAD_TRY(nad_destruct_FineRenderer_Interpolator(interpolator));
  NAD_TRY(nad_destruct_FineRenderer_SR(&renderer->superResolution));
  NAD_TRY(nad_destruct_Renderer2_GridWrapper(&renderer->doubledGrid));
  for (nad_Image& target : renderer->targets) NAD_TRY(nad_destruct_Image(&target));
  for (nad_Image* image : {&renderer->maximumImage, &renderer->minimumImage, &renderer->detectorLuma})
    NAD_TRY(nad_destruct_Image(image));
  return nad_destruct_MvecDetectMulti2(&renderer->detector);
}

nad_Result nad_FineRenderer_setPel(nad_FineRenderer* renderer, nad_Pel* pool) {
  // Kept as well as passed on, since init rebuilds the parts and has to give them the pool again.
  renderer->pool = pool;
  for (auto& channel : renderer->channels) NAD_TRY(nad_FineRenderer_Channel_setPel(&channel, pool));
  for (auto* interpolator : interpolatorsOf(*renderer))
    NAD_TRY(nad_FineRenderer_Interpolator_setPel(interpolator, pool));
  NAD_TRY(nad_FineRenderer_SR_setPel(&renderer->superResolution, pool));
  return nad_MvecDetectMulti2_setPel(&renderer->detector, pool);
}

nad_Result nad_FineRenderer_setInterpolationAlgorithm(nad_FineRenderer* renderer, uint32_t luma, uint32_t chroma) {
  // Indexed by plane, with both chroma planes sharing one choice. The luma entry also serves the
  // interpolator for the doubled luma.
  renderer->algorithms = {luma, chroma, chroma};
  return NADREL_OK;
}

nad_Result nad_FineRenderer_setUVLocation(nad_FineRenderer* renderer, double x, double y) {
  renderer->uvLocationX = x;
  renderer->uvLocationY = y;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_init(nad_FineRenderer* renderer, int32_t inputWidth, int32_t inputHeight,
                                 int32_t outputWidth, int32_t outputHeight, int32_t format, int32_t frameCount) {
  // Cleared before the checks, so even a call refused for its arguments ends the use of an earlier
  // successful init.
  renderer->format = kFormatNone;
  const std::optional<FrameLayout> layout = frameLayoutOf(format);
  if (!layout || layout->mode == kPlaneModeSingle) return NADREL_ERROR_UNSUPPORTED;
  if (!isValidFrameSize(*layout, inputWidth, inputHeight) || !isValidFrameSize(*layout, outputWidth, outputHeight))
    return NADREL_ERROR_PARAM;
  // The upper limit matches `motionHistory`: 17 frames have 16 steps between them, one for each
  // entry.
  if (frameCount < 1 || frameCount > nad_FineRenderer::kMaxFrames) return NADREL_ERROR_PARAM;

  // rebuildParts takes its sizes, layout and frame count from these fields, so they must be set
  // before it runs.
  renderer->inputWidth = inputWidth;
  renderer->inputHeight = inputHeight;
  renderer->outputWidth = outputWidth;
  renderer->outputHeight = outputHeight;
  renderer->layout = *layout;
  renderer->frameCount = frameCount;
  renderer->isRenderOnly = 0;
  NAD_TRY(rebuildParts(*renderer));
  // Set last, as the mark that every part has been initialised.
  renderer->format = format;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_initForRendering(nad_FineRenderer* renderer, int32_t inputWidth, int32_t inputHeight,
                                             int32_t outputWidth, int32_t outputHeight, int32_t format) {
  // With a frame count of 1 there is nothing to fuse. The flag follows the call because init
  // resets it to 0.
  NAD_TRY(nad_FineRenderer_init(renderer, inputWidth, inputHeight, outputWidth, outputHeight, format, 1));
  renderer->isRenderOnly = 1;
  return NADREL_OK;
}

}  // namespace nadrel
