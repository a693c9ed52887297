/*
 * Simulates one velocity plan over the buffered frames and bends it until it stays inside the
 * input or its budget is spent. Every round starts again from the plan and records how far it got;
 * if it left the input, the overshoot becomes velocity changes for the next round. The best
 * round's state after its first frame is kept for the owner. A trial writes only to itself and
 * merely reads the shared owner, so several can run side by side.
 */
#include "smoothing/algorithms/trial_error_trial.h"

#include <cmath>

#include "runtime/math/arm_integer.h"
#include "runtime/thread/parallel.h"
#include "smoothing/confinement.h"

namespace nadrel {
namespace {

using Trial = nad_Deshaker2_TrialError_Trial;
using State = Trial::State;
using Round = Trial::Round;

constexpr int kMaxRounds = 64;
/// The trials may take 80% of a frame, and at most 5 ms.
constexpr double kMicrosecondsPerSecondOfFrames = 800000;
constexpr uint32_t kLongestTime = 5000;
/// Below this roll, a view that knows the horizon is steered towards it.
constexpr double kSmallRoll = kPi / 64;

bool isOutOfBudget(const Trial& trial) {
  const nad_Deshaker2_TrialError& owner = *trial.owner;
  // At 30 frames per second the share would be 26666 microseconds, so the cap of 5000 applies. At
  // 200 it is 4000.
  const uint32_t timeLimit =
      std::min(saturatingCast<uint32_t>(kMicrosecondsPerSecondOfFrames / owner.core.frameRate), kLongestTime);
  return trial.steps >= owner.stepBudget || owner.readClock(&owner.timer) > timeLimit;
}

NAD_NODISCARD nad_Result filterFrame(Trial& trial, State& state) {
  // Counted over all rounds of the trial, so a long first round leaves fewer frames for corrected
  // ones.
  ++trial.steps;
  auto& [x, y, roll] = state.filters;
  roll.levelingFilter.tilt = state.core.position.tilt;
  constexpr auto kFilter = nad_Deshaker2_TrialError_filterAxis;
  return nad_Deshaker2_Common_deshakeWithPreprocess(&state.core, kFilter, &x, kFilter, &y, kFilter, &roll);
}

NAD_NODISCARD nad_Result simulate(Trial& trial, Round& round) {
  State& state = round.last;
  state = trial.plan;
  NAD_TRY(filterFrame(trial, state));
  // Kept before looking ahead, since this is the state the owner adopts if the round wins.
  round.first = state;
  round.largestRoll = 0;
  round.leftInput = false;

  const int32_t lookahead = trial.owner->lookahead;
  // A reach of 0 means that the delayed frame itself was the last one tested. With a look-ahead of
  // -1 the loop is skipped and the round counts as full.
  for (round.reach = 0; round.reach <= lookahead; ++round.reach) {
    if (round.reach > 0) {
      NAD_TRY(lookAhead(state.core));
      NAD_TRY(filterFrame(trial, state));
    }
    round.largestRoll = std::max(round.largestRoll, std::abs(state.core.rollResidual));
    round.leftInput = !isConfined(state.core);
    // Either way the reach is the index of this frame, but only leaving the input sets leftInput.
    // Running out of budget therefore asks for no correction.
    if (round.leftInput || isOutOfBudget(trial)) return NADREL_OK;
  }
  round.reach = kFullReach;
  return NADREL_OK;
}

/// The change of velocity that, ramped in over `rampLength` frames, has covered `distance` after frame `reach`.
double velocityToCover(double distance, int32_t reach, int32_t rampLength) {
  if (distance == 0 || std::isnan(distance)) return 0;
  const double frames = reach + 1.0;
  // Sums the ramp's shares. With a ramp of 4, reach 1 covers 1/4 + 2/4 = 0.75, so a distance of 9
  // needs a change of 12. Reach 5 covers 4.5 and needs 2.
  const double coveredByUnitChange =
      frames < rampLength ? (frames + 1) * frames / (2.0 * rampLength) : frames + 1 - (rampLength + 1.0) / 2;
  return distance / coveredByUnitChange;
}

/// The roll that would lay the output's offending edges along the input's; the whole residual if they disagree.
double rollToAlignEdges(const nad_Deshaker2_Common& core, double adjustmentX, double adjustmentY) {
  const nad_Deshaker2_Rect& rect = core.outputRect;
  const auto edge = [&](Point2d from, Point2d to) {
    return mapPoint(core.correction, to) - mapPoint(core.correction, from);
  };
  double upright = 0;
  if (adjustmentX != 0) {
    // A positive change stems from an overshoot on the right, because adjustmentsAfter subtracts
    // the right margin.
    const double x = adjustmentX > 0 ? rect.right : rect.left;
    const Point2d downwards = edge({x, rect.top}, {x, rect.bottom});
    upright = std::atan2(-downwards.x, downwards.y);
  }
  double level = 0;
  if (adjustmentY != 0) {
    const double y = adjustmentY > 0 ? rect.bottom : rect.top;
    const Point2d rightwards = edge({rect.left, y}, {rect.right, y});
    level = std::atan2(rightwards.y, rightwards.x);
  }
  // Zero takes part, so angles of one sign leave the other end at 0 and the sum is the larger
  // angle: 0.01 and 0.03 give 0.03. Only opposite signs make both ends nonzero.
  const auto [lowest, highest] = std::minmax({0.0, upright, level});
  return lowest != 0 && highest != 0 ? core.rollResidual : lowest + highest;
}

/// The changes of velocity that would have kept the round inside. All 0 unless it left the input.
PerAxis<double> adjustmentsAfter(const Trial& trial, const Round& round) {
  if (!round.leftInput) return {};
  const nad_Deshaker2_Common& core = round.last.core;
  const auto velocity = [&](SmootherAxis axis, double distance) {
    return trial.adjustmentGain * velocityToCover(distance, round.reach, round.last.filters[axis].rampLength);
  };
  const auto [left, top, right, bottom] = croppingMargins(core);
  // Only negative margins count: -3 on the left and 5 on the right give -3. With -3 on both sides
  // the result is 0, since no shift helps both.
  const double x = velocity(kAxisX, std::min(left, 0.0) - std::min(right, 0.0));
  const double y = velocity(kAxisY, std::min(top, 0.0) - std::min(bottom, 0.0));

  // A roll that is running undisturbed is left alone until the shifts start to swing back and forth.
  const auto& [planX, planY, planRoll] = trial.plan.filters;
  // A negative product means that this round's change opposes those added before.
  if (!planRoll.restart && !(x * planX.adjustment < 0) && !(y * planY.adjustment < 0)) return {x, y, 0};

  const bool towardsHorizon = round.largestRoll < kSmallRoll && core.position.rollValid;
  const double roll = towardsHorizon ? core.rollResidual - core.position.rollOffset : rollToAlignEdges(core, x, y);
  return {x, y, trial.rollGain * velocity(kAxisRoll, roll)};
}

double penaltyOf(double x, double y, double scaledRoll) { return -(x * x + y * y) - scaledRoll * scaledRoll; }

/// Higher is better; it only breaks ties between equal reaches.
double scoreOf(const nad_Deshaker2_TrialError& owner, const Round& round) {
  const auto& [x, y, roll] = round.last.filters;
  // Both this test and the safe reach are the same for all trials of a frame, so equal reaches are
  // scored by the same branch and margins are never weighed against penalties.
  if (owner.nearlyStill) return penaltyOf(x.motionResidual, y.motionResidual, owner.rollScale * roll.driftResidual);
  if (round.reach < owner.safeReach) return std::ranges::min(croppingMargins(round.last.core));

  const auto residual = [](const nad_Deshaker2_TrialError_Filter& filter, bool fromGravity) {
    return fromGravity ? filter.offsetResidual : filter.driftResidual;
  };
  const GlobalPosition& position = round.last.core.position;
  // Roll is measured from gravity only after some chosen plan since init has fallen short of full
  // reach.
  const bool levelsRoll = position.rollValid && owner.smallestReach < kFullReach;
  return penaltyOf(residual(x, position.xValid), residual(y, position.yValid),
                   owner.rollScale * residual(roll, levelsRoll));
}

/// An axis that was running undisturbed first gets a new ramp, and is adjusted only if that is not enough.
void bendPlan(Trial& trial, const PerAxis<double>& adjustments) {
  for (const SmootherAxis axis : kSmootherAxes) {
    nad_Deshaker2_TrialError_Filter& filter = trial.plan.filters[axis];
    if (filter.restart) {
      // Changes add up over the rounds: 0.5 and then 0.2 put the ramp's target 0.7 above the
      // plan's.
      filter.adjustment += adjustments[axis];
    } else if (adjustments[axis] != 0) {
      // The new ramp leads to the target from prepareTrial, which is the present velocity for
      // kCarryOn, so this ends the ramp in progress without a correction yet.
      filter.restart = 1;
      filter.rampLength = trial.rampLength;
    }
  }
}

NAD_NODISCARD nad_Result runTrialAt(Trial* trials, int32_t index, const nad_PelWorkItem*) {
  return nad_Deshaker2_TrialError_runTrial(&trials[index]);
}

using TrialKernel = IndexedKernel<Trial, runTrialAt>;
constexpr nad_PelTaskDescriptor kTrialTask = {
    nad_Deshaker2_TrialError_trialTask, {.indexed = TrialKernel::serial}, NADREL_PEL_TASK_INDEXED};

}  // namespace

nad_Result nad_Deshaker2_TrialError_runTrial(Trial* trial) {
  const nad_Deshaker2_TrialError& owner = *trial->owner;
  Round& round = trial->round;
  // A new round starts only if the budget could still take it as far as the best one: with a
  // budget of 64, 40 steps used and a best reach of 30, it does not.
  for (int count = 0; count < kMaxRounds && std::max(trial->bestReach, 0) + trial->steps < owner.stepBudget; ++count) {
    NAD_TRY(simulate(*trial, round));
    // Such a round is not recorded, so a trial whose first round ends here keeps kNoReach.
    if (round.largestRoll > kHalfPi) break;

    const double score = scoreOf(owner, round);
    if (trial->isBeatenBy(round.reach, score)) {
      trial->bestReach = round.reach;
      trial->bestScore = score;
      trial->best = round.first;
    }
    const PerAxis<double> adjustments = adjustmentsAfter(*trial, round);
    // There is no shift to correct, because the round stayed inside, ran out of budget or overshot
    // equally on opposite sides. A roll change alone starts no further round.
    if (adjustments[kAxisX] == 0 && adjustments[kAxisY] == 0) break;
    bendPlan(*trial, adjustments);
  }
  return NADREL_OK;
}

nad_Result nad_Deshaker2_TrialError_trialTask(const nad_PelWorkItem* item, void* trials, int32_t* next, int32_t end,
                                              uint32_t mask, int32_t* pinned) {
  return TrialKernel::worker(item, trials, next, end, mask, pinned);
}

nad_Result runTrials(nad_Pel* pool, std::span<Trial> trials) {
  // The index range is the number of trials, so one index stands for one whole trial with all its
  // rounds.
  return nad_Pel_execute(runningPoolOrNull(pool), &kTrialTask, trials.data(), static_cast<int32_t>(trials.size()));
}

}  // namespace nadrel
