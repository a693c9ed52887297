// The band: the entries of G, H and the factors in Q that an iteration run reads, and the rows' variables, gathered
// into one block in the orders in which the run's vectors take them, and scattered back into the caller's arrays.
#pragma once

#include <cstddef>
#include <utility>

#include "smoothing/solver/admm_problem.h"

namespace nadrel::admm {

/// The substitutions ignore the factors farther than this from the diagonal.
constexpr int kBandwidth = 4;

/// Penalty blocks past the last unknown, so that each unknown's three blocks take one loop. Their entries are zero.
constexpr int kPenaltyTail = 2;

inline int penaltyStride(const Problem& problem) { return problem.unknowns + kPenaltyTail; }

/// The entries that an iteration reads, gathered from G, H and the factors in Q into one block, each matrix in the
/// order in which its vectors take it: a penalty row of a block beside the same row of the next block, and a
/// constraint row of a frame beside the same row of the next frame. A run reads them from a few cache lines instead of
/// one or two for each row of G and H.
///
/// Zeros fill the places outside the matrices wherever a loop of fixed length reaches them, against known values of
/// zero. Their product +0 leaves every difference as it is, and every sum too, as none is -0 where it is added (a sum
/// that starts from 0 never is); so the loops give the bits of loops that stop at the matrices' edges.
struct Band {
  /// Entry (2i + r, i - 2 + k) of G at penalties[(k * 2 + r) * penaltyStride + i], for each block i of two rows.
  double* penalties;
  /// Entry (16f + r, f + k * frames) of H at constraints[(r * 3 + k) * frames + f].
  double* constraints;
  /// L in the four columns before the diagonal and U in the four after it, row by row.
  double* lower;
  double* upper;
  double* reciprocalPivots;
};

/// The variables of one kind of rows, in the order of their entries in the band: penalty row 2i + r at
/// [r * penaltyStride + i], constraint row 16f + r at [r * frames + f].
struct RowState {
  double* offsets;
  double* auxiliary;
  double* dual;
  double* targets;  ///< What each row's terms in the right-hand side are multiplied by; the penalties' only.
};

/// What the runs carry from one to the next.
struct Iterate {
  RowState penalties;
  RowState constraints;
  double* penaltyKnowns;  ///< Each unknown's linear term and penalty terms in the right-hand side.
  double* scaledKnowns;   ///< The whole right-hand side over gamma, which the forward substitution starts from.
  double* knowns;         ///< The forward substitution.
  double* unknowns;       ///< The new x, with kMaxColumns - 1 zeros before.
};

/// Hands out consecutive pieces of a block, or, without one, only counts them.
class Pieces {
 public:
  explicit Pieces(double* block) : next_(block) {}

  /// A piece of `count` doubles, from its `skip`th on.
  double* take(size_t count, size_t skip = 0) {
    double* piece = next_ ? next_ + taken_ + skip : nullptr;
    taken_ += count;
    return piece;
  }
  size_t taken() const { return taken_; }

 private:
  double* next_;
  size_t taken_ = 0;
};

/// Lays the band and the iterate out in `pieces`.
std::pair<Band, Iterate> layOut(const Problem& problem, Pieces& pieces);

/// The doubles that layOut() hands out.
size_t doublesFor(const Problem& problem);

/// Zeroes the places before and after the variables that the run's loops of fixed length read.
void zeroPads(const Problem& problem, const Iterate& iterate);

/// Gathers the entries of G, H and the factors in Q.
void gatherBand(const Problem& problem, const Band& band);

/// Where row `index` of `rows` sits in its RowState, for rows in groups of `perGroup` and groups `stride` apart.
struct RowOrder {
  int perGroup;
  int stride;

  int placeOf(int index) const { return index % perGroup * stride + index / perGroup; }
};

inline RowOrder penaltyOrder(const Problem& problem) { return {kPenaltyRowsPerUnknown, penaltyStride(problem)}; }
inline RowOrder constraintOrder(const Problem& problem) { return {kConstraintRowsPerFrame, problem.frames()}; }

/// Gathers the offsets and the variables of `count` rows.
void gatherRows(const Rows& rows, int count, RowOrder order, const RowState& state);

/// Writes x and the rows' variables out to the caller's arrays.
void writeOutputs(const Problem& problem, const Iterate& iterate);

}  // namespace nadrel::admm
