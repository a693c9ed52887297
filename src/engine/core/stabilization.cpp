// The second half of a frame: from its measured motion, through the smoother, to the delayed frame's grid.

#include <cmath>

#include "engine/core/accessible_region.h"
#include "engine/core/frame_stages.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;
using Record = nad_MovieStab6_FrameRecord;

constexpr int32_t kInputPolygonPoints = 4;
/// The view is let loose for one frame fewer than this from a lens switch on.
constexpr int64_t kLooseCountdown = 5;
// smoothPath() lets just these bits of the smoother's failure code through to core.failures. One
// of them, kDeshakerReset, also makes buildDelayedGrid() leave out the rolling shutter step.
constexpr uint32_t kSmootherFailures = kDeshakerConfined | kDeshakerHeld | kDeshakerReset;

/// Without margin, any correction would show what lies outside the frame.
void updatePassThrough(Core& core) {
  const Record& frame = core.frames[0];
  const bool passThrough = core.delay == 0 && core.clip == core.input && frame.preZoom == frame.zoom;
  // std::exchange stores the new state and yields the old one, so the fade and the row time weight
  // are set on a change of state and left alone in between.
  if (passThrough == std::exchange(core.passThrough, passThrough)) return;
  core.currentLens().lens.fade = passThrough ? 1.0 : 0.0;
  setRowTimeWeight(core, passThrough ? 1.0 : 0.0);
  if (passThrough) core.gridCenter = core.center;
}

