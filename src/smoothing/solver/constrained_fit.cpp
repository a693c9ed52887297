// Penalises the absolute velocity and acceleration, which favours a path made of rests and steady pans.

#include <algorithm>
#include <array>
#include <span>

#include "runtime/math/raw_double.h"
#include "smoothing/solver/path_model.h"

namespace nadrel {
namespace {

constexpr double kGamma = 0.01;
constexpr int32_t kIterations = 200;

NAD_NODISCARD nad_Result express(nad_LinearExpression& expression, const SparseForm& form) {
  NAD_TRY(nad_LinearExpression_clear(&expression));
  for (const SparseForm::Term& term : form.terms()) {
    const nad_LinalgVariable variable = {.index = term.unknown};
    NAD_TRY(nad_LinearExpression_addTerm(&expression, &variable, term.coefficient));
  }
  return nad_LinearExpression_addTerm(&expression, nullptr, form.constant);
}

NAD_NODISCARD nad_Result addSquare(nad_Deshaker2_Optimizer& optimizer, const SparseForm& form, double weight) {
  NAD_TRY(express(optimizer.expression, form));
  NAD_TRY(nad_SquareNorm_square(&optimizer.norm, &optimizer.expression, weight));
  return nad_SquareNorm_updateHessianGrad(&optimizer.norm, optimizer.problem.arrays.F, optimizer.problem.arrays.f);
}

/// Fills a matrix and its offsets row by row, with the bits that a linear expression of the form, scaled and written
/// out, would give (each coefficient summed from zero, then every entry scaled), without its passes over the row.
class RowWriter {
 public:
  RowWriter(int32_t unknowns, double* coefficients, double* offsets)
      : unknowns_(unknowns), coefficients_(coefficients), offsets_(offsets) {}

  NAD_NODISCARD nad_Result append(const SparseForm& form, double scale) {
    const std::span<double> row(coefficients_, unknowns_);
    std::ranges::fill(row, 0.0);
    for (const SparseForm::Term& term : form.terms()) {
      if (term.unknown < 0 || term.unknown >= unknowns_) return NADREL_ERROR_PARAM;
      row[term.unknown] += term.coefficient;
    }
    // The zeros too, which a negative scale turns to -0. A scale of 1 changes nothing.
    if (scale != 1.0) std::ranges::for_each(row, [scale](double& entry) { entry *= scale; });
    *offsets_++ = (0.0 + form.constant) * scale;
    coefficients_ += unknowns_;
    return NADREL_OK;
  }

 private:
  int32_t unknowns_;
  double* coefficients_;
  double* offsets_;
};

NAD_NODISCARD nad_Result buildCost(nad_Deshaker2_Optimizer& optimizer, const PathModel& model) {
  const double pointWeight = model.data().correctionWeight * model.data().pointWeight;
  for (int32_t frame = 0; frame < model.frames(); ++frame) {
    for (int32_t component = 0; component < kUnknownsPerFrame; ++component) {
      NAD_TRY(addSquare(optimizer, model.correction(component, frame), model.correctionWeight(component, frame)));
    }
    if (pointWeight == 0) continue;
    for (const SparseForm& position : model.correctedPoint(frame)) NAD_TRY(addSquare(optimizer, position, pointWeight));
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result buildPenalties(nad_Deshaker2_Optimizer& optimizer, const PathModel& model) {
  RowWriter rows(kUnknownsPerFrame * model.frames(), optimizer.problem.arrays.G, optimizer.problem.arrays.g);
  for (int32_t component = 0; component < kUnknownsPerFrame; ++component) {
    for (int32_t frame = 0; frame < model.frames(); ++frame) {
      const double interval = model.interval(frame);
      NAD_TRY(rows.append(model.steps(component, frame, 1.0), model.data().velocityWeight / interval));
      NAD_TRY(rows.append(model.steps(component, frame, interval, model.interval(frame - 1)),
                          model.data().accelerationWeight));
    }
  }
  return NADREL_OK;
}

double squaredLengthOf(const SparseForm& form) {
  double squares = 0;
  for (const SparseForm::Term& term : form.terms()) squares += term.coefficient * term.coefficient;
  return squares + form.constant * form.constant;
}

/// The rows are scaled to length 1; in pixels they would drown the rest of the solver's system matrix. A frame's
/// lengths are taken side by side.
NAD_NODISCARD nad_Result buildConstraints(nad_Deshaker2_Optimizer& optimizer, const PathModel& model) {
  RowWriter rows(kUnknownsPerFrame * model.frames(), optimizer.problem.arrays.H, optimizer.problem.arrays.h);
  for (int32_t frame = 0; frame < model.frames(); ++frame) {
    const std::array<SparseForm, kConstraintRowsPerFrame> clearances = model.cropClearances(frame);
    std::array<double, kConstraintRowsPerFrame> squares, lengths;
    std::ranges::transform(clearances, squares.begin(), squaredLengthOf);
    sqrtEach(squares, lengths);
    for (size_t row = 0; row < clearances.size(); ++row) {
      NAD_TRY(rows.append(clearances[row].dividedBy(lengths[row]), 1.0));
    }
  }
  return NADREL_OK;
}

/// Only the cost is summed into. The builders write every row of G, g, H and h whole, and the solver writes Q and
/// resets x, u, v and y, so clearing those too would only stream them through the cache.
NAD_NODISCARD nad_Result clearCost(nad_Deshaker2_Optimizer_Problem& problem) {
  const AdmmArrays& arrays = problem.arrays;
  if (!arrays.F || !arrays.f) return NADREL_ERROR_PARAM;
  const uint32_t unknowns = admmDimsOf(problem.param).unknowns;
  std::fill_n(arrays.F, size_t{unknowns} * unknowns, 0.0);
  std::fill_n(arrays.f, unknowns, 0.0);
  return NADREL_OK;
}

}  // namespace

nad_Result fitConstrained(nad_Deshaker2_Optimizer& optimizer, const PathModel& model, PathUnknowns& solution) {
  NAD_TRY(clearCost(optimizer.problem));
  NAD_TRY(buildCost(optimizer, model));
  NAD_TRY(buildPenalties(optimizer, model));
  NAD_TRY(buildConstraints(optimizer, model));

  nad_Admm_SolveParam problem = {{}, kGamma, kIterations};
  NAD_TRY(nad_Deshaker2_Optimizer_Problem_cast(&optimizer.problem, &problem));
  NAD_TRY(nad_Admm_solve(&optimizer.solver, &problem));
  std::copy_n(problem.x, kUnknownsPerFrame * model.frames(), solution.begin());
  return NADREL_OK;
}

}  // namespace nadrel
