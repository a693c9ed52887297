/*
 * Smooths the view by following its drift weakly while the camera is nearly still and more firmly
 * once it moves. Each frame takes two passes over the axes: the first records motion and drift,
 * the second turns them into results. The gain is chosen between them, because it depends on x and
 * y together. Roll has a fixed gain and no history. Init must come before the first frame, since
 * it allocates the motion rings.
 */
#include "smoothing/algorithms/expr.h"

#include <cmath>

#include "smoothing/confinement.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

// Also the capacity of the motion rings, so a history_frames above 31 has no further effect.
constexpr int32_t kWindow = 32;

// The threshold for staying still is four times the one for entering that state, which keeps the
// state from flickering when the motion hovers near a single limit.
constexpr nad_Deshaker2_Expr_Parameters kDefaultParameters = {
    .history_frames = 16,
    .still_th_enter = 0.001,
    .still_th_stay = 0.004,
    .barrier_scale = 0.003,
    .still_offset = 1.0,
    .still_power = 2.0,
    .move_offset = 0.0,
    .move_power = 2.0,
    .rate_to_still = 0.1,
    .rate_to_move = 0.1,
    .coeff_averaging = 0.5,
    .roll_gain = 0.125,
};

// Runs for each new motion, so changed parameters and zoom take effect on the next one. The
// release must be updated first, as its weight is copied to the axes and the roll.
void prepareAxes(nad_Deshaker2_Expr& smoother) {
  smoother.release.update(smoother.fixLevel, smoother.core.zoomRatio);
  for (BarrierAxis& axis : smoother.axes) {
    axis.averagingWeight = smoother.parameters.coeff_averaging;
    axis.held.zoomWeight = smoother.release.weight;
  }
  smoother.roll.gain = smoother.parameters.roll_gain;
  smoother.roll.held.zoomWeight = smoother.release.weight;
}

void chooseGain(nad_Deshaker2_Expr& smoother) {
  const nad_Deshaker2_Common& core = smoother.core;
  const nad_Deshaker2_Expr_Parameters& tuning = smoother.parameters;
  // Scales the thresholds and the barrier to pixels. For a focal length of 1000, zoom 2 and equal
  // widths it is 2000, so by default still is entered below 2 pixels, kept below 8, and one
  // barrier unit is 6 pixels.
  const double outputScale = core.focalLength * core.zoomRatio * core.outputWidth / core.inputWidth;

  const double threshold = outputScale * (smoother.still ? tuning.still_th_stay : tuning.still_th_enter);
  const bool still = stayedWithin(smoother.axes, tuning.history_frames, threshold);
  const double rate = still ? tuning.rate_to_still : tuning.rate_to_move;
  smoother.still = still;
  // Offset and power persist between frames and head for the current state's targets at its rate,
  // so that a change of state does not make the gain jump.
  approach(smoother.barrierOffset, still ? tuning.still_offset : tuning.move_offset, rate);
  approach(smoother.barrierPower, still ? tuning.still_power : tuning.move_power, rate);

  auto& [x, y] = smoother.axes;
  // At scale 2000 a drift of (6, 8) is 10 pixels or 1.67 barrier units. The settled still barrier
  // gives a gain of about 0.44, the moving one reaches the limit of 1.
  const double distance = std::hypot(x.drift, y.drift) / (outputScale * tuning.barrier_scale);
  // One gain for both axes makes the target lie along the direction of the drift.
  x.gain = y.gain = barrierGain(distance, smoother.barrierOffset, smoother.barrierPower);
}

}  // namespace

uint32_t nad_Deshaker2_Expr_getBufferSize(int32_t) { return algorithmBufferSize(kWindow); }

