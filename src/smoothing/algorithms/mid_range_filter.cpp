/*
 * Turns one axis's motion and drift into a result for the frame. Its main routine takes one of
 * three paths: a still view repeats the delayed frame's motion, a shift goes through the mid-range
 * law and is averaged with the last result, and a roll is pulled towards its drift. It then stores
 * the spread, the offset and the last result for the next frame and the owner. A levelled roll
 * goes to the levelling filter instead and leaves those three as they are.
 */
#include "smoothing/algorithms/mid_range_filter.h"

namespace nadrel {
namespace {

constexpr int32_t kHistoryLength = 32;
constexpr uint32_t kBufferSize = 16640;
/// The view follows a roll drift of this many radians fully.
constexpr double kLargeRoll = 0.1;
constexpr double kNearlyStillPull = 1.0 / 32;

double followDelayedFrame(nad_Deshaker2_MidRange_Filter& filter, double motion) {
  // Stored before the read below, so that a delay of 0 returns this very motion.
  filter.motions[0] = motion;
  const double delayedMotion = filter.motions[filter.delay];
  filter.motions.advance();
  return delayedMotion;
}

// The law needs the new motion in slot 0, so the ring advances only after the step. The last
// result is itself such a mean, so older results fade by half each frame: a new 10 after a last
// result of 6 gives 8.
double filterShift(nad_Deshaker2_MidRange_Filter& filter, double motion, double drift) {
  filter.motions[0] = motion;
  double result = filter.law.step(filter.motions, drift);
  filter.motions.advance();
  if (filter.nearlyStill) approach(result, drift, kNearlyStillPull);
  approach(result, drift, filter.zoomChangePull);
  return (result + filter.lastResult) / 2;
}

double filterRoll(const nad_Deshaker2_MidRange_Filter& filter, double result, double drift) {
  // The square drops the sign and spares small drifts: 0.05 radians gives a share of 0.25, 0.01
  // gives 0.01, and 0.1 or more gives 1. A changing zoom puts a floor under that share.
  const double size = drift / kLargeRoll;
  approach(result, drift, std::min(std::max(size * size, filter.zoomChangePull), 1.0));
  return result;
}

}  // namespace

uint32_t nad_Deshaker2_MidRange_Filter_getBufferSize() { return kBufferSize; }

nad_Result nad_construct_Deshaker2_MidRange_Filter(nad_Deshaker2_MidRange_Filter* filter, nad_Heap2* heap) {
  *filter = {.heap = heap, .law = {.window = 12, .coefficient = 1.0, .decay = 1.0}};
  return nad_construct_Deshaker2_LevelingFilter(&filter->leveling, heap);
}

nad_Result nad_destruct_Deshaker2_MidRange_Filter(nad_Deshaker2_MidRange_Filter* filter) {
  filter->motions.recycle(filter->heap);
  return nad_destruct_Deshaker2_LevelingFilter(&filter->leveling);
}

nad_Result nad_Deshaker2_MidRange_Filter_init(nad_Deshaker2_MidRange_Filter* filter, double margin) {
  // The ring must reach back to slot `delay`: a delay of 40 makes it at least 41 long instead of
  // 32.
  NAD_TRY(filter->motions.init(filter->heap, std::max(kHistoryLength, filter->delay + 1)));
  filter->law.margin = margin;
  filter->law.amplitude = 0;
  return nad_Deshaker2_LevelingFilter_init(&filter->leveling);
}

// For a roll that isn't still, *result is read as well as written, so the caller must fill it
// first.
nad_Result nad_Deshaker2_MidRange_Filter_run(nad_Deshaker2_MidRange_Filter* filter, double* result, int32_t mode,
                                             double motion, double drift) {
  if (filter->still) {
    *result = followDelayedFrame(*filter, motion);
  } else {
    *result = mode == kMidRangeRoll ? filterRoll(*filter, *result, drift) : filterShift(*filter, motion, drift);
  }
  filter->spread = spreadOf(filter->motions, filter->spreadWindow);

  // With a frozen offset of 3, a drift of 10 gives 13 whatever the filter above came to.
  if (filter->fixLevel == 0) {
    *result = filter->offset + drift;
  } else {
    filter->offset = *result - drift;
  }
  filter->lastResult = *result;
  ++filter->callCount;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_MidRange_Filter_process(nad_Deshaker2_MidRange_Filter* filter, double* result, double motion,
                                                 double drift) {
  return nad_Deshaker2_MidRange_Filter_run(filter, result, kMidRangeShift, motion, drift);
}

nad_Result nad_Deshaker2_MidRange_Filter_processZ(nad_Deshaker2_MidRange_Filter* filter, double* result, double motion,
                                                  double drift) {
  return nad_Deshaker2_MidRange_Filter_run(filter, result, kMidRangeRoll, motion, drift);
}

nad_Result nad_Deshaker2_MidRange_Filter_processZLeveling(nad_Deshaker2_MidRange_Filter* filter, double* result,
                                                          int32_t flag, double motion, double drift, double offset) {
  ++filter->callCount;
  return nad_Deshaker2_LevelingFilter_process(&filter->leveling, result, flag, motion, drift, offset);
}

}  // namespace nadrel
