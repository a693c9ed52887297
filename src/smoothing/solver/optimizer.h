#pragma once

#include "motion/quaternion.h"
#include "smoothing/solver/optimizer_problem.h"
#include "smoothing/solver/square_norm.h"

namespace nadrel {

/// The largest `frames` of an optimiser.
inline constexpr int32_t kMaxOptimizerFrames = 32;

/// Pixels from the input's centre.
struct OptimizerPoint {
  float x;
  float y;
};

enum OptimizerConstraints : int32_t { kOptimizerUnconstrained = 0, kOptimizerKeepCropInside = 1 };

/// One window of a camera's path, oldest frame first, and where its solution goes.
struct nad_Deshaker2_Optimizer_FitData {
  const nad_Quaternion* motions;  ///< The camera's motion into each frame.
  int32_t motionCount;
  const double* intervals;  ///< The step before the window, then the step into each frame; null for all 1.
  int32_t intervalCount;
  const OptimizerPoint* points;   ///< For each frame, a point to pull towards the centre; null for the centre.
  nad_Quaternion lastCorrection;  ///< Of the frame before the window.
  nad_Quaternion lastViewMotion;  ///< The view's motion into that frame.
  nad_Quaternion* corrections;    ///< Receives each frame's correction.
  nad_Quaternion* viewMotions;    ///< Receives the view's motion from the frame before the window to each frame.
  int32_t outputCount;
  double correctionWeight;
  double velocityWeight;
  double accelerationWeight;
  double rollFactor;     ///< On the correction weight of the roll.
  double horizonGrowth;  ///< The last frame's correction weight over the first's.
  double pointWeight;    ///< Constrained mode only.
  int32_t constraints;   ///< OptimizerConstraints; least-squares mode only.
  double cropRatio;      ///< The crop's size over the output's.
  int32_t inputWidth;
  int32_t inputHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  double cropMarginX;  ///< Added to the crop ratio, for what the linearisation misses.
  double cropMarginY;
  double focalLength;  ///< Pixels.
};

/// Finds small corrections that make a window of a camera's path smooth and keep the crop inside the input. Keeps
/// nothing between fits. Every operation on it answers a null pointer with NADREL_ERROR_PARAM.
struct nad_Deshaker2_Optimizer {
  nad_Heap2* heap;
  nad_Pel* pool;  ///< Not used.
  nad_Deshaker2_Optimizer_InitParam param;
  nad_LinalgSystem system;
  nad_Deshaker2_Optimizer_Problem problem;
  nad_LinearExpression expression;
  nad_SquareNorm norm;
  nad_Admm solver;
};

/// A null `param` is the default one.
NAD_EXPORT uint32_t nad_Deshaker2_Optimizer_getBufferSize(const nad_Deshaker2_Optimizer_InitParam* param);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_Optimizer(nad_Deshaker2_Optimizer* optimizer,
                                                                      nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_Optimizer(nad_Deshaker2_Optimizer* optimizer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_recycle(nad_Deshaker2_Optimizer* optimizer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_setPel(nad_Deshaker2_Optimizer* optimizer, nad_Pel* pool);
/// NADREL_ERROR_PARAM for more than 32 frames or mode 0. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_init(nad_Deshaker2_Optimizer* optimizer,
                                                                 const nad_Deshaker2_Optimizer_InitParam* param);

/// Fills the two outputs. NADREL_ERROR_PARAM for an array shorter than the window, or a least-squares crop that makes
/// no sense; NADREL_ERROR_UNSUPPORTED for an unknown mode or constraint, and for a point weight in least squares.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_fit(nad_Deshaker2_Optimizer* optimizer,
                                                                nad_Deshaker2_Optimizer_FitData* data);

/// Axis times angle, for rotations of up to a quarter turn; 0 for a quaternion of no length.
NAD_EXPORT Vector3 nad_Deshaker2_Optimizer_quaternionToRotationVector(const nad_Quaternion* quaternion);
/// The unit quaternion with w >= 0.
NAD_EXPORT nad_Quaternion nad_Deshaker2_Optimizer_rotationVectorToQuaternion(const Vector3* vector);

}  // namespace nadrel
