#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

enum class TimerState : uint32_t { kStopped, kRunning, kPaused };

struct TimerReadings;

/// A stopwatch on the raw monotonic clock. Serves one thread at a time.
struct nad_Timer {
  TimerState state;
  TimerReadings* readings;
  nad_Heap2* heap;
};

/// Heap bytes that init takes.
inline constexpr uint32_t kTimerBufferSize = 32;

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Timer(nad_Timer* timer, nad_Heap2* heap);
/// Leaves the timer stopped. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Timer_init(nad_Timer* timer);
/// Starts from zero when stopped, resumes when paused. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Timer_run(nad_Timer* timer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Timer_pause(nad_Timer* timer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Timer_stop(nad_Timer* timer);
/// Microseconds spent running, 0 when stopped. Wraps after about 71 minutes.
NAD_EXPORT uint32_t nad_Timer_get(const nad_Timer* timer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Timer_recycle(nad_Timer* timer);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Timer(nad_Timer* timer);

}  // namespace nadrel
