// Penalises the squared velocity and acceleration, which has a solution in closed form. The crop is then kept inside
// by scaling back the corrections, one offending frame at a time.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "smoothing/solver/path_model.h"

namespace nadrel {
namespace {

/// The system's variables come in groups of one per frame: the three components, then these two.
constexpr int32_t kScaleGroup = 3;
constexpr int32_t kMultiplierGroup = 4;
constexpr double kLargestCropMargin = 0.1;

/// Names the system's variables and adds to its cost.
class Cost {
 public:
  Cost(nad_LinalgSystem& system, const PathModel& model) : system_(system), frames_(model.frames()) {}

  /// A `second` of kNone makes it a linear term.
  static constexpr int32_t kNone = -1;

  NAD_NODISCARD nad_Result add(int32_t first, int32_t second, double coefficient) {
    const auto [left, right] = std::pair(variable(first), variable(std::max(second, 0)));
    return nad_LinalgSystem_addTerm(&system_, &left, second == kNone ? nullptr : &right, coefficient);
  }

  NAD_NODISCARD nad_Result get(int32_t first, int32_t second, double* coefficient) {
    const auto [left, right] = std::pair(variable(first), variable(std::max(second, 0)));
    return nad_LinalgSystem_getCoeff(&system_, coefficient, &left, second == kNone ? nullptr : &right);
  }

  NAD_NODISCARD nad_Result addSquare(const SparseForm& form, double weight) {
    for (const SparseForm::Term& first : form.terms()) {
      for (const SparseForm::Term& second : form.terms()) {
        NAD_TRY(add(first.unknown, second.unknown, weight * first.coefficient * second.coefficient));
      }
      NAD_TRY(add(first.unknown, kNone, 2 * weight * form.constant * first.coefficient));
    }
    return NADREL_OK;
  }

  /// Solves for a whole group followed by the `extra` variables, with all the others at 0.
  NAD_NODISCARD nad_Result solve(int32_t group, std::span<const int32_t> extra, double* solution) {
    std::array<nad_LinalgVariable, 2 * kMaxPathFrames> variables;
    int32_t count = 0;
    for (int32_t frame = 0; frame < frames_; ++frame) variables[count++] = variable(group * frames_ + frame);
    for (const int32_t index : extra) variables[count++] = variable(index);

    nad_LinalgSystem subsystem;
    NAD_TRY(nad_construct_LinalgSystem(&subsystem, system_.heap));
    // A subsystem owns no storage: destructing it only tells its parent, which cannot fail.
    const ScopeGuard detach([&] { (void)nad_destruct_LinalgSystem(&subsystem); });
    NAD_TRY(nad_LinalgSystem_initSubsytem(&subsystem, &system_, count, variables.data()));
    return nad_LinalgSystem_solve(&subsystem, solution);
  }

 private:
  nad_LinalgVariable variable(int32_t index) const {
    nad_LinalgVariable named = {.index = index};
    std::snprintf(named.name, sizeof named.name, "%c%02d", "xyzsl"[index / frames_], index % frames_);
    return named;
  }

