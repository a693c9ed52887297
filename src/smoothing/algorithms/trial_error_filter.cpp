/*
 * Turns one axis's camera motion into a smooth view velocity in two stages per frame. Preprocess
 * writes the newest motion at the ring's head and, once the delay has filled, fits a line whose
 * value at the delayed frame is the proposed ramp target. Between the stages the owner may replace
 * that target and request a restart. Process then steps the ramp and pulls the result towards the
 * camera's motion and the drift.
 */
#include "smoothing/algorithms/trial_error_filter.h"

#include <cmath>

#include "runtime/math/arm_integer.h"
#include "smoothing/levels.h"

namespace nadrel {
namespace {

using Filter = nad_Deshaker2_TrialError_Filter;

constexpr int32_t kSpareMotions = 9;
constexpr uint32_t kBufferSlack = 16456;
/// Keeps the fit's constants within 64 bits.
constexpr int32_t kLongestWindow = 32768;
/// The fit sees the motions in steps of 1 / this.
constexpr double kFitResolution = 32768;
constexpr double kMeanRate = 1.0 / 32;
constexpr double kDriftPullShare = 0.1;

/// With more than half a period of look-ahead, the window gives up some of it to stay nearer the delayed frame.
Filter::LineFit lineFitOf(int32_t period, int32_t delay) {
  // A period of 65 at a delay of 60 gives a shift of (60 - 32) / 2 = 14 and a centre of 46, so the
  // window covers ages 14 to 78. At a delay of 30 the shift is 0.
  Filter::LineFit fit = {.period = period, .shift = std::max(delay - period / 2, 0) / 2};
  fit.centre = delay - fit.shift;
  // Distances count from the delayed frame, so the line's value there is simply its intercept.
  // These sums depend on the settings alone and are needed once per init. Period 3 at delay 1
  // gives distances 1, 0, -1 and a determinant of 2 * 3 - 0 = 6.
  for (int64_t index = 0; index < period; ++index) {
    const int64_t distance = fit.centre - index;
    fit.negatedSum -= distance;
    fit.sumOfSquares += distance * distance;
  }
  fit.determinant = fit.sumOfSquares * fit.period - fit.negatedSum * fit.negatedSum;
  return fit;
}

/// The line's value at the delayed frame.
double fitMotion(const Filter& filter) {
  const Filter::LineFit& fit = filter.fit;
  double sum = 0;
  double moment = 0;
  for (int32_t index = 0; index < fit.period; ++index) {
    const auto motion =
        static_cast<double>(saturatingCast<int64_t>(kFitResolution * filter.motions[fit.shift + index]));
    sum += motion;
    moment += (fit.centre - index) * motion;
  }
  // A single motion has no slope and makes the determinant 0, so it is returned as it is. An empty
  // window gives 0.
  if (fit.period < 2) return sum / kFitResolution;
  // If the window lies evenly around the delayed frame, negatedSum is 0 and this is the plain
  // mean.
  return (sum * static_cast<double>(fit.sumOfSquares) + moment * static_cast<double>(fit.negatedSum)) /
         (static_cast<double>(fit.determinant) * kFitResolution);
}

/// Once the camera keeps turning fast, both now and at the delayed frame, the view is made to turn with it.
void updatePulls(Filter& filter, double delayedMotion) {
  approach(filter.meanDelayedMotion, std::abs(delayedMotion), kMeanRate);
  const double activity = std::min(filter.meanDelayedMotion, filter.meanMotion);
  // The negated comparison also returns when a mean is not a number.
  if (!(activity > filter.pullThresholdLow)) return;
  // Thresholds of 0.02 and 0.04 with an activity of 0.03 give a share of 0.5, hence a motion pull
  // of 0.5 and a drift pull of 0.05.
  const double share = (activity - filter.pullThresholdLow) / (filter.pullThresholdHigh - filter.pullThresholdLow);
  filter.motionPull = clampNumber(share, 0, 1);
  filter.driftPull = kDriftPullShare * filter.motionPull;
}

double stepRamp(Filter& filter) {
  // The request is used up here, so a state copied after this frame continues the same ramp.
  // Starting from lastResult avoids a jump in velocity.
  if (std::exchange(filter.restart, 0)) {
    filter.rampStart = filter.lastResult;
    filter.rampTarget = filter.fittedMotion + filter.adjustment;
    filter.rampStep = 0;
  }
  // From 2 to 6 over 4 frames the results are 3, 4, 5 and 6, and 6 from then on. A length of 1
  // reaches the target at once.
  if (++filter.rampStep >= filter.rampLength) return filter.rampTarget;
  return filter.rampStart +
         (filter.rampTarget - filter.rampStart) * static_cast<double>(filter.rampStep) / filter.rampLength;
}

}  // namespace

uint32_t nad_Deshaker2_TrialError_Filter_getBufferSize(int32_t frames) {
  return std::max(frames, kDefaultFitPeriod) * uint32_t{sizeof(double)} + kBufferSlack +
         nad_Deshaker2_LevelingFilter_getBufferSize();
}

nad_Result nad_construct_Deshaker2_TrialError_Filter(Filter* filter, nad_Heap2* heap) {
  *filter = {.heap = heap, .fitPeriod = kDefaultFitPeriod, .rampLength = 2};
  return nad_construct_Deshaker2_LevelingFilter(&filter->levelingFilter, heap);
}

nad_Result nad_destruct_Deshaker2_TrialError_Filter(Filter* filter) {
  filter->motions.recycle(filter->heap);
  return nad_destruct_Deshaker2_LevelingFilter(&filter->levelingFilter);
}

nad_Result nad_Deshaker2_TrialError_Filter_init(Filter* filter, double /*margin*/) {
  const int32_t window = std::max(filter->delay, filter->fitPeriod);
  if (filter->delay < 0 || window > kLongestWindow) return NADREL_ERROR_PARAM;
  filter->fit = lineFitOf(std::max(filter->fitPeriod, 0), filter->delay);

  // At a delay near the period the shifted window reaches further back than either.
  const int32_t oldestInFit = filter->fit.shift + static_cast<int32_t>(filter->fit.period);
  // With a period of 65 and a delay of 60, window plus spares is 74, but the fit reaches back over
  // 79 motions.
  NAD_TRY(filter->motions.init(filter->heap, std::max(window + kSpareMotions, oldestInFit)));
  NAD_TRY(nad_Deshaker2_TrialError_Filter_clear(filter));
  filter->spreadWindow = std::min(filter->spreadWindow, filter->motions.capacity);
  filter->preprocessCount = 0;
  filter->motionPull = filter->driftPull = 0;
  return nad_Deshaker2_LevelingFilter_init(&filter->levelingFilter);
}

nad_Result nad_Deshaker2_TrialError_Filter_clear(Filter* filter) {
  std::ranges::fill(filter->motions.storage(), 0.0);
  filter->motions.clear();
  filter->restart = 0;
  filter->lastResult = filter->rampStart = 0;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_Filter_preprocess(Filter* filter, int32_t /*flag*/, double motion, double drift) {
  // The first motion stands in for all earlier ones, so that the fit sees no jump from zero.
  if (filter->preprocessCount == 0) std::ranges::fill(filter->motions.storage(), motion);
  filter->motions[0] = motion;
  // While the delay fills, no process call follows to move the ring, so it is moved here.
  // Afterwards the head stays on the newest frame until process has run.
  if (filter->preprocessCount++ < filter->delay) {
    filter->motions.advance();
    return NADREL_OK;
  }
  filter->fittedMotion = fitMotion(*filter);
  filter->spread = spreadOf(filter->motions, filter->spreadWindow);
  filter->lastDrift = drift;
  approach(filter->meanMotion, std::abs(motion), kMeanRate);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_Filter_process(Filter* filter, double* result, int32_t flag, double motion,
                                                   double drift, double offset) {
  if (filter->leveling) {
    return nad_Deshaker2_LevelingFilter_process(&filter->levelingFilter, result, flag, motion, drift, offset);
  }
  const double delayedMotion = filter->motions[filter->delay];
  // This brings the following frame's motion to index `delay` for the next call, which is how a
  // trial looks ahead.
  filter->motions.advance();
  updatePulls(*filter, delayedMotion);

  double velocity = stepRamp(*filter);
  // The pulls change the result but not the ramp, which continues from its own start and target. A
  // later restart begins at the pulled result.
  approach(velocity, delayedMotion, filter->motionPull);
  approach(velocity, drift, filter->driftPull);

  filter->motionResidual = delayedMotion - velocity;
  filter->driftResidual = drift - velocity;
  filter->offsetResidual = offset - velocity;
  *result = filter->lastResult = velocity;
  return NADREL_OK;
}

}  // namespace nadrel
