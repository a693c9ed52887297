/*
 * Sums the products of the rows' coefficients into the system matrix, and zeroes what a
 * preparation run leaves in the iterate. Both functions reach the rows through forEachBlock(), so
 * they cover the same rows.
 */
#include "smoothing/solver/admm_preparation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>

namespace nadrel::admm {

void buildSystemMatrix(const Problem& problem) {
  const Matrix& system = problem.system;
  // Row by row, since the stride between rows may be larger than the number of unknowns.
  for (int row = 0; row < problem.unknowns; ++row) std::fill_n(system[row], problem.unknowns, 0.0);

  // A block's products are summed in registers, each entry's in the order of the rows; no two of a block's entries
  // are the same.
  problem.forEachBlock([&](const auto& block) {
    constexpr size_t kColumns = std::tuple_size_v<decltype(block.columns)>;
    std::array<double, kColumns * kColumns> sums;
    for (size_t left = 0; left < kColumns; ++left) {
      for (size_t right = 0; right < kColumns; ++right) {
        // Starts from the matrix, not from zero, because blocks overlap: those of unknowns {0, 1,
        // 2} and {1, 2, 3} both add to entry (1, 2).
        sums[left * kColumns + right] = system[block.columns[left]][block.columns[right]];
      }
    }
    for (int row = block.begin; row < block.end(); ++row) {
      const double* coefficients = block.rows.coefficients[row];
      for (size_t left = 0; left < kColumns; ++left) {
        for (size_t right = 0; right < kColumns; ++right) {
          sums[left * kColumns + right] += coefficients[block.columns[left]] * coefficients[block.columns[right]];
        }
      }
    }
    for (size_t left = 0; left < kColumns; ++left) {
      for (size_t right = 0; right < kColumns; ++right) {
        system[block.columns[left]][block.columns[right]] = sums[left * kColumns + right];
      }
    }
  });

  for (int row = 0; row < problem.unknowns; ++row) {
    for (int column = 0; column < problem.unknowns; ++column) {
      // Only after the last block, as the division must apply to an entry's whole sum.
      system[row][column] = problem.quadratic[row][column] + system[row][column] / problem.gamma;
    }
  }
}

void resetIterate(const Problem& problem) {
  std::fill_n(problem.x, problem.unknowns, 0.0);
  problem.forEachBlock([](const auto& block) {
    // The blocks' ranges follow one another without gaps, so every row is reset once.
    std::fill(block.rows.auxiliaryOut + block.begin, block.rows.auxiliaryOut + block.end(), 0.0);
    std::fill(block.rows.dualOut + block.begin, block.rows.dualOut + block.end(), 0.0);
  });
}

}  // namespace nadrel::admm
