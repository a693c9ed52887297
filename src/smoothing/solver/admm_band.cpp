/*
 * Copies the matrices' entries and the rows' variables into one block, in the orders in which the
 * runs read them, and copies the results back. The same layout function first counts the doubles
 * and then hands out the pieces, after which the pads are zeroed and the band and rows gathered.
 * The factors must already be in Q by then.
 */
#include "smoothing/solver/admm_band.h"

#include <algorithm>

namespace nadrel::admm {
namespace {

void gatherPenalties(const Problem& problem, const Band& band) {
  const int stride = penaltyStride(problem);
  for (int k = 0; k < kMaxColumns; ++k) {
    for (int r = 0; r < kPenaltyRowsPerUnknown; ++r) {
      double* entries = band.penalties + (k * kPenaltyRowsPerUnknown + r) * stride;
      for (int block = 0; block < stride; ++block) {
        const int column = block - (kMaxColumns - 1) + k;
        // Blocks 0 and 1 reach columns -2 and -1, and the tail blocks have no rows in G, so these
        // places get zeros without G being read. Block 5 takes columns 3, 4 and 5.
        const bool inside = block < problem.unknowns && column >= 0;
        entries[block] = inside ? problem.penalties.coefficients[block * kPenaltyRowsPerUnknown + r][column] : 0.0;
      }
    }
  }
}

void gatherConstraints(const Problem& problem, const Band& band) {
  const int frames = problem.frames();
  problem.forEachConstraintBlock([&](const auto& block) {
    const int frame = block.begin / kConstraintRowsPerFrame;
    for (int r = 0; r < kConstraintRowsPerFrame; ++r) {
      for (int k = 0; k < kMaxColumns; ++k) {
        // With 10 frames, row 33 is r = 1 of frame 2, and its entry for k = 2 goes to (1 * 3 + 2)
        // * 10 + 2 = 52.
        band.constraints[(r * kMaxColumns + k) * frames + frame] =
            problem.constraints.coefficients[block.begin + r][block.columns[k]];
      }
    }
  });
}

void gatherFactors(const Problem& problem, const Band& band) {
  const int unknowns = problem.unknowns;
  for (int row = 0; row < unknowns; ++row) {
    const double* factors = problem.system[row];
    for (int k = 0; k < kBandwidth; ++k) {
      // Row 1 has left columns -3 to 0, so only its last place in `lower` holds a factor; its
      // right columns are 2 to 5.
      const int left = row - kBandwidth + k;
      const int right = row + 1 + k;
      band.lower[kBandwidth * row + k] = left >= 0 ? factors[left] : 0.0;
      band.upper[kBandwidth * row + k] = right < unknowns ? factors[right] : 0.0;
    }
    band.reciprocalPivots[row] = 1 / factors[row];
  }
}

void scatterRows(const RowState& state, int count, RowOrder order, const Rows& rows) {
  for (int index = 0; index < count; ++index) {
    const int place = order.placeOf(index);
    rows.auxiliaryOut[index] = state.auxiliary[place];
    rows.dualOut[index] = state.dual[place];
  }
}

}  // namespace

// The sizes may depend only on the problem, never on the block, because doublesFor() runs this
// without one to learn how much to allocate.
std::pair<Band, Iterate> layOut(const Problem& problem, Pieces& pieces) {
  const auto take = [&pieces](size_t count) { return pieces.take(count); };
  const size_t penaltyRows = size_t{kPenaltyRowsPerUnknown} * penaltyStride(problem);
  const size_t constraintRows = problem.constraintRows(), unknowns = problem.unknowns;
  Band band = {};
  band.penalties = take(kMaxColumns * penaltyRows);
  band.constraints = take(kMaxColumns * constraintRows);
  band.lower = take(kBandwidth * unknowns);
  band.upper = take(kBandwidth * unknowns);
  band.reciprocalPivots = take(unknowns);

  Iterate iterate = {};
  iterate.penalties = {take(penaltyRows), take(penaltyRows), take(penaltyRows), take(penaltyRows)};
  iterate.constraints = {take(constraintRows), take(constraintRows), take(constraintRows), nullptr};
  iterate.penaltyKnowns = take(unknowns);
  iterate.scaledKnowns = take(unknowns);
  iterate.knowns = take(unknowns);
  iterate.unknowns = pieces.take(kMaxColumns - 1 + unknowns, kMaxColumns - 1);
  return {band, iterate};
}

size_t doublesFor(const Problem& problem) {
  Pieces counter(nullptr);
  layOut(problem, counter);
  return counter.taken();
}

// The block arrives uninitialised, and a zero entry times a stray NaN would still be NaN. Once is
// enough, as the runs store only to real blocks and unknowns.
void zeroPads(const Problem& problem, const Iterate& iterate) {
  const int stride = penaltyStride(problem);
  for (int r = 0; r < kPenaltyRowsPerUnknown; ++r) {
    std::fill_n(iterate.penalties.targets + r * stride + problem.unknowns, kPenaltyTail, 0.0);
  }
  std::fill_n(iterate.unknowns - (kMaxColumns - 1), kMaxColumns - 1, 0.0);
}

void gatherBand(const Problem& problem, const Band& band) {
  gatherPenalties(problem, band);
  gatherConstraints(problem, band);
  gatherFactors(problem, band);
}

// With 30 unknowns the penalty stride is 32, so row 7 goes to 1 * 32 + 3 = 35. scatterRows() needs
// the same order to undo this.
void gatherRows(const Rows& rows, int count, RowOrder order, const RowState& state) {
  for (int index = 0; index < count; ++index) {
    const int place = order.placeOf(index);
    state.offsets[place] = rows.offsets[index];
    state.auxiliary[place] = rows.auxiliary[index];
    state.dual[place] = rows.dual[index];
  }
}

// Needs at least one finished run: the unknowns are first written by a run, and the auxiliary
// variables are stored only by the last.
void writeOutputs(const Problem& problem, const Iterate& iterate) {
  std::copy_n(iterate.unknowns, problem.unknowns, problem.x);
  scatterRows(iterate.penalties, problem.penaltyRows(), penaltyOrder(problem), problem.penalties);
  scatterRows(iterate.constraints, problem.constraintRows(), constraintOrder(problem), problem.constraints);
}

}  // namespace nadrel::admm
