// The pipeline's entry points, and its iteration runs on the band in vector lanes: the right-hand side, the two
// substitutions and the rows' updates.
#include "smoothing/solver/admm_iteration.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "runtime/math/vector_loop.h"
#include "smoothing/solver/admm_arguments.h"
#include "smoothing/solver/admm_band.h"
#include "smoothing/solver/admm_preparation.h"
#include "smoothing/solver/admm_problem.h"

namespace nadrel::admm {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// Calls `each(tag, first)` for whole vectors of the lanes from 0 to `count`, then for one lane at a time.
template <typename Each>
void forEachVector(int count, Each each) {
  lanes::forEachVectorThenLane(lanes::DoubleLanes(), 0, count, each);
}

/// What each row's terms in the right-hand side are multiplied by.
template <typename Vector>
Vector targetOf(Vector auxiliary, Vector offsets, Vector dual) {
  return hn::Sub(hn::Sub(auxiliary, offsets), dual);
}

template <typename Tag>
auto storedTargetOf(Tag tag, const RowState& rows, size_t at) {
  return targetOf(hn::LoadU(tag, rows.auxiliary + at), hn::LoadU(tag, rows.offsets + at),
                  hn::LoadU(tag, rows.dual + at));
}

/// Moves the auxiliary variables of rows with the value `product` to the `proximal` point of their value, and the
/// duals by the gap that remains; the auxiliary variables are only kept on the last run. Returns the next targets.
template <typename Tag, typename Vector, typename Proximal>
HWY_INLINE Vector updateRows(Tag tag, Vector product, const RowState& rows, size_t at, bool isLast, Proximal proximal) {
  const auto offsets = hn::LoadU(tag, rows.offsets + at);
  const auto value = hn::Add(product, offsets);
  const auto dual = hn::LoadU(tag, rows.dual + at);
  const auto auxiliary = proximal(tag, hn::Add(value, dual));
  const auto nextDual = hn::Add(dual, hn::Sub(value, auxiliary));
  hn::StoreU(nextDual, tag, rows.dual + at);
  if (isLast) hn::StoreU(auxiliary, tag, rows.auxiliary + at);
  return targetOf(auxiliary, offsets, nextDual);
}

/// 0 for NaN.
auto positivePart(auto tag, auto value) { return hn::IfThenElseZero(hn::Gt(value, hn::Zero(tag)), value); }

/// The proximal point of the penalty rows: their value moved towards 0 by gamma, and stopped there.
struct SoftThreshold {
  double gamma;

