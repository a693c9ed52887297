/*
 * Takes the engine core from raw memory to a running state and back, and passes each finished grid
 * to the renderer or to a caller who renders. Construction sets defaults; init then stores sizes
 * and options, fills the three rings, calibrates the lenses and starts the detector, the smoother
 * and the renderer, which rely on what was stored before. Two grid pointers link the writer and
 * the reader, and both stand on the core's own grid until a caller sets others.
 */
#include "engine/core/core.h"

#include <algorithm>

#include "engine/core/core_settings.h"
#include "engine/core/frame_stages.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;

/// The three rings at the longest delay.
constexpr uint32_t kRingAllowance = 90'752;
/// With less look-ahead than this, planning the path gains nothing.
constexpr int32_t kLeastPlanningDelay = 9;

/// The delayed frame's grid needs that frame's row motion, which the detector forgets in time. With separate matrices
/// the grid is built as soon as a frame is measured.
int32_t longestDelay(uint32_t options) { return options & kCoreSeparateMatrices ? kMaxDelay : kDetectorHistory - 1; }

// Both the buffer size and init go through this mapping, so the heap is measured for the same
// detector options that init later asks for.
uint32_t detectorOptionsOf(uint32_t options) {
  uint32_t result = 0;
  if (options & kCoreSecondMatcher) result |= kDetectorOptionSmoothZoom;
  if (options & kCoreOpenLoopZoom) result |= kDetectorOptionOpenLoop;
  return result;
}

uint32_t smootherOptionsOf(const Core& core) {
  uint32_t result = 0;
  if (core.has(kCoreLeveling)) result |= kDeshakerRollLeveling;
  if (core.has(kCoreBlurAlleviation)) result |= kDeshakerAlleviateBlur;
  if (core.has(kCoreBlurMeasurement)) result |= kDeshakerMeasureBlur;
  return result;
}

/// From the coming frame back to the one before the delayed frame.
template <typename T>
NAD_NODISCARD nad_Result initRing(Core& core, Ring<T>& ring, const T& value) {
  // A delay of 10 gives 12 records, 0 to 11. Once stabilize has advanced the rings, the delayed
  // frame sits in record delay + 1, the last one, so a shorter ring would lose it.
  return ring.initFilled(core.heap, core.delay + 2, value);
}

NAD_NODISCARD nad_Result buildLens(const Core& core, nad_MovieStab6_Lens& lens, double zoom,
                                   const LensCoefficients& coefficients, int32_t count) {
  const Point2d outputCenter = core.output.center();
  NAD_TRY(nad_MovieStab6_Lens_setZoomRatio(&lens, zoom));
  return nad_MovieStab6_Lens_init(&lens, core.input.width, core.input.height, core.output.width, core.output.height,
                                  coefficients.data(), count, core.center.x, core.center.y, outputCenter.x,
                                  outputCenter.y, core.clip.width, core.clip.height);
}

/// Builds the lens's tables in its own pixels and, with them, turns its view angle into a focal length.
NAD_NODISCARD nad_Result calibrateLens(Core& core, int32_t slotIndex) {
  nad_MovieStab6_LensSlot& slot = core.slots[slotIndex];
  if (slot.hasModel()) NAD_TRY(buildLens(core, slot.lens, 1.0, slot.coefficients, slot.coefficientCount));
  // The angle setters take no slot and act on the current one, so it is selected first. This
  // changes the caller's selection, which initLenses saves and puts back.
  NAD_TRY(nad_MovieStab6_setCameraId(&core, slotIndex));
  return slot.viewAnglePending ? nad_MovieStab6_setViewAngle(&core, slot.viewAngleType, slot.viewAngle)
                               : nad_MovieStab6_setSensorAngle(&core, slot.viewAngleType, slot.viewAngle);
}

/// The core works in the pixels of slot 0, in which a longer lens's whole image is a small one in the middle.
NAD_NODISCARD nad_Result rescaleToFirstLens(const Core& core, nad_MovieStab6_LensSlot& slot) {
  // Both focal lengths must be known by now. With 3000 here and 1000 in slot 0 the zoom is 3 and
  // the coefficient of degree 2 grows by 9, so the new polynomial gives at r what the old one gave
  // at 3r.
  const double zoom = slot.focalLength / core.slots[0].focalLength;
  LensCoefficients coefficients{};
  double power = 1;
  for (int32_t degree = 0; degree < slot.coefficientCount; ++degree, power *= zoom) {
    coefficients[degree] = slot.coefficients[degree] * power;
  }
  // The unused entries are zero, so passing the full count adds nothing to the polynomial.
  return buildLens(core, slot.lens, zoom, coefficients, kMaxLensCoefficients);
}

