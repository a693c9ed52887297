/*
 * Runs the core's filters in one of two modes per frame: locked, where the view stays put and its
 * drift is remembered, or dragged, where it moves just enough to keep the remembered drift. Each
 * frame first tries the lock on copies, and the distance that gives decides the mode for the real
 * pass. The axes carry the drift from one frame to the next, scaled by the zoom. Confinement comes
 * last, after the distance for the next comparison is stored.
 */
#include "smoothing/algorithms/ultra_zoom.h"

#include <cmath>

#include "smoothing/confinement.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

using Axis = nad_Deshaker2_UltraZoom::Axis;

constexpr int32_t kWindow = 32;
// Indexed by the fix level, so a higher level lets the view lie further out before it is dragged.
constexpr PerLevel<double> kRatios = {1.0 / 16, 1.0 / 14, 1.0 / 12, 1.0 / 10, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 2};
/// The share of the roll drift that is given up in a frame.
constexpr double kRollRelease = 1.0 / 32;
// So large that the first frame after init cannot pass the comparison with the last distance. It
// therefore locks, which gives the holds a drift to work from.
constexpr double kNoDistanceYet = 1e100;

NAD_NODISCARD nad_Result applyFilters(nad_Deshaker2_Common& core, PerAxis<Axis>& axes, bool drag) {
  const auto shift = drag ? nad_Deshaker2_UltraZoom_holdXY : nad_Deshaker2_UltraZoom_lockXY;
  const auto roll = drag ? nad_Deshaker2_UltraZoom_holdRoll : nad_Deshaker2_UltraZoom_lockRoll;
  return nad_Deshaker2_Common_deshake(&core, shift, &axes[kAxisX], shift, &axes[kAxisY], roll, &axes[kAxisRoll]);
}

double distanceOf(const nad_Mvec8Real& correction) {
  const Point2d displacement = displacementOf(correction);
  return std::hypot(displacement.x, displacement.y);
}

/// How far from the centre the view would lie if it stayed locked.
NAD_NODISCARD nad_Result tryLocking(const nad_Deshaker2_UltraZoom& smoother, double* distance) {
  // The lock filters overwrite the remembered drift, which a drag still needs, so the attempt runs
  // on copies.
  nad_Deshaker2_Common core = smoother.core;
  PerAxis<Axis> axes = smoother.axes;
  NAD_TRY(applyFilters(core, axes, false));
  *distance = distanceOf(core.correction);
  return NADREL_OK;
}

}  // namespace

uint32_t nad_Deshaker2_UltraZoom_getBufferSize(int32_t) { return algorithmBufferSize(kWindow); }

nad_Result nad_construct_Deshaker2_UltraZoom(nad_Deshaker2_UltraZoom* smoother, nad_Heap2* heap) {
  return constructWithCore(*smoother, heap);
}

nad_Result nad_destruct_Deshaker2_UltraZoom(nad_Deshaker2_UltraZoom* smoother) {
  return nad_destruct_Deshaker2_Common(&smoother->core);
}

nad_Result nad_Deshaker2_UltraZoom_setFrameRate(nad_Deshaker2_UltraZoom* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_UltraZoom_setFixLevel(nad_Deshaker2_UltraZoom* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->ratio = kRatios[level];
  return NADREL_OK;
}

// The ratio is not reset here, so a fix level set earlier stays in force.
nad_Result nad_Deshaker2_UltraZoom_init(nad_Deshaker2_UltraZoom* smoother, int32_t inputWidth, int32_t inputHeight,
                                        int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  smoother->core.delay = delay;
  smoother->axes = {};
  smoother->displacement = {};
  smoother->lastDistance = kNoDistanceYet;
  return nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow);
}

nad_Result nad_Deshaker2_UltraZoom_lockXY(void* context, double* result, int32_t, double, double drift, double) {
  Axis& axis = *static_cast<Axis*>(context);
  *result = 0;
  axis.rememberedDrift = axis.zoom * drift;
  return NADREL_OK;
}

// A drift of 0.32 radians gives a result of 0.01, and the 0.31 left over is what gets remembered.
nad_Result nad_Deshaker2_UltraZoom_lockRoll(void* context, double* result, int32_t, double, double drift, double) {
  Axis& axis = *static_cast<Axis*>(context);
  *result = drift * kRollRelease;
  axis.rememberedDrift = (drift - *result) * axis.zoom;
  return NADREL_OK;
}

// With 300 remembered at zoom 2, the drift to keep is 150 pixels, so a drift of 170 gives a result
// of 20.
nad_Result nad_Deshaker2_UltraZoom_holdXY(void* context, double* result, int32_t, double, double drift, double) {
  const Axis& axis = *static_cast<Axis*>(context);
  *result = drift - axis.rememberedDrift / axis.zoom;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_UltraZoom_holdRoll(void* context, double* result, int32_t, double, double drift, double) {
  Axis& axis = *static_cast<Axis*>(context);
  *result = drift - axis.rememberedDrift / axis.zoom;
  // Shrinks only after it was used, so the release goes on during a drag and shows from the next
  // frame on.
  axis.rememberedDrift *= 1 - kRollRelease;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_UltraZoom_deshake(nad_Deshaker2_UltraZoom* smoother, nad_Mvec8Real* out,
                                           const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  if (!motion) return finishFrame(core, out);
  if (!core.hasHistory()) return NADREL_ERROR_STATE;

  const double zoom = 1 / core.delayedFrame().inverseZoom;
  // Must precede both filter passes, since the locks multiply by this zoom and the holds divide by
  // it.
  for (Axis& axis : smoother->axes) axis.zoom = zoom;
  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  // A ratio of 1/16 and an output of 1920 by 1080 give 120 pixels.
  smoother->threshold = smoother->ratio * std::max(core.outputRect.width(), core.outputRect.height());

  // A view beyond the threshold that is already on its way back stays locked.
  double lockedDistance = 0;
  NAD_TRY(tryLocking(*smoother, &lockedDistance));
  // With a threshold of 120, zoom 2 and a last distance of 260, the view was 130 pixels out: a
  // locked distance of 135 drags, one of 125 stays locked.
  const bool drag = lockedDistance >= smoother->threshold && lockedDistance >= smoother->lastDistance / zoom;
  NAD_TRY(applyFilters(core, smoother->axes, drag));

  // Taken before confinement changes the correction, because tryLocking does not confine either
  // and the next frame compares the two distances.
  smoother->displacement = displacementOf(core.correction);
  smoother->lastDistance = distanceOf(core.correction) * zoom;
  NAD_TRY(nad_Deshaker2_Common_confine(&core, kCoarseConfinementStep));
  return finishFrame(core, out);
}

}  // namespace nadrel