  auto operator()(auto tag, auto value) const {
    return hn::CopySign(positivePart(tag, hn::Sub(hn::Abs(value), hn::Set(tag, gamma))), value);
  }
};

/// The proximal point of the constraint rows: the nearest value that meets the constraint.
struct Projection {
  auto operator()(auto tag, auto value) const { return positivePart(tag, value); }
};

/// The right-hand side's linear term and penalty terms of the unknowns from `first` on, one to a lane: the terms of
/// the block of an unknown's own rows and of the next two, each block summed from zero.
template <typename Tag>
HWY_INLINE void sumPenaltyTerms(Tag tag, const Problem& problem, const Band& band, const Iterate& iterate, int first) {
  const int stride = penaltyStride(problem);
  const double* targets = iterate.penalties.targets;
  auto sum = hn::Neg(hn::LoadU(tag, problem.linear + first));
  for (int k = kMaxColumns - 1; k >= 0; --k) {
    const int block = first + (kMaxColumns - 1) - k;
    const double* entries = band.penalties + k * kPenaltyRowsPerUnknown * stride + block;
    const auto even = hn::Add(hn::Zero(tag), hn::Mul(hn::LoadU(tag, entries), hn::LoadU(tag, targets + block)));
    sum = hn::Add(sum,
                  hn::Add(even, hn::Mul(hn::LoadU(tag, entries + stride), hn::LoadU(tag, targets + stride + block))));
  }
  hn::StoreU(sum, tag, iterate.penaltyKnowns + first);
}

/// The right-hand side's constraint terms of the frames from `first` on, one to a lane, for their three unknowns:
/// each frame's rows summed from zero in order, with the targets `targetOfRow(place, entries0, entries1, entries2)` of
/// the rows at that place of the RowState.
template <typename Tag, typename TargetOfRow>
HWY_INLINE void sumConstraintTerms(Tag tag, const Problem& problem, const Band& band, const Iterate& iterate, int first,
                                   TargetOfRow targetOfRow) {
  const int frames = problem.frames();
  auto sum0 = hn::Zero(tag), sum1 = sum0, sum2 = sum0;
  for (int r = 0; r < kConstraintRowsPerFrame; ++r) {
    const double* entries = band.constraints + r * kMaxColumns * frames + first;
    const auto entries0 = hn::LoadU(tag, entries);
    const auto entries1 = hn::LoadU(tag, entries + frames);
    const auto entries2 = hn::LoadU(tag, entries + 2 * frames);
    const auto target = targetOfRow(r * frames + first, entries0, entries1, entries2);
    sum0 = hn::Add(sum0, hn::Mul(entries0, target));
    sum1 = hn::Add(sum1, hn::Mul(entries1, target));
    sum2 = hn::Add(sum2, hn::Mul(entries2, target));
  }
  const auto gamma = hn::Set(tag, problem.gamma);
  const auto complete = [&](auto sum, int unknown) {
    const auto knowns = hn::Add(hn::LoadU(tag, iterate.penaltyKnowns + unknown), sum);
    hn::StoreU(hn::Div(knowns, gamma), tag, iterate.scaledKnowns + unknown);
  };
  complete(sum0, first);
  complete(sum1, first + frames);
  complete(sum2, first + 2 * frames);
}

/// The right-hand side of the first run, from the caller's variables.
void startRightHandSide(const Problem& problem, const Band& band, const Iterate& iterate) {
  const int stride = penaltyStride(problem);
  for (int r = 0; r < kPenaltyRowsPerUnknown; ++r) {
    forEachVector(problem.unknowns, [&](auto tag, int first) {
      const size_t at = r * stride + first;
      hn::StoreU(storedTargetOf(tag, iterate.penalties, at), tag, iterate.penalties.targets + at);
    });
  }
  forEachVector(problem.unknowns, [&](auto tag, int first) { sumPenaltyTerms(tag, problem, band, iterate, first); });
  forEachVector(problem.frames(), [&](auto tag, int first) {
    sumConstraintTerms(tag, problem, band, iterate, first,
                       [&](size_t at, auto...) { return storedTargetOf(tag, iterate.constraints, at); });
  });
}

/// Solves the lower triangle of the factorised system into the knowns. Each row subtracts its four known values in
/// order, the one just found last. The four travel in registers, as a round trip through memory would lengthen the
/// chain from row to row.
void substituteForward(const Problem& problem, const Band& band, const Iterate& iterate) {
  static_assert(kBandwidth == 4);
  double known0 = 0, known1 = 0, known2 = 0, known3 = 0;  // The oldest first.
  for (int row = 0; row < problem.unknowns; ++row) {
    const double* lower = band.lower + kBandwidth * row;
    double value = iterate.scaledKnowns[row];
    value -= lower[0] * known0;
    value -= lower[1] * known1;
    value -= lower[2] * known2;
    value -= lower[3] * known3;
    iterate.knowns[row] = value;
    known0 = std::exchange(known1, std::exchange(known2, std::exchange(known3, value)));
  }
}

/// The penalty blocks from `first` on, one to a lane: their rows times the new x, and the rows' next variables.
template <typename Tag>
HWY_INLINE void updateBlocks(Tag tag, const Problem& problem, const Band& band, const Iterate& iterate, int first,
                             bool isLast) {
  const int stride = penaltyStride(problem);
  for (int r = 0; r < kPenaltyRowsPerUnknown; ++r) {
    auto product = hn::Zero(tag);
    for (int k = 0; k < kMaxColumns; ++k) {
      const auto entries = hn::LoadU(tag, band.penalties + (k * kPenaltyRowsPerUnknown + r) * stride + first);
      const auto known = hn::LoadU(tag, iterate.unknowns + first - (kMaxColumns - 1) + k);
      product = hn::Add(product, hn::Mul(entries, known));
    }
    const size_t at = r * stride + first;
    hn::StoreU(updateRows(tag, product, iterate.penalties, at, isLast, SoftThreshold{problem.gamma}), tag,
               iterate.penalties.targets + at);
  }
}

/// The constraint rows of the frames from `first` on, one frame to a lane: each row times the frame's three new
/// unknowns, and the rows' next variables. The product is summed without the usual start from 0, as the offsets that
/// follow do what that start does (see holdOffsetsWithoutNegativeZero()).
template <typename Tag>
HWY_INLINE void updateFrames(Tag tag, const Problem& problem, const Band& band, const Iterate& iterate, int first,
                             bool isLast) {
  const int frames = problem.frames();
  const auto known0 = hn::LoadU(tag, iterate.unknowns + first);
  const auto known1 = hn::LoadU(tag, iterate.unknowns + frames + first);
  const auto known2 = hn::LoadU(tag, iterate.unknowns + 2 * frames + first);
  sumConstraintTerms(tag, problem, band, iterate, first, [&](size_t at, auto entries0, auto entries1, auto entries2) {
    auto product = hn::Add(hn::Mul(entries0, known0), hn::Mul(entries1, known1));
    product = hn::Add(product, hn::Mul(entries2, known2));
    return updateRows(tag, product, iterate.constraints, at, isLast, Projection());
  });
}

/// Replaces each constraint offset h by h + 0, which is h but for -0, which becomes +0. A sum started from 0 differs
/// from one started from its first term only in giving +0 where the other gives -0, and then h + 0 added to the
/// second gives the bits of h added to the first. The targets aux - h keep theirs too, as a projected aux is never
/// -0; the caller's aux of the first run may be, so its targets come from the offsets as they were. Without the hold
/// the two would differ only in a dual that is -0 as well, which no run makes but the pipeline's caller may pass.
void holdOffsetsWithoutNegativeZero(const Problem& problem, const Iterate& iterate) {
  double* offsets = iterate.constraints.offsets;
  std::for_each(offsets, offsets + problem.constraintRows(), [](double& offset) { offset += 0.0; });
}

/// Solves the upper triangle into the unknowns, a few rows at a time. Each row waits for the one after, so that one's
/// term comes last.
class BackwardSubstitution {
 public:
  BackwardSubstitution(const Problem& problem, const Band& band, const Iterate& iterate)
      : band_(band), iterate_(iterate), row_(problem.unknowns) {}