nad_Result nad_construct_Deshaker2_Expr(nad_Deshaker2_Expr* smoother, nad_Heap2* heap) {
  NAD_TRY(constructWithCore(*smoother, heap));
  smoother->parameters = kDefaultParameters;
  // The barrier begins with the moving state's values.
  smoother->barrierOffset = kDefaultParameters.move_offset;
  smoother->barrierPower = kDefaultParameters.move_power;
  return nad_Deshaker2_Expr_setFixLevel(smoother, kDefaultFixLevel);
}

nad_Result nad_destruct_Deshaker2_Expr(nad_Deshaker2_Expr* smoother) {
  for (BarrierAxis& axis : smoother->axes) axis.motions.recycle(smoother->heap);
  return nad_destruct_Deshaker2_Common(&smoother->core);
}

nad_Result nad_Deshaker2_Expr_setFrameRate(nad_Deshaker2_Expr* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_setFixLevel(nad_Deshaker2_Expr* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  // The exchange stores the new level and yields the old one, from which the release detects a
  // drop to 0. The axes and the roll hold copies of the level, which must be kept in step with it.
  smoother->release.noteFixLevel(std::exchange(smoother->fixLevel, level), level);
  for (BarrierAxis& axis : smoother->axes) axis.held.fixLevel = level;
  smoother->roll.held.fixLevel = level;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_getDefaultParameters(nad_Deshaker2_Expr_Parameters* parameters) {
  *parameters = kDefaultParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_setParameters(nad_Deshaker2_Expr* smoother,
                                            const nad_Deshaker2_Expr_Parameters* parameters) {
  // Values are taken as they are, without a range check.
  smoother->parameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_init(nad_Deshaker2_Expr* smoother, int32_t inputWidth, int32_t inputHeight,
                                   int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  smoother->core.delay = delay;
  NAD_TRY(nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow));
  for (BarrierAxis& axis : smoother->axes) NAD_TRY(axis.motions.init(smoother->heap, kWindow));
  // Drops any release range noted earlier, such as by a change of level before init.
  smoother->release.init();
  return NADREL_OK;
}

// The context must be a BarrierAxis. No result is written in this pass.
nad_Result nad_Deshaker2_Expr_preprocessXY(void* context, double*, int32_t, double motion, double drift, double) {
  static_cast<BarrierAxis*>(context)->record(motion, drift);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_preprocessRoll(void*, double*, int32_t, double, double, double) { return NADREL_OK; }

// Uses the motion and drift stored by the first pass, so its own arguments are ignored.
nad_Result nad_Deshaker2_Expr_filterXY(void* context, double* result, int32_t, double, double, double) {
  *result = static_cast<BarrierAxis*>(context)->filter();
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_filterRoll(void* context, double* result, int32_t, double, double drift, double) {
  auto& roll = *static_cast<nad_Deshaker2_Expr::Roll*>(context);
  *result = roll.held.apply(roll.gain * drift, drift);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Expr_deshake(nad_Deshaker2_Expr* smoother, nad_Mvec8Real* out, const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  // Without a new motion there is nothing to record or filter, and the frame is only finished.
  if (!motion) return finishFrame(core, out);
  auto& [x, y] = smoother->axes;

  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  prepareAxes(*smoother);
  NAD_TRY(nad_Deshaker2_Common_deshakePreprocess(&core, nad_Deshaker2_Expr_preprocessXY, &x,
                                                 nad_Deshaker2_Expr_preprocessXY, &y, nad_Deshaker2_Expr_preprocessRoll,
                                                 &smoother->roll));
  // Must stand between the passes: it needs both new drifts, and filterXY needs the gain.
  chooseGain(*smoother);
  NAD_TRY(nad_Deshaker2_Common_deshakeWithPreprocess(&core, nad_Deshaker2_Expr_filterXY, &x,
                                                     nad_Deshaker2_Expr_filterXY, &y, nad_Deshaker2_Expr_filterRoll,
                                                     &smoother->roll));
  NAD_TRY(nad_Deshaker2_Common_confine(&core, kFineConfinementStep));
  return finishFrame(core, out);
}

}  // namespace nadrel
