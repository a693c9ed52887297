#include "runtime/math/linear_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "runtime/math/reference_lu.h"
#include "support/guard_page.h"

namespace nadrel {
namespace {

/// A diagonally dominant system whose solution is 1, 2, 3, ...
struct System {
  int size;
  std::vector<double> elements;
  std::vector<double> vector;

  System(int unknowns, int halfBandwidth, bool symmetric) : size(unknowns), elements(size * size), vector(size) {
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        if (std::abs(row - column) > halfBandwidth) continue;
        matrix()[row][column] = std::sin(1 + row * column + (symmetric ? 0 : row)) + (row == column ? size : 0);
        vector[row] += matrix()[row][column] * (column + 1);
      }
    }
  }

  SquareMatrixView matrix() { return {elements.data(), size}; }

  /// Spoils the entries for which `unused` holds, so that reading one shows.
  void poison(const std::function<bool(int, int)>& unused) {
    for (int i = 0; i < size * size; ++i) {
      if (unused(i / size, i % size)) elements[i] = NAN;
    }
  }

  void expectSolved() const {
    for (int i = 0; i < size; ++i) EXPECT_NEAR(vector[i], i + 1, 1e-12);
  }
};

TEST(LinearSolver, SymmetricSolversReadTheUpperTriangleAndRefuseASingularSystem) {
  using Solver = bool (*)(SquareMatrixView, double*, double);
  const Solver ldlt = [](SquareMatrixView matrix, double* vector, double minPivot) {
    return solveLdlt(matrix, vector, minPivot);
  };
  for (const auto& [solve, size] : {std::pair{ldlt, 9}, {solveCholesky, 9}, {solveSymmetric3x3, 3}}) {
    System system(size, size, true);
    system.poison(std::greater{});
    ASSERT_TRUE(solve(system.matrix(), system.vector.data(), 1e-8));
    system.expectSolved();

    std::ranges::fill(system.elements, 1.0);
    EXPECT_FALSE(solve(system.matrix(), system.vector.data(), 1e-8));
    system.expectSolved();
  }
}

TEST(LinearSolver, OnlyCholeskyRefusesANegativePivot) {
  double element = -2, value = 6;
  EXPECT_FALSE(solveCholesky({&element, 1}, &value, 1e-8));
  EXPECT_TRUE(solveLdlt({&element, 1}, &value, 1e-8));
  EXPECT_EQ(value, -3);
}

TEST(LinearSolver, LdltStaysInsideTheProfile) {
  System system(7, 2, true);
  system.poison([](int row, int column) { return std::abs(row - column) > 2; });
  const int rowStarts[] = {0, 0, 0, 1, 2, 3, 4};
  ASSERT_TRUE(solveLdlt(system.matrix(), system.vector.data(), 1e-8, rowStarts));
  system.expectSolved();
}

TEST(LinearSolver, LuSolvesAnyDominantSystemAndFloorsASmallPivot) {
  for (const PivotScaling scaling : {PivotScaling::kDivide, PivotScaling::kMultiplyByReciprocal}) {
    System system(8, 8, false);
    factorizeLu(system.matrix(), scaling);
    substituteLu(system.matrix(), system.vector.data());
    system.expectSolved();

    double singular[] = {-1e-20, 0, 3, 1};
    factorizeLu({singular, 2}, scaling);
    EXPECT_EQ(singular[0], 1e-16);
    EXPECT_DOUBLE_EQ(singular[2], 3e16);
  }
}

// Each row's last few entries are finished outside the vectors; a whole-vector load there would read past the matrix,
// and on some targets fault on its alignment first.
TEST(LinearSolver, LuReadsNothingPastTheMatrix) {
  for (const int size : {1, 2, 3, 5, 8, 9}) {
    SCOPED_TRACE(testing::Message() << size << " unknowns");
    System system(size, size, false);
    const BufferBeforeAGuardPage memory(system.elements.size() * sizeof(double));
    auto* const elements = static_cast<double*>(memory.get());
    std::ranges::copy(system.elements, elements);
    factorizeLu({elements, size}, PivotScaling::kMultiplyByReciprocal);
    substituteLu({elements, size}, system.vector.data());
    system.expectSolved();
  }
}

// The factorisation subtracts each step's products from the rest of the matrix row by row, in vectors; every entry must
// still get the bits of the column-by-column form. The top left corner sets the first two pivots: ordinary, zero,
// tiny and negative, or cancelled to exactly zero by the first step. Signed zeros are spread through the rest.
TEST(LinearSolver, LuHasTheBitsOfTheColumnByColumnForm) {
  const struct {
    int size;
    std::array<double, 4> corner;
  } cases[] = {
      {1, {0.5}},
      {2, {0, 1, 1, 0}},
      {3, {-1e-20, 2, 3, 1}},
      {4, {1, 2, 3, 6}},
      {5, {0.5, 1, 1, 0.5}},
      {6, {1, 2, 3, 6}},
      {7, {-1e-17, 0, 0, 0}},
      {8, {0.5, 1, 1, 0.5}},
      {9, {1, 2, 3, 6}},
      {17, {0.5, 1, 1, 0.5}},
      {99, {0.5, 1, 1, 0.5}},
  };
  std::mt19937 random(27);
  for (const auto& [size, corner] : cases) {
    for (const PivotScaling scaling : {PivotScaling::kDivide, PivotScaling::kMultiplyByReciprocal}) {
      SCOPED_TRACE(testing::Message() << size << " unknowns, scaling " << int(scaling));
      std::vector<double> elements(size * size);
      for (double& element : elements) element = random() % 7 == 0 ? -0.0 : random() / 2147483648.0 - 1;
      for (int i = 0; i < std::min(size, 2); ++i) {
        for (int j = 0; j < std::min(size, 2); ++j) elements[i * size + j] = corner[i * 2 + j];
      }
      std::vector<double> expected = elements;
      factorizeLu({elements.data(), size}, scaling);
      factorizeLuByColumns({expected.data(), size}, scaling);
      EXPECT_EQ(std::memcmp(elements.data(), expected.data(), elements.size() * sizeof(double)), 0);
    }
  }
}

}  // namespace
}  // namespace nadrel
