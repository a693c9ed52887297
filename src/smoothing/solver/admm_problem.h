// The pipeline's arguments as the problem of the smoother's path: the rows of G and H, in blocks of consecutive rows
// that involve the same few unknowns, and the other arrays.
#pragma once

#include <array>
#include <cstddef>

#include "smoothing/solver/admm_arguments.h"
#include "smoothing/solver/halide_matrix.h"
#include "smoothing/solver/problem_shape.h"

namespace nadrel::admm {

constexpr int kPenaltyRowsPerUnknown = kPenaltyRowsPerFrame / kUnknownsPerFrame;

/// Rows `coefficients . x + offsets` with their auxiliary and scaled dual variables, before and after the run.
struct Rows {
  Matrix coefficients;
  const double* offsets;
  const double* auxiliary;
  const double* dual;
  double* auxiliaryOut;
  double* dualOut;
};

/// The most unknowns that a row involves.
constexpr int kMaxColumns = 3;

/// Consecutive rows that involve the same few unknowns.
template <int kRows, size_t kColumns>
struct Block {
  const Rows& rows;
  int begin;
  std::array<int, kColumns> columns;

  int end() const { return begin + kRows; }
};

struct Problem {
  int unknowns;
  double gamma;
  Rows penalties;
  Rows constraints;
  Matrix quadratic;
  const double* linear;
  Matrix system;
  double* x;

  int frames() const { return unknowns / kUnknownsPerFrame; }
  int penaltyRows() const { return unknowns * kPenaltyRowsPerUnknown; }
  int constraintRows() const { return frames() * kConstraintRowsPerFrame; }
  int rows() const { return penaltyRows() + constraintRows(); }

  /// The penalty rows of an unknown involve it and the two before it.
  template <typename Visit>
  void forEachPenaltyBlock(Visit visit) const {
    constexpr int kRows = kPenaltyRowsPerUnknown;
    if (unknowns == 0) return;
    visit(Block<kRows, 1>{penalties, 0, {0}});
    visit(Block<kRows, 2>{penalties, kRows, {0, 1}});
    for (int last = 2; last < unknowns; ++last) {
      visit(Block<kRows, 3>{penalties, last * kRows, {last - 2, last - 1, last}});
    }
  }

  /// The constraint rows of a frame involve its three components.
  template <typename Visit>
  void forEachConstraintBlock(Visit visit) const {
    constexpr int kRows = kConstraintRowsPerFrame;
    const int count = frames();
    for (int frame = 0; frame < count; ++frame) {
      visit(Block<kRows, 3>{constraints, frame * kRows, {frame, frame + count, frame + 2 * count}});
    }
  }

  template <typename Visit>
  void forEachBlock(Visit visit) const {
    forEachPenaltyBlock(visit);
    forEachConstraintBlock(visit);
  }
};

/// The problem that `buffers` describe, once they have passed their checks.
Problem viewOf(const AdmmBuffers& buffers, double gamma);

}  // namespace nadrel::admm
