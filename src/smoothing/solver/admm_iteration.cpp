#include "smoothing/solver/admm_iteration.h"

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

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

/// A constraint row's entries, padded to a whole vector of the widest target.
constexpr int kPaddedColumns = 4;
/// Penalty blocks past the last unknown, so that each unknown's three blocks take one loop. Their entries are zero.
constexpr int kPenaltyTail = 2;

/// The entries that an iteration reads, gathered from G, H and the factors in Q into one block in the orders in which
/// its loops walk them. A run reads them from a few cache lines instead of one or two for each row of G and H.
///
/// Zeros fill the places outside the matrices wherever a loop of fixed length reaches them, against known values of
/// zero. Their product +0 leaves every difference as it is, and every sum too, as none is -0 where it is added (a sum
/// that starts from 0 never is); so the loops give the bits of loops that stop at the matrices' edges.
struct Band {
  /// Entry (2i + r, i - 2 + k) of G at penalties[(k * 2 + r) * penaltyStride() + i], for each block i of two rows.
  double* penalties;
  /// Row j of H: its entries in the columns of frame j / 16, then a zero.
  double* constraintRows;
  /// The same, block by block: entry k of row 16p + r at constraintColumns[(3p + k) * 16 + r].
  double* constraintColumns;
  /// L in the four columns before the diagonal and U in the four after it, row by row.
  double* lower;
  double* upper;
  double* reciprocalPivots;

  static int penaltyStride(int unknowns) { return unknowns + kPenaltyTail; }
  static size_t doubles(const Problem& problem) {
    return size_t{kMaxColumns} * kPenaltyRowsPerUnknown * penaltyStride(problem.unknowns) +
           size_t{kPaddedColumns + kMaxColumns} * problem.constraintRows() + (2 * kBandwidth + 1) * problem.unknowns;
  }
};

/// What a run computes besides its outputs.
struct RunScratch {
  double* penaltyTargets;  ///< What each row's terms in the right-hand side are multiplied by.
  double* constraintTargets;
  double* products;  ///< Each row's coefficients times the new x, the penalty rows first.
  double* knowns;    ///< The right-hand side, then the forward substitution; kBandwidth zeros before.
  double* unknowns;  ///< The new x, with kMaxColumns - 1 zeros before and kBandwidth after.

  static size_t doubles(const Problem& problem) {
    const int rows = problem.rows();
    return 2 * kPenaltyTail + 2 * size_t(rows) + kBandwidth + problem.unknowns + (kMaxColumns - 1) + problem.unknowns +
           kBandwidth;
  }
};

/// Lays the band and the scratch out in `block` of Band::doubles + RunScratch::doubles, and zeroes the scratch's pads.
std::pair<Band, RunScratch> layOut(const Problem& problem, double* block) {
  const auto take = [&block](size_t count) { return std::exchange(block, block + count); };
  Band band = {};
  band.penalties = take(size_t{kMaxColumns} * kPenaltyRowsPerUnknown * Band::penaltyStride(problem.unknowns));
  band.constraintRows = take(size_t{kPaddedColumns} * problem.constraintRows());
  band.constraintColumns = take(size_t{kMaxColumns} * problem.constraintRows());
  band.lower = take(size_t{kBandwidth} * problem.unknowns);
  band.upper = take(size_t{kBandwidth} * problem.unknowns);
  band.reciprocalPivots = take(problem.unknowns);

  RunScratch scratch = {};
  scratch.penaltyTargets = take(problem.penaltyRows() + 2 * kPenaltyTail);
  scratch.constraintTargets = take(problem.constraintRows());
  scratch.products = take(problem.rows());
  scratch.knowns = take(kBandwidth + problem.unknowns) + kBandwidth;
  scratch.unknowns = take(kMaxColumns - 1 + problem.unknowns + kBandwidth) + (kMaxColumns - 1);
  std::fill_n(scratch.penaltyTargets + problem.penaltyRows(), 2 * kPenaltyTail, 0.0);
  std::fill_n(scratch.knowns - kBandwidth, kBandwidth, 0.0);
  std::fill_n(scratch.unknowns - (kMaxColumns - 1), kMaxColumns - 1, 0.0);
  std::fill_n(scratch.unknowns + problem.unknowns, kBandwidth, 0.0);
  return {band, scratch};
}

