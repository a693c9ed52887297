/*
 * Smooths a camera path one delayed frame at a time by trying several velocity plans over the
 * buffered frames and adopting the first frame of the best one. Each motion is added to the core
 * and preprocessed by the three axis filters; once the delay has filled, every trial gets a copy
 * of that state, and the winner's copy replaces it. If the camera is still, the view may be held
 * instead. The trials read the smoother while they run, so it must not change until they are done.
 */
#include "smoothing/algorithms/trial_error.h"

#include <cmath>
#include <limits>

#include "runtime/math/fixed_point.h"
#include "smoothing/algorithms/trial_error_trial.h"
#include "smoothing/confinement.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

using Filter = nad_Deshaker2_TrialError_Filter;
using Trial = nad_Deshaker2_TrialError_Trial;

constexpr double kNever = std::numeric_limits<double>::infinity();
// Indexed by the fix level. Level 0 lets a trial simulate just the delayed frame. With the default
// look-ahead the last entry cannot be used up: 64 rounds of at most 257 frames make 16448.
constexpr PerLevel<int32_t> kStepBudgets = {1, 64, 128, 192, 256, 384, 512, 1 << 30};
// The infinite follow thresholds switch the pulls off, because no mean motion exceeds them and
// both pulls keep the 0 from the filter's init.
constexpr nad_Deshaker2_TrialError_Parameters kDefaultParameters = {
    .ramp_ratio = 0.5,
    .fit_period_x = kDefaultFitPeriod,
    .fit_period_y = kDefaultFitPeriod,
    .fit_period_roll = kDefaultFitPeriod,
    .spare_0 = 0.6,
    .spare_1 = 0.2,
    .spare_2 = 1.2,
    .max_lookahead = 256,
    .roll_gain = 1.0,
    .roll_follow_low = kNever,
    .roll_follow_high = kNever,
};

constexpr double kSafeShareOfDelay = 0.7;
/// After a frame that saw the edge nearer than this, the ramps shrink in proportion.
constexpr int32_t kUrgentReach = 4;
/// A hold ends when the roll has drifted by this many radians.
constexpr double kHeldRollTolerance = 0.005;

/// The plans that are tried on every frame. Of equally good ones, the earliest wins.
enum Plan : size_t { kCarryOn, kStop, kFollowFit, kFollowFitInX, kFollowFitInY, kRecenter, kPlanCount };

/// The velocity that a plan ramps an axis to.
double targetOf(Plan plan, SmootherAxis axis, const nad_Deshaker2_TrialError& smoother) {
  constexpr double kGentleRecentering = 1.0 / 16;
  const Filter& filter = smoother.filters[axis];
  const double current = filter.lastResult;
  switch (plan) {
    case kStop:
      // A nearly still camera gets the roll angle spread over one delay: 0.03 at a delay of 30
      // gives 0.001 a frame. The max keeps a delay of 0 from dividing by zero.
      return axis == kAxisRoll && smoother.nearlyStill ? smoother.core.rollAngle / std::max(smoother.core.delay, 1) : 0;
    case kFollowFit:
      // While leveling, this keeps the velocity and the next plan follows the fit on all axes. It
      // still differs from kCarryOn, because prepareTrial starts a new ramp that cuts short one in
      // progress.
      return smoother.leveling ? current : filter.fittedMotion;
    case kFollowFitInX:
      return smoother.leveling || axis == kAxisX ? filter.fittedMotion : current;
    case kFollowFitInY:
      if (smoother.leveling) return filter.lastDrift * kGentleRecentering;
      return axis == kAxisY ? filter.fittedMotion : current;
    case kRecenter:
      return filter.lastDrift / 2;
    default:
      return current;
  }
}

int32_t rampLengthOf(const nad_Deshaker2_TrialError& smoother) {
  // With a base of 14 and a last reach of 2 this gives 7. A last reach of 0 gives 0, which is
  // raised to 1.
  const int64_t length = int64_t{smoother.baseRampLength} * std::min(smoother.lastReach, kUrgentReach) / kUrgentReach;
  return std::max(static_cast<int32_t>(length), 1);
}

void prepareTrial(Trial& trial, Plan plan, const nad_Deshaker2_TrialError& smoother) {
  trial.owner = &smoother;
  // Member by member: a State built in one piece would first be put together on the stack.
  trial.plan.core = smoother.core;
  trial.plan.filters = smoother.filters;
  trial.rollGain = smoother.parameters.roll_gain;
  trial.adjustmentGain = smoother.adjustmentGain;
  trial.rampLength = rampLengthOf(smoother);
  trial.bestReach = Trial::kNoReach;
  trial.bestScore = Trial::kNoScore;
  trial.steps = 0;
  for (const SmootherAxis axis : kSmootherAxes) {
    Filter& filter = trial.plan.filters[axis];
    // The target takes the place of the fit, where stepRamp picks it up on a restart. For kCarryOn
    // it counts only once bendPlan restarts the axis. Preprocess makes a new fit for the next
    // frame, so nothing is lost.
    filter.fittedMotion = targetOf(plan, axis, smoother);
    // The filters come from the last winner, and its adjustments belonged to that plan alone.
    filter.adjustment = 0;
    if (plan == kCarryOn) continue;
    filter.restart = 1;
    filter.rampLength = trial.rampLength;
  }
}

