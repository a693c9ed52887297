/*
 * Derives the constrained solver's array shapes from the frame count and walks that one table to
 * size, allocate, zero and free the arrays. The shapes are recomputed from the stored parameters,
 * so param and arrays must change together. A problem is constructed on a heap, then init fixes
 * its window and allocates; clear reuses the arrays, and cast lends them to the solver while the
 * problem keeps ownership.
 */
#include "smoothing/solver/optimizer_problem.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Problem = nad_Deshaker2_Optimizer_Problem;

/// No heap holds a longer window, and the sizes of this one still fit their types.
constexpr uint32_t kLongestWindow = 1 << 16;

auto shapesOf(const nad_Deshaker2_Optimizer_InitParam& param) { return admmArrayShapes(admmDimsOf(param)); }

}  // namespace

nad_Admm_Dims admmDimsOf(const nad_Deshaker2_Optimizer_InitParam& param) {
  // A frames value of 2 gives three frames, hence 9 unknowns, 18 penalty rows and 48 constraint
  // rows.
  const uint32_t frames = param.frames + 1;
  return {kUnknownsPerFrame * frames, kPenaltyRowsPerFrame * frames, kConstraintRowsPerFrame * frames};
}

nad_Result nad_Deshaker2_Optimizer_InitParam_getDefault(nad_Deshaker2_Optimizer_InitParam* param) {
  if (!param) return NADREL_ERROR_PARAM;
  *param = {2, kOptimizerLeastSquares};
  return NADREL_OK;
}

uint32_t nad_Deshaker2_Optimizer_Problem_getBufferSize(const nad_Deshaker2_Optimizer_InitParam* param) {
  uint32_t bytes = 1;
  for (const AdmmArrayShape& shape : shapesOf(*param)) bytes += static_cast<uint32_t>(shape.size() * sizeof(double));
  return bytes;
}

nad_Result nad_construct_Deshaker2_Optimizer_Problem(Problem* problem, nad_Heap2* heap) {
  return heap ? constructOnHeap(problem, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_Deshaker2_Optimizer_Problem(Problem* problem) {
  if (!problem) return NADREL_ERROR_PARAM;
  // The shapes depend on param, so the arrays must go before the zeroing wipes it.
  for (const AdmmArrayShape& shape : shapesOf(problem->param)) release(problem->heap, problem->arrays.*shape.array);
  zeroFill(*problem);
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_Problem_recycle(Problem* problem) {
  return reconstruct(problem, nad_destruct_Deshaker2_Optimizer_Problem, nad_construct_Deshaker2_Optimizer_Problem);
}

nad_Result nad_Deshaker2_Optimizer_Problem_init(Problem* problem, const nad_Deshaker2_Optimizer_InitParam* param) {
  // Checked before the recycling, so a refused request leaves the present arrays alone.
  if (!param || param->frames > kLongestWindow) return NADREL_ERROR_PARAM;
  // A copy, because param may point into the problem itself, which the recycling wipes.
  const nad_Deshaker2_Optimizer_InitParam wanted = *param;
  NAD_TRY(nad_Deshaker2_Optimizer_Problem_recycle(problem));
  // Stored before the allocations, so that destruct walks the same shapes even if one of them
  // fails midway.
  problem->param = wanted;
  for (const AdmmArrayShape& shape : shapesOf(wanted)) {
    NAD_TRY(reallocateZeroed(problem->heap, problem->arrays.*shape.array, shape.size()));
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_Problem_clear(Problem* problem) {
  if (!problem) return NADREL_ERROR_PARAM;
  for (const AdmmArrayShape& shape : shapesOf(problem->param)) {
    double* array = problem->arrays.*shape.array;
    if (!array) return NADREL_ERROR_PARAM;
    std::fill_n(array, shape.size(), 0.0);
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_Problem_getNML(const Problem* problem, uint32_t* unknowns, uint32_t* penaltyRows,
                                                  uint32_t* constraintRows) {
  if (!problem || !unknowns || !penaltyRows || !constraintRows) return NADREL_ERROR_PARAM;
  const nad_Admm_Dims dims = admmDimsOf(problem->param);
  *unknowns = dims.unknowns;
  *penaltyRows = dims.penaltyRows;
  *constraintRows = dims.constraintRows;
  return NADREL_OK;
}

nad_Result nad_Deshaker2_Optimizer_Problem_cast(const Problem* problem, nad_Admm_SolveParam* out) {
  if (!problem || !out) return NADREL_ERROR_PARAM;
  // Assigns just the AdmmArrays part of the record and leaves its other fields as they were. The
  // pointers go stale at the next init, recycle or destruct.
  static_cast<AdmmArrays&>(*out) = problem->arrays;
  return NADREL_OK;
}

}  // namespace nadrel