void gatherPenalties(const Problem& problem, const Band& band) {
  const int stride = Band::penaltyStride(problem.unknowns);
  for (int k = 0; k < kMaxColumns; ++k) {
    for (int r = 0; r < kPenaltyRowsPerUnknown; ++r) {
      double* entries = band.penalties + (k * kPenaltyRowsPerUnknown + r) * stride;
      for (int block = 0; block < stride; ++block) {
        const int column = block - (kMaxColumns - 1) + k;
        const bool inside = block < problem.unknowns && column >= 0;
        entries[block] = inside ? problem.penalties.coefficients[block * kPenaltyRowsPerUnknown + r][column] : 0.0;
      }
    }
  }
}

void gatherConstraints(const Problem& problem, const Band& band) {
  problem.forEachConstraintBlock([&](const auto& block) {
    double* columns = band.constraintColumns + kMaxColumns * block.begin;
    for (int index = 0; index < kConstraintRowsPerFrame; ++index) {
      const int row = block.begin + index;
      double* rowEntries = band.constraintRows + kPaddedColumns * row;
      for (int k = 0; k < kMaxColumns; ++k) {
        const double entry = problem.constraints.coefficients[row][block.columns[k]];
        rowEntries[k] = entry;
        columns[k * kConstraintRowsPerFrame + index] = entry;
      }
      std::fill(rowEntries + kMaxColumns, rowEntries + kPaddedColumns, 0.0);
    }
  });
}

void gatherFactors(const Problem& problem, const Band& band) {
  const int unknowns = problem.unknowns;
  for (int row = 0; row < unknowns; ++row) {
    const double* factors = problem.system[row];
    for (int k = 0; k < kBandwidth; ++k) {
      const int left = row - kBandwidth + k;
      const int right = row + 1 + k;
      band.lower[kBandwidth * row + k] = left >= 0 ? factors[left] : 0.0;
      band.upper[kBandwidth * row + k] = right < unknowns ? factors[right] : 0.0;
    }
    band.reciprocalPivots[row] = 1 / factors[row];
  }
}

void gatherBand(const Problem& problem, const Band& band) {
  gatherPenalties(problem, band);
  gatherConstraints(problem, band);
  gatherFactors(problem, band);
}

/// What each row's terms in the right-hand side are multiplied by.
template <typename Tag, typename Vector>
Vector targetOf(Tag tag, Vector auxiliary, const double* offsets, Vector dual) {
  return hn::Sub(hn::Sub(auxiliary, hn::LoadU(tag, offsets)), dual);
}

/// The targets of the first run; updateRows leaves those of the next.
void targetsOf(const Rows& rows, int count, double* targets) {
  const double* auxiliary = rows.auxiliary;
  const double* offsets = rows.offsets;
  const double* dual = rows.dual;
  forEachVector(count, [=](auto tag, int row) {
    const auto target = targetOf(tag, hn::LoadU(tag, auxiliary + row), offsets + row, hn::LoadU(tag, dual + row));
    hn::StoreU(target, tag, targets + row);
  });
}

/// The terms of entry k of the penalty blocks from `first` on, one block to a lane, each summed from zero.
template <typename Tag>
auto penaltyTerms(Tag tag, const Band& band, int stride, const double* targets, int k, int first) {
  auto even = hn::Zero(tag), odd = even;
  hn::LoadInterleaved2(tag, targets + kPenaltyRowsPerUnknown * first, even, odd);
  const double* entries = band.penalties + k * kPenaltyRowsPerUnknown * stride + first;
  const auto sum = hn::Add(hn::Zero(tag), hn::Mul(hn::LoadU(tag, entries), even));
  return hn::Add(sum, hn::Mul(hn::LoadU(tag, entries + stride), odd));
}

/// The linear term and the penalty blocks of each unknown: the block of its own rows and those of the next two.
void startRightHandSide(const Problem& problem, const Band& band, const RunScratch& scratch) {
  const int stride = Band::penaltyStride(problem.unknowns);
  forEachVector(problem.unknowns, [&](auto tag, int first) {
    auto sum = hn::Neg(hn::LoadU(tag, problem.linear + first));
    for (int k = kMaxColumns - 1; k >= 0; --k) {
      const int block = first + (kMaxColumns - 1) - k;
      sum = hn::Add(sum, penaltyTerms(tag, band, stride, scratch.penaltyTargets, k, block));
    }
    hn::StoreU(sum, tag, scratch.knowns + first);
  });
}