/// Moves on by the best plan's first frame and gives its reach; kNoReach, with nothing changed, if no plan was sound.
NAD_NODISCARD nad_Result takeBestPlan(nad_Deshaker2_TrialError& smoother, int32_t* reach) {
  const std::span<Trial, kPlanCount> trials(smoother.trials, kPlanCount);
  for (size_t plan = 0; plan < kPlanCount; ++plan) prepareTrial(trials[plan], static_cast<Plan>(plan), smoother);
  NAD_TRY(runTrials(smoother.core.pool, trials));

  // isBeatenBy serves as the less-than. max_element returns the first of equals, which is what
  // gives the earlier plan the tie.
  const Trial& winner = *std::ranges::max_element(trials, [](const Trial& trial, const Trial& rival) {
    return trial.isBeatenBy(rival.bestReach, rival.bestScore);
  });
  *reach = winner.bestReach;
  // Leaving before the writes below means that lastReach never holds kNoReach, so rampLengthOf can
  // scale by it.
  if (winner.bestReach == Trial::kNoReach) return NADREL_OK;

  // Only the state after the winner's first frame is adopted. The frames simulated beyond it are
  // discarded and tried afresh at the next motion.
  smoother.core = winner.best.core;
  smoother.filters = winner.best.filters;
  smoother.lastReach = winner.bestReach;
  // This only falls until the next init; scoreOf reads it to learn whether a chosen plan has ever
  // stopped short.
  smoother.smallestReach = std::min(smoother.smallestReach, winner.bestReach);
  return NADREL_OK;
}

/// Whether the plan does no more than move with a still camera, in which case resampling anew would only add jitter.
bool mayHold(const nad_Deshaker2_TrialError& smoother) {
  const auto& [x, y, roll] = smoother.filters;
  return smoother.still && std::abs(x.motionResidual) < kNearlyStillFactor * smoother.stillThresholds[kAxisX] &&
         std::abs(y.motionResidual) < kNearlyStillFactor * smoother.stillThresholds[kAxisY] &&
         std::abs(roll.driftResidual - smoother.heldRoll) < kHeldRollTolerance;
}

NAD_NODISCARD nad_Result smoothFrame(nad_Deshaker2_TrialError& smoother, const nad_Mvec8Real* motion) {
  nad_Deshaker2_Common& core = smoother.core;
  // Taken before the motion is added, so that a hold can hand forceNoMotion the core as the
  // previous frame left it.
  const nad_Deshaker2_Common before = core;
  auto& [x, y, roll] = smoother.filters;
  constexpr auto kPreprocess = nad_Deshaker2_TrialError_preprocessAxis;
  NAD_TRY(nad_Deshaker2_Common_addMvec8Real(&core, motion));
  NAD_TRY(nad_Deshaker2_Common_deshakePreprocess(&core, kPreprocess, &x, kPreprocess, &y, kPreprocess, &roll));
  // With a delay of 30 the first 30 motions end here: they are recorded and confined, but there is
  // no delayed frame to plan for yet.
  if (smoother.framesProcessed < core.delay) return nad_Deshaker2_Common_confine(&core, kCoarseConfinementStep);

  // Both flags must be set before the trials run, since targetOf and scoreOf read nearlyStill.
  smoother.still = spreadsAreBelow(smoother.filters, smoother.stillThresholds, 1);
  smoother.nearlyStill = spreadsAreBelow(smoother.filters, smoother.stillThresholds, kNearlyStillFactor);
  int32_t reach = 0;
  NAD_TRY(takeBestPlan(smoother, &reach));

  // Without a look-ahead the trials test no frame, not even this one.
  if (reach < 1 || smoother.lookahead < 0) NAD_TRY(nad_Deshaker2_Common_confine(&core, kCoarseConfinementStep));
  if (reach != kFullReach || core.failureCode != 0 || !mayHold(smoother)) {
    smoother.holdCount = 0;
    return NADREL_OK;
  }
  // Recorded on the first held frame only. Renewing it on each frame would let a slow roll drift
  // go on without ever exceeding the tolerance.
  if (smoother.holdCount++ == 0) smoother.heldRoll = roll.driftResidual;
  core.failureCode |= kDeshakerHeld;
  return nad_Deshaker2_Common_forceNoMotion(&core, &before);
}

