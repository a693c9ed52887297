#pragma once

#include "smoothing/core.h"

namespace nadrel {

/// Locks the view, and drags it along once it lies a share of the output's size from the centre.
struct nad_Deshaker2_UltraZoom {
  struct Axis {
    double rememberedDrift;  ///< Times the zoom, so that it survives a change of zoom.
    double zoom;
  };

  nad_Deshaker2_Common core;
  PerAxis<Axis> axes;
  double ratio;          ///< That share, from the fix level.
  double threshold;      ///< The same in pixels, at the delayed frame's zoom.
  Point2d displacement;  ///< Of the view from the centre, before confinement.
  double lastDistance;   ///< Its length times the zoom.
  nad_Heap2* heap;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_UltraZoom_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_UltraZoom(nad_Deshaker2_UltraZoom* smoother,
                                                                      nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_UltraZoom(nad_Deshaker2_UltraZoom* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_setFrameRate(nad_Deshaker2_UltraZoom* smoother,
                                                                         double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_setFixLevel(nad_Deshaker2_UltraZoom* smoother,
                                                                        int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_init(nad_Deshaker2_UltraZoom* smoother, int32_t inputWidth,
                                                                 int32_t inputHeight, int32_t outputWidth,
                                                                 int32_t outputHeight, int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_deshake(nad_Deshaker2_UltraZoom* smoother,
                                                                    nad_Mvec8Real* out, const nad_Mvec8Real* motion);

/// Hold the view still and remember its drift; the roll slowly re-centres. The context is an Axis.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_lockXY(void* context, double* result, int32_t flag,
                                                                   double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_lockRoll(void* context, double* result, int32_t flag,
                                                                     double motion, double drift, double offset);
/// Move the view so that it keeps the remembered drift.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_holdXY(void* context, double* result, int32_t flag,
                                                                   double motion, double drift, double offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_UltraZoom_holdRoll(void* context, double* result, int32_t flag,
                                                                     double motion, double drift, double offset);

}  // namespace nadrel
