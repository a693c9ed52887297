// The core's life cycle, its settings and the side data of the coming frame.

#include "smoothing/core.h"

#include "runtime/math/arm_integer.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr uint32_t kBytesPerFrame = 992;
constexpr uint32_t kCoreSlack = 65536;
constexpr uint32_t kAlgorithmSlack = 16384;
/// A view angle of 64 degrees along the longer side.
constexpr double kDefaultFocalRatio = 0.8;

// Serves both destruct and initRings, so a second init gives the old rings back to the heap before
// it sizes new ones.
void releaseRings(nad_Deshaker2_Common& core) {
  core.frames.recycle(core.heap);
  core.inputRects.recycle(core.heap);
  core.inputPolygons.recycle(core.heap);
  core.cropRatios.recycle(core.heap);
}

/// The frames come last, so that a core that has them has every ring.
NAD_NODISCARD nad_Result initRings(nad_Deshaker2_Common& core) {
  releaseRings(core);
  // Slots 0 to delay + 1 must exist, because zoomOutput compares the delayed frame with the one
  // before it. A window of 30 with a delay of 10 gives 32 records, a window of 5 with the same
  // delay 12. The sum is taken in 64 bits so that a huge window is refused below instead of
  // overflowing.
  const int64_t frameCount = int64_t{std::max(core.window, core.delay)} + 2;
  if (!std::in_range<int32_t>(frameCount)) return NADREL_ERROR_MALLOC;

  // Cannot overflow, since the check above has already refused a delay whose delay + 2 does not
  // fit.
  const int32_t delayLine = core.delay + 1;
  // The fill is the whole input, which is what the first frames see while nothing the host wrote
  // has come round yet.
  NAD_TRY(core.inputRects.initFilled(core.heap, delayLine, core.inputRect));
  NAD_TRY(core.inputPolygons.initFilled(core.heap, delayLine, core.inputPolygon));
  NAD_TRY(core.cropRatios.initFilled(core.heap, delayLine, 1.0));
  // What the delayed frame reads as until real frames reach that age: no motion, and an inverse
  // zoom of 1, which leaves the output at its base size.
  const nad_Deshaker2_FrameRecord atRest = {.motion = kIdentityMvec,
                                            .noStabilization = kIdentityMvec,
                                            .sat = kIdentityMvec,
                                            .exposureTime = core.exposureTime,
                                            .frameInterval = core.frameInterval,
                                            .frameRate = core.frameRate,
                                            .inverseZoom = 1.0};
  return core.frames.initFilled(core.heap, static_cast<int32_t>(frameCount), atRest);
}

// Must run before the positioner and the rings are set up: the one takes the focal length, and the
// others are filled with the input's rect and polygon.
void initGeometry(nad_Deshaker2_Common& core) {
  core.inputRect = centeredRect(core.inputWidth, core.inputHeight);
  core.inputPolygon = polygonOf(core.inputRect);
  core.outputRect = core.baseOutputRect = centeredRect(core.outputWidth, core.outputHeight);
  if (core.outputPolygon.count < 1) core.outputPolygon = polygonOf(core.outputRect);
  // The unzoomed copy, from which zoomOutput derives the polygon of each frame.
  core.baseOutputPolygon = core.outputPolygon;
  // A negative focal length means unset and gets the default. The lens in use also counts a plain
  // 0 as unset, and then follows the focal length just settled.
  if (core.focalLength < 0) core.focalLength = defaultFocalLength(core.inputWidth, core.inputHeight);
  if (core.currentFocalLength <= 0) core.currentFocalLength = core.focalLength;
}

NAD_NODISCARD nad_Result startBlurAlleviator(nad_Deshaker2_Common& core) {
  NAD_TRY(nad_BlurAlleviator_setDelayNum(&core.blurAlleviator, core.delay));
  return nad_BlurAlleviator_init(&core.blurAlleviator);
}

// Writes into the slot that the next advance turns into frames[0]. recordNewestFrame leaves the
// side data in it alone, so this has to happen before the frame is added, and a field not written
// keeps what the slot held before. T is deduced from the member pointer, which lets callers pass a
// braced list.
template <typename T>
NAD_NODISCARD nad_Result writeComingFrame(nad_Deshaker2_Common* core, T nad_Deshaker2_FrameRecord::*field,
                                          const T& value) {
  if (!core->hasHistory()) return NADREL_ERROR_STATE;
  core->frames[-1].*field = value;
  return NADREL_OK;
}

