/*
 * Runs an ADMM solver whose iteration is a Halide pipeline working on the arrays that the problem
 * points to. Init records the sizes and gives each array a buffer descriptor. Solve maps the
 * arrays to these descriptors, calls the pipeline once to prepare Q, factorizes Q, runs the
 * iterations and unmaps. The order of `admmArrayShapes` ties all this together: the buffers, the
 * mapping and the unpacked descriptors follow it.
 */
#include "smoothing/solver/admm.h"

#include <algorithm>

#include "runtime/math/linear_solver.h"
#include "runtime/object.h"
#include "smoothing/solver/admm_iteration.h"
#include "smoothing/solver/halide_errors.h"

namespace nadrel {
namespace {

constexpr int32_t kMaxIterations = 10000;

// Columns come first because dimension 0 is, by Halide's convention, the one that varies fastest.
// `isMatrix` decides the rank, so a matrix with a single row stays two-dimensional.
nad_HalideBuffer_Layout layoutOf(const AdmmArrayShape& shape) {
  return {.dimensions = shape.isMatrix ? 2 : 1,
          .extent = {static_cast<int32_t>(shape.columns), static_cast<int32_t>(shape.rows)},
          .elementType = kHalideFloat64};
}

NAD_NODISCARD nad_Result mapArrays(nad_Admm& solver, const AdmmArrays& arrays) {
  const auto shapes = admmArrayShapes(solver.dims);
  for (size_t index = 0; index < shapes.size(); ++index) {
    void* const host = arrays.*shapes[index].array;
    if (!host) return NADREL_ERROR_PARAM;  // The pipeline would take the call for a bounds query, and succeed.
    NAD_TRY(nad_HalideBuffer_mapHostPtr(&solver.buffers[index], &host));
  }
  return NADREL_OK;
}

using Descriptors = std::array<halide_buffer_t*, AdmmArrays::kCount>;

Descriptors descriptorsOf(const nad_Admm& solver) {
  Descriptors descriptors;
  std::ranges::transform(solver.buffers, descriptors.begin(),
                         [](const nad_HalideBuffer& buffer) { return nad_HalideBuffer_getRaw(&buffer); });
  return descriptors;
}

NAD_NODISCARD nad_Result prepare(const nad_Admm& solver, double gamma) {
  // These names must keep the order of `admmArrayShapes`. The descriptors all have the same type,
  // so the compiler would accept a swapped pair.
  const auto [x, u, v, y, G, g, H, h, F, f, Q] = descriptorsOf(solver);
  return resultOfHalideRun(admm_iteration(u, v, y, G, g, H, h, F, f, gamma, 0, true, x, u, v, y, Q));
}

/// The iteration runs, with the outputs in the inputs' memory.
NAD_NODISCARD nad_Result runIterations(const nad_Admm& solver, double gamma, int32_t runs) {
  const auto [x, u, v, y, G, g, H, h, F, f, Q] = descriptorsOf(solver);
  return resultOfHalideRun(
      admmIterate({u, v, y, G, g, H, h, F, f, nullptr, nullptr, nullptr, x, u, v, y, Q}, gamma, runs));
}

NAD_NODISCARD nad_Result iterate(const nad_Admm& solver, const nad_Admm_Problem& problem) {
  NAD_TRY(prepare(solver, problem.gamma));
  // The factors replace the matrix in the problem's own Q, the memory that its descriptor maps.
  // This has to come after `prepare`, which passes Q as an output, and before the runs.
  factorizeLu({problem.Q, static_cast<int>(solver.dims.unknowns)}, PivotScaling::kMultiplyByReciprocal);
  // There is one run more than the iterations asked for, so zero or a negative number still gives
  // one, 50 gives 51 and 20000 gives 10001. Clamping before the addition also rules out overflow.
  const int32_t runs = std::clamp(problem.iterations, 0, kMaxIterations) + 1;
  return runIterations(solver, problem.gamma, runs);
}

}  // namespace

std::array<AdmmArrayShape, AdmmArrays::kCount> admmArrayShapes(const nad_Admm_Dims& dims) {
  // With 6 unknowns, 10 penalties and 4 constraints, y has 14 elements, G is 10 rows by 6 columns,
  // H is 4 by 6, and F and Q are 6 by 6.
  const auto [unknowns, penalties, constraints] = dims;
  return {{
      {&AdmmArrays::x, unknowns},
      {&AdmmArrays::u, penalties},
      {&AdmmArrays::v, constraints},
      {&AdmmArrays::y, penalties + constraints},
      {&AdmmArrays::G, unknowns, penalties, true},
      {&AdmmArrays::g, penalties},
      {&AdmmArrays::H, unknowns, constraints, true},
      {&AdmmArrays::h, constraints},
      {&AdmmArrays::F, unknowns, unknowns, true},
      {&AdmmArrays::f, unknowns},
      {&AdmmArrays::Q, unknowns, unknowns, true},
  }};
}

uint32_t nad_Admm_getBufferSize() { return 0; }

nad_Result nad_construct_Admm(nad_Admm* solver, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(solver, heap));
  for (nad_HalideBuffer& buffer : solver->buffers) NAD_TRY(nad_construct_HalideBuffer(&buffer, heap));
  return nad_construct_Timer(&solver->timer, heap);
}

nad_Result nad_destruct_Admm(nad_Admm* solver) {
  if (!solver) return NADREL_ERROR_PARAM;
  for (nad_HalideBuffer& buffer : solver->buffers) NAD_TRY(nad_destruct_HalideBuffer(&buffer));
  NAD_TRY(nad_destruct_Timer(&solver->timer));
  // Comes last because the buffers and the timer are members, and their destructors need their
  // state intact.
  zeroFill(*solver);
  return NADREL_OK;
}

nad_Result nad_Admm_recycle(nad_Admm* solver) { return reconstruct(solver, nad_destruct_Admm, nad_construct_Admm); }

nad_Result nad_Admm_setPel(nad_Admm* solver, nad_Pel* pool) {
  if (!solver) return NADREL_ERROR_PARAM;
  solver->pool = pool;
  return NADREL_OK;
}

nad_Result nad_Admm_init(nad_Admm* solver, const nad_Admm_Dims* dims) {
  if (!dims) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Admm_recycle(solver));
  solver->dims = *dims;
  const auto shapes = admmArrayShapes(*dims);
  for (size_t index = 0; index < shapes.size(); ++index) {
    const nad_HalideBuffer_Layout layout = layoutOf(shapes[index]);
    // Only the layout is set here; each solve supplies the memory through `mapArrays`.
    NAD_TRY(nad_HalideBuffer_init(&solver->buffers[index], &layout, kHalideMapped));
  }
  return nad_Timer_init(&solver->timer);
}

nad_Result nad_Admm_solve(nad_Admm* solver, const nad_Admm_Problem* problem) {
  if (!solver || !problem) return NADREL_ERROR_PARAM;
  NAD_TRY(mapArrays(*solver, *problem));
  NAD_TRY(nad_Timer_run(&solver->timer));
  // The result is held until the timer has stopped, so that a failed iteration does not leave it
  // running. Mapping happens before the timer starts and is not measured.
  const nad_Result iterated = iterate(*solver, *problem);
  NAD_TRY(iterated | nad_Timer_stop(&solver->timer));
  // Releasing the arrays lets the next solve bring others of the same sizes without another init.
  for (nad_HalideBuffer& buffer : solver->buffers) NAD_TRY(nad_HalideBuffer_unmap(&buffer));
  return NADREL_OK;
}

}  // namespace nadrel
