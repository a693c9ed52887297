#pragma once

#include "smoothing/solver/linear_expression.h"

namespace nadrel {

/// The weighted square of a linear form. Every failure, a full heap included, is NADREL_ERROR_PARAM.
struct nad_SquareNorm {
  nad_Heap2* heap;
  double* entries;   ///< Those of the form.
  int32_t* nonZero;  ///< count - index of each entry that is not 0, by rising index, and then zeros.
  int32_t count;
  double weight;
};

/// A nominal figure: init takes three times as much.
NAD_EXPORT uint32_t nad_SquareNorm_getBufferSize(int32_t variables);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_SquareNorm(nad_SquareNorm* norm, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_SquareNorm(nad_SquareNorm* norm);
NAD_EXPORT NAD_NODISCARD nad_Result nad_SquareNorm_recycle(nad_SquareNorm* norm);
/// Starts as zero. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_SquareNorm_init(nad_SquareNorm* norm, int32_t variables);
NAD_EXPORT NAD_NODISCARD nad_Result nad_SquareNorm_clear(nad_SquareNorm* norm);

/// Becomes weight x expression^2. The two must have the same number of variables.
NAD_EXPORT NAD_NODISCARD nad_Result nad_SquareNorm_square(nad_SquareNorm* norm, const nad_LinearExpression* expression,
                                                          double weight);
/// Adds its Hessian, and its gradient at zero. With a null `gradient`, the Hessian has one more column, which takes it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_SquareNorm_updateHessianGrad(const nad_SquareNorm* norm, double* hessian,
                                                                     double* gradient);

}  // namespace nadrel
