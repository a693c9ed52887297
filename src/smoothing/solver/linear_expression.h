#pragma once

#include "smoothing/solver/linalg_system.h"

namespace nadrel {

/// A dense linear form. Every failure, a full heap included, is NADREL_ERROR_PARAM.
struct nad_LinearExpression {
  nad_Heap2* heap;
  double* entries;  ///< A coefficient for each variable, then the constant.
  int32_t count;
};

NAD_EXPORT uint32_t nad_LinearExpression_getBufferSize(int32_t variables);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_LinearExpression(nad_LinearExpression* expression, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_LinearExpression(nad_LinearExpression* expression);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_recycle(nad_LinearExpression* expression);
/// Starts as zero. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_init(nad_LinearExpression* expression, int32_t variables);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_clear(nad_LinearExpression* expression);

/// Adds to the coefficient of `variable`, or to the constant if it is null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_addTerm(nad_LinearExpression* expression,
                                                                 const nad_LinalgVariable* variable,
                                                                 double coefficient);
/// Scales the whole form.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_mulCoeff(nad_LinearExpression* expression, double factor);
/// Copies the coefficients to `row`, and the constant to `constant` or, if that is null, after them.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinearExpression_asMatrixForm(const nad_LinearExpression* expression,
                                                                      double* row, double* constant);

}  // namespace nadrel
