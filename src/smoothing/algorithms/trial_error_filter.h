#pragma once

#include "runtime/container/ring.h"
#include "smoothing/leveling_filter.h"

namespace nadrel {

/// One axis of TrialError: fits a line through the motions around the delayed frame, and ramps the view's velocity to a
/// target. The owner writes the settings. Only preprocess writes to the ring, so copies may process at the same time.
struct nad_Deshaker2_TrialError_Filter {
  /// The least-squares line through `period` motions, which lie centre, centre - 1, ... frames after the delayed one.
  struct LineFit {
    int64_t sumOfSquares;  ///< Of those distances.
    int64_t negatedSum;
    int64_t period;
    int64_t determinant;
    int32_t centre;
    int32_t shift;  ///< Age of the newest motion in the fit.
  };

  nad_Heap2* heap;
  int32_t delay;
  int32_t fitPeriod;
  int32_t rampLength;
  Ring<double> motions;  ///< The head is the frame in progress.
  double lastResult;
  double rampStart;
  double rampTarget;
  int64_t rampStep;
  double lastDrift;
  double spread;
  int32_t spreadWindow;
  double fittedMotion;  ///< With `adjustment`, the target of the next ramp.
  LineFit fit;
  double motionPull;      ///< The share of the way to the delayed frame's motion that the result is moved.
  double driftPull;       ///< The same towards the drift.
  double motionResidual;  ///< The delayed frame's motion minus the result.
  double adjustment;
  uint32_t restart;       ///< The next frame starts a new ramp.
  uint32_t leveling;      ///< `levelingFilter` gives the results.
  double driftResidual;   ///< Drift minus result.
  double offsetResidual;  ///< Offset minus result.
  int64_t preprocessCount;
  nad_Deshaker2_LevelingFilter levelingFilter;
  double meanDelayedMotion;  ///< Of the absolute values.
  double meanMotion;         ///< Of the absolute values.
  double pullThresholdLow;   ///< The pulls grow from this mean motion
  double pullThresholdHigh;  ///< up to this one.
};

inline constexpr int32_t kDefaultFitPeriod = 65;

NAD_EXPORT uint32_t nad_Deshaker2_TrialError_Filter_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_TrialError_Filter(nad_Deshaker2_TrialError_Filter* filter,
                                                                              nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_TrialError_Filter(nad_Deshaker2_TrialError_Filter* filter);
/// Applies the delay and the fit period; this filter has no use for a margin. NADREL_ERROR_PARAM for a negative delay,
/// or for either above 32768 frames. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_Filter_init(nad_Deshaker2_TrialError_Filter* filter,
                                                                         double margin);
/// Forgets the motions and brings the view to rest.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_Filter_clear(nad_Deshaker2_TrialError_Filter* filter);

/// Records the newest frame and, once `delay` frames are buffered, fits the line.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_Filter_preprocess(nad_Deshaker2_TrialError_Filter* filter,
                                                                               int32_t flag, double motion,
                                                                               double drift);
/// The result for the delayed frame. Calling it again simulates the frame after.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_Filter_process(nad_Deshaker2_TrialError_Filter* filter,
                                                                            double* result, int32_t flag, double motion,
                                                                            double drift, double offset);

}  // namespace nadrel
