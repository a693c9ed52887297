/*
 * Follows a value by predicting it from position and velocity, then correcting both by fixed
 * shares of the prediction's error. Init sets the shares and the starting state, estimate advances
 * the state with each measurement, and predict looks ahead without changing it.
 */
#include "smoothing/algorithms/alpha_beta_filter.h"

#include "runtime/object.h"

namespace nadrel {

uint32_t nad_nad_AlphaBetaFilter_getBufferSize() { return 1; }

nad_Result nad_construct_AlphaBetaFilter(nad_AlphaBetaFilter* filter, nad_Heap2* heap) {
  return heap ? constructOnHeap(filter, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_AlphaBetaFilter(nad_AlphaBetaFilter* filter) {
  if (!filter) return NADREL_ERROR_PARAM;
  *filter = {};
  return NADREL_OK;
}

nad_Result nad_AlphaBetaFilter_recycle(nad_AlphaBetaFilter* filter) {
  return reconstruct(filter, nad_destruct_AlphaBetaFilter, nad_construct_AlphaBetaFilter);
}

nad_Result nad_AlphaBetaFilter_init(nad_AlphaBetaFilter* filter, double alpha, double beta, double position,
                                    double velocity) {
  // Must come first, as the clearing in destruct would wipe the values set below.
  NAD_TRY(nad_AlphaBetaFilter_recycle(filter));
  filter->alpha = alpha;
  filter->beta = beta;
  filter->x = filter->x_init = position;
  filter->v = filter->v_init = velocity;
  return NADREL_OK;
}

nad_Result nad_AlphaBetaFilter_estimate(nad_AlphaBetaFilter* filter, double* position, double measurement,
                                        double step) {
  // Written as a negation so that a NaN step is refused too.
  if (!filter || !position || !(step > 0)) return NADREL_ERROR_PARAM;
  const double predicted = filter->x + filter->v * step;
  // With x = 0, v = 1, alpha = 0.5, beta = 0.1, step 2 and measurement 4: predicted 2, residual 2,
  // new x 3 and new v 1.1.
  filter->residual = measurement - predicted;
  filter->x = predicted + filter->alpha * filter->residual;
  filter->v += filter->beta * filter->residual / step;
  filter->lastStep = step;
  filter->elapsed += step;
  *position = filter->x;
  return NADREL_OK;
}

nad_Result nad_AlphaBetaFilter_predict(const nad_AlphaBetaFilter* filter, double* position, double time,
                                       double trendWeight) {
  if (!filter || !position || !(time > 0)) return NADREL_ERROR_PARAM;
  *position = filter->x + filter->v * time;
  // Before the first estimate lastStep is 0 and would be divided by. Continuing the numbers in
  // estimate, time 1 and weight 1 give 3 + 1.1 + 0.5 = 4.6.
  if (filter->lastStep > 0) *position += filter->alpha * filter->residual * time / filter->lastStep * trendWeight;
  return NADREL_OK;
}

}  // namespace nadrel