// Writes at the head, which comes round after delay + 1 advances. With a delay of 2 there are 3
// slots: the first advance adds the frame, and the third returns its value just as that frame
// reaches age 2 and becomes the delayed one. A frame without a new value gets the one left in its
// slot.
template <typename T>
NAD_NODISCARD nad_Result writeDelayLine(Ring<T>& line, const T& value) {
  if (!line.slots) return NADREL_ERROR_STATE;
  line[0] = value;
  return NADREL_OK;
}

}  // namespace

// An input of 1920 by 1080 gives 1536 pixels, and so does the same input upright.
double defaultFocalLength(int32_t inputWidth, int32_t inputHeight) {
  return kDefaultFocalRatio * std::max(inputWidth, inputHeight);
}

// 30 frames per second give 33333333 ns. A rate of 0 makes the quotient infinite, which a plain
// cast to an integer could not convert with a defined result.
int64_t nominalFrameInterval(double frameRate) { return saturatingCast<int64_t>(nad_RawDouble_round(1e9 / frameRate)); }

uint32_t algorithmBufferSize(int32_t window) { return nad_Deshaker2_Common_getBufferSize(window) + kAlgorithmSlack; }

uint32_t nad_Deshaker2_Common_getBufferSize(int32_t frames) {
  return nad_BlurAlleviator_getBufferSize() + kBytesPerFrame * frames + nad_Lock_getBufferSize(kLockSpin) + kCoreSlack;
}

nad_Result nad_construct_Deshaker2_Common(nad_Deshaker2_Common* core, nad_Heap2* heap) {
  if (core->switching) return NADREL_OK;
  NAD_TRY(constructOnHeap(core, heap));
  core->frameRate = kNominalFrameRate;
  // Negative marks it as unset, so that init derives it from the input's size unless something
  // sets it first.
  core->focalLength = -1.0;
  // recordNewestFrame divides by this, so it must not stay 0.
  core->zoomRatio = 1.0;
  NAD_TRY(nad_construct_BlurAlleviator(&core->blurAlleviator, heap));
  return nad_construct_Lock(&core->lock, heap);
}

nad_Result nad_destruct_Deshaker2_Common(nad_Deshaker2_Common* core) {
  if (core->switching) return NADREL_OK;
  releaseRings(*core);
  NAD_TRY(nad_destruct_BlurAlleviator(&core->blurAlleviator));
  return nad_destruct_Lock(&core->lock);
}

