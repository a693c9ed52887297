#pragma once

#include "smoothing/algorithms/barrier_filter.h"
#include "smoothing/algorithms/mid_range_law.h"

namespace nadrel {

/// What SuperStable makes of the camera's movement.
enum SuperStableMode : int32_t {
  kSuperStableLocked = 0,     ///< Held still, and the view does not move.
  kSuperStableSettling = 1,   ///< Held still, but the view still follows a little.
  kSuperStableFollowing = 2,  ///< Moving steadily, as in a pan.
  kSuperStableShaking = 3,
};

/// Aims at a locked view. Tells a fixed camera from a moving or a shaking one, blends towards that state's barrier, and
/// follows the camera only as far as the barrier demands.
struct nad_Deshaker2_SuperStable {
  struct Roll {
    Ring<double> motions;
    double drift;
    double lastResult;
    MidRangeLaw law;
    double zoomChangePull;
    double blendWeight;  ///< Of the drift against the law's result.
    double followGain;   ///< What a barrier would ask of the roll. Does not affect the output.
  };

  nad_Deshaker2_Common core;
  int32_t fixLevel;
  uint32_t fixed;
  ZoomRelease release;
  BarrierAxes axes;
  Roll roll;
  SuperStableMode mode;
  double oisSwitchCoefficient;  ///< Does not affect the output.
  nad_Deshaker2_Barrier barrier;
  nad_Deshaker2_SuperStable_Parameters parameters;
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_SuperStable_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_SuperStable(nad_Deshaker2_SuperStable* smoother,
                                                                        nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_SuperStable(nad_Deshaker2_SuperStable* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_setFrameRate(nad_Deshaker2_SuperStable* smoother,
                                                                           double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_setFixLevel(nad_Deshaker2_SuperStable* smoother,
                                                                          int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_SuperStable_getDefaultParameters(nad_Deshaker2_SuperStable_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_setParameters(
    nad_Deshaker2_SuperStable* smoother, const nad_Deshaker2_SuperStable_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_init(nad_Deshaker2_SuperStable* smoother,
                                                                   int32_t inputWidth, int32_t inputHeight,
                                                                   int32_t outputWidth, int32_t outputHeight,
                                                                   int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_deshake(nad_Deshaker2_SuperStable* smoother,
                                                                      nad_Mvec8Real* out, const nad_Mvec8Real* motion);

/// The context is a BarrierAxis.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_preprocessXY(void* context, double* result, int32_t flag,
                                                                           double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_filterXY(void* context, double* result, int32_t flag,
                                                                       double motion, double drift, double offset);
/// The context is the Roll.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_preprocessRoll(void* context, double* result,
                                                                             int32_t flag, double motion, double drift,
                                                                             double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_SuperStable_filterRoll(void* context, double* result, int32_t flag,
                                                                         double motion, double drift, double offset);

/// Steps the OIS coefficient up while the camera is fixed at a high zoom, and down otherwise. Deshake does so itself.
NAD_EXPORT NAD_NODISCARD nad_Result calculate_ois_switch_coeff(nad_Deshaker2_SuperStable* smoother);

}  // namespace nadrel
