// The preparation run: the system matrix of the x-update, and the iterate set to zero.
#pragma once

#include "smoothing/solver/admm_problem.h"

namespace nadrel::admm {

/// Q = F + (G'G + H'H) / gamma over the entries that the rows involve. Has the bits of prepareAdmmByFormula(), the sums
/// entry by entry beside the solver's tests, which hold the two equal.
void buildSystemMatrix(const Problem& problem);

/// Zeroes x and the rows' variables.
void resetIterate(const Problem& problem);

}  // namespace nadrel::admm
