/*
 * Stores what the caller sets or feeds in, either in the core itself or by passing it to its two
 * workers, the detector and the smoother. Lens setters write to the slot that setCameraId selected
 * last, so that call has to come first. Before init a view angle is only remembered, because the
 * focal length also depends on the input size; after init it is converted at once. Inputs about
 * the coming frame go into entry 0 of the core's arrays or into single fields, which addImage and
 * the later stages then read. Setters that keep a copy of a value the workers may refuse mostly
 * ask the workers first.
 */
#include "engine/core/core_settings.h"

#include <algorithm>

#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;

// Turns the slot's stored angle into a focal length in pixels, measured along the side that the
// angle type names. The type is the index into the extents: for a 1200 by 900 input these are
// 1200, 900 and the diagonal, 1500. An unknown type or an angle of 0 is not an error but leaves
// the focal length at 0.
NAD_NODISCARD nad_Result findFocalLength(nad_MovieStab6_LensSlot& slot, FrameSize input) {
  const Point2d sides = {1.0 * input.width, 1.0 * input.height};
  const std::array extentByType = {sides.x, sides.y, length(sides)};
  // Cleared first, so that the early return below cannot leave the focal length of an earlier
  // angle behind.
  slot.focalLength = 0;
  // A slot that was never given an angle has no focal length either.
  if (slot.viewAngleType < 0 || slot.viewAngleType > kAngleAlongDiagonal || slot.viewAngle == 0) return NADREL_OK;
  return nad_RvSensorManager_calcFocalLength(&slot.focalLength, slot.viewAngle, extentByType[slot.viewAngleType]);
}

}  // namespace

// The lenses, the detector and the smoother each hold their own pointer to the pool, so all of
// them have to be told. The core only borrows it here.
nad_Result nad_MovieStab6_setPel(Core* core, nad_Pel* pool) {
  if (core->initialized) return NADREL_ERROR_STATE;
  core->pool = pool;
  for (nad_MovieStab6_LensSlot& slot : core->slots) slot.lens.pool = pool;
  NAD_TRY(nad_RvMotionDetector_setPel(&core->detector, pool));
  return nad_Deshaker2_setPel(&core->smoother, pool);
}