/// The two lenses never line up exactly; a firmly held view would turn that into a lasting offset.
NAD_NODISCARD nad_Result loosenAtLensSwitch(Core& core) {
  const bool switched = core.frames[core.delay].cameraId != core.frames[core.delay + 1].cameraId;
  // The count must exceed the delay, or the older of the two records would not be a real frame
  // yet. Counting from 0 with a delay of 10, frame 11 is the first that can compare, frame 1
  // against frame 0.
  if (switched && core.framesStabilized > core.delay) {
    core.fixLevelCountdown = kLooseCountdown;
    NAD_TRY(nad_Deshaker2_setFixLevel(&core.smoother, 0));
  }
  // The call that sees the switch already counts once: 5 becomes 4 there, then 3, 2 and 1, and the
  // fifth call reaches 0 and restores core.fixLevel before its frame is smoothed. Another switch
  // in between starts the count again.
  if (core.fixLevelCountdown > 0 && --core.fixLevelCountdown == 0) {
    return nad_Deshaker2_setFixLevel(&core.smoother, core.fixLevel);
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result feedGravity(Core& core) {
  uint32_t available = 0;
  NAD_TRY(nad_RvMotionDetector_isAccelerometerDataAvailable(&core.detector, &available));
  if (!available) return NADREL_OK;
  double gravity[3] = {};
  NAD_TRY(nad_RvMotionDetector_getReferenceVector(&core.detector, gravity));
  return nad_Deshaker2_addReferenceVector(&core.smoother, gravity);
}

NAD_NODISCARD nad_Result feedValidRegion(Core& core, const Record& frame) {
  nad_Deshaker2_Rect rect{};
  nad_Deshaker2_Polygon polygon = {.points = {}, .count = kInputPolygonPoints};
  NAD_TRY(nad_MovieStab6_RvMotionDetector_calcAccessibleRegionInDistortionFreeSpace(
      &core.detector, &rect, &polygon, core.sensorBuffering, &core.validInputRect, &core.slots[frame.cameraId].lens,
      frame.preZoom, core.correctionStrength));
  if (core.has(kCoreSeparateMatrices)) NAD_TRY(buildAlignmentGrid(core, rect));
  NAD_TRY(nad_Deshaker2_addInputRect(&core.smoother, &rect));
  NAD_TRY(nad_Deshaker2_addInputPolygon(&core.smoother, &polygon));
  return nad_Deshaker2_addCropRatio(&core.smoother, 1 / frame.zoom);
}

/// The smoother wants it centred, and in pixels with the pre-zoom divided out.
NAD_NODISCARD nad_Result feedSatMatrix(Core& core, const Record& frame) {
  nad_Mvec8Real sat;
  if (core.has(kCoreSeparateMatrices)) {
    const nad_Mvec8Real& alignment = core.alignments[core.sensorBuffering];
    // Read from the right, the product leaves the aligned coordinates, applies the frame's map and
    // returns to them, so the same map is expressed in the aligned picture.
    sat = withOrigin(alignment * frame.sat * inverse(alignment), core.center);
  } else {
    sat = toMvec(toCameraSpace(withOrigin(frame.sat, core.center).m, frame.preZoom));
  }
  return nad_Deshaker2_addMvec8RealForSat(&core.smoother, &sat);
}

NAD_NODISCARD nad_Result feedFrameCenter(Core& core, const Record& frame) {
  Point2d target = core.croppingTarget;
  // An infinite coordinate means that no target was given. The centre of the valid input then
  // stands in, as an offset from the input's centre: left 0, right 1921 and a width of 2000 give
  // -39.5. The factor 1.0 makes the sum floating point, which keeps the half pixel.
  if (std::isinf(target.x) || std::isinf(target.y)) {
    const nad_Rect& valid = core.validInputRect;
    target = {(1.0 * valid.left + valid.right - core.input.width) / 2,
              (1.0 * valid.top + valid.bottom - core.input.height) / 2};
  }
  target = target / frame.preZoom;
  Point2d center{};
  NAD_TRY(nad_MovieStab6_RvMotionDetector_calcFrameCenter(&core.detector, &center.x, &center.y, core.sensorBuffering,
                                                          &core.currentLens().lens, target.x, target.y));
  return nad_Deshaker2_addFrameCenter(&core.smoother, center.x, center.y);
}

/// Everything about the newest measured frame except its motion.
NAD_NODISCARD nad_Result feedSideData(Core& core) {
  const Record& frame = core.frames[core.sensorBuffering];
  NAD_TRY(feedValidRegion(core, frame));
  NAD_TRY(feedSatMatrix(core, frame));
  NAD_TRY(feedFrameCenter(core, frame));
  NAD_TRY(nad_Deshaker2_addTimestamp(&core.smoother, core.imageTimestamp));
  NAD_TRY(nad_Deshaker2_addPreviewFovCenter(&core.smoother, core.previewCenters[0].x, core.previewCenters[0].y));
  NAD_TRY(nad_Deshaker2_setZoomRatio(&core.smoother, frame.zoom));
  nad_Mvec8Real withoutOis;
  NAD_TRY(nad_RvMotionDetector_getMvec8RealForOISCancelation(&core.detector, &withoutOis));
  return nad_Deshaker2_addMvec8RealForNoStabilization(&core.smoother, &withoutOis);
}

NAD_NODISCARD nad_Result followFace(Core& core, nad_Mvec8Real& motion) {
  FacePeg& peg = core.peg;
  // A new peg's point is straightened before follow() uses it. The motion is replaced in place, so
  // smoothPath() goes on with the peg's motion instead of the measured one.
  if (peg.isNew) NAD_TRY(straightenPoint(core, core.sensorBuffering, peg.current));
  motion = peg.follow(motion, core.center, core.detector.focalLength, core.frameRate);
  setRowTimeWeight(core, peg.rowTimeWeight());
  return NADREL_OK;
}

NAD_NODISCARD nad_Result smoothPath(Core& core) {
  NAD_TRY(feedGravity(core));
  // Before that, the slot at sensorBuffering holds no real frame: with a buffering of 2, the first
  // two calls skip the side data.
  if (core.framesStabilized >= core.sensorBuffering) NAD_TRY(feedSideData(core));

  nad_Mvec8Real motion;
  NAD_TRY(measuredRotation(core, motion));
  // Recorded before followFace() can replace it, so the record keeps the measured motion.
  core.frames[core.sensorBuffering].motion = motion;
  if (core.peg.isActive) NAD_TRY(followFace(core, motion));

  if (core.framesStabilized == 0) {
    NAD_TRY(nad_RvMotionDetector_getInitialMvec8Real(&core.detector, &core.smoother.state.core.correction));
  }
  if (core.detector.usesGyroscope()) {
    NAD_TRY(nad_Deshaker2_setFrameInterval(&core.smoother, core.detector.gyroscope.sensors.frameInterval));
  }
  NAD_TRY(nad_Deshaker2_deshake(&core.smoother, &core.correction, &motion));
  // The smoother's correction has its origin at the picture's centre. The grid needs it in pixels
  // from the corner, applied after the output has been mapped to the input.
  core.stabilization = withOrigin(core.correction, -core.center) * core.outputToInput;

  uint32_t bits = 0;
  if (nad_Deshaker2_getFailureCode(&core.smoother, &bits) != NADREL_OK) core.failures |= kCoreSensorOverflow;
  core.failures |= bits & kSmootherFailures;
  return NADREL_OK;
}

/// The start and end of `ratio` of an extent about `middle`, moved inside it.
std::pair<int32_t, int32_t> windowAbout(double middle, double ratio, int32_t extent) {
  // With a ratio of 0.5 and an extent of 1920, half is 480. A middle of 1000 gives 520 to 1480,
  // one of 100 gives 0 to 960, and one of 1800 gives 960 to 1920. The size is kept in these cases;
  // a ratio above 1 would put the start below 0.
  const double half = std::trunc(ratio * extent / 2);
  const double end = std::min<double>(std::max(std::trunc(middle) - half, 0.0) + 2 * half, extent);
  return {saturatingCast(end - 2 * half), saturatingCast(end)};
}

/// A view that is locked far off centre should be measured where it looks.
NAD_NODISCARD nad_Result aimFeatureRect(Core& core) {
  RowMotion motion;
  NAD_TRY(findRowMotion(core.detector, 0, core.delay, motion));
  // The view's centre goes through the correction and then through the delayed frame's motion at
  // row offset 0, both about the origin. The next line puts the pre-zoom back and moves the point
  // to pixels.
  const Point2d viewed = mapPoint(motion.combined(), mapPoint(core.correction, {0, 0}));
  const Point2d middle = viewed * core.frames[core.delay].preZoom + core.center;
  const auto [left, right] = windowAbout(middle.x, core.featureRectRatio, core.input.width);
  const auto [top, bottom] = windowAbout(middle.y, core.featureRectRatio, core.input.height);
  const nad_Rect rect = {left, top, right, bottom};
  return nad_RvMotionDetector_setFeatPntRect(&core.detector, &rect);
}

/// Sets the grid's sources in the frame's distortion-free picture.
NAD_NODISCARD nad_Result applyCorrection(Core& core, const Record& frame) {
  const nad_MovieStab6_LensSlot& slot = core.slots[frame.cameraId];
  if (slot.hasModel() && keepsDistortion(core.correctionStrength)) {
    return nad_MovieStab6_Lens_setMvec8RealToParamsWithDistortion(&slot.lens, core.writeGrid, &core.stabilization,
                                                                  core.cropZoom, 1 - core.correctionStrength,
                                                                  core.warpZoomOf(frame));
  }
  const nad_Mvec8Real warp = core.stabilization * core.outputZoomOf(frame);
  return nad_Renderer2_Params_setMvec8Real(core.writeGrid, &warp);
}

NAD_NODISCARD nad_Result buildDelayedGrid(Core& core) {
  const Record& frame = core.frames[core.delay];
  NAD_TRY(applyCorrection(core, frame));
  // A frame that had no room for its correction has none for straightening either.
  if (!(core.failures & kDeshakerReset)) {
    NAD_TRY(nad_RvMotionDetector_removeRollingShutterDistortion(&core.detector, core.writeGrid, core.delay));
  }
  // NaN compares unequal to 1, so it needs a test of its own to be left out.
  if (frame.preZoom != 1 && !std::isnan(frame.preZoom)) {
    const nad_Mvec8Real preZoom = zoomAbout(core.center, frame.preZoom);
    NAD_TRY(nad_Renderer2_Params_operateMvec8Real(core.writeGrid, &preZoom));
  }

  // Only what is left after the caller's own crop has to lie inside the input.
  const double keptShare = core.externalZoom ? frame.preZoom / frame.zoom : 1.0;
  const Point2d margin = marginAround(core.cropZoom ? core.output : core.clip, keptShare, core.output);
  const Point2d farCorner = {core.output.width - margin.x, core.output.height - margin.y};
  if (pullInside(*core.writeGrid, margin, farCorner, core.input)) core.failures |= kCorePulledBack;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result correctFrame(Core& core) {
  NAD_TRY(smoothPath(core));
  if (core.featureRectRatio > 0 && core.engineMode == kEngineModeShiftDetector &&
      core.smoother.algorithm == kDeshakerSuperStable) {
    NAD_TRY(aimFeatureRect(core));
  }
  // The smoother has run by now even if no grid follows, so its path builds up from the first
  // frame. With a delay of 10, the first ten calls leave writeGrid untouched.
  if (core.has(kCoreSeparateMatrices) || core.framesStabilized < core.delay) return NADREL_OK;
  return buildDelayedGrid(core);
}

NAD_NODISCARD nad_Result passFrameThrough(Core& core) {
  const nad_Mvec8Real warp = core.has(kCoreSeparateMatrices) ? kIdentityMvec : core.frames[0].sat * core.outputToInput;
  return nad_Renderer2_Params_setMvec8Real(core.writeGrid, &warp);
}

void advanceFrame(Core& core) {
  // The reference is taken before the ring moves, while the finished record is still entry 0. Lens
  // and zooms carry over to the coming frame, whereas the cropping target and the pre-zoom mark
  // hold for one frame only.
  const Record& finished = core.frames[0];
  Record& coming = core.frames.advance();
  coming.cameraId = finished.cameraId;
  coming.preZoom = finished.preZoom;
  coming.zoom = finished.zoom;
  core.alignments.advance();
  core.previewCenters.advance();
  core.preZoomGiven = false;
  core.croppingTarget = kNoCroppingTarget;
  collectDetectorFailures(core);
  ++core.framesStabilized;
}

}  // namespace

nad_Result nad_MovieStab6_stabilize(Core* core) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  core->frames[0].cameraId = core->currentSlot;
  updatePassThrough(*core);
  if (core->detector.usesGyroscope()) NAD_TRY(loosenAtLensSwitch(*core));
  // A failure returns from here before advanceFrame(), so the rings and the frame count stay where
  // they are. The smoother does not run in pass-through.
  NAD_TRY(core->passThrough ? passFrameThrough(*core) : correctFrame(*core));
  advanceFrame(*core);
  return NADREL_OK;
}

}  // namespace nadrel