NAD_NODISCARD nad_Result initFilters(nad_Deshaker2_TrialError& smoother) {
  const nad_Deshaker2_TrialError_Parameters& tuning = smoother.parameters;
  const double frameRate = smoother.core.frameRate;
  const PerAxis<int32_t> fitPeriods = {tuning.fit_period_x, tuning.fit_period_y, tuning.fit_period_roll};
  for (const SmootherAxis axis : kSmootherAxes) {
    const bool isRoll = axis == kAxisRoll;
    Filter& filter = smoother.filters[axis];
    filter.delay = smoother.core.delay;
    filter.rampLength = smoother.baseRampLength;
    filter.leveling = isRoll && smoother.leveling;
    filter.fitPeriod = roundToInt32(framesAt(frameRate, fitPeriods[axis]));
    filter.spreadWindow = roundToInt32(framesAt(frameRate, kSpreadWindow));
    // Motions are per frame and shrink as the rate grows, so at twice the nominal rate the
    // threshold halves. An infinite threshold stays infinite.
    filter.pullThresholdLow = isRoll ? tuning.roll_follow_low * kNominalFrameRate / frameRate : kNever;
    filter.pullThresholdHigh = isRoll ? tuning.roll_follow_high * kNominalFrameRate / frameRate : kNever;
    // Comes last because it derives the fit and the ring from the delay and fit period above, and
    // caps the spread window to the ring.
    NAD_TRY(nad_Deshaker2_TrialError_Filter_init(&filter, 0));
  }
  return NADREL_OK;
}

/// After a change of algorithm the core already holds the frames. Filters that had not seen them would fit nothing
/// for a delay's worth of frames, and hold the view still however the camera moved.
NAD_NODISCARD nad_Result recallHistory(nad_Deshaker2_TrialError& smoother) {
  const nad_Deshaker2_Common& core = smoother.core;
  const auto frames = static_cast<int32_t>(std::min<int64_t>(core.frameCount, core.frames.capacity));
  // Goes from the oldest frame to the newest, the order in which a running filter would have
  // received them.
  for (int32_t age = frames - 1; age >= 0; --age) {
    for (const SmootherAxis axis : kSmootherAxes) {
      Filter& filter = smoother.filters[axis];
      // Read before the call, because preprocess raises the count. With a delay of 30, preprocess
      // itself moves the ring for the first 30 frames, and the line below does so for the rest.
      const bool buffered = filter.preprocessCount >= filter.delay;
      NAD_TRY(nad_Deshaker2_TrialError_Filter_preprocess(&filter, 0, core.frames[age].axisMotion[axis], 0));
      // Of a running filter, it is the processing of the frame that moves the ring on.
      if (buffered) filter.motions.advance();
    }
  }
  return NADREL_OK;
}

}  // namespace

uint32_t nad_Deshaker2_TrialError_getBufferSize(int32_t frames) {
  // Follows the look-ahead rule of init, but with the default limit: 30 frames give 29, and the
  // core then needs 29 + 30 = 59.
  const int32_t lookahead = std::min(wrappingSub(frames, 1), kDefaultParameters.max_lookahead);
  return kAxisCount * nad_Deshaker2_TrialError_Filter_getBufferSize(frames) +
         algorithmBufferSize(wrappingAdd(lookahead, frames)) + uint32_t{kPlanCount * sizeof(Trial)};
}

nad_Result nad_construct_Deshaker2_TrialError(nad_Deshaker2_TrialError* smoother, nad_Heap2* heap) {
  NAD_TRY(constructWithCore(*smoother, heap));
  for (Filter& filter : smoother->filters) NAD_TRY(nad_construct_Deshaker2_TrialError_Filter(&filter, heap));
  NAD_TRY(nad_construct_Timer(&smoother->timer, heap));
  smoother->readClock = nad_Timer_get;
  smoother->adjustmentGain = 1.0;
  smoother->parameters = kDefaultParameters;
  // Goes through the setter so that the step budget matches the level.
  return nad_Deshaker2_TrialError_setFixLevel(smoother, kDefaultFixLevel);
}

nad_Result nad_destruct_Deshaker2_TrialError(nad_Deshaker2_TrialError* smoother) {
  NAD_TRY(nad_destruct_Deshaker2_Common(&smoother->core));
  for (Filter& filter : smoother->filters) NAD_TRY(nad_destruct_Deshaker2_TrialError_Filter(&filter));
  release(smoother->heap, smoother->trials);
  return nad_destruct_Timer(&smoother->timer);
}

