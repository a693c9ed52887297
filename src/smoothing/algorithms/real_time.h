#pragma once

#include "smoothing/algorithms/rotation_predictor.h"
#include "smoothing/core.h"
#include "smoothing/solver/optimizer.h"

namespace nadrel {

/// Solves for the best path over the look-ahead on every frame, and takes its first step. It needs timestamps: a frame
/// whose predecessor has none keeps the correction. A delay above 32 frames is NADREL_ERROR_UNSUPPORTED.
struct nad_Deshaker2_RealTime {
  nad_Deshaker2_Common core;
  int32_t fixLevel;
  nad_Deshaker2_RealTime_Parameters parameters;
  nad_Heap2* heap;
  nad_Deshaker2_Optimizer optimizer;
  int32_t window;  ///< Frames after the delayed one that the optimiser sees; those beyond the delay are extrapolated.
  nad_Deshaker2_RotationPredictor predictor;
  Ring<nad_Quaternion> motions;
  Ring<OptimizerPoint> points;
  Ring<int64_t> intervals;  ///< Nanoseconds.
  nad_Quaternion lastCorrection;
  nad_Quaternion lastViewMotion;
};

// The operations of every algorithm; see nad_Deshaker2_AlgorithmFuncs.
NAD_EXPORT uint32_t nad_Deshaker2_RealTime_getBufferSize(int32_t frames);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_RealTime(nad_Deshaker2_RealTime* smoother, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_RealTime(nad_Deshaker2_RealTime* smoother);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_setFrameRate(nad_Deshaker2_RealTime* smoother,
                                                                        double frameRate);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_setFixLevel(nad_Deshaker2_RealTime* smoother, int32_t level);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_RealTime_getDefaultParameters(nad_Deshaker2_RealTime_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_setParameters(
    nad_Deshaker2_RealTime* smoother, const nad_Deshaker2_RealTime_Parameters* parameters);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_init(nad_Deshaker2_RealTime* smoother, int32_t inputWidth,
                                                                int32_t inputHeight, int32_t outputWidth,
                                                                int32_t outputHeight, int32_t delay);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_deshake(nad_Deshaker2_RealTime* smoother, nad_Mvec8Real* out,
                                                                   const nad_Mvec8Real* motion);

/// Does nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_noFilter(void* context, double* result, int32_t flag,
                                                                    double motion, double drift, double offset);
/// The result is the double that the context points to.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RealTime_takeAxisValue(void* context, double* result, int32_t flag,
                                                                         double motion, double drift, double offset);

/// The rotation of a homography of any scale; the identity unless its determinant is positive.
NAD_EXPORT nad_Quaternion nad_Deshaker2_RealTime_matrixToQuaternion(const nad_Mvec8Real* matrix, double focalLength);

}  // namespace nadrel
