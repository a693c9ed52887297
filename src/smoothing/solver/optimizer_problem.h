#pragma once

#include "smoothing/solver/admm.h"

namespace nadrel {

enum OptimizerMode : uint32_t {
  kOptimizerLeastSquares = 1,  ///< Squared velocities and accelerations, solved directly.
  kOptimizerConstrained = 2,   ///< Their absolute values, under hard crop constraints, solved by iteration.
};

struct nad_Deshaker2_Optimizer_InitParam {
  uint32_t frames;  ///< The window holds one more than this.
  uint32_t mode;    ///< An OptimizerMode.
};

/// Owns the arrays of the constrained problem. Every operation answers a null pointer with NADREL_ERROR_PARAM.
struct nad_Deshaker2_Optimizer_Problem {
  nad_Heap2* heap;
  nad_Deshaker2_Optimizer_InitParam param;
  AdmmArrays arrays;
};

/// The solver's sizes for a window.
nad_Admm_Dims admmDimsOf(const nad_Deshaker2_Optimizer_InitParam& param);

/// Two frames, least squares.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_Optimizer_InitParam_getDefault(nad_Deshaker2_Optimizer_InitParam* param);

NAD_EXPORT uint32_t nad_Deshaker2_Optimizer_Problem_getBufferSize(const nad_Deshaker2_Optimizer_InitParam* param);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Deshaker2_Optimizer_Problem(nad_Deshaker2_Optimizer_Problem* problem,
                                                                              nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Deshaker2_Optimizer_Problem(nad_Deshaker2_Optimizer_Problem* problem);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_Problem_recycle(nad_Deshaker2_Optimizer_Problem* problem);
/// May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_Problem_init(
    nad_Deshaker2_Optimizer_Problem* problem, const nad_Deshaker2_Optimizer_InitParam* param);
/// Zeroes the arrays. NADREL_ERROR_PARAM before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_Problem_clear(nad_Deshaker2_Optimizer_Problem* problem);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_Deshaker2_Optimizer_Problem_getNML(const nad_Deshaker2_Optimizer_Problem* problem, uint32_t* unknowns,
                                       uint32_t* penaltyRows, uint32_t* constraintRows);
/// Points the solver's record at the arrays.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Optimizer_Problem_cast(const nad_Deshaker2_Optimizer_Problem* problem,
                                                                         nad_Admm_SolveParam* out);

}  // namespace nadrel
