#pragma once

#include "runtime/thread/pel.h"
#include "smoothing/algorithms/trial_error.h"

namespace nadrel {

/// The reach of a plan that stayed inside for the whole look-ahead. Any other reach is the number of frames it did.
inline constexpr int32_t kFullReach = 1024;

/// One plan for the view's velocity and the search around it.
struct nad_Deshaker2_TrialError_Trial {
  struct State {
    nad_Deshaker2_Common core;
    PerAxis<nad_Deshaker2_TrialError_Filter> filters;
  };

  /// One simulation of the plan.
  struct Round {
    State first;  ///< After the delayed frame.
    State last;   ///< After the frame at which the simulation ended.
    int32_t reach;
    double largestRoll;
    bool leftInput;
  };

  static constexpr int32_t kNoReach = -1;
  static constexpr double kNoScore = -1e20;

  const nad_Deshaker2_TrialError* owner;
  State plan;  ///< Before the delayed frame. Its filters collect the adjustments.
  double rollGain;
  double adjustmentGain;
  int32_t rampLength;
  State best;  ///< After the delayed frame of the best round; valid once there is a best reach.
  int32_t bestReach;
  double bestScore;
  int32_t steps;  ///< Frames simulated.
  Round round;    ///< The simulation in progress.

  bool isBeatenBy(int32_t reach, double score) const {
    return reach > bestReach || (reach == bestReach && score > bestScore);
  }
};

/// Simulates the plan and bends it away from where it left the input, until it stays inside or the owner's step budget
/// or time is spent. Writes only to the trial, so trials may run at the same time.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_runTrial(nad_Deshaker2_TrialError_Trial* trial);

/// The pool's worker entry; runs the trials that it claims from the array `trials`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_TrialError_trialTask(const nad_PelWorkItem* item, void* trials,
                                                                       int32_t* next, int32_t end, uint32_t mask,
                                                                       int32_t* pinned);

/// Runs the trials, on the pool if there is one, and returns the OR of their results once all have ended.
NAD_NODISCARD nad_Result runTrials(nad_Pel* pool, std::span<nad_Deshaker2_TrialError_Trial> trials);

}  // namespace nadrel
