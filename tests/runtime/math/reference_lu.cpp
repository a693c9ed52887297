#include "runtime/math/reference_lu.h"

#include <algorithm>
#include <cmath>

namespace nadrel {

void factorizeLuByColumns(SquareMatrixView matrix, PivotScaling scaling) {
  for (int column = 0; column < matrix.size; ++column) {
    for (int row = 0; row < matrix.size; ++row) {
      double entry = matrix[row][column];
      for (int k = 0; k < std::min(row, column); ++k) entry -= matrix[row][k] * matrix[k][column];
      matrix[row][column] = entry;
    }
    double& pivot = matrix[column][column];
    if (std::abs(pivot) < 1e-16) pivot = 1e-16;
    const double reciprocal = 1 / pivot;
    for (int row = column + 1; row < matrix.size; ++row) {
      double& entry = matrix[row][column];
      entry = scaling == PivotScaling::kDivide ? entry / pivot : entry * reciprocal;
    }
  }
}

}  // namespace nadrel
