#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// Tracks a scalar that moves at a nearly constant velocity, over irregular time steps in any one unit. Every operation
/// answers a null pointer with NADREL_ERROR_PARAM.
struct nad_AlphaBetaFilter {
  nad_Heap2* heap;
  double x_init;
  double v_init;
  double alpha;     ///< The share of a prediction's error that corrects the position.
  double beta;      ///< The share that corrects the velocity.
  double x;         ///< Position.
  double v;         ///< Velocity.
  double residual;  ///< Error of the last prediction.
  double lastStep;  ///< 0 before the first estimate.
  double elapsed;
};

NAD_EXPORT uint32_t nad_nad_AlphaBetaFilter_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_AlphaBetaFilter(nad_AlphaBetaFilter* filter, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_AlphaBetaFilter(nad_AlphaBetaFilter* filter);
NAD_EXPORT NAD_NODISCARD nad_Result nad_AlphaBetaFilter_recycle(nad_AlphaBetaFilter* filter);
/// Starts a new track.
NAD_EXPORT NAD_NODISCARD nad_Result nad_AlphaBetaFilter_init(nad_AlphaBetaFilter* filter, double alpha, double beta,
                                                             double position, double velocity);

/// Takes a measurement made `step` after the last one. NADREL_ERROR_PARAM, with nothing changed, unless step > 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_AlphaBetaFilter_estimate(nad_AlphaBetaFilter* filter, double* position,
                                                                 double measurement, double step);
/// The position `time` > 0 after the last measurement, with `trendWeight` of the trend of the last correction added.
NAD_EXPORT NAD_NODISCARD nad_Result nad_AlphaBetaFilter_predict(const nad_AlphaBetaFilter* filter, double* position,
                                                                double time, double trendWeight);

}  // namespace nadrel
