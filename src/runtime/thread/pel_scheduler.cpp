/*
 * Threads in the scheduler loop share the task at the head of the run queue: each joins it under
 * the queue lock, releases the lock while claiming items, and retakes it to leave. The last one
 * out completes the task under the submission lock, which readies its dependants and so feeds the
 * queue again. Where both locks are held, the submission lock comes first. A slot's `pending`
 * counts unfinished prerequisites until the task is queued, and the threads inside it afterwards.
 */
#include "runtime/thread/pel_scheduler.h"

#include <algorithm>
#include <chrono>

#include "runtime/thread/parallel.h"
#include "runtime/thread/spin_lock.h"

namespace nadrel {
namespace {

/// Long enough to bridge the gap between two stages of a frame, short enough to cost little when none follows.
constexpr std::chrono::microseconds kAwakeWait{50};
/// Spins between two looks at the clock.
constexpr int kSpinsPerClockReading = 16;

/// One worker's share in running one task.
class Participant {
 public:
  // A task without a count may run on any CPU of the pool's mask, not just this worker's.
  // `pinned_` is initialised from `mask_`, so the members must stay declared in this order. Mask 0
  // means nothing to pin and counts as success.
  Participant(nad_Pel& pool, const PelSlot& task, int32_t worker, uint32_t ownMask)
      : pool_(pool),
        task_(task),
        item_{&pool, static_cast<uint32_t>(worker), task.count, atomically(task.id).load()},
        mask_(task.count > 0 ? ownMask : pool.active.affinityMask),
        pinned_(mask_ == 0 || nad_Syscall_setThreadAffinityMask(pool.heap, mask_) == NADREL_OK) {}

  /// Returns the OR of the worker entry's results.
  NAD_NODISCARD nad_Result run() {
    if (task_.count == 0) {
      // A count of 0 still means one call of the worker entry, so it gets a range of one item.
      PelRange once{0, 1};
      return drain(once);
    }
    // The sole range is not an array: indexing it by worker would read past it.
    if (task_.ranges == &task_.soleRange) return drain(*task_.ranges);
    return pool_.active.stealMode ? drainAndSteal() : sweepAllRanges();
  }

 private:
  /// The range of the worker `offset` places after this one.
  PelRange& range(int32_t offset) const { return task_.ranges[(item_.worker + offset) % pool_.active.workers]; }

  // Zero or negative once `next` has reached or passed `end`; drain() treats both as empty.
  static int32_t remainder(const PelRange& range) { return atomically(range.end) - atomically(range.next); }

  nad_Result drain(PelRange& range) {
    if (remainder(range) <= 0) return NADREL_OK;
    return task_.worker(&item_, task_.argument, &range.next, atomically(range.end), mask_, &pinned_);
  }

  NAD_NODISCARD nad_Result sweepAllRanges() {
    nad_Result status = NADREL_OK;
    // Starting at its own range spreads the workers out: worker 2 of 4 visits 2, 3, 0, 1.
    for (int32_t offset = 0; offset < pool_.active.workers; ++offset) status |= drain(range(offset));
    return status;
  }

  NAD_NODISCARD nad_Result drainAndSteal() {
    nad_Result status = drainOwnRange();
    while (PelRange* victim = fullestOtherRange()) {
      // A failed steal is no reason to stop: the next scan picks a victim afresh.
      if (stealHalf(*victim)) status |= drainOwnRange();
    }
    return status;
  }

  NAD_NODISCARD nad_Result drainOwnRange() {
    const nad_Result status = drain(range(0));
    // Past every end: this may be a nested wait, with an outer entry on this range still holding an older, higher end.
    atomically(range(0).next) = task_.count;
    return status;
  }

  PelRange* fullestOtherRange() const {
    PelRange* fullest = nullptr;
    int32_t most = 0;
    for (int32_t offset = 1; offset < pool_.active.workers; ++offset) {
      if (const int32_t left = remainder(range(offset)); left > most) {
        most = left;
        fullest = &range(offset);
      }
    }
    return fullest;
  }

  /// Takes the lower half, because the victim's entry has its end in a register but re-reads `next` for every claim.
  bool stealHalf(PelRange& victim) {
    constexpr int kAttempts = 3;
    const LockGuard guard(pool_.stealLock);
    int32_t begin = atomically(victim.next);
    const int32_t end = atomically(victim.end);
    for (int attempt = 0; attempt < kAttempts && begin < end; ++attempt) {
      // For 10 to 21 this gives 16: the thief takes 10 to 15 and leaves 16 to 20. A single item, 4
      // to 5, gives 5 and is taken whole.
      const int32_t middle = end - (end - begin) / 2;
      // On failure the exchange reloads `begin`, so the next attempt halves what is left by then.
      if (atomically(victim.next).compare_exchange_strong(begin, middle)) {
        // `next` still equals the task's count from drainOwnRange(), so the range looks empty
        // until it is lowered. Lowering it first would pair it with the old end.
        atomically(range(0).end) = middle;
        atomically(range(0).next) = begin;
        return true;
      }
    }
    return false;
  }