/// Each frame's constraint rows, summed from zero for its three unknowns at once.
void addConstraintTerms(const Problem& problem, const Band& band, const RunScratch& scratch) {
  const hn::CappedTag<double, kPaddedColumns> tag;
  const auto lanes = static_cast<int>(hn::Lanes(tag));
  problem.forEachConstraintBlock([&](const auto& block) {
    std::array<double, kPaddedColumns> sums;
    for (int first = 0; first < kPaddedColumns; first += lanes) {
      auto sum = hn::Zero(tag);
      for (int row = block.begin; row < block.end(); ++row) {
        const auto entries = hn::LoadU(tag, band.constraintRows + kPaddedColumns * row + first);
        sum = hn::Add(sum, hn::Mul(entries, hn::Set(tag, scratch.constraintTargets[row])));
      }
      hn::StoreU(sum, tag, sums.data() + first);
    }
    for (int k = 0; k < kMaxColumns; ++k) scratch.knowns[block.columns[k]] += sums[k];
  });
}

/// Solves the lower triangle of the factorised system in place. Each row subtracts its four known values in order, the
/// one just found last.
void substituteForward(const Problem& problem, const Band& band, const RunScratch& scratch) {
  for (int row = 0; row < problem.unknowns; ++row) {
    const double* lower = band.lower + kBandwidth * row;
    const double* known = scratch.knowns + row - kBandwidth;
    double value = scratch.knowns[row] / problem.gamma;
    for (int column = 0; column < kBandwidth; ++column) value -= lower[column] * known[column];
    scratch.knowns[row] = value;
  }
}

/// Solves the upper triangle into the unknowns. Each row waits for the one after, so that one's term comes last.
void substituteBackward(const Problem& problem, const Band& band, const RunScratch& scratch) {
  for (int row = problem.unknowns - 1; row >= 0; --row) {
    const double* upper = band.upper + kBandwidth * row;
    const double* known = scratch.unknowns + row + 1;
    double value = scratch.knowns[row];
    for (int column = kBandwidth - 1; column >= 0; --column) value -= upper[column] * known[column];
    scratch.unknowns[row] = value * band.reciprocalPivots[row];
  }
  std::copy_n(scratch.unknowns, problem.unknowns, problem.x);
}

void minimiseOverX(const Problem& problem, const Band& band, const RunScratch& scratch) {
  startRightHandSide(problem, band, scratch);
  addConstraintTerms(problem, band, scratch);
  substituteForward(problem, band, scratch);
  substituteBackward(problem, band, scratch);
}

/// The penalty rows times x, one block of two rows to a lane.
void multiplyPenalties(const Problem& problem, const Band& band, const RunScratch& scratch) {
  const int stride = Band::penaltyStride(problem.unknowns);
  forEachVector(problem.unknowns, [&](auto tag, int first) {
    const auto product = [&](int r) {
      auto sum = hn::Zero(tag);
      for (int k = 0; k < kMaxColumns; ++k) {
        const auto entries = hn::LoadU(tag, band.penalties + (k * kPenaltyRowsPerUnknown + r) * stride + first);
        const auto known = hn::LoadU(tag, scratch.unknowns + first - (kMaxColumns - 1) + k);
        sum = hn::Add(sum, hn::Mul(entries, known));
      }
      return sum;
    };
    hn::StoreInterleaved2(product(0), product(1), tag, scratch.products + kPenaltyRowsPerUnknown * first);
  });
}

/// The constraint rows of a frame times its three unknowns, with the lanes on consecutive rows.
template <int kRows, size_t kColumns>
void multiplyRows(const Block<kRows, kColumns>& block, const double* x, const double* entries, double* products) {
  std::array<double, kColumns> known;
  for (size_t index = 0; index < kColumns; ++index) known[index] = x[block.columns[index]];
  forEachVector(kRows, [&](auto tag, int first) {
    auto product = hn::Zero(tag);
    for (size_t column = 0; column < kColumns; ++column) {
      const auto columnEntries = hn::LoadU(tag, entries + column * kRows + first);
      product = hn::Add(product, hn::Mul(columnEntries, hn::Set(tag, known[column])));
    }
    hn::StoreU(product, tag, products + block.begin + first);
  });
}

/// Moves each auxiliary variable to the `proximal` point of its row's value, and the dual by the gap that remains, and
/// leaves the next run's targets.
template <typename Proximal>
void updateRows(const Rows& rows, int count, const double* products, double* targets, Proximal proximal) {
  const double* offsets = rows.offsets;
  const double* duals = rows.dual;
  double* auxiliaryOut = rows.auxiliaryOut;
  double* dualOut = rows.dualOut;
  // Each vector is read before it is written, as the outputs may be the inputs.
  forEachVector(count, [=](auto tag, int row) {
    const auto value = hn::Add(hn::LoadU(tag, products + row), hn::LoadU(tag, offsets + row));
    const auto dual = hn::LoadU(tag, duals + row);
    const auto auxiliary = proximal(tag, hn::Add(value, dual));
    const auto nextDual = hn::Add(dual, hn::Sub(value, auxiliary));
    hn::StoreU(auxiliary, tag, auxiliaryOut + row);
    hn::StoreU(nextDual, tag, dualOut + row);
    hn::StoreU(targetOf(tag, auxiliary, offsets + row, nextDual), tag, targets + row);
  });
}

