// The pool's run queue and the loop that empties it. Private to the pool.
#pragma once

#include <span>

#include "runtime/thread/pel.h"

namespace nadrel {

/// Why a thread runs queued tasks, and so when it stops.
struct SchedulerGoal {
  enum class Until { kPoolStops, kEventsDispatched, kAllDispatched } until;
  std::span<const nad_PelEvent> events;
};

inline bool isRunning(const nad_Pel* pool) { return pool && atomically(pool->initialized).load(); }

inline bool pinsWorkers(const nad_Pel& pool) { return pool.active.perWorkerCpu || pool.active.affinityMask; }

/// The event's slot, or null once it has been retired.
inline PelSlot* findSlot(nad_Pel& pool, nad_PelEvent event) {
  PelSlot& slot = pool.slots[event % nad_Pel::kSlots];
  return atomically(slot.id).load() == event ? &slot : nullptr;
}

NAD_NODISCARD inline nad_Result awaitWithTimeout(const nad_Pel& pool, nad_Condition& condition) {
  return condition.awaitMillis(&condition, pool.active.waitTimeoutMs);
}

/// Runs `action` with `guard` released, and waits awake until `counter` moves, the pool stops or a short while has
/// passed. In a run of parallel stages the next task, or the end of the awaited one, is most often a few microseconds
/// away: a thread that slept instead would cost a wake-up call, and on a busy machine a wait for a processor. Answers
/// whether the counter moved; the lock is held again on return.
NAD_NODISCARD nad_Result awaitAwake(const nad_Pel& pool, LockGuard& guard, const uint32_t& counter, bool* moved);

/// Appends a task whose prerequisites are complete to the run queue, or counts a user event as dispatched.
NAD_NODISCARD nad_Result makeReady(nad_Pel& pool, PelSlot& slot);

/// Runs queued tasks under the given worker index until the goal is reached or the pool stops.
NAD_NODISCARD nad_Result nad_Pel_schedulerLoop(nad_Pel& pool, int32_t worker, SchedulerGoal goal);

/// Marks an event complete and readies its dependants. The caller holds the submission lock.
NAD_NODISCARD nad_Result nad_Pel_completeTask(nad_Pel& pool, PelSlot& slot);

/// Frees the slot if its event is complete and unreferenced, and wakes all waiters. The caller holds the submission
/// lock.
NAD_NODISCARD nad_Result retireIfUnused(nad_Pel& pool, PelSlot& slot);

}  // namespace nadrel
