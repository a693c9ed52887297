#include "runtime/math/linear_solver.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cmath>

#include "runtime/math/raw_double.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

constexpr double kLuPivotFloor = 1e-16;

/// entries[k] -= factor * upper[k] for k from `first` to `end`, as many at a time as a vector holds, then one by one:
/// a masked load of the last few would read a whole vector (and on some targets need it aligned).
void subtractMultiple(double* entries, const double* upper, double factor, int first, int end) {
  const lanes::DoubleLanes tag;
  const auto scaled = hn::Set(tag, factor);
  lanes::forEachVectorThenValue(
      tag, first, end,
      [&](int column) {
        const auto product = hn::Mul(scaled, hn::LoadU(tag, upper + column));
        hn::StoreU(hn::Sub(hn::LoadU(tag, entries + column), product), tag, entries + column);
      },
      [&](int column) { entries[column] -= factor * upper[column]; });
}

int startOfRow(std::span<const int> rowStarts, int row) { return rowStarts.empty() ? 0 : rowStarts[row]; }

/// value - a[first] b[first] - ... - a[end - 1] b[end - 1], in that order.
double subtractProducts(double value, const double* a, const double* b, int first, int end) {
  for (int k = first; k < end; ++k) value -= a[k] * b[k];
  return value;
}

bool factorizeLdlt(SquareMatrixView matrix, double minPivot, std::span<const int> rowStarts) {
  for (int column = 0; column < matrix.size; ++column) {
    double* const pivotRow = matrix[column];
    const int pivotStart = startOfRow(rowStarts, column);
    double pivot = pivotRow[column];
    for (int k = pivotStart; k < column; ++k) pivot -= pivotRow[k] * pivotRow[k] * matrix[k][k];
    if (std::abs(pivot) < minPivot) return false;
    pivotRow[column] = pivot;

    for (int row = column + 1; row < matrix.size; ++row) {
      const int start = startOfRow(rowStarts, row);
      if (start > column) continue;
      double sum = pivotRow[row];
      for (int k = std::max(start, pivotStart); k < column; ++k) sum -= matrix[k][k] * pivotRow[k] * matrix[row][k];
      matrix[row][column] = sum / pivot;
    }
  }
  return true;
}

bool factorizeCholesky(SquareMatrixView matrix, double minPivot) {
  for (int row = 0; row < matrix.size; ++row) {
    double* const factors = matrix[row];
    for (int column = 0; column < row; ++column) {
      factors[column] =
          subtractProducts(matrix[column][row], factors, matrix[column], 0, column) / matrix[column][column];
    }
    const double pivot = subtractProducts(factors[row], factors, factors, 0, row);
    if (pivot < minPivot) return false;
    factors[row] = nad_RawDouble_sqrt(pivot);
  }
  return true;
}

}  // namespace

bool solveLdlt(SquareMatrixView matrix, double* vector, double minPivot, std::span<const int> rowStarts) {
  if (!factorizeLdlt(matrix, minPivot, rowStarts)) return false;

  for (int row = 0; row < matrix.size; ++row) {
    vector[row] = subtractProducts(vector[row], matrix[row], vector, startOfRow(rowStarts, row), row);
  }
  for (int row = matrix.size - 1; row >= 0; --row) {
    vector[row] /= matrix[row][row];
    for (int k = row + 1; k < matrix.size; ++k) {
      if (startOfRow(rowStarts, k) <= row) vector[row] -= matrix[k][row] * vector[k];
    }
  }
  return true;
}

bool solveCholesky(SquareMatrixView matrix, double* vector, double minPivot) {
  if (!factorizeCholesky(matrix, minPivot)) return false;

  for (int row = 0; row < matrix.size; ++row) {
    vector[row] = subtractProducts(vector[row], matrix[row], vector, 0, row) / matrix[row][row];
  }
  for (int row = matrix.size - 1; row >= 0; --row) {
    for (int k = row + 1; k < matrix.size; ++k) vector[row] -= matrix[k][row] * vector[k];
    vector[row] /= matrix[row][row];
  }
  return true;
}

bool solveSymmetric3x3(SquareMatrixView matrix, double* vector, double minDeterminant) {
  const double xx = matrix[0][0], xy = matrix[0][1], xz = matrix[0][2];
  const double yy = matrix[1][1], yz = matrix[1][2], zz = matrix[2][2];
  const double determinant = xx * yy * zz + 2 * xy * yz * xz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
  if (std::abs(determinant) < minDeterminant) return false;

  const double x = vector[0], y = vector[1], z = vector[2];
  const double cofactorXy = xz * yz - xy * zz;
  const double cofactorXz = xy * yz - xz * yy;
  const double cofactorYz = xy * xz - xx * yz;
  vector[0] = ((yy * zz - yz * yz) * x + cofactorXy * y + cofactorXz * z) / determinant;
  vector[1] = (cofactorXy * x + (xx * zz - xz * xz) * y + cofactorYz * z) / determinant;
  vector[2] = (cofactorXz * x + cofactorYz * y + (xx * yy - xy * xy) * z) / determinant;
  return true;
}

// Each step subtracts its products from every entry that is still to be finished, row by row, which vectorises. An
// entry receives its products one by one in the order of its terms in the column-by-column form that defines the result
// (factorizeLuByColumns() beside the tests, which hold the two to the same bits on every target).
void factorizeLu(SquareMatrixView matrix, PivotScaling scaling) {
  for (int step = 0; step < matrix.size; ++step) {
    double& pivot = matrix[step][step];
    if (std::abs(pivot) < kLuPivotFloor) pivot = kLuPivotFloor;
    const double reciprocal = 1 / pivot;
    const double* upper = matrix[step];
    for (int row = step + 1; row < matrix.size; ++row) {
      double* entries = matrix[row];
      const double factor = scaling == PivotScaling::kDivide ? entries[step] / pivot : entries[step] * reciprocal;
      entries[step] = factor;
      subtractMultiple(entries, upper, factor, step + 1, matrix.size);
    }
  }
}

void substituteLu(SquareMatrixView factors, double* vector) {
  for (int row = 0; row < factors.size; ++row) {
    vector[row] = subtractProducts(vector[row], factors[row], vector, 0, row);
  }
  for (int row = factors.size - 1; row >= 0; --row) {
    vector[row] = subtractProducts(vector[row], factors[row], vector, row + 1, factors.size) / factors[row][row];
  }
}

}  // namespace nadrel
