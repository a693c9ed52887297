#include "smoothing/solver/reference_admm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace nadrel {
namespace {

constexpr int kBandwidth = 4;

struct Sizes {
  int frames;
  int unknowns;
  int penalties;
  int constraints;
};

Sizes sizesOf(int frames) { return {frames, 3 * frames, 6 * frames, 16 * frames}; }

/// Row j of G is read in the columns j/2 - 2 to j/2 that exist.
bool penaltyReads(int row, int column) { return column >= row / 2 - 2 && column <= row / 2; }

/// Row j of H is read in the three columns of frame j/16.
std::array<int, 3> constraintColumns(int row, int frames) {
  const int frame = row / 16;
  return {frame, frame + frames, frame + 2 * frames};
}

bool constraintReads(int row, int column, int frames) {
  return std::ranges::count(constraintColumns(row, frames), column);
}

double at(const double* matrix, int columns, int row, int column) { return matrix[row * columns + column]; }

/// 0 for NaN.
double positivePart(double value) { return value > 0 ? value : 0.0; }

/// sign(z) max(|z| - gamma, 0): z moved towards 0 by gamma and stopped there, with its sign kept, so that a negative z
/// that stops gives -0.
double softThreshold(double z, double gamma) { return std::copysign(positivePart(std::abs(z) - gamma), z); }

/// Each unknown's share of the right-hand side, before the division by gamma: -f, the terms of its penalty rows two by
/// two (each pair summed from zero), then the terms of its frame's 16 constraint rows (summed from zero).
std::vector<double> rightHandSide(const nad_Admm_Problem& p, const Sizes& n) {
  std::vector<double> q(n.unknowns);
  for (int i = 0; i < n.unknowns; ++i) {
    double penaltyTerms = -p.f[i];
    for (int pair = i; pair <= i + 2 && pair < n.unknowns; ++pair) {
      double sum = 0;
      for (const int j : {2 * pair, 2 * pair + 1}) sum += at(p.G, n.unknowns, j, i) * ((p.u[j] - p.g[j]) - p.y[j]);
      penaltyTerms += sum;
    }
    double constraintTerms = 0;
    const int frame = i % n.frames;
    for (int j = 16 * frame; j < 16 * frame + 16; ++j) {
      constraintTerms += at(p.H, n.unknowns, j, i) * ((p.v[j] - p.h[j]) - p.y[n.penalties + j]);
    }
    q[i] = (penaltyTerms + constraintTerms) / p.gamma;
  }
  return q;
}

/// L has a unit diagonal; each row subtracts its known values from the farthest to the nearest.
std::vector<double> substituteForward(const nad_Admm_Problem& p, const Sizes& n, std::vector<double> values) {
  for (int i = 0; i < n.unknowns; ++i) {
    for (int j = std::max(0, i - kBandwidth); j < i; ++j) values[i] -= at(p.Q, n.unknowns, i, j) * values[j];
  }
  return values;
}

/// Each row subtracts its known values from the farthest to the nearest and is multiplied by the pivot's reciprocal.
void substituteBackward(const nad_Admm_Problem& p, const Sizes& n, std::vector<double> values) {
  for (int i = n.unknowns - 1; i >= 0; --i) {
    for (int j = std::min(n.unknowns - 1, i + kBandwidth); j > i; --j) values[i] -= at(p.Q, n.unknowns, i, j) * p.x[j];
    p.x[i] = values[i] * (1 / at(p.Q, n.unknowns, i, i));
  }
}

void updatePenaltyRows(const nad_Admm_Problem& p, const Sizes& n) {
  for (int j = 0; j < n.penalties; ++j) {
    double product = 0;
    for (int column = std::max(j / 2 - 2, 0); column <= j / 2; ++column)
      product += at(p.G, n.unknowns, j, column) * p.x[column];
    const double value = product + p.g[j];
    p.u[j] = softThreshold(value + p.y[j], p.gamma);
    p.y[j] += value - p.u[j];
  }
}

void updateConstraintRows(const nad_Admm_Problem& p, const Sizes& n) {
  for (int j = 0; j < n.constraints; ++j) {
    double product = 0;
    for (const int column : constraintColumns(j, n.frames)) product += at(p.H, n.unknowns, j, column) * p.x[column];
    const double value = product + p.h[j];
    double& dual = p.y[n.penalties + j];
    p.v[j] = positivePart(value + dual);
    dual += value - p.v[j];
  }
}

}  // namespace

void prepareAdmmByFormula(const nad_Admm_Problem& p, int frames) {
  const Sizes n = sizesOf(frames);
  for (int i = 0; i < n.unknowns; ++i) {
    for (int k = 0; k < n.unknowns; ++k) {
      double sum = 0;
      for (int j = 0; j < n.penalties; ++j) {
        if (penaltyReads(j, i) && penaltyReads(j, k)) sum += at(p.G, n.unknowns, j, i) * at(p.G, n.unknowns, j, k);
      }
      for (int j = 0; j < n.constraints; ++j) {
        if (constraintReads(j, i, frames) && constraintReads(j, k, frames)) {
          sum += at(p.H, n.unknowns, j, i) * at(p.H, n.unknowns, j, k);
        }
      }
      p.Q[i * n.unknowns + k] = at(p.F, n.unknowns, i, k) + sum / p.gamma;
    }
  }
  std::fill_n(p.x, n.unknowns, 0.0);
  std::fill_n(p.u, n.penalties, 0.0);
  std::fill_n(p.v, n.constraints, 0.0);
  std::fill_n(p.y, n.penalties + n.constraints, 0.0);
}

void iterateAdmmByFormula(const nad_Admm_Problem& p, int frames) {
  const Sizes n = sizesOf(frames);
  substituteBackward(p, n, substituteForward(p, n, rightHandSide(p, n)));
  updatePenaltyRows(p, n);
  updateConstraintRows(p, n);
}

}  // namespace nadrel
