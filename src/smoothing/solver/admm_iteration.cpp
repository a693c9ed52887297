#include "smoothing/solver/admm_iteration.h"

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "smoothing/solver/admm_arguments.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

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
  ptrdiff_t stride() const { return stride_; }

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

/// Calls `each(tag, first)` for whole vectors of `count` lanes, then for one lane at a time.
template <typename Each>
void forEachVector(int count, Each each) {
  const hn::ScalableTag<double> whole;
  const auto lanes = static_cast<int>(hn::Lanes(whole));
  int first = 0;
  for (; first + lanes <= count; first += lanes) each(whole, first);
  for (; first < count; ++first) each(hn::CappedTag<double, 1>(), first);
}

/// What each row's terms in the right-hand side are multiplied by.
void targetsOf(const Rows& rows, int count, double* targets) {
  forEachVector(count, [&](auto tag, int row) {
    const auto target = hn::Sub(hn::LoadU(tag, rows.auxiliary + row), hn::LoadU(tag, rows.offsets + row));
    hn::StoreU(hn::Sub(target, hn::LoadU(tag, rows.dual + row)), tag, targets + row);
  });
}

/// Also copies the block's entries to `copy`, column after column: the matrices are far larger than the entries read,
/// so that the second pass of the iteration, over the copies, fetches a fraction of the lines.
template <int kRows, size_t kColumns>
void addToRightHandSide(const Block<kRows, kColumns>& block, const double* targets, double* rightHandSide,
                        double* copy) {
  // Walking down each column keeps the addressing out of the loop.
  const ptrdiff_t stride = block.rows.coefficients.stride();
  std::array<const double*, kColumns> entries;
  for (size_t index = 0; index < kColumns; ++index)
    entries[index] = block.rows.coefficients[block.begin] + block.columns[index];
  std::array<double, kColumns> sums = {};
  for (int index = 0; index < kRows; ++index) {
    const double target = targets[block.begin + index];
    for (size_t column = 0; column < kColumns; ++column) {
      const double entry = entries[column][index * stride];
      copy[column * kRows + index] = entry;
      sums[column] += entry * target;
    }
  }
  for (size_t index = 0; index < kColumns; ++index) rightHandSide[block.columns[index]] += sums[index];
}

/// The right-hand side of the x-update into `scratch`: the linear term and the targets of every row's blocks.
void gatherRightHandSide(const Problem& problem, double* scratch, double* rowScratch, double* copies) {
  double* penaltyTargets = rowScratch;
  double* constraintTargets = rowScratch + problem.penaltyRows();
  targetsOf(problem.penalties, problem.penaltyRows(), penaltyTargets);
  targetsOf(problem.constraints, problem.constraintRows(), constraintTargets);
  for (int row = 0; row < problem.unknowns; ++row) scratch[row] = -problem.linear[row];
  problem.forEachPenaltyBlock([&](const auto& block) {
    addToRightHandSide(block, penaltyTargets, scratch, copies + kMaxColumns * block.begin);
  });
  double* constraintCopies = copies + kMaxColumns * problem.penaltyRows();
  problem.forEachConstraintBlock([&](const auto& block) {
    addToRightHandSide(block, constraintTargets, scratch, constraintCopies + kMaxColumns * block.begin);
  });
}

/// Solves the lower triangle of the factorised system in place in `scratch`. The rows whose band is whole take a loop
/// of fixed length, which unrolls.
void substituteForward(const Problem& problem, double* scratch) {
  const int unknowns = problem.unknowns;
  const auto forward = [&](int row, int first) {
    const double* lower = problem.system[row];
    double value = scratch[row] / problem.gamma;
    for (int column = first; column < row; ++column) value -= lower[column] * scratch[column];
    scratch[row] = value;
  };
  const int wholeFrom = std::min(kBandwidth, unknowns);
  for (int row = 0; row < wholeFrom; ++row) forward(row, 0);
  for (int row = wholeFrom; row < unknowns; ++row) {
    const double* lower = problem.system[row] + row - kBandwidth;
    const double* known = scratch + row - kBandwidth;
    double value = scratch[row] / problem.gamma;
    for (int column = 0; column < kBandwidth; ++column) value -= lower[column] * known[column];
    scratch[row] = value;
  }
}