NAD_NODISCARD nad_Result initLenses(Core& core) {
  if (core.slots[0].hasModel()) NAD_TRY(giveDetectorLens(core, core.slots[0]));
  const int32_t selected = core.currentSlot;
  for (int32_t slot = 0; slot < core.lensCount; ++slot) NAD_TRY(calibrateLens(core, slot));
  NAD_TRY(nad_MovieStab6_setCameraId(&core, selected));
  // This is a second pass because it divides by slot 0's focal length, which calibration sets.
  // Slot 0 itself would get a zoom of 1 and is left out.
  for (int32_t slot = 1; slot < core.lensCount; ++slot) {
    if (core.slots[slot].hasModel()) NAD_TRY(rescaleToFirstLens(core, core.slots[slot]));
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result initSmoother(Core& core) {
  // Samples lag the images by sensorBuffering frames, so only the rest of the delay helps
  // planning. A delay of 12 with a buffering of 4 leaves 8, below the limit of 9, and chooses
  // kDeshakerMidRange; a delay of 13 chooses kDeshakerTrialError. An algorithm of 0 or more
  // overrules this.
  const int32_t lookAhead = core.delay - core.sensorBuffering;
  const int32_t byDelay = lookAhead < kLeastPlanningDelay ? kDeshakerMidRange : kDeshakerTrialError;
  NAD_TRY(nad_Deshaker2_setOptions(&core.smoother, smootherOptionsOf(core)));
  return nad_Deshaker2_init(&core.smoother, core.input.width, core.input.height, core.clip.width, core.clip.height,
                            core.algorithm < 0 ? byDelay : core.algorithm, lookAhead);
}

NAD_NODISCARD nad_Result initRendering(Core& core) {
  NAD_TRY(nad_Renderer2_setMode(&core.renderer, kRendererModeBilinear));
  NAD_TRY(nad_Renderer2_initWithPel(&core.renderer, core.pool));
  // With separate matrices the grid only undistorts, so it spans the input; otherwise it is the
  // whole warp and spans the output.
  const FrameSize area = core.has(kCoreSeparateMatrices) ? core.input : core.output;
  NAD_TRY(layOutGrid(core.ownGrid, area, core.gridCell, core.gridNodes, core.accuracy));
  // This puts both pointers back on the core's own grid, so a caller's grids have to be set after
  // init, and again after each further init.
  return nad_MovieStab6_setRendererParams(&core, nullptr, nullptr);
}

void forgetFrames(Core& core) {
  // The product below works from the right: output centre to the origin, scale, origin to the
  // input centre. An output 1280 wide and a clip of 1600 give a scale of 1.25, so a pixel 640
  // right of the output's centre lands 800 right of the input's.
  const FrameSize shown = core.cropZoom ? core.clip : core.input;
  core.outputToInput =
      translationMvec(core.center) * scalingBetween(core.output, shown) * translationMvec(-core.output.center());
  core.correction = core.stabilization = kIdentityMvec;
  core.validInputRect = {0, 0, core.input.width, core.input.height};
  core.croppingTarget = kNoCroppingTarget;
  core.passThrough = false;
  core.failures = 0;
  core.lensSwitchCountdown = core.fixLevelCountdown = 0;
  core.framesStabilized = core.framesRendered = 0;
}

}  // namespace

uint32_t nad_MovieStab6_getBufferSize(int32_t width, int32_t height, int32_t engineMode, uint32_t options,
                                      int32_t accuracy) {
  return nad_RvMotionDetector_getBufferSize(width, height, engineMode, detectorOptionsOf(options), accuracy) +
         (kMaxLensSlots + 1) * nad_MovieStab6_Lens_getBufferSize(width, height) +
         nad_Deshaker2_getBufferSize(kMaxDelay) + nad_Renderer2_Params_getBufferSize() + kRingAllowance;
}

nad_Result nad_construct_MovieStab6(Core* core, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(core, heap));
  core->output = {-1, -1};
  core->algorithm = -1;
  core->lensCount = 1;
  core->cropZoom = true;
  core->frameRate = kNominalFrameRate;
  for (nad_MovieStab6_LensSlot& slot : core->slots) {
    slot.coefficients[0] = 1.0;
    NAD_TRY(nad_construct_MovieStab6_Lens(&slot.lens, heap));
  }
  NAD_TRY(nad_construct_RvMotionDetector(&core->detector, heap));
  NAD_TRY(nad_construct_Deshaker2(&core->smoother, heap));
  NAD_TRY(nad_construct_Renderer2(&core->renderer, heap));
  NAD_TRY(nad_construct_Renderer2_Params(&core->ownGrid, heap));
  NAD_TRY(nad_MovieStab6_setViewAngle(core, kAngleDownHeight, kDefaultViewAngle));
  return nad_MovieStab6_setFixLevel(core, kDefaultFixLevel);
}

