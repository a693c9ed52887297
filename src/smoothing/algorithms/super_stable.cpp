/*
 * Smooths a video's camera path by deciding on each frame whether the camera is fixed, moving or
 * shaking, and letting the view follow accordingly. A frame goes through two passes: the first
 * only records motions and drifts, and the second computes the corrections. The decision falls
 * between them, because it needs both axes and the roll, while a callback sees only its own
 * context. The barrier and the fixed flag carry over between frames, which makes changes of state
 * gradual. The result is finally confined before the frame is finished.
 */
#include "smoothing/algorithms/super_stable.h"

#include <cmath>

#include "runtime/math/arm_integer.h"
#include "smoothing/confinement.h"

namespace nadrel {
namespace {

// The history length, in frames, given to the core and to the motion rings of both axes and the
// roll.
constexpr int32_t kWindow = 64;
constexpr uint32_t kOwnBufferSize = 67072;

/// Summed absolute roll, in radians, below which the camera becomes fixed, and below which it stays so.
constexpr double kRollToBecomeFixed = 0.02;
constexpr double kRollToStayFixed = 0.2;

/// What the roll law's weights and its amplitude lose in a frame, at 30 fps.
constexpr double kRollWeightLoss = 0.1;
constexpr double kRollAmplitudeLoss = 0.05;
constexpr double kRollBlendWeight = 0.5;

// The barriers name no centre here, so their centres take the defaults of the barrier type.
constexpr nad_Deshaker2_SuperStable_Parameters kDefaultParameters = {
    .is_fixed_num_frame = 16,
    .is_fixed_th_low = 0.008,
    .is_fixed_th_high = 0.032,
    .is_shaking_num_frame = 32,
    .is_shaking_th = 0.03,
    .barrier_scale_z = 0.1,
    .barrier_fix = {.scale = 0.12, .offset = 1.0, .power = 2.0},
    .barrier_follow = {.scale = 0.12, .offset = 0.0, .power = 2.0},
    .barrier_shake = {.scale = 1.2, .offset = 0.0, .power = 2.0},
    .coeff_trans_to_fix = 0.1,
    .coeff_trans_to_follow = 0.1,
    .coeff_trans_to_shake = 0.1,
    .coeff_averaging = 0.5,
    .coeff_stab_roll_fix = 0.0625,
    .zoom_ratio_ois_switch = 50.0,
    .coeff_max_ois_switch = 0.0,
    .coeff_min_ois_switch = 0.0,
    .coeff_ois_trans_step = 0.1,
};

// Has to run again when the level changes, since the window and the coefficient come from tables
// indexed by it. It also reads the frame rate, so init and setFixLevel are where the law takes up
// a new rate.
void tuneRoll(nad_Deshaker2_SuperStable& smoother) {
  const double frameRate = smoother.core.frameRate;
  MidRangeLaw& law = smoother.roll.law;
  law.window = saturatingCast(framesAt(frameRate, kRollWindows[smoother.fixLevel]));
  law.coefficient = frameRate * kFollowCoefficients[smoother.fixLevel] / kNominalFrameRate;
  law.margin = kRollMargin;
  law.decay = 1 - kRollWeightLoss * frameRate / kNominalFrameRate;
  law.memory = 1 - kRollAmplitudeLoss * frameRate / kNominalFrameRate;
  law.midGain = kDefaultMidGain;
  smoother.roll.blendWeight = kRollBlendWeight;
}

// Copies into the axes and the roll what their callbacks need, as those cannot reach the smoother.
// The release is updated before its weight is handed out. Copying on each frame lets changed
// parameters take effect without another init.
void prepareAxes(nad_Deshaker2_SuperStable& smoother) {
  smoother.release.update(smoother.fixLevel, smoother.core.zoomRatio);
  for (BarrierAxis& axis : smoother.axes) {
    axis.averagingWeight = smoother.parameters.coeff_averaging;
    axis.held.zoomWeight = smoother.release.weight;
  }
  smoother.roll.zoomChangePull = zoomChangePullOf(smoother.core);
}

/// It takes more motion to leave the state than to enter it, so that it does not flicker.
bool isFixed(const nad_Deshaker2_SuperStable& smoother) {
  // Magnitudes are summed so that rolling to and fro does not cancel out. Sixteen rolls of 0.002
  // either way make 0.032: too much to become fixed, but little enough to stay so.
  const nad_Deshaker2_SuperStable_Parameters& tuning = smoother.parameters;
  const Ring<double>& rolls = smoother.roll.motions;
  double roll = 0;
  for (int32_t age = 0; age < motionsUpTo(rolls, tuning.is_fixed_num_frame); ++age) roll += std::abs(rolls[age]);

  // The focal length turns the angle into a distance in the image: at 1000, the defaults allow 8
  // to become fixed and 32 to stay so.
  const double angle = smoother.fixed ? tuning.is_fixed_th_high : tuning.is_fixed_th_low;
  return roll < (smoother.fixed ? kRollToStayFixed : kRollToBecomeFixed) &&
         stayedWithin(smoother.axes, tuning.is_fixed_num_frame, smoother.core.focalLength * angle);
}

/// The largest motion that has been made in both directions.
double shakeAmplitude(const Ring<double>& motions, int32_t oldestAge) {
  double forwards = 0;
  double backwards = 0;
  for (int32_t age = 0; age < motionsUpTo(motions, oldestAge); ++age) {
    forwards = std::max(forwards, motions[age]);
    backwards = std::max(backwards, -motions[age]);
  }
  // The smaller side counts, so a pan is no shake: motions of 5, -3 and 2 give 3, while 5, 4 and 6
  // give 0. An empty history gives 0 too.
  return std::min(forwards, backwards);
}

double inputDiagonal(const nad_Deshaker2_Common& core) {
  return std::hypot(core.inputRect.width(), core.inputRect.height());
}

// Takes the stronger axis, relative to the diagonal, so that the threshold does not depend on
// resolution. For an input of 1920 by 1080 the diagonal is about 2203, and the default 0.03 asks
// for more than about 66 in both directions.
bool isShaking(const nad_Deshaker2_SuperStable& smoother) {
  const int32_t oldestAge = smoother.parameters.is_shaking_num_frame;
  const double amplitude = std::max(shakeAmplitude(smoother.axes[kAxisX].motions, oldestAge),
                                    shakeAmplitude(smoother.axes[kAxisY].motions, oldestAge));
  return amplitude / inputDiagonal(smoother.core) > smoother.parameters.is_shaking_th;
}

// Measured from the barrier's centre, which may lie away from the image's.
Point2d driftFromBarrier(const nad_Deshaker2_SuperStable& smoother) {
  return {smoother.axes[kAxisX].drift - smoother.barrier.centerX,
          smoother.axes[kAxisY].drift - smoother.barrier.centerY};
}

// Leaves the centre alone, because each state treats it differently.
void blendShape(nad_Deshaker2_Barrier& barrier, const nad_Deshaker2_Barrier& target, double rate) {
  approach(barrier.scale, target.scale, rate);
  approach(barrier.offset, target.offset, rate);
  approach(barrier.power, target.power, rate);
}

/// Moves the centre back towards the image's, but only along the drift, where the movement is hidden in the pan.
void releaseCenter(nad_Deshaker2_Barrier& barrier, Point2d drift, double rate) {
  const double length = std::hypot(drift.x, drift.y);
  // Without a drift there is no direction to move along, and the division below would be by zero.
  if (!(length > 0)) return;
  const Point2d direction = drift / length;
  // Only the part of the centre that lies along the drift shrinks. With the centre at (10, 4), a
  // drift of (3, 0) and a rate of 0.1, the movement is (1, 0) and the centre becomes (9, 4).
  const Point2d movement = direction * rate * dot({barrier.centerX, barrier.centerY}, direction);
  barrier.centerX -= movement.x;
  barrier.centerY -= movement.y;
}

void blendBarrier(nad_Deshaker2_SuperStable& smoother, bool shaking) {
  const nad_Deshaker2_SuperStable_Parameters& tuning = smoother.parameters;
  nad_Deshaker2_Barrier& barrier = smoother.barrier;
  // Shaking takes precedence over fixed, and keeps the centre where it is.
  if (shaking) {
    blendShape(barrier, tuning.barrier_shake, tuning.coeff_trans_to_shake);
  } else if (smoother.fixed) {
    blendShape(barrier, tuning.barrier_fix, tuning.coeff_trans_to_fix);
    // The centre is set at once, while the shape is still blending.
    barrier.centerX = tuning.barrier_fix.centerX;
    barrier.centerY = tuning.barrier_fix.centerY;
  } else {
    releaseCenter(barrier, driftFromBarrier(smoother), tuning.coeff_trans_to_follow);
    blendShape(barrier, tuning.barrier_follow, tuning.coeff_trans_to_follow);
  }
}

double followGain(const nad_Deshaker2_SuperStable& smoother) {
  const nad_Deshaker2_Barrier& barrier = smoother.barrier;
  const Point2d drift = driftFromBarrier(smoother);
  // A distance of 1 is a drift of the barrier's scale times the diagonal: with a scale of 0.12 and
  // a diagonal of 2203 that is about 264, so a drift of 132 gives 0.5.
  const double distance = std::hypot(drift.x, drift.y) / std::abs(inputDiagonal(smoother.core) * barrier.scale);
  // The zoom's pull is a lower bound, so the view follows a zoom change even where the barrier
  // asks for nothing.
  return std::max(barrierGain(distance, barrier.offset, barrier.power), zoomChangePullOf(smoother.core));
}

double rollFollowGain(const nad_Deshaker2_SuperStable& smoother) {
  const nad_Deshaker2_SuperStable_Parameters& tuning = smoother.parameters;
  // With the defaults a roll drift of 0.05 gives a distance of 0.5 and a gain of 0.25; from 0.1 on
  // the gain stays at 1. A fixed camera gets a constant gain instead.
  const double distance = smoother.roll.drift / tuning.barrier_scale_z;
  const double gain =
      smoother.fixed ? tuning.coeff_stab_roll_fix : clampNumber(std::pow(distance, tuning.barrier_follow.power), 0, 1);
  return std::max(gain, zoomChangePullOf(smoother.core));
}

// The order matters: isFixed reads the flag of the previous frame, the blending reads the new one,
// and the gains are taken from the blended barrier.
void chooseGain(nad_Deshaker2_SuperStable& smoother) {
  smoother.fixed = isFixed(smoother);
  const bool shaking = isShaking(smoother);
  blendBarrier(smoother, shaking);
  const double gain = followGain(smoother);
  // Both axes share the gain found from the length of the drift, rather than each finding its own.
  for (BarrierAxis& axis : smoother.axes) axis.gain = gain;
  smoother.roll.followGain = rollFollowGain(smoother);

  // Shaking is reported even if the camera also counts as fixed. Locked requires a gain of exactly
  // 0, so a zoom change alone turns it into settling.
  if (shaking) {
    smoother.mode = kSuperStableShaking;
  } else if (!smoother.fixed) {
    smoother.mode = kSuperStableFollowing;
  } else {
    smoother.mode = gain > 0 ? kSuperStableSettling : kSuperStableLocked;
  }
}

/// A view that is already moving is pushed on along its path if that is enough: a change of speed shows less than one
/// of direction.
NAD_NODISCARD nad_Result confine(nad_Deshaker2_SuperStable& smoother) {
  constexpr int32_t kSlideSteps = 128;
  constexpr int64_t kInputPixelsPerMovedPixel = 1000;
  nad_Deshaker2_Common& core = smoother.core;
  if (isConfined(core)) return NADREL_OK;

  const double x = smoother.axes[kAxisX].lastResult;
  const double y = smoother.axes[kAxisY].lastResult;
  // An integer division: 1920 by 1080 gives 3, and an input whose sides add up to less than 1000
  // gives 0, so that any movement then counts.
  const int64_t smallestMovement = (int64_t{core.inputWidth} + core.inputHeight) / kInputPixelsPerMovedPixel;
  if (std::abs(x) + std::abs(y) > static_cast<double>(smallestMovement)) {
    // The slide is tried on a copy, which replaces the core only if it ends up confined. Otherwise
    // the ordinary confinement below starts from the core.
    nad_Deshaker2_Common slid = core;
    NAD_TRY(nad_Deshaker2_Common_confineToward(&slid, kSlideSteps, x, y));
    if (isConfined(slid)) {
      core = slid;
      return NADREL_OK;
    }
  }
  return nad_Deshaker2_Common_confine(&core, kFineConfinementStep);
}

}  // namespace

// The frame count is ignored, since the history has a constant length.
uint32_t nad_Deshaker2_SuperStable_getBufferSize(int32_t) {
  return nad_Deshaker2_Common_getBufferSize(kWindow) + kOwnBufferSize;
}

nad_Result nad_construct_Deshaker2_SuperStable(nad_Deshaker2_SuperStable* smoother, nad_Heap2* heap) {
  NAD_TRY(constructWithCore(*smoother, heap));
  smoother->parameters = kDefaultParameters;
  // Starts as the following barrier, from which the first frames blend towards their own state's.
  smoother->barrier = kDefaultParameters.barrier_follow;
  return nad_Deshaker2_SuperStable_setFixLevel(smoother, kDefaultFixLevel);
}

nad_Result nad_destruct_Deshaker2_SuperStable(nad_Deshaker2_SuperStable* smoother) {
  NAD_TRY(nad_destruct_Deshaker2_Common(&smoother->core));
  for (BarrierAxis& axis : smoother->axes) axis.motions.recycle(smoother->heap);
  smoother->roll.motions.recycle(smoother->heap);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_setFrameRate(nad_Deshaker2_SuperStable* smoother, double frameRate) {
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_setFixLevel(nad_Deshaker2_SuperStable* smoother, int32_t level) {
  // Checked before anything is stored, because the level indexes the roll tables.
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  // The exchange stores the new level and hands over the old one, so the release sees both.
  smoother->release.noteFixLevel(std::exchange(smoother->fixLevel, level), level);
  for (BarrierAxis& axis : smoother->axes) axis.held.fixLevel = level;
  tuneRoll(*smoother);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_getDefaultParameters(nad_Deshaker2_SuperStable_Parameters* parameters) {
  *parameters = kDefaultParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_setParameters(nad_Deshaker2_SuperStable* smoother,
                                                   const nad_Deshaker2_SuperStable_Parameters* parameters) {
  // The current barrier is kept, and blends towards the new ones over the coming frames.
  smoother->parameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_init(nad_Deshaker2_SuperStable* smoother, int32_t inputWidth, int32_t inputHeight,
                                          int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  smoother->core.delay = delay;
  NAD_TRY(nad_Deshaker2_Common_init(&smoother->core, inputWidth, inputHeight, outputWidth, outputHeight, kWindow));
  for (BarrierAxis& axis : smoother->axes) NAD_TRY(axis.motions.init(smoother->heap, kWindow));
  NAD_TRY(smoother->roll.motions.init(smoother->heap, kWindow));
  smoother->release.init();
  tuneRoll(*smoother);
  return NADREL_OK;
}

// Writes no result: this pass only gathers what chooseGain needs.
nad_Result nad_Deshaker2_SuperStable_preprocessXY(void* context, double*, int32_t, double motion, double drift,
                                                  double) {
  static_cast<BarrierAxis*>(context)->record(motion, drift);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_preprocessRoll(void* context, double*, int32_t, double motion, double drift,
                                                    double) {
  auto& roll = *static_cast<nad_Deshaker2_SuperStable::Roll*>(context);
  roll.motions.push(motion);
  roll.drift = drift;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_filterXY(void* context, double* result, int32_t, double, double, double) {
  *result = static_cast<BarrierAxis*>(context)->filter();
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_filterRoll(void* context, double* result, int32_t, double, double drift, double) {
  // Mixes the drift with the law's answer: at a weight of 0.5, a drift of 0.04 and an answer of
  // 0.02 give 0.03. The zoom's pull is applied to that mix.
  auto& roll = *static_cast<nad_Deshaker2_SuperStable::Roll*>(context);
  *result = roll.blendWeight * drift + (1 - roll.blendWeight) * roll.law.step(roll.motions, drift);
  approach(*result, drift, roll.zoomChangePull);
  roll.lastResult = *result;
  return NADREL_OK;
}

// Runs before chooseGain in a frame, so the fixed flag it reads is the previous frame's.
nad_Result calculate_ois_switch_coeff(nad_Deshaker2_SuperStable* smoother) {
  const nad_Deshaker2_SuperStable_Parameters& tuning = smoother->parameters;
  const double highest = tuning.coeff_max_ois_switch;
  const double lowest = tuning.coeff_min_ois_switch;
  double& coefficient = smoother->oisSwitchCoefficient;

  double target = smoother->fixed && smoother->core.zoomRatio >= tuning.zoom_ratio_ois_switch ? highest : lowest;
  // A coefficient outside the limits, as after a change of parameters, heads for the limit it has
  // crossed, one step per call like any other change.
  if (coefficient < lowest) target = lowest;
  if (coefficient > highest) target = highest;
  if (coefficient < target) {
    // Stops at the target instead of overshooting: with a target of 1 and a step of 0.1, 0.95
    // becomes 1.
    coefficient = std::min(coefficient + tuning.coeff_ois_trans_step, target);
  } else if (coefficient > target) {
    coefficient = std::max(coefficient - tuning.coeff_ois_trans_step, target);
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_SuperStable_deshake(nad_Deshaker2_SuperStable* smoother, nad_Mvec8Real* out,
                                             const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother->core;
  // Without a motion nothing is recorded or filtered, and the frame is only finished.
  if (!motion) return finishFrame(core, out);
  auto& [x, y] = smoother->axes;

  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  prepareAxes(*smoother);
  NAD_TRY(calculate_ois_switch_coeff(smoother));
  NAD_TRY(nad_Deshaker2_Common_deshakePreprocess(&core, nad_Deshaker2_SuperStable_preprocessXY, &x,
                                                 nad_Deshaker2_SuperStable_preprocessXY, &y,
                                                 nad_Deshaker2_SuperStable_preprocessRoll, &smoother->roll));
  // Has to stand between the passes: it reads the motions and drifts just recorded and sets the
  // gain for the axis filters.
  chooseGain(*smoother);
  NAD_TRY(nad_Deshaker2_Common_deshakeWithPreprocess(&core, nad_Deshaker2_SuperStable_filterXY, &x,
                                                     nad_Deshaker2_SuperStable_filterXY, &y,
                                                     nad_Deshaker2_SuperStable_filterRoll, &smoother->roll));
  // Comes after the filters, as it slides the view along the axes' last results.
  NAD_TRY(confine(*smoother));
  return finishFrame(core, out);
}

}  // namespace nadrel
