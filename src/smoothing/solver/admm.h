#pragma once

#include "runtime/thread/timer.h"
#include "smoothing/solver/halide_buffer.h"
#include "smoothing/solver/problem_shape.h"

namespace nadrel {

struct nad_Pel;

struct nad_Admm_Dims {
  uint32_t unknowns;
  uint32_t penaltyRows;
  uint32_t constraintRows;
};

/// The caller's arrays, matrices row by row, for the problem of admm_iteration().
struct AdmmArrays {
  static constexpr size_t kCount = 11;

  double* x;  ///< Receives the solution.
  double* u;  ///< Working storage, one per penalty row.
  double* v;  ///< Working storage, one per constraint row.
  double* y;  ///< Working storage, one per row of either kind.
  double* G;  ///< Each |Gx + g| is penalised.
  double* g;
  double* H;  ///< Each Hx + h must be at least 0.
  double* h;
  double* F;  ///< The quadratic cost.
  double* f;  ///< The linear cost.
  double* Q;  ///< Working storage the size of F.
};

/// One of the arrays and its shape.
struct AdmmArrayShape {
  double* AdmmArrays::*array;
  uint32_t columns;
  uint32_t rows;
  bool isMatrix;

  int64_t size() const { return int64_t{columns} * (isMatrix ? rows : 1); }
};

/// In the order of the fields.
std::array<AdmmArrayShape, AdmmArrays::kCount> admmArrayShapes(const nad_Admm_Dims& dims);

struct nad_Admm_Problem : AdmmArrays {
  double gamma;
  int32_t iterations;  ///< One more than this is run: at least 1, at most 10001.
};
using nad_Admm_SolveParam = nad_Admm_Problem;

/// Solves a quadratic programme with an L1 term by a fixed number of iterations, on the calling thread. Solvers share
/// nothing. Every operation answers a null pointer with NADREL_ERROR_PARAM.
struct nad_Admm {
  nad_Heap2* heap;
  nad_Pel* pool;  ///< Not used.
  nad_Admm_Dims dims;
  std::array<nad_HalideBuffer, AdmmArrays::kCount> buffers;
  nad_Timer timer;
};

/// 0, although init takes the timer's few bytes.
NAD_EXPORT uint32_t nad_Admm_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Admm(nad_Admm* solver, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Admm(nad_Admm* solver);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Admm_recycle(nad_Admm* solver);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Admm_setPel(nad_Admm* solver, nad_Pel* pool);
/// The sizes are 3, 6 and 16 times a number of frames. NADREL_ERROR_UNSUPPORTED for an array above 32 MiB. May be
/// called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Admm_init(nad_Admm* solver, const nad_Admm_Dims* dims);

/// Iterates from zero and leaves the last iterate in x, converged or not. NADREL_ERROR_PARAM before init,
/// NADREL_ERROR_INTERNAL if the pipeline fails.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Admm_solve(nad_Admm* solver, const nad_Admm_Problem* problem);

}  // namespace nadrel