/// 0 for NaN.
auto positivePart(auto tag, auto value) { return hn::IfThenElseZero(hn::Gt(value, hn::Zero(tag)), value); }

void iterateOnce(const Problem& problem, const Band& band, const RunScratch& scratch) {
  minimiseOverX(problem, band, scratch);

  multiplyPenalties(problem, band, scratch);
  double* constraintProducts = scratch.products + problem.penaltyRows();
  problem.forEachConstraintBlock([&](const auto& block) {
    multiplyRows(block, scratch.unknowns, band.constraintColumns + kMaxColumns * block.begin, constraintProducts);
  });
  const auto softThreshold = [gamma = problem.gamma](auto tag, auto value) {
    return hn::CopySign(positivePart(tag, hn::Sub(hn::Abs(value), hn::Set(tag, gamma))), value);
  };
  updateRows(problem.penalties, problem.penaltyRows(), scratch.products, scratch.penaltyTargets, softThreshold);
  const auto project = [](auto tag, auto value) { return positivePart(tag, value); };
  updateRows(problem.constraints, problem.constraintRows(), constraintProducts, scratch.constraintTargets, project);
}

/// Gathers the band once and makes `runs` iteration runs, each from the outputs of the one before.
int iterate(Problem problem, int32_t runs) {
  const size_t doubles = Band::doubles(problem) + RunScratch::doubles(problem);
  auto* block = static_cast<double*>(halide_malloc(nullptr, doubles * sizeof(double)));
  if (block == nullptr) return halide_error_out_of_memory(nullptr);
  const auto [band, scratch] = layOut(problem, block);
  gatherBand(problem, band);
  targetsOf(problem.penalties, problem.penaltyRows(), scratch.penaltyTargets);
  targetsOf(problem.constraints, problem.constraintRows(), scratch.constraintTargets);
  for (int32_t run = 0; run < runs; ++run) {
    iterateOnce(problem, band, scratch);
    for (Rows* rows : {&problem.penalties, &problem.constraints}) {
      rows->auxiliary = rows->auxiliaryOut;
      rows->dual = rows->dualOut;
    }
  }
  halide_free(nullptr, block);
  return 0;
}

int run(const AdmmBuffers& buffers, double gamma, bool prepare, int32_t runs) {
  bool isBoundsQuery = false;
  const int error = checkAdmmBuffers(buffers, &isBoundsQuery);
  if (error != 0 || isBoundsQuery) return error;

  const Problem problem = viewOf(buffers, gamma);
  if (!prepare) return iterate(problem, runs);
  buildSystemMatrix(problem);
  resetIterate(problem);
  return 0;
}

}  // namespace

int admm_iteration(halide_buffer_t* u, halide_buffer_t* v, halide_buffer_t* y, halide_buffer_t* G, halide_buffer_t* g,
                   halide_buffer_t* H, halide_buffer_t* h, halide_buffer_t* F, halide_buffer_t* f, double gamma,
                   int32_t /*iloop*/, bool preCalc, halide_buffer_t* x, halide_buffer_t* uOut, halide_buffer_t* vOut,
                   halide_buffer_t* yOut, halide_buffer_t* Q) {
  return run({u, v, y, G, g, H, h, F, f, nullptr, nullptr, nullptr, x, uOut, vOut, yOut, Q}, gamma, preCalc, 1);
}

int admm_iteration_argv(void** arguments) {
  AdmmBuffers buffers = {};
  for (size_t index = 0; index < kAdmmArgumentCount; ++index) {
    const bool isScalar = index >= kAdmmGamma && index <= kAdmmPreCalc;
    if (!isScalar) buffers[index] = static_cast<const halide_buffer_t*>(arguments[index]);
  }
  return run(buffers, *static_cast<const double*>(arguments[kAdmmGamma]),
             *static_cast<const bool*>(arguments[kAdmmPreCalc]), 1);
}

int admmIterate(const AdmmBuffers& buffers, double gamma, int32_t runs) {
  return run(buffers, gamma, false, std::max(runs, 0));
}

}  // namespace nadrel
