/*
 * Turns the checked buffers into a Problem, which points into their memory and copies no elements.
 */
#include "smoothing/solver/admm_problem.h"

namespace nadrel::admm {

Problem viewOf(const AdmmBuffers& buffers, double gamma) {
  const int unknowns = buffers[kAdmmX]->dim[0].extent;
  // The dual vector holds the penalty rows first. With 2 frames there are 6 unknowns and 12
  // penalty rows, so the constraints' duals start at element 12.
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

}  // namespace nadrel::admm
