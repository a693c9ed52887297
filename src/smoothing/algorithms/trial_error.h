#pragma once

#include "runtime/thread/timer.h"
#include "smoothing/algorithms/trial_error_filter.h"
#include "smoothing/core.h"

namespace nadrel {

struct nad_Deshaker2_TrialError_Trial;

/// Uses the look-ahead: simulates six plans for the view's velocity over the buffered frames, on the pool if there is
/// one, and keeps the plan that stays inside the input longest.
struct nad_Deshaker2_TrialError {
  nad_Deshaker2_Common core;
  PerAxis<nad_Deshaker2_TrialError_Filter> filters;
  int32_t fixLevel;
  int32_t noMovementLevel;
  int32_t lookahead;  ///< Frames simulated after the delayed one; -1 without a delay.
  double adjustmentGain;
  int32_t baseRampLength;
  double rollScale;  ///< What a radian of roll weighs in a score, in pixels.
  PerAxis<double> stillThresholds;
  int64_t framesProcessed;
  int32_t stepBudget;  ///< Frames that one trial may simulate.
  int32_t lastReach;
  int32_t safeReach;  ///< From here on a plan is scored by its drift, not by its margins.
  int32_t smallestReach;
  uint32_t nearlyStill;
  uint32_t still;
  int64_t holdCount;
  double heldRoll;    ///< The roll drift at which the hold began.
  uint32_t leveling;  ///< Keep the horizon level. Set it before init.
  nad_Deshaker2_TrialError_Parameters parameters;
  nad_Timer timer;
  /// Microseconds since the frame began, read by every trial; they stop at 5 ms. nad_Timer_get after construct. A clock
  /// that stands still makes the results independent of the machine's speed.
  uint32_t (*readClock)(const nad_Timer* timer);
  nad_Heap2* heap;
  nad_Deshaker2_TrialError_Trial* trials;  ///< One for each plan. Too large for a worker's stack, so on the heap.
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_TrialError_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_TrialError(nad_Deshaker2_TrialError* smoother,
                                                                       nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_TrialError(nad_Deshaker2_TrialError* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_setFrameRate(nad_Deshaker2_TrialError* smoother,
                                                                          double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_setFixLevel(nad_Deshaker2_TrialError* smoother,
                                                                         int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_setNoMovementLevel(nad_Deshaker2_TrialError* smoother,
                                                                                int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_TrialError_getDefaultParameters(nad_Deshaker2_TrialError_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_setParameters(
    nad_Deshaker2_TrialError* smoother, const nad_Deshaker2_TrialError_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_init(nad_Deshaker2_TrialError* smoother,
                                                                  int32_t inputWidth, int32_t inputHeight,
                                                                  int32_t outputWidth, int32_t outputHeight,
                                                                  int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_deshake(nad_Deshaker2_TrialError* smoother,
                                                                     nad_Mvec8Real* out, const nad_Mvec8Real* motion);

/// Starts the clock of a frame. Deshake does so itself.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_runTimer(nad_Deshaker2_TrialError* smoother);

/// The context is the axis's filter.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_preprocessAxis(void* context, double* result, int32_t flag,
                                                                            double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_filterAxis(void* context, double* result, int32_t flag,
                                                                        double motion, double drift, double offset);

}  // namespace nadrel