  /// Solves the rows from `first` on that are still to be solved.
  void solveFrom(int first) {
    for (; row_ > first; --row_) {
      const int row = row_ - 1;
      const double* upper = band_.upper + kBandwidth * row;
      double value = iterate_.knowns[row];
      value -= upper[3] * known3_;
      value -= upper[2] * known2_;
      value -= upper[1] * known1_;
      value -= upper[0] * known0_;
      value *= band_.reciprocalPivots[row];
      iterate_.unknowns[row] = value;
      known3_ = std::exchange(known2_, std::exchange(known1_, std::exchange(known0_, value)));
    }
  }

 private:
  const Band& band_;
  const Iterate& iterate_;
  int row_;
  double known0_ = 0, known1_ = 0, known2_ = 0, known3_ = 0;  ///< The nearest first.
};

/// Rows of a substitution between the one that a vector's loads need and the vector's turn, so that the loads find the
/// unknowns in the cache rather than still on their way from the stores.
constexpr int kRowsAhead = 4;

/// The backward substitution, with the penalty blocks updated and the next right-hand side's penalty terms summed as
/// each vector of blocks has its new unknowns; the substitution's chain leaves their work the time it waits for. The
/// terms of a vector of unknowns read the targets of its own blocks and of the two above, so they wait until the next
/// vector's update, by which time those targets have left the stores.
void substituteBackwardAndUpdatePenalties(const Problem& problem, const Band& band, const Iterate& iterate,
                                          bool isLast) {
  BackwardSubstitution backward(problem, band, iterate);
  int summed = problem.unknowns;  // The terms from here on are summed.
  const auto sumTermsFrom = [&](int first) {
    lanes::forEachVectorThenLane(lanes::DoubleLanes(), first, summed,
                                 [&](auto tag, int from) { sumPenaltyTerms(tag, problem, band, iterate, from); });
    summed = first;
  };
  int updated = problem.unknowns;  // The blocks from here on are updated.
  lanes::forEachVectorThenLaneDescending(lanes::DoubleLanes(), problem.unknowns, [&](auto tag, int first) {
    // A block reads the unknown two before its own.
    backward.solveFrom(std::max(first - (kMaxColumns - 1) - kRowsAhead, 0));
    updateBlocks(tag, problem, band, iterate, first, isLast);
    sumTermsFrom(updated);
    updated = first;
  });
  backward.solveFrom(0);
  sumTermsFrom(0);
}

/// The constraint rows' update and the rest of the next right-hand side, frame by frame.
void updateConstraints(const Problem& problem, const Band& band, const Iterate& iterate, bool isLast) {
  forEachVector(problem.frames(),
                [&](auto tag, int first) { updateFrames(tag, problem, band, iterate, first, isLast); });
}

/// `runs` iteration runs on the gathered band. The views come as copies that no other file sees, so that the compiler
/// may keep their fields in registers: it cannot rule out that a run's stores reach the views that the gathering
/// handed to other files.
void makeRuns(const Problem problem, const Band band, const Iterate iterate, int32_t runs) {
  startRightHandSide(problem, band, iterate);
  holdOffsetsWithoutNegativeZero(problem, iterate);
  for (int32_t run = 0; run < runs; ++run) {
    const bool isLast = run == runs - 1;
    substituteForward(problem, band, iterate);
    substituteBackwardAndUpdatePenalties(problem, band, iterate, isLast);
    updateConstraints(problem, band, iterate, isLast);
  }
}

/// Gathers the band and the variables once, makes `runs` iteration runs, each from the variables of the one before,
/// and writes the last run's. Each run has the bits of iterateAdmmByFormula(), the run's formulas one value at a time
/// beside the solver's tests, which hold the two equal on every target.
int iterate(const Problem& problem, int32_t runs) {
  auto* block = static_cast<double*>(halide_malloc(nullptr, doublesFor(problem) * sizeof(double)));
  if (block == nullptr) return halide_error_out_of_memory(nullptr);
  Pieces pieces(block);
  const auto [band, iterate] = layOut(problem, pieces);
  zeroPads(problem, iterate);
  gatherBand(problem, band);
  gatherRows(problem.penalties, problem.penaltyRows(), penaltyOrder(problem), iterate.penalties);
  gatherRows(problem.constraints, problem.constraintRows(), constraintOrder(problem), iterate.constraints);
  makeRuns(problem, band, iterate, runs);
  if (runs > 0) writeOutputs(problem, iterate);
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
}  // namespace nadrel::admm

namespace nadrel {

using admm::run;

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