nad_Result nad_Deshaker2_Common_setPel(nad_Deshaker2_Common* core, nad_Pel* pool) {
  core->pool = pool;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_init(nad_Deshaker2_Common* core, int32_t inputWidth, int32_t inputHeight,
                                     int32_t outputWidth, int32_t outputHeight, int32_t window) {
  if (core->switching) return NADREL_OK;
  // Checked before anything is written, so a refused init leaves the core as it was. The polygon's
  // count bounds the loop in zoomOutput, which indexes a fixed array.
  if (core->delay < 0 || core->outputPolygon.count > nad_Deshaker2_Polygon::kCapacity) return NADREL_ERROR_PARAM;
  core->inputWidth = inputWidth;
  core->inputHeight = inputHeight;
  core->outputWidth = outputWidth;
  core->outputHeight = outputHeight;
  core->window = window;
  initGeometry(*core);

  core->correction = core->correctionWithSat = core->lockedCorrection = kIdentityMvec;
  core->failureCode = 0;
  core->frameCount = 0;
  // Has to precede initRings, whose resting record copies the interval.
  core->frameInterval = nominalFrameInterval(core->frameRate);
  NAD_TRY(nad_Deshaker2_GlobalPositioner_init(&core->positioner, core->focalLength));
  NAD_TRY(initRings(*core));
  NAD_TRY(nad_Lock_init(&core->lock, kLockSpin));

  // With both switches off the alleviator is not started here; setBlurSwitches does it when one is
  // turned on later.
  if (!core->usesBlurAlleviator()) return NADREL_OK;
  NAD_TRY(startBlurAlleviator(*core));
  return nad_BlurAlleviator_enable(&core->blurAlleviator, core->alleviateBlur);
}

// Starts the alleviator only on the step from both switches off to one on, so going from measuring
// to alleviating does not restart it. Before init there is no history, and the switches are merely
// noted for init to act on. They are written after the start, because a failed start must leave
// them unchanged.
nad_Result setBlurSwitches(nad_Deshaker2_Common& core, bool alleviate, bool measure) {
  const bool turnsOn = (alleviate || measure) && !core.usesBlurAlleviator();
  if (turnsOn && core.hasHistory()) NAD_TRY(startBlurAlleviator(core));
  core.alleviateBlur = alleviate;
  core.measureBlur = measure;
  return nad_BlurAlleviator_enable(&core.blurAlleviator, alleviate);
}

nad_Result nad_Deshaker2_Common_setParameter(nad_Deshaker2_Common* core,
                                             const nad_Deshaker2_CommonParameters* parameters) {
  if (core->usesBlurAlleviator()) core->blurAlleviator.parameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_getParameter(const nad_Deshaker2_Common* core,
                                             nad_Deshaker2_CommonParameters* parameters) {
  *parameters = core->usesBlurAlleviator() ? core->blurAlleviator.parameters : nad_Deshaker2_CommonParameters{};
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_getDefaultParameters(nad_Deshaker2_CommonParameters* parameters) {
  *parameters = kDefaultBlurParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_addInputRect(nad_Deshaker2_Common* core, const nad_Deshaker2_Rect* rect) {
  return writeDelayLine(core->inputRects, *rect);
}

nad_Result nad_Deshaker2_Common_addInputPolygon(nad_Deshaker2_Common* core, const nad_Deshaker2_Polygon* polygon) {
  if (polygon->count > nad_Deshaker2_Polygon::kCapacity) return NADREL_ERROR_PARAM;
  return writeDelayLine(core->inputPolygons, *polygon);
}

nad_Result nad_Deshaker2_Common_addCropRatio(nad_Deshaker2_Common* core, double cropRatio) {
  return writeDelayLine(core->cropRatios, cropRatio);
}

nad_Result nad_Deshaker2_Common_addReferenceVector(nad_Deshaker2_Common* core, const double gravity[3]) {
  NAD_TRY(writeComingFrame(core, &nad_Deshaker2_FrameRecord::referenceVector, {gravity[0], gravity[1], gravity[2]}));
  // Set once the vector is stored. It belongs to the core, not to the frame: from then on
  // enterDelayedFrame tracks gravity for later frames too, as soon as real frames reach the
  // delayed position.
  core->hasReferenceVector = 1;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_addMvec8RealForSat(nad_Deshaker2_Common* core, const nad_Mvec8Real* sat) {
  return writeComingFrame(core, &nad_Deshaker2_FrameRecord::sat, *sat);
}

nad_Result nad_Deshaker2_Common_addMvec8RealForNoStabilization(nad_Deshaker2_Common* core,
                                                               const nad_Mvec8Real* matrix) {
  // Taking the matrix apart and composing it again brings it into the same form as
  // updateCorrection gives the correction: a rotation at the core's focal length and orientation.
  return writeComingFrame(core, &nad_Deshaker2_FrameRecord::noStabilization,
                          composeRotation(*core, decomposeRotation(*core, *matrix)));
}

nad_Result nad_Deshaker2_Common_addFrameCenter(nad_Deshaker2_Common* core, double x, double y) {
  return writeComingFrame(core, &nad_Deshaker2_FrameRecord::frameCenter, {x, y});
}

nad_Result nad_Deshaker2_Common_addPreviewFovCenter(nad_Deshaker2_Common* core, double x, double y) {
  return writeComingFrame(core, &nad_Deshaker2_FrameRecord::previewFovCenter, {x, y});
}

nad_Result nad_Deshaker2_Common_addTimestamp(nad_Deshaker2_Common* core, int64_t timestamp) {
  return writeComingFrame(core, &nad_Deshaker2_FrameRecord::timestamp, timestamp);
}

// Age 0 is the newest frame and age `delay` the delayed one. The subtraction is done in 64 bits
// because the age is unsigned: head 2 and age 5 must give -3, not a huge positive number. The
// pointer leads into the ring, so its record is reused once enough frames have followed.
nad_Deshaker2_FrameRecord* nad_Deshaker2_Common_getFrameData(nad_Deshaker2_Common* core, uint32_t age) {
  return core->hasHistory() ? &core->frames.slot(int64_t{core->frames.head} - age) : nullptr;
}

}  // namespace nadrel
