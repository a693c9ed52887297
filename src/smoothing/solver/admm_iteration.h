// The pipeline's entry points: one call in Halide's calling convention, a number of runs in one, the call on an array
// of its arguments, and the arguments' description.
#pragma once

#include <HalideRuntime.h>

#include <cstdint>

#include "smoothing/solver/admm_arguments.h"
#include "smoothing/solver/problem_shape.h"

namespace nadrel {

/// One run of the alternating direction method of multipliers, in Halide's calling convention, on
///
///     minimise (gamma / 2) x'Fx + f'x + gamma |Gx + g|_1   subject to   Hx + h >= 0.
///
/// With `preCalc` it writes Q = F + (G'G + H'H) / gamma and zeroes the other outputs. Without, it makes one iteration
/// with the LU factors that the caller has put in Q's place, reading those within four places of the diagonal.
///
/// For m frames x holds 3m doubles, component by component; u and g hold 6m, v and h 16m, and y 22m. Row j of G is read
/// in the columns j/2 - 2 to j/2 only, and row j of H in the three columns of frame j/16. The outputs may be the
/// memory of `u`, `v` and `y`. `iloop` has no effect.
///
/// Returns 0, or the code of the Halide error reporter that a bad argument or a lack of memory went to. A call in which
/// a buffer has no memory at all is a bounds query and does nothing. Runs on the calling thread and keeps no state.
NAD_EXPORT int admm_iteration(halide_buffer_t* u, halide_buffer_t* v, halide_buffer_t* y, halide_buffer_t* G,
                              halide_buffer_t* g, halide_buffer_t* H, halide_buffer_t* h, halide_buffer_t* F,
                              halide_buffer_t* f, double gamma, int32_t iloop, bool preCalc, halide_buffer_t* x,
                              halide_buffer_t* uOut, halide_buffer_t* vOut, halide_buffer_t* yOut, halide_buffer_t* Q);

/// `runs` iteration runs of admm_iteration() on `buffers`, each from the outputs of the one before, with the bits of so
/// many calls. The arguments are checked once; the entries that a run reads from G, H and Q, and the rows' variables,
/// are gathered once into one temporary in the orders in which the vectors take them, and the last run's variables are
/// written out. Returns as admm_iteration().
int admmIterate(const AdmmBuffers& buffers, double gamma, int32_t runs);

/// admm_iteration() on an array of its 17 arguments: the buffers, and pointers to the scalars.
NAD_EXPORT int admm_iteration_argv(void** arguments);

/// Describes the arguments of admm_iteration(). The record is constant.
NAD_EXPORT const halide_filter_metadata_t* admm_iteration_metadata();

}  // namespace nadrel
