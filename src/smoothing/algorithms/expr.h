/*
 * Declares the state and the C-style operations of a smoother that holds one nad_Deshaker2_Common
 * core, barrier state for the shifts and a separate state for the roll. The frame operations take
 * the smoother itself, while the axis callbacks take a void context, so that shifts and roll can
 * share one callback signature. A caller constructs the smoother first, tunes it and gives init
 * the picture sizes, then passes motions to deshake, and destructs it last.
 */
#pragma once

#include "smoothing/algorithms/barrier_filter.h"

namespace nadrel {

/// Follows the drift beyond a narrow barrier, which widens while the camera is still. Made for high zoom.
struct nad_Deshaker2_Expr {
  // Kept as one struct so that a single context pointer reaches both values.
  struct Roll {
    HeldOffset held;
    double gain;
  };

  nad_Deshaker2_Common core;
  int32_t fixLevel;
  uint32_t still;
  ZoomRelease release;
  BarrierAxes axes;
  Roll roll;
  double barrierOffset;
  double barrierPower;
  nad_Deshaker2_Expr_Parameters parameters;
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_Expr_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_Expr(nad_Deshaker2_Expr* smoother, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_Expr(nad_Deshaker2_Expr* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_setFrameRate(nad_Deshaker2_Expr* smoother, double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_setFixLevel(nad_Deshaker2_Expr* smoother, int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_getDefaultParameters(nad_Deshaker2_Expr_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_setParameters(nad_Deshaker2_Expr* smoother,
                                                                     const nad_Deshaker2_Expr_Parameters* parameters);
// Four sizes of the same type stand side by side, input before output and width before height, so
// a swapped pair still compiles.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_init(nad_Deshaker2_Expr* smoother, int32_t inputWidth,
                                                            int32_t inputHeight, int32_t outputWidth,
                                                            int32_t outputHeight, int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_deshake(nad_Deshaker2_Expr* smoother, nad_Mvec8Real* out,
                                                               const nad_Mvec8Real* motion);

/// The context is a BarrierAxis.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_preprocessXY(void* context, double* result, int32_t flag,
                                                                    double motion, double drift, double offset);
// The void pointer hides the type: a Roll passed here, or a BarrierAxis passed to filterRoll,
// would compile and then be misread.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_filterXY(void* context, double* result, int32_t flag,
                                                                double motion, double drift, double offset);
/// The context is the Roll.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_preprocessRoll(void* context, double* result, int32_t flag,
                                                                      double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Expr_filterRoll(void* context, double* result, int32_t flag,
                                                                  double motion, double drift, double offset);

}  // namespace nadrel
