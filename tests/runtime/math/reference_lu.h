// The LU factorisation column by column, one entry at a time: the form whose bits factorizeLu() must give.
#pragma once

#include "runtime/math/linear_solver.h"

namespace nadrel {

/// Doolittle's factorisation without row exchanges, column by column: each entry of a column, from the top, loses its
/// products with the finished entries one by one in increasing order; then the pivot is floored (a magnitude below
/// 1e-16 becomes +1e-16, NaN stays) and the entries below it are scaled by it.
void factorizeLuByColumns(SquareMatrixView matrix, PivotScaling scaling);

}  // namespace nadrel