/// Solves the upper triangle from `scratch` into the unknowns. Each row waits for the one before, so that one's term
/// comes last and the division is kept out of the chain.
void substituteBackward(const Problem& problem, const double* scratch) {
  const int unknowns = problem.unknowns;
  const auto backward = [&](int row, int last) {
    const double* upper = problem.system[row];
    double value = scratch[row];
    for (int column = last; column > row; --column) value -= upper[column] * problem.x[column];
    problem.x[row] = value * (1 / upper[row]);
  };
  const int wholeBelow = std::max(unknowns - kBandwidth, 0);
  for (int row = unknowns - 1; row >= wholeBelow; --row) backward(row, unknowns - 1);
  for (int row = wholeBelow - 1; row >= 0; --row) {
    const double* upper = problem.system[row] + row + 1;
    const double* known = problem.x + row + 1;
    double value = scratch[row];
    for (int column = kBandwidth - 1; column >= 0; --column) value -= upper[column] * known[column];
    problem.x[row] = value * (1 / upper[-1]);
  }
}

/// The x-update. `scratch` holds one double per unknown, `rowScratch` one per row and `copies` kMaxColumns per row.
void minimiseOverX(const Problem& problem, double* scratch, double* rowScratch, double* copies) {
  gatherRightHandSide(problem, scratch, rowScratch, copies);
  substituteForward(problem, scratch);
  substituteBackward(problem, scratch);
}

/// From the entries that addToRightHandSide copied, with the lanes on consecutive rows.
template <int kRows, size_t kColumns>
void multiplyRows(const Block<kRows, kColumns>& block, const double* x, const double* copy, double* products) {
  std::array<double, kColumns> known;
  for (size_t index = 0; index < kColumns; ++index) known[index] = x[block.columns[index]];
  forEachVector(kRows, [&](auto tag, int first) {
    auto product = hn::Zero(tag);
    for (size_t column = 0; column < kColumns; ++column) {
      const auto entries = hn::LoadU(tag, copy + column * kRows + first);
      product = hn::Add(product, hn::Mul(entries, hn::Set(tag, known[column])));
    }
    hn::StoreU(product, tag, products + block.begin + first);
  });
}

/// Moves each auxiliary variable to the `proximal` point of its row's value, and the dual by the gap that remains.
template <typename Proximal>
void updateRows(const Rows& rows, int count, const double* products, Proximal proximal) {
  // Each vector is read before it is written, as the outputs are the inputs.
  forEachVector(count, [&](auto tag, int row) {
    const auto value = hn::Add(hn::LoadU(tag, products + row), hn::LoadU(tag, rows.offsets + row));
    const auto dual = hn::LoadU(tag, rows.dual + row);
    const auto auxiliary = proximal(tag, hn::Add(value, dual));
    hn::StoreU(auxiliary, tag, rows.auxiliaryOut + row);
    hn::StoreU(hn::Add(dual, hn::Sub(value, auxiliary)), tag, rows.dualOut + row);
  });
}

/// 0 for NaN.
auto positivePart(auto tag, auto value) { return hn::IfThenElseZero(hn::Gt(value, hn::Zero(tag)), value); }

int iterate(const Problem& problem) {
  const int rows = problem.rows();
  const size_t doubles = problem.unknowns + rows + kMaxColumns * rows;
  auto* scratch = static_cast<double*>(halide_malloc(nullptr, doubles * sizeof(double)));
  if (scratch == nullptr) return halide_error_out_of_memory(nullptr);
  double* penaltyProducts = scratch + problem.unknowns;
  double* constraintProducts = penaltyProducts + problem.penaltyRows();
  double* copies = penaltyProducts + rows;
  minimiseOverX(problem, scratch, penaltyProducts, copies);

  problem.forEachPenaltyBlock(
      [&](const auto& block) { multiplyRows(block, problem.x, copies + kMaxColumns * block.begin, penaltyProducts); });
  double* constraintCopies = copies + kMaxColumns * problem.penaltyRows();
  problem.forEachConstraintBlock([&](const auto& block) {
    multiplyRows(block, problem.x, constraintCopies + kMaxColumns * block.begin, constraintProducts);
  });
  const auto softThreshold = [gamma = problem.gamma](auto tag, auto value) {
    return hn::CopySign(positivePart(tag, hn::Sub(hn::Abs(value), hn::Set(tag, gamma))), value);
  };
  updateRows(problem.penalties, problem.penaltyRows(), penaltyProducts, softThreshold);
  const auto project = [](auto tag, auto value) { return positivePart(tag, value); };
  updateRows(problem.constraints, problem.constraintRows(), constraintProducts, project);
  halide_free(nullptr, scratch);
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
