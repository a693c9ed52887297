// The first half of a frame: measuring its motion.

#include "engine/core/core_settings.h"
#include "engine/core/frame_stages.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;

/// The frame of a lens switch and the three after it, while the new lens's OIS settles.
constexpr int64_t kLensSwitchFrames = 4;

// The lens's ratio serves as the pre-zoom only when none was given, but the detector learns it
// either way. For a lens of ratio 2 and a given pre-zoom of 3, the pre-zoom stays 3 and the lens
// zoom is 2.
NAD_NODISCARD nad_Result applyLensZoom(Core& core) {
  double lensZoom = 1.0;
  NAD_TRY(nad_MovieStab6_getLensZoomRatio(&core, &lensZoom, core.currentSlot));
  if (!core.preZoomGiven) NAD_TRY(nad_MovieStab6_setPreZoomRatio(&core, lensZoom));
  return nad_RvMotionDetector_setLensZoomRatio(&core.detector, lensZoom);
}

// Hall sensor, skew and lens functions change together, before the detector processes the first
// frame of the new lens.
NAD_NODISCARD nad_Result switchLens(Core& core) {
  nad_MovieStab6_LensSlot& slot = core.currentLens();
  NAD_TRY(nad_RvMotionDetector_setHallSensorId(&core.detector, core.currentSlot));
  NAD_TRY(nad_RvMotionDetector_setRollingShutterSkew(&core.detector, slot.rollingShutterSkew));
  NAD_TRY(giveDetectorLens(core, slot));
  if (core.framesStabilized == 0) return NADREL_OK;  // The first frame only picks its lens.
  core.lensSwitchCountdown = kLensSwitchFrames;
  return nad_RvMotionDetector_setSmoothZoomActivated(&core.detector, 1);
}

}  // namespace

nad_Result giveDetectorLens(Core& core, nad_MovieStab6_LensSlot& slot) {
  // The call is needed even without a model, or the detector would keep the functions of the
  // previous lens.
  if (!slot.hasModel()) {
    return nad_RvMotionDetector_setLensFunctions(&core.detector, nullptr, nullptr, nullptr, nullptr);
  }
  return nad_RvMotionDetector_setLensFunctions(&core.detector, &slot.lens, nad_MovieStab6_Lens_mapPointForward,
                                               &slot.lens, nad_MovieStab6_Lens_mapPointInverse);
}

// Only adds bits, so the caller clears them first. A failed query counts as a sensor overflow.
void collectDetectorFailures(Core& core) {
  uint32_t bits = 0;
  if (nad_RvMotionDetector_getFailureCode(&core.detector, &bits) != NADREL_OK) core.failures |= kCoreSensorOverflow;
  if (bits & kSensorFailureTiming) core.failures |= kCoreSensorTiming;
  if (bits & kSensorFailureCacheOverflow) core.failures |= kCoreSensorOverflow;
  if (bits & kDetectorFailureImageMotion) core.failures |= kCoreImageMotion;
}

nad_Result measuredRotation(const Core& core, nad_Mvec8Real& rotation) {
  NAD_TRY(nad_RvMotionDetector_getRotation(&core.detector, &rotation));
  // Written as a negation so that NaN also ends up as the identity.
  if (!(rotation[8] > 0)) rotation = kIdentityMvec;
  return NADREL_OK;
}

// Wraps the point in a grid of one node that refers to `point` itself, so the detector changes it
// in place.
nad_Result straightenPoint(Core& core, int32_t frame, Point2d& point) {
  Point2d destination = point;
  nad_Renderer2_Params oneNode{};
  static_cast<nad_Renderer2_Grid&>(oneNode) = {1, 1, &point.x, &point.y, &destination.x, &destination.y};
  return nad_RvMotionDetector_fabricateRollingShutterDistortion(&core.detector, &oneNode, frame);
}

nad_Result nad_MovieStab6_addImage(Core* core, const nad_Image* image) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  nad_RvMotionDetector& detector = core->detector;
  if (core->lensCount > 1) NAD_TRY(applyLensZoom(*core));
  // Overrides whatever setSoftgyroActivated chose before, on every frame.
  NAD_TRY(nad_RvMotionDetector_setSoftgyroActivated(&detector, image != nullptr));
  if (core->currentSlot != core->frames[1].cameraId) NAD_TRY(switchLens(*core));
  // Read before the countdown drops: from 4, this is true for four frames and false on the fifth.
  if (detector.usesGyroscope()) detector.gyroscope.sensors.lensSwitch = core->lensSwitchCountdown > 0;
  if (core->lensSwitchCountdown > 0) --core->lensSwitchCountdown;

  // Without an image the detector still runs, on an empty one, for the sensor samples.
  const nad_Image none{};
  NAD_TRY(nad_RvMotionDetector_process(&detector, image ? image : &none, core->imageTimestamp));
  if (core->has(kCoreOpenLoopZoom) && detector.usesGyroscope()) {
    // Has to follow the processing, which may update the compensation zoom.
    const double preZoom = core->frames[0].preZoom * detector.gyroscope.compensator.compensationZoom;
    NAD_TRY(nad_MovieStab6_setPreZoomRatio(core, preZoom));
  }

  core->failures = 0;
  collectDetectorFailures(*core);
  return NADREL_OK;
}

}  // namespace nadrel
