#pragma once

#include <array>

#include "motion/quaternion.h"
#include "smoothing/algorithms/alpha_beta_filter.h"

namespace nadrel {

/// Extrapolates an orientation, with a filter for each component of its rotation vector. Every operation answers a null
/// pointer, and estimate and predict a predictor that is not initialised, with NADREL_ERROR_PARAM.
struct nad_Deshaker2_RotationPredictor {
  enum State : uint32_t { kConstructed = 0, kInitialized = 2 };

  nad_Heap2* heap;
  State state;
  int64_t lastTime;
  std::array<nad_AlphaBetaFilter, 3> filters;
};

NAD_EXPORT uint32_t nad_Deshaker2_RotationPredictor_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result
nad_construct_Deshaker2_RotationPredictor(nad_Deshaker2_RotationPredictor* predictor, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_destruct_Deshaker2_RotationPredictor(nad_Deshaker2_RotationPredictor* predictor);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RotationPredictor_recycle(nad_Deshaker2_RotationPredictor* predictor);
/// Starts at rest at the identity, at time 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RotationPredictor_init(nad_Deshaker2_RotationPredictor* predictor);

/// Takes the orientation at `time` and gives the filtered one. NADREL_ERROR_PARAM unless `time` is after the last.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RotationPredictor_estimate(nad_Deshaker2_RotationPredictor* predictor,
                                                                             nad_Quaternion* out,
                                                                             const nad_Quaternion* orientation,
                                                                             int64_t time);
/// The orientation at a `time` after the last estimate's.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_RotationPredictor_predict(
    const nad_Deshaker2_RotationPredictor* predictor, nad_Quaternion* out, int64_t time);

/// As nad_Deshaker2_Optimizer_rotationVectorToQuaternion.
NAD_EXPORT nad_Quaternion nad_Deshaker2_RotationPredictor_rotationVectorToQuaternion(const Vector3* vector);

}  // namespace nadrel
