/*
 * Stores a linear form as one array, coefficients by variable index and the constant in the last
 * slot, so clearing and scaling treat both alike. Init must come before the other operations,
 * which use the array's pointer as the sign of readiness. The form can then be built up term by
 * term and copied out as a matrix row.
 */
#include "smoothing/solver/linear_expression.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

bool isReady(const nad_LinearExpression* expression) { return expression && expression->entries; }

}  // namespace

uint32_t nad_LinearExpression_getBufferSize(int32_t variables) { return (variables + 1U) * sizeof(double); }

nad_Result nad_construct_LinearExpression(nad_LinearExpression* expression, nad_Heap2* heap) {
  return heap ? constructOnHeap(expression, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_LinearExpression(nad_LinearExpression* expression) {
  if (!expression) return NADREL_ERROR_PARAM;
  release(expression->heap, expression->entries);
  zeroFill(*expression);
  return NADREL_OK;
}

nad_Result nad_LinearExpression_recycle(nad_LinearExpression* expression) {
  return reconstruct(expression, nad_destruct_LinearExpression, nad_construct_LinearExpression);
}

nad_Result nad_LinearExpression_init(nad_LinearExpression* expression, int32_t variables) {
  if (variables < 0) return NADREL_ERROR_PARAM;
  // Frees the entries of an earlier init. The allocation below relies on the heap pointer being in
  // place again afterwards, although destructing zeroes it.
  NAD_TRY(nad_LinearExpression_recycle(expression));
  expression->entries = allocateZeroed<double>(expression->heap, int64_t{variables} + 1);
  // The expression is left without entries here, so later operations refuse it until an init
  // succeeds.
  if (!expression->entries) return NADREL_ERROR_PARAM;
  expression->count = variables + 1;
  return NADREL_OK;
}

nad_Result nad_LinearExpression_clear(nad_LinearExpression* expression) {
  if (!isReady(expression)) return NADREL_ERROR_PARAM;
  std::fill_n(expression->entries, expression->count, 0.0);
  return NADREL_OK;
}

nad_Result nad_LinearExpression_addTerm(nad_LinearExpression* expression, const nad_LinalgVariable* variable,
                                        double coefficient) {
  if (!isReady(expression)) return NADREL_ERROR_PARAM;
  const int32_t constantIndex = expression->count - 1;
  // With 3 variables the constant sits at index 3, so a variable of index 3 is refused rather than
  // added to the constant. Only the index counts; the name is not looked at.
  if (variable && (variable->index < 0 || variable->index >= constantIndex)) return NADREL_ERROR_PARAM;
  expression->entries[variable ? variable->index : constantIndex] += coefficient;
  return NADREL_OK;
}

nad_Result nad_LinearExpression_mulCoeff(nad_LinearExpression* expression, double factor) {
  if (!isReady(expression)) return NADREL_ERROR_PARAM;
  for (double& entry : std::span(expression->entries, expression->count)) entry *= factor;
  return NADREL_OK;
}

nad_Result nad_LinearExpression_asMatrixForm(const nad_LinearExpression* expression, double* row, double* constant) {
  if (!isReady(expression) || !row) return NADREL_ERROR_PARAM;
  // For 2a + 5b + 7 the row receives 2 and 5, and the 7 goes to `constant` or becomes the row's
  // third value. Without `constant`, `row` therefore needs room for one value more than there are
  // variables.
  double* const afterCoefficients = std::copy_n(expression->entries, expression->count - 1, row);
  *(constant ? constant : afterCoefficients) = expression->entries[expression->count - 1];
  return NADREL_OK;
}

}  // namespace nadrel
