// The core's work on each frame: from the camera's motion, through the algorithm's filters, to the correction.

#include <cmath>

#include "motion/camera_rotation.h"
#include "smoothing/core.h"

namespace nadrel {
namespace {

constexpr double kSmallestZoomChange = 1e-16;

// Moves the four rings together, which keeps the delay lines in step with the frames. Their
// advance returns the entry that was written for the frame now at age `delay`.
void advanceRings(nad_Deshaker2_Common& core) {
  core.frames.advance();
  core.inputRect = core.inputRects.advance();
  core.inputPolygon = core.inputPolygons.advance();
  core.cropRatio = core.cropRatios.advance();
}

NAD_NODISCARD nad_Result recordNewestFrame(nad_Deshaker2_Common& core, const nad_Mvec8Real* motion) {
  nad_Deshaker2_FrameRecord& frame = core.frames[0];
  // A zoom of 2 is stored as 0.5, the factor that zoomOutput applies to the output once this frame
  // is the delayed one.
  frame.inverseZoom = 1 / core.zoomRatio;
  frame.frameRate = core.frameRate;
  frame.exposureTime = core.exposureTime;
  // Uses up the interval set for this frame and puts the nominal one in its place, so a measured
  // interval counts for one frame. The exposure time, in contrast, stays until it is set again.
  frame.frameInterval = std::exchange(core.frameInterval, nominalFrameInterval(core.frameRate));
  // Without a motion the previous record's is repeated, which for the first frame is the identity
  // of the resting fill. The filters are still shown a motion of 0, as the function returns before
  // axisMotion is computed.
  frame.motion = motion ? *motion : core.frames[1].motion;
  frame.axisMotion = {};
  if (!motion) return NADREL_OK;

  nad_Mvec8Real uncorrection = {};
  NAD_TRY(nad_Mvec8Real_inv(&uncorrection, &core.correction));
  // Carries the motion from the camera's axes into those of the corrected view: out through the
  // correction, along the motion, and back. The correction is still the previous frame's here, so
  // this has to run before updateCorrection replaces it.
  frame.axisMotion = decomposeRotation(core, uncorrection * *motion * core.correction);
  return NADREL_OK;
}

// Scales from the base geometry each time, so zooms do not pile up from frame to frame. The base
// is centred on the origin, so scaling is about the middle: edges at -640 and 640 move to -320 and
// 320 at an inverse zoom of 0.5.
void zoomOutput(nad_Deshaker2_Common& core) {
  const double scale = core.delayedFrame().inverseZoom;
  const nad_Deshaker2_Rect& base = core.baseOutputRect;
  core.outputRect = {base.left * scale, base.top * scale, base.right * scale, base.bottom * scale};
  core.outputPolygon = core.baseOutputPolygon;
  for (int32_t index = 0; index < core.outputPolygon.count; ++index) {
    core.outputPolygon.points[index] = core.baseOutputPolygon.points[index] * scale;
  }
  // Index delay + 1 is the frame that was the delayed one before; initRings makes the ring long
  // enough to still hold it.
  core.zoomChanged = std::abs(core.frames[core.delay + 1].inverseZoom - scale) > kSmallestZoomChange;
}

// Gives the positioner the gravity vector twice, as the held-still view sees it and as the camera
// does. It needs the lockedCorrection of the current frame, and it may change `sideways`, which
// later decompositions depend on.
NAD_NODISCARD nad_Result trackGravity(nad_Deshaker2_Common& core) {
  nad_Mvec8Real toView = {};
  NAD_TRY(nad_Mvec8Real_inv(&toView, &core.lockedCorrection));
  const Vector3 inCamera = core.delayedFrame().referenceVector;
  const Vector3 inView = multiply(toCameraSpace(toView.m, core.focalLength), inCamera);
  // The arrays are temporaries that live until the end of this call.
  NAD_TRY(nad_Deshaker2_GlobalPositioner_process(&core.positioner, std::array{inView.x, inView.y, inView.z}.data(),
                                                 std::array{inCamera.x, inCamera.y, inCamera.z}.data()));
  core.position = core.positioner.position;
  core.sideways = core.positioner.isSideways();
  return NADREL_OK;
}

/// Derives all that the filters need to know of the frame that has just become the delayed one.
NAD_NODISCARD nad_Result enterDelayedFrame(nad_Deshaker2_Common& core, bool normalize) {
  core.failureCode = 0;
  zoomOutput(core);
  // Carries the previous correction along with the camera's motion. Used unchanged it would hold
  // the view still, and how far it lies from the frame's centre is the drift.
  core.lockedCorrection = core.delayedFrame().motion * core.correction;
  if (normalize) NAD_TRY(nad_Deshaker2_Util_Mvec8Real_normalize(&core.lockedCorrection, &core.lockedCorrection));
  // frameCount does not yet include this frame. With a delay of 10 the test first passes on the
  // 11th frame, when the first real one reaches age 10; before that the delayed record is a
  // resting one without gravity.
  if (core.hasReferenceVector && core.frameCount >= core.delay) NAD_TRY(trackGravity(core));
  // Comes after trackGravity, because the decomposition depends on `sideways`.
  core.rollAngle = decomposeRotation(core, core.lockedCorrection)[kAxisRoll];
  ++core.frameCount;
  return NADREL_OK;
}

/// The alleviator counts quarter turns from the device's other end.
uint32_t blurRotationOf(int32_t orientation) {
  if (orientation == 0) return 2;
  return orientation == 1 || orientation == 3 ? orientation : 0;
}

}  // namespace

// The inverse of composeRotation only while `sideways` and the focal length stay the same between
// the two calls.
PerAxis<double> decomposeRotation(const nad_Deshaker2_Common& core, const nad_Mvec8Real& matrix) {
  PerAxis<double> axes = {};
  // It has no failure: a roll that cannot be measured comes out as 0.
  (void)nad_Deshaker2_Util_Mvec8Real_decomposeRotation(&matrix, &axes[kAxisX], &axes[kAxisY], &axes[kAxisRoll],
                                                       core.sideways, core.focalLength);
  return axes;
}

nad_Mvec8Real composeRotation(const nad_Deshaker2_Common& core, const PerAxis<double>& axes) {
  nad_Mvec8Real matrix = {};
  // Refuses only a null matrix.
  (void)nad_Deshaker2_Util_Mvec8Real_composeRotation(&matrix, core.sideways, axes[kAxisX], axes[kAxisY],
                                                     axes[kAxisRoll], core.focalLength);
  return matrix;
}

nad_Result nad_Deshaker2_Common_addMvec8Real(nad_Deshaker2_Common* core, const nad_Mvec8Real* motion) {
  if (!core->hasHistory()) return NADREL_ERROR_STATE;
  const LockGuard guard(core->lock);
  NAD_TRY(guard.result());

  // The first frame has no frame before it that a motion could start from, so its motion is
  // dropped.
  const nad_Mvec8Real* measured = core->frameCount != 0 ? motion : nullptr;
  advanceRings(*core);
  NAD_TRY(recordNewestFrame(*core, measured));
  return enterDelayedFrame(*core, measured != nullptr);
}

// Leaves frames[0] unwritten but counts the frame, so the start-up conditions that test frameCount
// move on in the copy as well.
nad_Result lookAhead(nad_Deshaker2_Common& core) {
  advanceRings(core);
  return enterDelayedFrame(core, false);
}

nad_Result nad_Deshaker2_Common_runAxisFilters(nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX,
                                               void* contextX, nad_Deshaker2_AxisFunc filterY, void* contextY,
                                               nad_Deshaker2_AxisFunc filterRoll, void* contextRoll, double* x,
                                               double* y, double* roll) {
  const double sine = std::sin(core->rollAngle);
  const double cosine = std::cos(core->rollAngle);
  // Turns a point by minus the roll, from the delayed frame's axes into the view's. At a roll of
  // 90 degrees (1, 0) becomes (0, -1).
  const auto inView = [&](Point2d p) { return Point2d{cosine * p.x + sine * p.y, cosine * p.y - sine * p.x}; };
  const GlobalPosition& position = core->position;
  const Point2d drift = inView(displacementOf(core->lockedCorrection) - core->delayedFrame().frameCenter);
  // Negated because the filters want the movement that removes the positioner's offset, not the
  // offset itself.
  const Point2d offset = -inView({position.xOffset, position.yOffset});
  const PerAxis<double>& motion = core->frames[0].axisMotion;

  // The filters run in the order x, y, roll. If one fails, those before it have already taken in
  // the frame.
  NAD_TRY(filterX(contextX, x, position.xValid, motion[kAxisX], drift.x, offset.x));
  NAD_TRY(filterY(contextY, y, position.yValid, motion[kAxisY], drift.y, offset.y));
  NAD_TRY(filterRoll(contextRoll, roll, position.rollValid, motion[kAxisRoll], core->rollAngle, -position.rollOffset));

  // frameCount includes this frame by now, so with a delay of 10 this covers frames 1 to 11. The
  // filters have still been called and could record the frame, but x and y give way to the full
  // drift, which keeps the view centred. The roll keeps its filter's result.
  if (x && y && core->frameCount <= int64_t{core->delay} + 1) {
    *x = drift.x;
    *y = drift.y;
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_feedBlurAlleviator(nad_Deshaker2_Common* core) {
  nad_BlurAlleviator* alleviator = &core->blurAlleviator;
  const nad_Deshaker2_FrameRecord& frame = core->frames[0];
  // The smaller ratio wins: a valid rect of 960 by 720 in an input of 1920 by 1080 gives 2 and
  // 1.5, hence 1.5.
  const double zoom =
      std::min(core->inputWidth / core->inputRect.width(), core->inputHeight / core->inputRect.height());
  NAD_TRY(nad_BlurAlleviator_setRotation(alleviator, blurRotationOf(core->positioner.orientation)));
  NAD_TRY(nad_BlurAlleviator_setZoomRatio(alleviator, zoom));
  NAD_TRY(nad_BlurAlleviator_setExposureTime(alleviator, frame.exposureTime));
  NAD_TRY(nad_BlurAlleviator_setFrameRate(alleviator, frame.frameRate));
  const auto [x, y, roll] = frame.axisMotion;
  return nad_BlurAlleviator_addMotionData(alleviator, x, y, roll);
}

// Applies the inverse of the view's movement to the held-still correction. All zeros keep that
// correction's rotation, and a result equal to the drift cancels it. For pure roll, a drift of
// 0.05 and a result of 0.02 leave 0.03, the value that ends up in rollResidual.
nad_Result nad_Deshaker2_Common_updateCorrection(nad_Deshaker2_Common* core, double x, double y, double roll) {
  nad_Mvec8Real viewMovement = composeRotation(*core, {x, y, roll});
  NAD_TRY(nad_Mvec8Real_inv(&viewMovement, &viewMovement));
  // Only the rotation is kept, or whatever else the measured motions hold would pile up into a distortion.
  core->correction = composeRotation(*core, decomposeRotation(*core, core->lockedCorrection * viewMovement));
  return NADREL_OK;
}

// An algorithm that uses this calls its filters twice per frame, first here with null results to
// record it, then in deshakeWithPreprocess. The alleviator is fed here, so the second half must
// not feed it again.
nad_Result nad_Deshaker2_Common_deshakePreprocess(nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX,
                                                  void* contextX, nad_Deshaker2_AxisFunc filterY, void* contextY,
                                                  nad_Deshaker2_AxisFunc filterRoll, void* contextRoll) {
  if (core->usesBlurAlleviator()) NAD_TRY(nad_Deshaker2_Common_feedBlurAlleviator(core));
  return nad_Deshaker2_Common_runAxisFilters(core, filterX, contextX, filterY, contextY, filterRoll, contextRoll,
                                             nullptr, nullptr, nullptr);
}

nad_Result nad_Deshaker2_Common_deshakeWithPreprocess(nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX,
                                                      void* contextX, nad_Deshaker2_AxisFunc filterY, void* contextY,
                                                      nad_Deshaker2_AxisFunc filterRoll, void* contextRoll) {
  double x = 0;
  double y = 0;
  double roll = 0;
  NAD_TRY(nad_Deshaker2_Common_runAxisFilters(core, filterX, contextX, filterY, contextY, filterRoll, contextRoll, &x,
                                              &y, &roll));
  // Works on the filters' results before they become the correction, so rollResidual below
  // reflects the roll that was really applied.
  if (core->usesBlurAlleviator()) NAD_TRY(nad_BlurAlleviator_process(&core->blurAlleviator, &x, &y, &roll));
  NAD_TRY(nad_Deshaker2_Common_updateCorrection(core, x, y, roll));
  // The host's transform stands on the left, so an output point passes through the correction
  // first.
  core->correctionWithSat = core->delayedFrame().sat * core->correction;
  core->rollResidual = core->rollAngle - roll;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_deshake(nad_Deshaker2_Common* core, nad_Deshaker2_AxisFunc filterX, void* contextX,
                                        nad_Deshaker2_AxisFunc filterY, void* contextY,
                                        nad_Deshaker2_AxisFunc filterRoll, void* contextRoll) {
  if (core->usesBlurAlleviator()) NAD_TRY(nad_Deshaker2_Common_feedBlurAlleviator(core));
  return nad_Deshaker2_Common_deshakeWithPreprocess(core, filterX, contextX, filterY, contextY, filterRoll,
                                                    contextRoll);
}

// Only these three go back. The rings, the frame count and the filters' contexts keep the new
// frame, and the next motion is applied to the restored correction.
nad_Result nad_Deshaker2_Common_forceNoMotion(nad_Deshaker2_Common* core, const nad_Deshaker2_Common* saved) {
  core->correction = saved->correction;
  core->outputRect = saved->outputRect;
  core->outputPolygon = saved->outputPolygon;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Common_finalizeFrame(nad_Deshaker2_Common*) { return NADREL_OK; }

// `out` is written only if finalising succeeds.
nad_Result finishFrame(nad_Deshaker2_Common& core, nad_Mvec8Real* out) {
  NAD_TRY(nad_Deshaker2_Common_finalizeFrame(&core));
  *out = core.correction;
  return NADREL_OK;
}

}  // namespace nadrel
