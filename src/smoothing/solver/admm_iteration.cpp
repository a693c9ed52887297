#include "smoothing/solver/admm_iteration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "smoothing/solver/admm_arguments.h"

namespace nadrel {
namespace {

/// The substitutions ignore the factors farther than this from the diagonal.
constexpr int kBandwidth = 4;
constexpr int kPenaltyRowsPerUnknown = kPenaltyRowsPerFrame / kUnknownsPerFrame;

double* originOf(const halide_buffer_t* buffer) {
  auto* origin = reinterpret_cast<double*>(buffer->host);
  for (int index = 0; index < buffer->dimensions; ++index) {
    origin -= ptrdiff_t{buffer->dim[index].min} * buffer->dim[index].stride;
  }
  return origin;
}

class Matrix {
 public:
  explicit Matrix(const halide_buffer_t* buffer) : origin_(originOf(buffer)), stride_(buffer->dim[1].stride) {}
  double* operator[](int row) const { return origin_ + row * stride_; }

 private:
  double* origin_;
  ptrdiff_t stride_;
};

/// Rows `coefficients . x + offsets` with their auxiliary and scaled dual variables, before and after the run.
struct Rows {
  Matrix coefficients;
  const double* offsets;
  const double* auxiliary;
  const double* dual;
  double* auxiliaryOut;
  double* dualOut;
};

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

Problem viewOf(const AdmmBuffers& buffers, double gamma) {
  const int unknowns = buffers[kAdmmX]->dim[0].extent;
  const int penaltyRows = unknowns * kPenaltyRowsPerUnknown;
  const auto vector = [&](AdmmArgument argument) { return originOf(buffers[argument]); };
  return {.unknowns = unknowns,
          .gamma = gamma,
          .penalties = {Matrix(buffers[kAdmmPenalties]), vector(kAdmmPenaltyOffsets), vector(kAdmmU), vector(kAdmmY),
                        vector(kAdmmUOut), vector(kAdmmYOut)},
          .constraints = {Matrix(buffers[kAdmmConstraints]), vector(kAdmmConstraintOffsets), vector(kAdmmV),
                          vector(kAdmmY) + penaltyRows, vector(kAdmmVOut), vector(kAdmmYOut) + penaltyRows},
          .quadratic = Matrix(buffers[kAdmmQuadratic]),
          .linear = vector(kAdmmLinear),
          .system = Matrix(buffers[kAdmmSystem]),
          .x = vector(kAdmmX)};
}

void buildSystemMatrix(const Problem& problem) {
  const Matrix& system = problem.system;
  for (int row = 0; row < problem.unknowns; ++row) std::fill_n(system[row], problem.unknowns, 0.0);

  problem.forEachBlock([&](const auto& block) {
    for (int row = block.begin; row < block.end(); ++row) {
      const double* coefficients = block.rows.coefficients[row];
      for (const int left : block.columns) {
        for (const int right : block.columns) system[left][right] += coefficients[left] * coefficients[right];
      }
    }
  });

  for (int row = 0; row < problem.unknowns; ++row) {
    for (int column = 0; column < problem.unknowns; ++column) {
      system[row][column] = problem.quadratic[row][column] + system[row][column] / problem.gamma;
    }
  }
}

void resetIterate(const Problem& problem) {
  std::fill_n(problem.x, problem.unknowns, 0.0);
  problem.forEachBlock([](const auto& block) {
    std::fill(block.rows.auxiliaryOut + block.begin, block.rows.auxiliaryOut + block.end(), 0.0);
    std::fill(block.rows.dualOut + block.begin, block.rows.dualOut + block.end(), 0.0);
  });
}

template <int kRows, size_t kColumns>
void addToRightHandSide(const Block<kRows, kColumns>& block, double* rightHandSide) {
  const Rows& rows = block.rows;
  std::array<double, kColumns> sums = {};
  for (int row = block.begin; row < block.end(); ++row) {
    const double target = rows.auxiliary[row] - rows.offsets[row] - rows.dual[row];
    for (size_t index = 0; index < kColumns; ++index) {
      sums[index] += rows.coefficients[row][block.columns[index]] * target;
    }
  }
  for (size_t index = 0; index < kColumns; ++index) rightHandSide[block.columns[index]] += sums[index];
}

/// The x-update. `scratch` holds one double per unknown.
void minimiseOverX(const Problem& problem, double* scratch) {
  const int unknowns = problem.unknowns;
  for (int row = 0; row < unknowns; ++row) scratch[row] = -problem.linear[row];
  problem.forEachBlock([&](const auto& block) { addToRightHandSide(block, scratch); });

  for (int row = 0; row < unknowns; ++row) {
    const double* lower = problem.system[row];
    double value = scratch[row] / problem.gamma;
    for (int column = std::max(row - kBandwidth, 0); column < row; ++column) value -= lower[column] * scratch[column];
    scratch[row] = value;
  }
  for (int row = unknowns - 1; row >= 0; --row) {
    const double* upper = problem.system[row];
    double value = scratch[row];
    // Each row waits for the one before, so that one's term comes last and the division is kept out of the chain.
    for (int column = std::min(row + kBandwidth, unknowns - 1); column > row; --column) {
      value -= upper[column] * problem.x[column];
    }
    problem.x[row] = value * (1 / upper[row]);
  }
}

/// Moves each auxiliary variable to the `proximal` point of its row's value, and the dual by the gap that remains.
template <int kRows, size_t kColumns, typename Proximal>
void updateRows(const Block<kRows, kColumns>& block, const double* x, Proximal proximal) {
  // Everything is read before anything is written, so that the loops vectorise although the outputs are the inputs.
  const Rows& rows = block.rows;
  std::array<double, kRows> auxiliaries;
  std::array<double, kRows> duals;
  for (int index = 0; index < kRows; ++index) {
    const int row = block.begin + index;
    double value = 0.0;
    for (const int column : block.columns) value += rows.coefficients[row][column] * x[column];
    value += rows.offsets[row];
    auxiliaries[index] = proximal(value + rows.dual[row]);
    duals[index] = rows.dual[row] + (value - auxiliaries[index]);
  }
  std::ranges::copy(auxiliaries, rows.auxiliaryOut + block.begin);
  std::ranges::copy(duals, rows.dualOut + block.begin);
}

/// 0 for NaN.
double positivePart(double value) { return value > 0.0 ? value : 0.0; }

int iterate(const Problem& problem) {
  auto* scratch = static_cast<double*>(halide_malloc(nullptr, problem.unknowns * sizeof(double)));
  if (scratch == nullptr) return halide_error_out_of_memory(nullptr);
  minimiseOverX(problem, scratch);
  halide_free(nullptr, scratch);

  const auto softThreshold = [gamma = problem.gamma](double value) {
    return std::copysign(positivePart(std::abs(value) - gamma), value);
  };
  const auto project = [](double value) { return positivePart(value); };
  problem.forEachPenaltyBlock([&](const auto& block) { updateRows(block, problem.x, softThreshold); });
  problem.forEachConstraintBlock([&](const auto& block) { updateRows(block, problem.x, project); });
  return 0;
}

int run(const AdmmBuffers& buffers, double gamma, bool prepare) {
  bool isBoundsQuery = false;
  const int error = checkAdmmBuffers(buffers, &isBoundsQuery);
  if (error != 0 || isBoundsQuery) return error;

  const Problem problem = viewOf(buffers, gamma);
  if (!prepare) return iterate(problem);
  buildSystemMatrix(problem);
  resetIterate(problem);
  return 0;
}

}  // namespace

int admm_iteration(halide_buffer_t* u, halide_buffer_t* v, halide_buffer_t* y, halide_buffer_t* G, halide_buffer_t* g,
                   halide_buffer_t* H, halide_buffer_t* h, halide_buffer_t* F, halide_buffer_t* f, double gamma,
                   int32_t /*iloop*/, bool preCalc, halide_buffer_t* x, halide_buffer_t* uOut, halide_buffer_t* vOut,
                   halide_buffer_t* yOut, halide_buffer_t* Q) {
  return run({u, v, y, G, g, H, h, F, f, nullptr, nullptr, nullptr, x, uOut, vOut, yOut, Q}, gamma, preCalc);
}

int admm_iteration_argv(void** arguments) {
  AdmmBuffers buffers = {};
  for (size_t index = 0; index < kAdmmArgumentCount; ++index) {
    const bool isScalar = index >= kAdmmGamma && index <= kAdmmPreCalc;
    if (!isScalar) buffers[index] = static_cast<const halide_buffer_t*>(arguments[index]);
  }
  return run(buffers, *static_cast<const double*>(arguments[kAdmmGamma]),
             *static_cast<const bool*>(arguments[kAdmmPreCalc]));
}

}  // namespace nadrel
