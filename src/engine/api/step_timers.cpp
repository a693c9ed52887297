/*
 * Measures the engine's steps and logs each run and, at the end, the averages. Timers are
 * constructed once and reset by each start; StepTimer::time then wraps the work and leaves the end
 * of the run to finishRun.
 */
#include "engine/api/step_timers.h"

#include <algorithm>

#include "engine/api/engine_log.h"

namespace nadrel {

nad_Result StepTimer::finishRun(uint32_t before) {
  const nad_Result result = nad_Timer_pause(&timer);
  // The timer keeps a running total: 900 before and 1400 now make a run of 500.
  const uint32_t microseconds = nad_Timer_get(&timer) - before;
  ++count;
  __android_log_print(ANDROID_LOG_DEBUG, kEngineLogTag, "Time[%s]: %d", name, static_cast<int>(microseconds));
  return result;
}

nad_Result constructStepTimers(StepTimers& timers, nad_Heap2* heap) {
  // In the order of TimedStep, whose values index the timers.
  constexpr std::array kNames = {"all", "defer_work", "start", "detect_motion", "stabilize", "render"};
  for (size_t step = 0; step < timers.size(); ++step) {
    timers[step].name = kNames[step];
    NAD_TRY(nad_construct_Timer(&timers[step].timer, heap));
  }
  return NADREL_OK;
}

nad_Result resetStepTimers(StepTimers& timers) {
  for (StepTimer& step : timers) {
    step.count = 0;
    NAD_TRY(nad_Timer_init(&step.timer));
  }
  return NADREL_OK;
}

nad_Result destructStepTimers(StepTimers& timers) {
  for (StepTimer& step : timers) {
    if (!step.name) continue;  // Initialize gave up before it came to the timers.
    // A step that never ran has a count of 0, which must not become the divisor.
    const uint32_t average = nad_Timer_get(&step.timer) / std::max(step.count, 1);
    __android_log_print(ANDROID_LOG_DEBUG, kEngineLogTag, "Average[%13s]: %7dus (count=%d)", step.name,
                        static_cast<int>(average), step.count);
    NAD_TRY(nad_destruct_Timer(&step.timer));
  }
  return NADREL_OK;
}

}  // namespace nadrel
