#pragma once

#include <array>

#include "runtime/thread/timer.h"

namespace nadrel {

/// Adds up the time that one step of the engine takes. Serves one thread at a time.
struct StepTimer {
  const char* name;
  nad_Timer timer;
  int32_t count;

  /// Runs `work`, logs how long it took and returns its result.
  template <typename Work>
  NAD_NODISCARD nad_Result time(Work work) {
    const uint32_t before = nad_Timer_get(&timer);
    NAD_TRY(nad_Timer_run(&timer));
    const nad_Result result = work();
    return result | finishRun(before);
  }

 private:
  NAD_NODISCARD nad_Result finishRun(uint32_t before);
};

enum TimedStep : size_t { kTimeAll, kTimeDeferWork, kTimeStart, kTimeDetection, kTimeStabilize, kTimeRender };

/// One timer per TimedStep.
using StepTimers = std::array<StepTimer, 6>;

NAD_NODISCARD nad_Result constructStepTimers(StepTimers& timers, nad_Heap2* heap);
/// Sets every timer to zero runs.
NAD_NODISCARD nad_Result resetStepTimers(StepTimers& timers);
/// Logs each timer's average on the way.
NAD_NODISCARD nad_Result destructStepTimers(StepTimers& timers);

}  // namespace nadrel
