/*
 * Adds the Hessian and gradient of a weighted squared linear form to a caller's matrices. square
 * copies the form, its constant last, and lists the positions that are not 0; updateHessianGrad
 * then follows the list, so its cost depends on the filled entries and not on the number of
 * variables. init must succeed first. square replaces the previous form, whereas updateHessianGrad
 * accumulates, so a sum of squares alternates the two.
 */
#include "smoothing/solver/square_norm.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

/// How the list of entries that are not 0 names the constant. Variables have higher numbers.
constexpr int32_t kListedConstant = 1;

// A positive count stands for a finished init, which sets it only once both arrays exist.
bool isReady(const nad_SquareNorm* norm) { return norm && norm->count > 0; }

}  // namespace

uint32_t nad_SquareNorm_getBufferSize(int32_t variables) { return (variables + 1U) * sizeof(int32_t); }

nad_Result nad_construct_SquareNorm(nad_SquareNorm* norm, nad_Heap2* heap) {
  return heap ? constructOnHeap(norm, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_SquareNorm(nad_SquareNorm* norm) {
  if (!norm) return NADREL_ERROR_PARAM;
  release(norm->heap, norm->entries, norm->nonZero);
  zeroFill(*norm);
  return NADREL_OK;
}

nad_Result nad_SquareNorm_recycle(nad_SquareNorm* norm) {
  return reconstruct(norm, nad_destruct_SquareNorm, nad_construct_SquareNorm);
}

nad_Result nad_SquareNorm_init(nad_SquareNorm* norm, int32_t variables) {
  if (variables < 0) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_SquareNorm_recycle(norm));
  norm->entries = allocate<double>(norm->heap, int64_t{variables} + 1);
  norm->nonZero = allocate<int32_t>(norm->heap, int64_t{variables} + 1);
  if (!norm->entries || !norm->nonZero) return NADREL_ERROR_PARAM;
  norm->count = variables + 1;
  return nad_SquareNorm_clear(norm);
}

nad_Result nad_SquareNorm_clear(nad_SquareNorm* norm) {
  if (!isReady(norm)) return NADREL_ERROR_PARAM;
  std::fill_n(norm->entries, norm->count, 0.0);
  std::fill_n(norm->nonZero, norm->count, 0);
  norm->weight = 1.0;
  return NADREL_OK;
}

nad_Result nad_SquareNorm_square(nad_SquareNorm* norm, const nad_LinearExpression* expression, double weight) {
  if (!isReady(norm) || !expression || expression->count != norm->count) return NADREL_ERROR_PARAM;
  std::copy_n(expression->entries, norm->count, norm->entries);
  norm->weight = weight;
  int32_t* listEnd = norm->nonZero;
  for (int32_t index = 0; index < norm->count; ++index) {
    // Counting down from norm->count leaves 0 free to end the list and gives the constant 1.
    // Entries 3, 0, 5 are listed as 3, 1, 0.
    if (norm->entries[index] != 0) *listEnd++ = norm->count - index;
  }
  // Without this, the tail of an earlier, longer list would be read as part of this one.
  std::fill(listEnd, norm->nonZero + norm->count, 0);
  return NADREL_OK;
}

nad_Result nad_SquareNorm_updateHessianGrad(const nad_SquareNorm* norm, double* hessian, double* gradient) {
  if (!isReady(norm) || !hessian) return NADREL_ERROR_PARAM;
  const int32_t variables = norm->count - 1;
  // Without a gradient each row is one longer, its last column standing in for it.
  const ptrdiff_t stride = gradient ? variables : norm->count;
  const double constant = norm->entries[variables];

  // At most count - 1 variables are listed, so the list always ends within the array.
  for (const int32_t* first = norm->nonZero; *first > kListedConstant; ++first) {
    const int32_t row = norm->count - *first;
    // For weight 1 and the form 3x + 5, factor is 6, so the Hessian gains 18 and the gradient at
    // zero gains 30.
    const double factor = 2 * norm->weight * norm->entries[row];
    hessian[row * stride + row] += norm->entries[row] * factor;
    // Starting after first meets each pair once; writing both mirrored entries keeps the matrix
    // full and symmetric.
    for (const int32_t* second = first + 1; *second > kListedConstant; ++second) {
      const int32_t column = norm->count - *second;
      hessian[row * stride + column] += factor * norm->entries[column];
      hessian[column * stride + row] += factor * norm->entries[column];
    }
    if (constant != 0) (gradient ? gradient[row] : hessian[row * stride + variables]) += constant * factor;
  }
  return NADREL_OK;
}

}  // namespace nadrel
