/*
 * Times how long a smoother takes to accept one camera motion, for four pairings of algorithm and
 * delay. The motions are worked out before the timed loop, which starts over at the first one when
 * it outlasts the shot.
 */
#include <benchmark/benchmark.h>

#include "smoothing/smoother_rig.h"

namespace nadrel {
namespace {

/// One frame of a shaky pan, on one thread.
void smoothFrame(benchmark::State& state, nad_Deshaker2_AlgorithmId algorithm, int32_t delay) {
  const Shot shot({.tremor = kRigTremor, .panPerSecond = 10}, 300);
  std::vector<nad_Mvec8Real> motions;
  // A motion leads from the previous frame into this one, so frame 0 has none and 300 frames give
  // 299 motions.
  for (int frame = 1; frame < shot.frames(); ++frame) motions.push_back(shot.motionInto(frame));

  SmootherRig rig;
  rig.clock = nad_Timer_get;
  if (rig.init(algorithm, delay) != NADREL_OK) return state.SkipWithError("init failed");
  size_t frame = 0;
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(rig.add(motions[frame++ % motions.size()]));
}
BENCHMARK_CAPTURE(smoothFrame, SuperStable, kDeshakerSuperStable, 15)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(smoothFrame, MidRange, kDeshakerMidRange, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(smoothFrame, TrialErrorDelay15, kDeshakerTrialError, 15)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(smoothFrame, RealTimeDelay15, kDeshakerRealTime, 15)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
