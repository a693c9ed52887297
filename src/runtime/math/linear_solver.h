// Dense linear systems, solved in place and without row exchanges.
#pragma once

#include <cstddef>
#include <span>

namespace nadrel {

/// A view of `size` x `size` doubles, stored row by row.
struct SquareMatrixView {
  double* elements;
  int size;

  double* operator[](int row) const { return elements + static_cast<ptrdiff_t>(row) * size; }
};

/// Solves a symmetric system by L D L^T. Reads the diagonal of `matrix` and what lies above it, and overwrites the
/// diagonal and what lies below. `vector` holds the right side and receives the solution.
///
/// Returns false, with `vector` untouched, at a pivot smaller in magnitude than `minPivot`.
///
/// `rowStarts`, if given, is the first column of each row of the lower triangle that can be non-zero. Nothing to the
/// left of it is touched, which makes a banded system cheap.
[[nodiscard]] bool solveLdlt(SquareMatrixView matrix, double* vector, double minPivot,
                             std::span<const int> rowStarts = {});

/// As solveLdlt, by Cholesky's L L^T for a positive definite system: a negative pivot fails too.
[[nodiscard]] bool solveCholesky(SquareMatrixView matrix, double* vector, double minPivot);

/// Solves a symmetric 3 x 3 system, given by its upper triangle, in closed form. Returns false, with `vector`
/// untouched, when the determinant is smaller in magnitude than `minDeterminant`.
[[nodiscard]] bool solveSymmetric3x3(SquareMatrixView matrix, double* vector, double minDeterminant);

/// How factorizeLu scales a column by its pivot. The two differ in the last bit.
enum class PivotScaling { kDivide, kMultiplyByReciprocal };

/// Doolittle's factorisation: leaves L (its unit diagonal implied) below the diagonal and U on and above it.
/// Never fails: a pivot smaller in magnitude than 1e-16 becomes +1e-16, so a singular matrix gives huge factors.
void factorizeLu(SquareMatrixView matrix, PivotScaling scaling);

/// Solves with the result of factorizeLu. `vector` holds the right side and receives the solution.
void substituteLu(SquareMatrixView factors, double* vector);

}  // namespace nadrel
