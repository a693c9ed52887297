/*
 * Measures running time without keeping a total: the start tick moves forward by the length of
 * each pause. Init must provide the readings before run. Pause and get touch them only outside the
 * stopped state, which run alone can leave.
 */
#include "runtime/thread/timer.h"

#include "runtime/heap/env.h"
#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {

/// Nanoseconds on the raw monotonic clock.
struct TimerReadings {
  uint64_t start;  ///< Moved later by every pause, so that now minus start is the running time.
  uint64_t pause;
};

namespace {

uint64_t now() { return nad_Env_getTick(nullptr); }

}  // namespace

nad_Result nad_construct_Timer(nad_Timer* timer, nad_Heap2* heap) { return constructOnHeap(timer, heap); }

nad_Result nad_Timer_init(nad_Timer* timer) {
  NAD_TRY(nad_Timer_recycle(timer));
  timer->readings = static_cast<TimerReadings*>(nad_Heap2_malloc(timer->heap, kTimerBufferSize));
  return timer->readings ? NADREL_OK : NADREL_ERROR_MALLOC;
}

nad_Result nad_Timer_run(nad_Timer* timer) {
  if (!timer) return NADREL_ERROR_PARAM;
  if (!timer->readings) return NADREL_ERROR_STATE;

  TimerReadings& readings = *timer->readings;
  if (timer->state == TimerState::kStopped) readings.start = now();
  // Started at 100, paused at 400 and resumed at 1000, start becomes 700. A reading at 1100 then
  // spans 400 ticks: 300 before the pause and 100 after. A timer that is already running passes
  // both tests untouched.
  if (timer->state == TimerState::kPaused) readings.start += now() - readings.pause;
  timer->state = TimerState::kRunning;
  return NADREL_OK;
}

nad_Result nad_Timer_pause(nad_Timer* timer) {
  if (!timer) return NADREL_ERROR_PARAM;
  // A second pause must not move the first one's tick, or the time between them would count as
  // running.
  if (timer->state == TimerState::kRunning) {
    timer->readings->pause = now();
    timer->state = TimerState::kPaused;
  }
  return NADREL_OK;
}

nad_Result nad_Timer_stop(nad_Timer* timer) {
  if (!timer) return NADREL_ERROR_PARAM;
  timer->state = TimerState::kStopped;
  return NADREL_OK;
}

uint32_t nad_Timer_get(const nad_Timer* timer) {
  if (!timer) return NADREL_ERROR_PARAM;
  if (timer->state == TimerState::kStopped) return 0;
  const uint64_t end = timer->state == TimerState::kPaused ? timer->readings->pause : now();
  // Adding 500 rounds to the nearest microsecond: 1499 ns gives 1 and 1500 ns gives 2.
  return static_cast<uint32_t>((end - timer->readings->start + 500) / 1000);
}

nad_Result nad_Timer_recycle(nad_Timer* timer) {
  // Stopping first also turns away a null timer before it is dereferenced below.
  NAD_TRY(nad_Timer_stop(timer));
  release(timer->heap, timer->readings);
  return NADREL_OK;
}

nad_Result nad_destruct_Timer(nad_Timer* timer) { return recycleAndClear(timer, nad_Timer_recycle); }

}  // namespace nadrel
