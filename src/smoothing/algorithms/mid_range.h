/*
 * Declares the mid-range smoother: one core, one filter for each of x, y and roll, and the
 * settings from which the filters are tuned. The levels are stored next to the values worked out
 * from them, so that these can be worked out again when the frame rate or the picture size
 * changes. Construct it, set it up and call init before the first deshake, which hands the filter
 * callbacks and their contexts to the core.
 */
#pragma once

#include "smoothing/algorithms/mid_range_filter.h"

namespace nadrel {

/// Smooths by the mid-range law, which needs no look-ahead. While the camera is still, the correction stays as it is.
struct nad_Deshaker2_MidRange {
  nad_Deshaker2_Common core;
  // Held in the order x, y, roll, which refreshMargins relies on when it unpacks them.
  PerAxis<nad_Deshaker2_MidRange_Filter> filters;
  // Kept so that setFrameRate and init can tune the filters again.
  int32_t fixLevel;
  int32_t noMovementLevel;
  // Read anew for each motion, where it picks the roll filter, the way the margins are measured
  // and the mode of confinement.
  uint32_t leveling;  ///< Keep the horizon level.
  // Worked out from noMovementLevel and the core; the filters' spreads are compared with them.
  PerAxis<double> stillThresholds;
  nad_Deshaker2_MidRange_Parameters parameters;
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_MidRange_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_MidRange(nad_Deshaker2_MidRange* smoother, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_MidRange(nad_Deshaker2_MidRange* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_setFrameRate(nad_Deshaker2_MidRange* smoother,
                                                                        double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_setFixLevel(nad_Deshaker2_MidRange* smoother, int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_setNoMovementLevel(nad_Deshaker2_MidRange* smoother,
                                                                              int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_MidRange_getDefaultParameters(nad_Deshaker2_MidRange_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_setParameters(
    nad_Deshaker2_MidRange* smoother, const nad_Deshaker2_MidRange_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_init(nad_Deshaker2_MidRange* smoother, int32_t inputWidth,
                                                                int32_t inputHeight, int32_t outputWidth,
                                                                int32_t outputHeight, int32_t delay);
// A null motion is allowed: it adds no frame and runs no filter, and the call goes straight to
// finishing an output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_deshake(nad_Deshaker2_MidRange* smoother, nad_Mvec8Real* out,
                                                                   const nad_Mvec8Real* motion);

/// The context is the axis's filter.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_filterXY(void* context, double* result, int32_t flag,
                                                                    double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_filterRoll(void* context, double* result, int32_t flag,
                                                                      double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_MidRange_filterRollLeveling(void* context, double* result,
                                                                              int32_t flag, double motion, double drift,
                                                                              double offset);

}  // namespace nadrel
