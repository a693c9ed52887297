// The runs of admm_iteration() as plain formulas, one value at a time: the form whose bits the pipeline must give.
#pragma once

#include "smoothing/solver/admm.h"

namespace nadrel {

/// Q = F + (G'G + H'H) / gamma, each entry's products summed from zero in the order of the rows, those of G first; x,
/// u, v and y become zero. Reads `problem`'s arrays for `frames` frames as admm_iteration() does.
void prepareAdmmByFormula(const nad_Admm_Problem& problem, int frames);

/// One iteration from u, v and y with the LU factors in Q, in place: the right-hand side, the two substitutions over
/// the band of four, and the rows' updates. x, u, v and y receive the run's results.
void iterateAdmmByFormula(const nad_Admm_Problem& problem, int frames);

}  // namespace nadrel