nad_Result nad_MovieStab6_setOutputImageSize(Core* core, int32_t width, int32_t height) {
  core->output = {width, height};
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setRenderingGridSize(Core* core, int32_t cellWidth, int32_t cellHeight) {
  core->gridCell = {cellWidth, cellHeight};
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setRenderingGridNum(Core* core, int32_t across, int32_t down) {
  core->gridNodes = {across, down};
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setSensorDataBufferingNum(Core* core, int32_t frames) {
  if (frames < 0) return NADREL_ERROR_PARAM;
  // The detector is asked first, so a count that it refuses leaves the core's own copy as it was.
  NAD_TRY(nad_RvMotionDetector_setSensorDataBufferingNum(&core->detector, frames));
  core->sensorBuffering = frames;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setExternalZoomModeActivated(Core* core, int32_t activated) {
  core->externalZoom = activated != 0;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setDoCropZoom(Core* core, int32_t activated) {
  core->cropZoom = activated != 0;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setGyroscopeTimestampOffset(Core* core, int64_t offset) {
  return nad_RvMotionDetector_setGyroscopeTimestampOffset(&core->detector, offset);
}

nad_Result nad_MovieStab6_setAccelerometerTimestampOffset(Core* core, int64_t offset) {
  return nad_RvMotionDetector_setAccelerometerTimestampOffset(&core->detector, offset);
}

// The lens count is the highest slot selected so far plus one, and it never shrinks: selecting 0
// and then 3 gives 4, even though 1 and 2 were skipped. A count above 1 is what makes addImage
// work out zoom ratios between lenses.
nad_Result nad_MovieStab6_setCameraId(Core* core, int32_t slot) {
  if (slot < 0 || slot >= kMaxLensSlots) return NADREL_ERROR_UNSUPPORTED;
  core->lensCount = std::max(core->lensCount, slot + 1);
  core->currentSlot = slot;
  NAD_TRY(nad_RvMotionDetector_setHallSensorId(&core->detector, slot));
  const double focalLength = core->currentLens().focalLength;
  // A focal length of 0 means that the slot has no usable angle yet, so the smoother is not
  // called.
  return focalLength > 0 ? nad_Deshaker2_setCurrentFocalLength(&core->smoother, focalLength) : NADREL_OK;
}

// With a lens model the angle has to be freed of the distortion before it can give a focal length.
// That conversion needs an initialized core, so before init the angle is stored as given and
// marked pending. Without a model it passes through unchanged.
nad_Result nad_MovieStab6_setViewAngle(Core* core, int32_t type, double degrees) {
  nad_MovieStab6_LensSlot& slot = core->currentLens();
  if (core->initialized && slot.hasModel()) {
    // `degrees` is both the input and the result; the input is passed by value, so overwriting it
    // is harmless.
    NAD_TRY(nad_MovieStab6_Lens_calcSensorAngle(&slot.lens, &degrees, type, degrees));
  }
  NAD_TRY(nad_MovieStab6_setSensorAngle(core, type, degrees));
  // This has to follow setSensorAngle, which clears the mark. Set earlier, it would be lost, and
  // the angle would pass for one without distortion.
  slot.viewAnglePending = !core->initialized;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setSensorAngle(Core* core, int32_t type, double degrees) {
  nad_MovieStab6_LensSlot& slot = core->currentLens();
  slot.viewAngleType = type;
  slot.viewAngle = degrees;
  slot.viewAnglePending = false;
  // The input size that the focal length depends on is not used before init; the stored type and
  // angle are enough until then.
  if (!core->initialized) return NADREL_OK;

  NAD_TRY(findFocalLength(slot, core->input));
  // The detector and the smoother get their base focal length from slot 0 alone. Another lens
  // reaches the smoother as the current focal length, when setCameraId selects it.
  if (core->currentSlot != 0) return NADREL_OK;
  NAD_TRY(nad_RvMotionDetector_setFocalLength(&core->detector, slot.focalLength));
  return nad_Deshaker2_setFocalLength(&core->smoother, slot.focalLength);
}

// Coefficients past `count` keep their old values: after a set of 5 and then one of 3, entries 3
// and 4 are still those of the first. Readers must therefore go by coefficientCount.
nad_Result nad_MovieStab6_setLensDistortionCoeff(Core* core, const double* coefficients, int32_t count) {
  if (count < 0 || count > kMaxLensCoefficients) return NADREL_ERROR_UNSUPPORTED;
  std::copy_n(coefficients, count, core->currentLens().coefficients.begin());
  core->currentLens().coefficientCount = count;
  return NADREL_OK;
}

// The slot keeps its own copy because the detector is given the skew again by switchLens, whenever
// a frame comes from another lens than the one before.
nad_Result nad_MovieStab6_setRollingShutterSkew(Core* core, int64_t skew) {
  if (core->initialized) return NADREL_ERROR_STATE;
  core->currentLens().rollingShutterSkew = skew;
  return nad_RvMotionDetector_setRollingShutterSkew(&core->detector, skew);
}

// Takes effect in addImageTimestamp, so a time that was already given is not shifted afterwards.
nad_Result nad_MovieStab6_setImageTimestampOffset(Core* core, int64_t offset) {
  core->currentLens().imageTimestampOffset = offset;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setHallSensorTimestampOffset(Core* core, int64_t offset) {
  return nad_RvMotionDetector_setHallSensorTimestampOffset(&core->detector, offset);
}

nad_Result nad_MovieStab6_setOisMode(Core* core, uint32_t mode) {
  return nad_RvMotionDetector_setOisMode(&core->detector, mode);
}

nad_Result nad_MovieStab6_setSensorPosition(Core* core, uint32_t position) {
  return nad_RvMotionDetector_setSensorPosition(&core->detector, position);
}

// Slot 0 is the reference and needs a focal length of its own. With 1500 pixels for slot 0 and
// 3000 for this slot the ratio is 2.
nad_Result nad_MovieStab6_getLensZoomRatio(const Core* core, double* ratio, int32_t slot) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  if (slot < 0 || slot >= kMaxLensSlots) return NADREL_ERROR_UNSUPPORTED;
  *ratio = core->slots[slot].focalLength / core->slots[0].focalLength;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setFrameRate(Core* core, double framesPerSecond) {
  NAD_TRY(nad_RvMotionDetector_setFrameRate(&core->detector, framesPerSecond));
  NAD_TRY(nad_Deshaker2_setFrameRate(&core->smoother, framesPerSecond));
  // Reached only when both workers have accepted the rate, so the core never holds one that either
  // refused.
  core->frameRate = framesPerSecond;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setExposureTime(Core* core, int64_t time) {
  NAD_TRY(nad_Deshaker2_setExposureTime(&core->smoother, time));
  return nad_RvMotionDetector_setExposureTime(&core->detector, time);
}

nad_Result nad_MovieStab6_setLensDistortionCorrectionStrength(Core* core, double strength) {
  core->correctionStrength = strength;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setValidInputRect(Core* core, const nad_Rect* rect) {
  core->validInputRect = *rect;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setFeatPntRectRatio(Core* core, double ratio) {
  core->featureRectRatio = ratio;
  return NADREL_OK;
}

// Before init the choice is only remembered; afterwards it goes to the smoother at once.
nad_Result nad_MovieStab6_setDeshakerAlgorithm(Core* core, int32_t algorithm) {
  core->algorithm = algorithm;
  return core->initialized ? nad_Deshaker2_setAlgorithm(&core->smoother, algorithm) : NADREL_OK;
}

nad_Result nad_MovieStab6_getRecommendedExposureTime(const Core* core, int64_t* time) {
  if (!core->has(kCoreBlurMeasurement)) return NADREL_ERROR_UNSUPPORTED;
  return nad_BlurAlleviator_getRecommendedExposureTime(&core->smoother.state.core.blurAlleviator, time);
}

nad_Result nad_MovieStab6_setSoftgyroActivated(Core* core, uint32_t activated) {
  return nad_RvMotionDetector_setSoftgyroActivated(&core->detector, activated);
}

nad_Result nad_MovieStab6_setSoftgyroForSmoothZoomActivated(Core* core, uint32_t activated) {
  return nad_RvMotionDetector_setSoftgyroForSmoothZoomActivated(&core->detector, activated);
}

nad_Result nad_MovieStab6_setFeatPntRect(Core* core, const nad_Rect* rect) {
  return nad_RvMotionDetector_setFeatPntRect(&core->detector, rect);
}

nad_Result nad_MovieStab6_getShrinkSize(const Core* core, uint32_t* width, uint32_t* height) {
  return nad_RvMotionDetector_getShrinkSize(&core->detector, width, height);
}

nad_Result nad_MovieStab6_setFixLevel(Core* core, int32_t level) {
  // As with the frame rate, a refused level does not reach the core's copy.
  NAD_TRY(nad_Deshaker2_setFixLevel(&core->smoother, level));
  core->fixLevel = level;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setNoMovementLevel(Core* core, int32_t level) {
  return nad_Deshaker2_setNoMovementLevel(&core->smoother, level);
}

nad_Result nad_MovieStab6_setRollLevelingAngle(Core* core, double angle) {
  return nad_Deshaker2_setRollLevelingAngle(&core->smoother, angle);
}

nad_Result nad_MovieStab6_getRollLevelingAngle(const Core* core, double* angle) {
  return nad_Deshaker2_getRollLevelingAngle(&core->smoother, angle);
}

nad_Result nad_MovieStab6_setInternalStabilizationMvec8Real(Core* core, const nad_Mvec8Real* correction) {
  return nad_Deshaker2_setInternalStabilizationMvec8Real(&core->smoother, correction);
}

nad_Result nad_MovieStab6_getInternalStabilizationMvec8Real(const Core* core, nad_Mvec8Real* correction) {
  return nad_Deshaker2_getInternalStabilizationMvec8Real(&core->smoother, correction);
}

nad_Result nad_MovieStab6_setDeshakerParameters(Core* core, const void* parameters, int32_t algorithm) {
  // The smoother takes the algorithm before the parameters, the reverse of the order here.
  return nad_Deshaker2_setParameters(&core->smoother, algorithm, parameters);
}

nad_Result nad_MovieStab6_getDeshakerParameters(const Core* core, void* parameters, int32_t algorithm) {
  return nad_Deshaker2_getParameters(&core->smoother, algorithm, parameters);
}

nad_Result nad_MovieStab6_setDeshakerCommonParameters(Core* core, const nad_Deshaker2_CommonParameters* parameters) {
  return nad_Deshaker2_setCommonParameters(&core->smoother, parameters);
}

nad_Result nad_MovieStab6_getDeshakerCommonParameters(const Core* core, nad_Deshaker2_CommonParameters* parameters) {
  return nad_Deshaker2_getCommonParameters(&core->smoother, parameters);
}

nad_Result nad_MovieStab6_getDeshakerMode(const Core* core, int32_t* mode) {
  return nad_Deshaker2_getMode(&core->smoother, mode);
}

nad_Result nad_MovieStab6_addImageTimestamp(Core* core, int64_t time) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  // Uses the offset of the lens selected at this moment, so setCameraId has to come before the
  // timestamp. The sum wraps around at the ends of the 64-bit range, where a plain signed addition
  // would be undefined.
  core->imageTimestamp = wrappingAdd(time, core->currentLens().imageTimestampOffset);
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setPreZoomRatio(Core* core, double ratio) {
  return nad_MovieStab6_setPreZoomRatioSeparate(core, ratio, ratio);
}

nad_Result nad_MovieStab6_setZoomRatio(Core* core, double ratio) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  core->frames[0].zoom = ratio;
  return NADREL_OK;
}

// Keeps the ratio of the warped image in the core and gives the detector its own, which may
// differ.
nad_Result nad_MovieStab6_setPreZoomRatioSeparate(Core* core, double ratio, double detectorRatio) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  core->frames[0].preZoom = ratio;
  NAD_TRY(nad_RvMotionDetector_setPreZoomRatio(&core->detector, detectorRatio));
  // Tells applyLensZoom to leave the ratio alone. That function sets its default through this one
  // too, so the flag does not prove that the caller chose the ratio.
  core->preZoomGiven = true;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_setCroppingTarget(Core* core, double x, double y) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  // Stored relative to the centre: with a centre of (960, 540), a target of (1000, 500) becomes
  // (40, -40).
  core->croppingTarget = Point2d{x, y} - core->center;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_addSatMvec8Real(Core* core, const nad_Mvec8Real* sat) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  core->frames[0].sat = *sat;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_addPreviewFovCenter(Core* core, double x, double y) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  // Unlike the cropping target, this stays in pixels from the top left.
  core->previewCenters[0] = {x, y};
  return NADREL_OK;
}

// Needs no init, as it only fills in the peg's own fields. A NaN coordinate is treated like a
// negative one: the strength changes and the face does not. Of several faces given for one frame,
// the last is the current one.
nad_Result nad_MovieStab6_peg(Core* core, double x, double y, double strengthX, double strengthY) {
  core->peg.request({x, y}, {strengthX, strengthY});
  return NADREL_OK;
}

nad_Result nad_MovieStab6_addGyroscopeData(Core* core, double x, double y, double z, int64_t time) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  return nad_RvMotionDetector_addGyroscopeData(&core->detector, x, y, z, time);
}

nad_Result nad_MovieStab6_addAccelerometerData(Core* core, double x, double y, double z, int64_t time) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  return nad_RvMotionDetector_addAccelerometerData(&core->detector, x, y, z, time);
}

nad_Result nad_MovieStab6_addHallSensorData(Core* core, double x, double y, int64_t time) {
  // The sample carries no slot number; the detector knows the lens from the id that setCameraId or
  // switchLens gave it last.
  if (!core->initialized) return NADREL_ERROR_STATE;
  return nad_RvMotionDetector_addHallSensorData(&core->detector, x, y, time);
}

nad_Result nad_MovieStab6_addHallSensorData3(Core* core, double x, double y, double z, int64_t time) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  return nad_RvMotionDetector_addHallSensorData3(&core->detector, x, y, z, time);
}

}  // namespace nadrel
