/*
 * Answers what the latest warp does, as a matrix, as a grid between two frames or for a single
 * point. The answers hold after stabilize, which ends by advancing the rings: the delayed frame is
 * then record delay + 1 of `frames`, while the detector counts it as `delay`.
 */
#include "engine/core/core_queries.h"

#include <algorithm>

#include "engine/core/accessible_region.h"
#include "gpu/frame_stamp.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;

/// From one frame's distortion-free picture to another's, in centred pixels.
nad_Mvec8Real motionBetween(const Core& core, int32_t from, int32_t to) {
  nad_Mvec8Real motion = kIdentityMvec;
  // The ring has moved on since the newest frame, so record -n holds the motion out of frame n.
  for (int32_t frame = std::min(from, to); frame < std::max(from, to); ++frame) {
    // From -3 to -1 this multiplies records 3 and 2, the newer on the left; the opposite direction
    // is the inverse of that product.
    motion = core.frames[-frame].motion * motion;
  }
  return from > to ? inverse(motion) : motion;
}

/// Gives an output point the distortion that the correction strength leaves in the output.
Point2d withKeptDistortion(const Core& core, Point2d point) {
  const nad_MovieStab6_LensSlot& slot = core.slots[0];
  if (!slot.hasModel() || !keepsDistortion(core.correctionStrength)) return point;
  const Point2d offset = point - core.output.center();
  const double radius = length(mapPoint(scalingBetween(core.output, core.clip), offset));
  // A strength of 0.75 keeps a quarter: a point 800 clip pixels out is scaled by the lens's value
  // for 200.
  return core.output.center() + offset * slot.lens.inverseScaleAt(radius * (1 - core.correctionStrength));
}

}  // namespace

nad_Result nad_MovieStab6_getMvec8RealForStabilization(Core* core, nad_Mvec8Real* warp) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  if (core->passThrough) {
    *warp = core->outputToInput;
    return NADREL_OK;
  }

  const nad_MovieStab6_FrameRecord& frame = core->frames[core->delay + 1];
  // The product below works from the right: the frame's zoom comes off, stabilization leads to the
  // distortion-free picture, the middle row adds its motion, and the pre-zoom leads to input
  // pixels.
  RowMotion middleRow;
  const nad_Result result = findRowMotion(core->detector, 0, core->delay, middleRow);
  *warp = zoomAbout(core->center, frame.preZoom) * withOrigin(middleRow.combined(), -core->center) *
          core->stabilization * core->outputZoomOf(frame);
  return result;
}

nad_Result nad_MovieStab6_calcAlignParams(Core* core, nad_Renderer2_Params* grid, int32_t from, int32_t to) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  // A ring of 12 records with a buffering of 2 admits frames -2 down to -11.
  if (std::max(from, to) > -core->sensorBuffering || std::min(from, to) <= -core->frames.capacity) {
    return NADREL_ERROR_PARAM;
  }

  const nad_Mvec8Real motion = withOrigin(motionBetween(*core, from, to), -core->center);
  // The order of `from`, motion and `to` is fixed, because steps that differ by row do not commute
  // with a matrix.
  NAD_TRY(nad_Renderer2_Params_setMvec8Real(grid, &kIdentityMvec));
  NAD_TRY(nad_RvMotionDetector_fabricateRollingShutterDistortion(&core->detector, grid, -from));
  NAD_TRY(nad_Renderer2_Params_operateMvec8Real(grid, &motion));
  return nad_RvMotionDetector_removeRollingShutterDistortion(&core->detector, grid, -to);
}

nad_Result nad_MovieStab6_transformSrcPointToDstPoint(Core* core, double* outX, double* outY, double x, double y) {
  *outX = x;
  *outY = y;
  if (core->lensCount > 1) return NADREL_ERROR_UNSUPPORTED;
  if (!core->initialized) return NADREL_ERROR_STATE;

  Point2d point = {x, y};
  NAD_TRY(straightenPoint(*core, core->delay, point));
  // The total zoom applies here rather than warpZoomOf, so a crop made by the caller is included.
  const nad_Mvec8Real zoom = zoomAbout(core->output.center(), core->frames[core->delay + 1].zoom);
  point = withKeptDistortion(*core, mapPoint(zoom * inverse(core->stabilization), point));
  *outX = point.x;
  *outY = point.y;
  return NADREL_OK;
}

nad_Result nad_MovieStab6_readFrameIndex(const nad_Image* image, uint32_t* index, int32_t bits) {
  if (!image || !index) return NADREL_ERROR_PARAM;
  *index = 0;
  if (image->height < kStampHeight) return NADREL_ERROR_PARAM;
  *index = readFrameStamp(PlaneView<const uint8_t>(*image), bits);
  return NADREL_OK;
}

std::optional<Point2d> deviationFromCenter(const Core& core) {
  if (core.smoother.algorithm != kDeshakerUltraZoom) return std::nullopt;
  const nad_Deshaker2_UltraZoom& smoother = core.smoother.state.ultraZoom;
  // A displacement of 30 with a threshold of 60 gives 0.5.
  return smoother.displacement / smoother.threshold;
}

}  // namespace nadrel