nad_Result nad_Deshaker2_TrialError_setFrameRate(nad_Deshaker2_TrialError* smoother, double frameRate) {
  // The filter windows and follow thresholds take over a new rate at the next init, whereas the
  // trials' time limit reads it on every check.
  smoother->core.frameRate = frameRate;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_setFixLevel(nad_Deshaker2_TrialError* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->fixLevel = level;
  smoother->stepBudget = kStepBudgets[level];
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_setNoMovementLevel(nad_Deshaker2_TrialError* smoother, int32_t level) {
  if (!isValidLevel(level)) return NADREL_ERROR_PARAM;
  smoother->noMovementLevel = level;
  // Worked out from the core as it stands, which is why init does this again once the core is set
  // up.
  smoother->stillThresholds = stillThresholdsOf(level, smoother->core);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_getDefaultParameters(nad_Deshaker2_TrialError_Parameters* parameters) {
  *parameters = kDefaultParameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_setParameters(nad_Deshaker2_TrialError* smoother,
                                                  const nad_Deshaker2_TrialError_Parameters* parameters) {
  // Look-ahead, ramp, fit periods and follow thresholds are worked out in init and wait for the
  // next one. The roll gain is read for every trial and applies from the next frame.
  smoother->parameters = *parameters;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_init(nad_Deshaker2_TrialError* smoother, int32_t inputWidth, int32_t inputHeight,
                                         int32_t outputWidth, int32_t outputHeight, int32_t delay) {
  if (delay < 0) return NADREL_ERROR_PARAM;
  if (!smoother->trials) NAD_TRY(reallocateZeroed(smoother->heap, smoother->trials, kPlanCount));
  nad_Deshaker2_Common& core = smoother->core;
  // A delay of 31 gives a look-ahead of 30 and, at the default ratio, ramps of 15 frames. A delay
  // of 0 gives -1 and ramps of 1.
  smoother->lookahead = std::min(smoother->parameters.max_lookahead, delay - 1);
  smoother->baseRampLength = std::max(saturatingCast(smoother->parameters.ramp_ratio * smoother->lookahead), 1);
  core.delay = delay;
  NAD_TRY(nad_Deshaker2_Common_init(&core, inputWidth, inputHeight, outputWidth, outputHeight,
                                    wrappingAdd(smoother->lookahead, delay)));
  if (smoother->leveling) core.positioner.leveling = 1;
  NAD_TRY(initFilters(*smoother));

  smoother->stillThresholds = stillThresholdsOf(smoother->noMovementLevel, core);
  // A 1920 by 1080 output gives about 4406, so a roll error of 0.001 weighs as much as 4.4 pixels.
  smoother->rollScale = 2 * std::hypot(outputWidth, outputHeight);
  // Rounded down: a delay of 45 gives 31.5 and so 31.
  smoother->safeReach = static_cast<int32_t>(kSafeShareOfDelay * delay);
  // Starting at full reach gives the first ramps their whole length.
  smoother->lastReach = smoother->smallestReach = kFullReach;
  smoother->nearlyStill = 0;
  smoother->holdCount = 0;
  smoother->heldRoll = 0;
  smoother->framesProcessed = core.switching ? delay : 0;  // After a switch the core has the frames buffered already.
  // Must follow initFilters, which empties the rings that this fills.
  if (core.switching) NAD_TRY(recallHistory(*smoother));
  return nad_Timer_init(&smoother->timer);
}

nad_Result nad_Deshaker2_TrialError_runTimer(nad_Deshaker2_TrialError* smoother) {
  return nad_Timer_run(&smoother->timer);
}

nad_Result nad_Deshaker2_TrialError_preprocessAxis(void* context, double*, int32_t flag, double motion, double drift,
                                                   double) {
  return nad_Deshaker2_TrialError_Filter_preprocess(static_cast<Filter*>(context), flag, motion, drift);
}

nad_Result nad_Deshaker2_TrialError_filterAxis(void* context, double* result, int32_t flag, double motion, double drift,
                                               double offset) {
  return nad_Deshaker2_TrialError_Filter_process(static_cast<Filter*>(context), result, flag, motion, drift, offset);
}

nad_Result nad_Deshaker2_TrialError_deshake(nad_Deshaker2_TrialError* smoother, nad_Mvec8Real* out,
                                            const nad_Mvec8Real* motion) {
  // Without a motion neither the clock nor the frame count moves, and the call only finishes the
  // core's frame.
  if (motion) {
    NAD_TRY(nad_Deshaker2_TrialError_runTimer(smoother));
    const nad_Result smoothed = smoothFrame(*smoother, motion);
    // The clock is stopped even if smoothing failed, and combining the two results keeps either
    // failure. A failed frame is not counted.
    NAD_TRY(smoothed | nad_Timer_stop(&smoother->timer));
    ++smoother->framesProcessed;
  }
  return finishFrame(smoother->core, out);
}

}  // namespace nadrel