  nad_LinalgSystem& system_;
  int32_t frames_;
};

/// Every step is taken to be as long as the window's first.
NAD_NODISCARD nad_Result addSmoothnessCost(Cost& cost, const PathModel& model, int32_t component) {
  const double interval = model.interval(0);
  const double previousInterval = model.interval(-1);
  const double velocityWeight = model.data().velocityWeight / (interval * interval);
  for (int32_t frame = 0; frame < model.frames(); ++frame) {
    NAD_TRY(cost.addSquare(model.correction(component, frame), model.correctionWeight(component, frame)));
    NAD_TRY(cost.addSquare(model.steps(component, frame, 1.0), velocityWeight));
    NAD_TRY(cost.addSquare(model.steps(component, frame, interval, previousInterval), model.data().accelerationWeight));
  }
  return NADREL_OK;
}

bool describesACrop(const nad_Deshaker2_Optimizer_FitData& data) {
  const auto isMargin = [](double margin) { return margin >= 0 && margin < kLargestCropMargin; };
  return std::min({data.inputWidth, data.inputHeight, data.outputWidth, data.outputHeight}) >= 1 &&
         data.cropRatio > 0 && data.cropRatio <= 1 && data.focalLength > 0 && isMargin(data.cropMarginX) &&
         isMargin(data.cropMarginY);
}

/// Adds the cost again, as a function of a scale for each frame's `free` correction.
NAD_NODISCARD nad_Result addCostOfScales(Cost& cost, const PathModel& model, const PathUnknowns& free) {
  for (int32_t component = 0; component < kUnknownsPerFrame; ++component) {
    for (int32_t frame = 0; frame < model.frames(); ++frame) {
      const int32_t first = model.unknown(component, frame);
      const int32_t scale = model.unknown(kScaleGroup, frame);
      double coefficient = 0;
      NAD_TRY(cost.get(first, Cost::kNone, &coefficient));
      NAD_TRY(cost.add(scale, Cost::kNone, coefficient * free[first]));
      for (int32_t later = 0; frame + later < model.frames(); ++later) {
        NAD_TRY(cost.get(first, first + later, &coefficient));
        if (coefficient != 0) NAD_TRY(cost.add(scale, scale + later, coefficient * free[first] * free[first + later]));
      }
    }
  }
  return NADREL_OK;
}

/// A corner that a frame's correction carries over an edge: its clearance is `clearance` - scale x `approach`.
struct Violation {
  int32_t frame;
  double approach;
  double clearance;
};

/// The violation that allows the smallest share of a frame's present correction.
std::optional<Violation> worstViolation(const PathModel& model, const PathUnknowns& free, const double* scales,
                                        std::span<const int32_t> usedMultipliers) {
  std::optional<Violation> worst;
  double smallestShare = 1;
  for (int32_t frame = model.frames() - 1; frame >= 0; --frame) {
    if (std::ranges::count(usedMultipliers, model.unknown(kMultiplierGroup, frame)) != 0) continue;
    for (const SparseForm& form : model.cropClearances(frame)) {
      double approach = 0;
      for (const SparseForm::Term& term : form.terms()) approach -= term.coefficient * free[term.unknown];
      const double present = approach * scales[frame];
      if (present > 0 && form.constant / present < smallestShare) {
        smallestShare = form.constant / present;
        worst = {frame, approach, form.constant};
      }
    }
  }
  return worst;
}

/// Pins the worst corner to its edge with a Lagrange multiplier and solves for the scales again, until all are inside.
NAD_NODISCARD nad_Result keepCropInside(Cost& cost, const PathModel& model, PathUnknowns& solution) {
  if (!describesACrop(model.data())) return NADREL_ERROR_PARAM;
  NAD_TRY(addCostOfScales(cost, model, solution));

  std::array<double, 2 * kMaxPathFrames> scales;  // The multipliers' values follow them.
  scales.fill(1.0);
  std::array<int32_t, kMaxPathFrames> multipliers = {};
  size_t pinned = 0;
  while (const auto violation = worstViolation(model, solution, scales.data(), {multipliers.data(), pinned})) {
    const int32_t multiplier = multipliers[pinned++] = model.unknown(kMultiplierGroup, violation->frame);
    NAD_TRY(cost.add(multiplier, model.unknown(kScaleGroup, violation->frame), violation->approach));
    NAD_TRY(cost.add(multiplier, Cost::kNone, -violation->clearance));
    NAD_TRY(cost.solve(kScaleGroup, {multipliers.data(), pinned}, scales.data()));
  }
  for (int32_t index = 0; index < kUnknownsPerFrame * model.frames(); ++index) {
    solution[index] *= scales[index % model.frames()];
  }
  return NADREL_OK;
}

}  // namespace

nad_Result fitLeastSquares(nad_Deshaker2_Optimizer& optimizer, const PathModel& model, PathUnknowns& solution) {
  if (model.data().pointWeight > 0) return NADREL_ERROR_UNSUPPORTED;
  NAD_TRY(nad_LinalgSystem_clearAll(&optimizer.system));
  Cost cost(optimizer.system, model);
  for (int32_t component = 0; component < kUnknownsPerFrame; ++component) {
    NAD_TRY(addSmoothnessCost(cost, model, component));
    NAD_TRY(cost.solve(component, {}, &solution[model.unknown(component, 0)]));
  }

  switch (model.data().constraints) {
    case kOptimizerUnconstrained:
      return NADREL_OK;
    case kOptimizerKeepCropInside:
      return keepCropInside(cost, model, solution);
    default:
      return NADREL_ERROR_UNSUPPORTED;
  }
}

}  // namespace nadrel
