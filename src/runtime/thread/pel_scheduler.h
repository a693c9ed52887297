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