  nad_Pel& pool_;
  const PelSlot& task_;
  nad_PelWorkItem item_;
  uint32_t mask_;
  int32_t pinned_;
};

// Runs under the queue lock, for the first thread to enter the task.
void assignRanges(nad_Pel& pool, PelSlot& task) {
  // Only deeply nested kernels use up the records. One shared counter serves them just as well.
  if (pool.freeRangeRecordCount == 0) {
    task.soleRange = {0, task.count};
    task.ranges = &task.soleRange;
    return;
  }
  const int32_t workers = pool.active.workers;
  // With 4 workers, record 3 covers ranges 12 to 15.
  task.ranges = &pool.ranges[pool.freeRangeRecords[--pool.freeRangeRecordCount] * workers];
  for (int32_t worker = 0; worker < workers; ++worker) {
    // In steal mode worker 0's range holds everything and the others begin empty, so they get
    // their items by stealing.
    const Band share =
        pool.active.stealMode ? Band{0, worker == 0 ? task.count : 0} : bandOf(task.count, worker, workers);
    task.ranges[worker] = {share.begin, share.end};
  }
}

void returnRanges(nad_Pel& pool, const PelSlot& task) {
  if (!task.ranges || task.ranges == &task.soleRange) return;
  const ptrdiff_t record = (task.ranges - pool.ranges.data()) / pool.active.workers;
  pool.freeRangeRecords[pool.freeRangeRecordCount++] = static_cast<uint8_t>(record);
}

void markDispatched(nad_Pel& pool, PelSlot& task) {
  atomically(task.stage) = PelStage::kDispatched;
  ++pool.tasksDispatched;
}

void dequeueIfHead(nad_Pel& pool, PelSlot& task) {
  // Each leaver calls this, but only the first finds the task still at the head.
  if (pool.queueHead != &task) return;
  pool.queueHead = task.nextQueued;
  markDispatched(pool, task);
}

/// Works on the task at the head of the queue. Whoever leaves it last completes it.
NAD_NODISCARD nad_Result joinHeadTask(nad_Pel& pool, LockGuard& queueGuard, int32_t worker, uint32_t ownMask) {
  PelSlot& task = *pool.queueHead;
  if (task.pending++ == 0) {
    atomically(task.stage) = PelStage::kEntered;
    // A task without a count leaves the queue at once, so no second thread can join and run it
    // again. Others stay at the head for more threads to join.
    task.count == 0 ? dequeueIfHead(pool, task) : assignRanges(pool, task);
  }

  // The status may come from a failed prerequisite or from a participant that has already left.
  if (task.worker && task.status != NADREL_OK) {
    task.status |= NADREL_TASK_CANCELLED;
  } else if (task.worker) {
    const nad_Result status = queueGuard.whileUnlocked([&] { return Participant(pool, task, worker, ownMask).run(); });
    NAD_TRY(queueGuard.result());
    task.status |= status;
  }

  dequeueIfHead(pool, task);
  if (--task.pending > 0) return NADREL_OK;
  // Must precede completion, after which the slot may be retired, and needs the queue lock for the
  // record count.
  returnRanges(pool, task);
  // Completion may call makeReady(), which takes the queue lock itself.
  return queueGuard.whileUnlocked([&] {
    const LockGuard guard(pool.submissionLock);
    NAD_TRY(guard.result());
    return nad_Pel_completeTask(pool, task);
  });
}

bool isDispatched(nad_Pel& pool, nad_PelEvent event) {
  // The stage first: if the id still matches afterwards, the stage was this event's and not a successor's.
  return atomically(pool.slots[event % nad_Pel::kSlots].stage) == PelStage::kDispatched || !findSlot(pool, event);
}

bool isReached(nad_Pel& pool, const SchedulerGoal& goal) {
  switch (goal.until) {
    case SchedulerGoal::Until::kEventsDispatched:
      return std::ranges::all_of(goal.events, [&](nad_PelEvent event) { return isDispatched(pool, event); });
    case SchedulerGoal::Until::kAllDispatched:
      return atomically(pool.tasksSubmitted) == pool.tasksDispatched;
    default:
      return false;
  }
}

}  // namespace

nad_Result makeReady(nad_Pel& pool, PelSlot& slot) {
  const LockGuard guard(pool.queueLock);
  NAD_TRY(guard.result());
  // Threads sleep on `workAvailable` only while the queue is empty, so only the first append has
  // to wake them.
  const bool wasEmpty = !pool.queueHead;
  if (slot.isUserEvent) {
    markDispatched(pool, slot);
  } else {
    (wasEmpty ? pool.queueHead : pool.queueTail->nextQueued) = &slot;
    pool.queueTail = &slot;
    ++atomically(pool.tasksQueued);
  }
  return wasEmpty ? nad_Condition_signalAll(&pool.workAvailable) : NADREL_OK;
}

nad_Result awaitAwake(const nad_Pel& pool, LockGuard& guard, const uint32_t& counter, bool* moved) {
  // Read before the lock is released, so that a change right after the release still counts.
  const uint32_t seen = atomically(counter).load(std::memory_order_relaxed);
  const auto hasMoved = [&] { return atomically(counter).load(std::memory_order_acquire) != seen; };
  return guard.whileUnlocked([&] {
    const auto deadline = std::chrono::steady_clock::now() + kAwakeWait;
    while (!(*moved = hasMoved()) && isRunning(&pool) && std::chrono::steady_clock::now() < deadline) {
      for (int spin = 0; spin < kSpinsPerClockReading && !hasMoved(); ++spin) cpuRelax();
    }
    return NADREL_OK;
  });
}

nad_Result nad_Pel_schedulerLoop(nad_Pel& pool, int32_t worker, SchedulerGoal goal) {
  const uint32_t ownMask = pool.active.perWorkerCpu ? 1u << pool.cpus[worker] : pool.active.affinityMask;
  // Pinning only places work: a mask that names no online CPU leaves the thread where it runs.
  if (ownMask) (void)nad_Syscall_setThreadAffinityMask(pool.heap, ownMask);

  LockGuard guard(pool.queueLock);
  NAD_TRY(guard.result());
  // Set after a fruitless awake wait. The lock was released meanwhile, so the loop checks goal and
  // queue once more before it sleeps.
  bool hasAwaitedAwake = false;
  while (!pool.stopping && !isReached(pool, goal)) {
    if (pool.queueHead) {
      NAD_TRY(joinHeadTask(pool, guard, worker, ownMask));
      hasAwaitedAwake = false;
    } else if (goal.until == SchedulerGoal::Until::kPoolStops && !hasAwaitedAwake) {
      bool queued = false;
      NAD_TRY(awaitAwake(pool, guard, pool.tasksQueued, &queued));
      hasAwaitedAwake = !queued;
    } else if (goal.until == SchedulerGoal::Until::kPoolStops) {
      NAD_TRY(nad_Condition_await(&pool.workAvailable));
      hasAwaitedAwake = false;
    } else {
      NAD_TRY(awaitWithTimeout(pool, pool.workAvailable));
    }
  }
  return NADREL_OK;
}

nad_Result nad_Pel_completeTask(nad_Pel& pool, PelSlot& slot) {
  nad_Result result = NADREL_OK;
  for (const PelDependency* node = slot.firstDependant; node; node = node->next) {
    // The status must arrive before the count drops to 0, since another thread may then start the
    // dependant at once. Failure travels down a chain this way: A fails, B is cancelled, and B's
    // status cancels C.
    node->dependant->status |= slot.status;
    if (--node->dependant->pending == 0) result |= makeReady(pool, *node->dependant);
  }
  if (slot.firstDependant) {
    // Hands the whole list back in one step: its last node links to the old free list, whose head
    // becomes the first node.
    slot.lastDependant->next = std::exchange(pool.freeDependencies, slot.firstDependant);
  }

  // Stored before `tasksCompleted` moves, so a thread that sees the counter change finds the
  // status written.
  if (slot.statusOut) *slot.statusOut = slot.status;
  slot.complete = true;
  ++atomically(pool.tasksCompleted);
  return result | retireIfUnused(pool, slot);
}

nad_Result retireIfUnused(nad_Pel& pool, PelSlot& slot) {
  if (!slot.complete) return NADREL_OK;
  if (slot.references == 0) {
    // With the id changed, findSlot() no longer finds the old event, which isDispatched() takes as
    // dispatched.
    ++atomically(slot.id);
    ++pool.freeSlots;
  }
  // Signals even while references remain, because waiters care about completion, not about the
  // slot.
  return nad_Condition_signalAll(&pool.taskCompleted);
}

}  // namespace nadrel