nad_Result nad_destruct_MovieStab6(Core* core) {
  if (!core) return NADREL_ERROR_PARAM;
  for (nad_MovieStab6_LensSlot& slot : core->slots) NAD_TRY(nad_destruct_MovieStab6_Lens(&slot.lens));
  NAD_TRY(nad_destruct_Renderer2(&core->renderer));
  NAD_TRY(nad_destruct_RvMotionDetector(&core->detector));
  NAD_TRY(nad_destruct_Deshaker2(&core->smoother));
  NAD_TRY(nad_destruct_Renderer2_Params(&core->ownGrid));
  core->frames.recycle(core->heap);
  core->alignments.recycle(core->heap);
  core->previewCenters.recycle(core->heap);
  core->initialized = false;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_recycle(Core* core) {
  NAD_TRY(nad_destruct_MovieStab6(core));
  // The heap pointer is read after destruct, which leaves it in place; a null core has already
  // returned above.
  return nad_construct_MovieStab6(core, core->heap);
}

nad_Result nad_MovieStab6_init(Core* core, int32_t inputWidth, int32_t inputHeight, int32_t clipWidth,
                               int32_t clipHeight, int32_t /*format*/, int32_t engineMode, uint32_t options,
                               int32_t delay, int32_t accuracy) {
  // The smoother's look-ahead is the delay less the buffering and must not be negative. These
  // checks precede the first write, so a refused call leaves a running core as it was.
  if (!core || delay < core->sensorBuffering) return NADREL_ERROR_PARAM;
  if (accuracy < 0 || accuracy > kMaxAccuracyLevel) return NADREL_ERROR_PARAM;
  if (delay > longestDelay(options)) return NADREL_ERROR_UNSUPPORTED;

  // From here on the setters act at once, which the lenses need.
  core->initialized = true;
  // A step that fails below leaves through this guard, so a half-built core answers
  // NADREL_ERROR_STATE until an init succeeds.
  ScopeGuard undo([core] { core->initialized = false; });
  core->input = {inputWidth, inputHeight};
  core->clip = {clipWidth, clipHeight};
  if (core->output.width == -1) core->output.width = clipWidth;
  if (core->output.height == -1) core->output.height = clipHeight;
  core->center = core->input.center();
  core->engineMode = engineMode;
  core->options = options;
  core->delay = delay;
  core->accuracy = accuracy;
  if (core->has(kCoreSeparateMatrices)) core->correctionStrength = 1.0;
  forgetFrames(*core);

  // A camera id of -1 marks a record that no frame has filled, and zooms of 1 give outputZoomOf a
  // valid divisor.
  NAD_TRY(initRing(*core, core->frames, {kIdentityMvec, kIdentityMvec, -1, 1.0, 1.0}));
  NAD_TRY(initRing(*core, core->alignments, kIdentityMvec));
  NAD_TRY(initRing(*core, core->previewCenters, core->center));
  NAD_TRY(initLenses(*core));
  NAD_TRY(nad_RvMotionDetector_init(&core->detector, inputWidth, inputHeight, engineMode, detectorOptionsOf(options),
                                    accuracy));
  NAD_TRY(initSmoother(*core));
  NAD_TRY(initRendering(*core));
  undo.dismiss();
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setRendererParams(Core* core, nad_Renderer2_Params* writeGrid,
                                            nad_Renderer2_Params* readGrid) {
  // With one grid for both, stabilize overwrites what render reads, so the two calls must take
  // turns.
  core->writeGrid = writeGrid ? writeGrid : &core->ownGrid;
  core->readGrid = readGrid ? readGrid : &core->ownGrid;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_render(Core* core, nad_Image* destination, const nad_Image* source) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  clampSources(*core->readGrid, core->input);
  NAD_TRY(nad_Renderer2_render(&core->renderer, destination, source, core->readGrid));
  ++core->framesRendered;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_getRendererParams(Core* core, nad_Renderer2_Params** grid) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  clampSources(*core->readGrid, core->input);
  *grid = core->readGrid;
  // Handing out the grid counts as rendering, so a caller who also calls render for the frame
  // counts it twice.
  ++core->framesRendered;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_getFailureCode(const Core* core, uint32_t* code) {
  *code = core->failures;
  return NADREL_OK;
}

}  // namespace nadrel
