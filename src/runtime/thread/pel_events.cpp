// Submitting tasks to the pool and waiting for their events.
#include <algorithm>
#include <optional>

#include "runtime/thread/pel_scheduler.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

using Until = SchedulerGoal::Until;

constexpr nad_PelTaskDescriptor kUserEvent{};
constexpr int32_t kNotAWorker = -1;

struct Submission {
  const nad_PelTaskDescriptor* task;
  void* argument;
  int32_t count;
  std::span<const nad_PelEvent> prerequisites;
  int32_t references;
  nad_Result* statusOut;
};

NAD_NODISCARD nad_Result runSerially(const nad_PelTaskDescriptor* task, void* argument, int32_t count) {
  if (!task) return NADREL_OK;
  const nad_PelWorkItem item{.count = count};
  nad_Result status = NADREL_OK;
  if (task->kind == NADREL_PEL_TASK_SINGLE) {
    status = task->serial.single(argument, &item);
  } else if (task->kind == NADREL_PEL_TASK_INDEXED) {
    for (int32_t index = 0; index < count; ++index) status |= task->serial.indexed(argument, index, &item);
  } else if (task->kind == NADREL_PEL_TASK_RANGE && count > 0) {
    status = task->serial.range(argument, 0, count, &item);
  }
  return status;
}

int32_t workerIndexOf(const nad_Pel& pool, uint64_t threadId) {
  const auto entry = std::ranges::find(pool.workerThreadIds, threadId);
  if (entry != pool.workerThreadIds.end()) return static_cast<int32_t>(entry - pool.workerThreadIds.begin());
  return pool.active.callerParticipates ? 0 : kNotAWorker;
}

/// Keeps a recycle on another thread from destroying the pool's locks during a call. False if they are gone already.
class [[nodiscard]] LockUser {
 public:
  explicit LockUser(nad_Pel& pool) : users_(pool.lockUsers), usersBefore_(users_) {
    while (usersBefore_ != 0 && !users_.compare_exchange_weak(usersBefore_, usersBefore_ + 1)) {
    }
  }
  LockUser(const LockUser&) = delete;
  LockUser& operator=(const LockUser&) = delete;
  ~LockUser() {
    if (*this) --users_;
  }

  explicit operator bool() const { return usersBefore_ != 0; }

 private:
  std::atomic_ref<int32_t> users_;
  int32_t usersBefore_;
};

/// The calling thread's right to run tasks while it waits. All outside threads count as worker 0, and only one of them
/// may act as that worker at a time. Used under the submission lock.
class Waiter {
 public:
  explicit Waiter(nad_Pel& pool)
      : pool_(pool), threadId_(nad_Thread_getId()), worker_(workerIndexOf(pool, threadId_)) {}

  /// A thread that is refused because its index is taken is woken when that is free again.
  bool askToHelp() const {
    if (worker_ == kNotAWorker) return false;
    nad_Pel::Helper& helper = pool_.helpers[worker_];
    const bool isTaken = helper.depth > 0 && helper.threadId != threadId_;
    helper.isAwaited |= isTaken;
    return !isTaken;
  }

  NAD_NODISCARD nad_Result help(LockGuard& submissionGuard, SchedulerGoal goal) const {
    nad_Pel::Helper& helper = pool_.helpers[worker_];
    ++helper.depth;
    helper.threadId = threadId_;
    const nad_Result result =
        submissionGuard.whileUnlocked([&] { return nad_Pel_schedulerLoop(pool_, worker_, goal); });
    // The sleeper may have work that no other thread will run. Only on request, though: idle waiters that woke each
    // other every time would never time out.
    if (--helper.depth == 0 && std::exchange(helper.isAwaited, false)) {
      return result | nad_Condition_signalAll(&pool_.taskCompleted);
    }
    return result;
  }

 private:
  nad_Pel& pool_;
  uint64_t threadId_;
  int32_t worker_;
};

/// 0 when the run queue is empty.
nad_PelEvent headEvent(nad_Pel& pool) {
  const LockGuard guard(pool.queueLock);
  return pool.queueHead ? atomically(pool.queueHead->id).load() : 0;
}

/// Returns when a slot is free or the pool has stopped.
NAD_NODISCARD nad_Result awaitFreeSlot(nad_Pel& pool, LockGuard& submissionGuard) {
  const Waiter waiter(pool);
  while (pool.freeSlots == 0 && isRunning(&pool)) {
    if (const nad_PelEvent head = headEvent(pool); head != 0 && waiter.askToHelp()) {
      NAD_TRY(waiter.help(submissionGuard, {Until::kEventsDispatched, {&head, 1}}));
    } else {
      NAD_TRY(awaitWithTimeout(pool, pool.taskCompleted));
    }
  }
  return NADREL_OK;
}

PelSlot* findIncomplete(nad_Pel& pool, nad_PelEvent event) {
  PelSlot* slot = findSlot(pool, event);
  return slot && !slot->complete ? slot : nullptr;
}

/// The incomplete prerequisites of a submission, each once, in the order listed.
class Prerequisites {
 public:
  Prerequisites(nad_Pel& pool, std::span<const nad_PelEvent> events) : pool_(pool) {
    for (const nad_PelEvent event : events) {
      PelSlot* slot = findIncomplete(pool, event);
      if (slot && std::ranges::find(slots(), slot) == slots().end()) slots_[count_++] = slot;
    }
  }

  bool poolHasNodes() const {
    size_t available = 0;
    for (const PelDependency* node = pool_.freeDependencies; node && available < count_; node = node->next) ++available;
    return available == count_;
  }

  void holdBack(PelSlot& dependant) const {
    for (PelSlot* slot : slots()) {
      PelDependency* node = std::exchange(pool_.freeDependencies, pool_.freeDependencies->next);
      *node = {nullptr, &dependant};
      (slot->firstDependant ? slot->lastDependant->next : slot->firstDependant) = node;
      slot->lastDependant = node;
    }
    dependant.pending = static_cast<int32_t>(count_);
  }

 private:
  std::span<PelSlot* const> slots() const { return {slots_.data(), count_}; }

  nad_Pel& pool_;
  std::array<PelSlot*, nad_Pel::kSlots> slots_;
  size_t count_ = 0;
};

PelSlot& takeFreeSlot(nad_Pel& pool) {
  const auto isTaken = [&](nad_PelEvent id) {
    return id == 0 || (atomically(pool.slots[id % nad_Pel::kSlots].id) - id) % nad_Pel::kSlots == 0;
  };
  nad_PelEvent id = pool.nextEvent;
  while (isTaken(id)) ++id;
  pool.nextEvent = id + 1;
  --pool.freeSlots;

  PelSlot& slot = pool.slots[id % nad_Pel::kSlots];
  atomically(slot.id) = id;
  atomically(slot.stage) = PelStage::kWaiting;
  return slot;
}

void fillSlot(PelSlot& slot, const Submission& submission) {
  const nad_PelTaskDescriptor* task = submission.task;
  const bool hasWork = task && (submission.count > 0 || task->kind == NADREL_PEL_TASK_SINGLE);
  slot.nextQueued = nullptr;
  slot.status = NADREL_OK;
  slot.references = submission.references;
  slot.count = submission.count;
  slot.complete = false;
  slot.isUserEvent = task == &kUserEvent;
  slot.worker = hasWork ? task->worker : nullptr;
  slot.argument = submission.argument;
  slot.statusOut = submission.statusOut;
  slot.ranges = nullptr;
  slot.firstDependant = slot.lastDependant = nullptr;
}

/// Writes the id to `event`, if that is not null, unless the pool stops first.
NAD_NODISCARD nad_Result nad_Pel_enqueueCore(nad_Pel& pool, const Submission& submission, nad_PelEvent* event) {
  const LockUser user(pool);
  if (!user) return NADREL_OK;
  LockGuard guard(pool.submissionLock);
  NAD_TRY(guard.result());
  NAD_TRY(awaitFreeSlot(pool, guard));
  if (!isRunning(&pool)) return NADREL_OK;

  const Prerequisites prerequisites(pool, submission.prerequisites);
  if (!prerequisites.poolHasNodes()) return NADREL_ERROR_MALLOC;

  PelSlot& slot = takeFreeSlot(pool);
  fillSlot(slot, submission);
  prerequisites.holdBack(slot);
  ++atomically(pool.tasksSubmitted);
  if (event) *event = atomically(slot.id);
  return slot.pending == 0 ? makeReady(pool, slot) : NADREL_OK;
}

/// Whether a waiter may leave. A stopped pool drops what has not begun, but what has begun still uses its argument.
bool isOver(nad_Pel& pool, const SchedulerGoal& goal) {
  const bool stopped = !isRunning(&pool);
  if (goal.until == Until::kAllDispatched) return stopped || atomically(pool.tasksSubmitted) == pool.tasksCompleted;
  return std::ranges::all_of(goal.events, [&](nad_PelEvent event) {
    const PelSlot* slot = findIncomplete(pool, event);
    return !slot || (stopped && (slot->isUserEvent || atomically(slot->stage) == PelStage::kWaiting));
  });
}

/// NADREL_TASK_CANCELLED if the pool has stopped with some of the awaited work never run. A user event that nobody
/// completed is no such work.
nad_Result droppedWork(nad_Pel& pool, const SchedulerGoal& goal) {
  if (isRunning(&pool)) return NADREL_OK;
  if (goal.until == Until::kAllDispatched) {
    return atomically(pool.tasksSubmitted) == pool.tasksCompleted ? NADREL_OK : NADREL_TASK_CANCELLED;
  }
  const bool dropped = std::ranges::any_of(goal.events, [&](nad_PelEvent event) {
    const PelSlot* slot = event != 0 ? findIncomplete(pool, event) : nullptr;
    return slot && !slot->isUserEvent;
  });
  return dropped ? NADREL_TASK_CANCELLED : NADREL_OK;
}

NAD_NODISCARD nad_Result nad_Pel_waitCore(nad_Pel& pool, SchedulerGoal goal) {
  const LockUser user(pool);
  // Stopped long ago: nothing changes the slots any more.
  if (!user) return droppedWork(pool, goal);
  const ScopeGuard unpin([&] {
    if (pool.active.callerParticipates && pinsWorkers(pool)) unpinThread(pool.active.callerAffinityMask);
  });
  const Waiter waiter(pool);
  LockGuard guard(pool.submissionLock);
  NAD_TRY(guard.result());
  while (!isOver(pool, goal)) {
    const bool mayHelp = waiter.askToHelp();
    if (mayHelp) NAD_TRY(waiter.help(guard, goal));
    // A thread refused the helper's index sleeps at once: the call that frees the index, which it may need to run its
    // own task, does not move the counter that an awake waiter watches.
    bool completed = false;
    if (mayHelp && !isOver(pool, goal)) NAD_TRY(awaitAwake(pool, guard, pool.tasksCompleted, &completed));
    if (!completed && !isOver(pool, goal)) NAD_TRY(awaitWithTimeout(pool, pool.taskCompleted));
  }
  return droppedWork(pool, goal);
}

/// Runs `action` on the event's slot under the submission lock; `whenStale` is the answer for a retired event.
template <typename Action>
NAD_NODISCARD nad_Result withSlot(nad_Pel* pool, nad_PelEvent event, nad_Result whenStale, Action action) {
  if (!isRunning(pool)) return NADREL_OK;
  const LockUser user(*pool);
  if (!user) return NADREL_OK;
  const LockGuard guard(pool->submissionLock);
  NAD_TRY(guard.result());
  PelSlot* slot = findSlot(*pool, event);
  return slot ? action(*slot) : whenStale;
}

NAD_NODISCARD nad_Result changeReferences(nad_Pel* pool, nad_PelEvent event, int32_t change) {
  return withSlot(pool, event, NADREL_ERROR_STATE, [&](PelSlot& slot) {
    if (slot.references < 1) return NADREL_ERROR_STATE;
    slot.references += change;
    return slot.references == 0 ? retireIfUnused(*pool, slot) : NADREL_OK;
  });
}

/// Nothing completes any more. The last tasks may still be ending, in which case the lock still exists.
NAD_NODISCARD nad_Result setStatusOnStoppedPool(nad_Pel& pool, nad_PelEvent event) {
  const LockUser user(pool);
  std::optional<LockGuard> guard;
  if (user) guard.emplace(pool.submissionLock);
  const PelSlot* slot = event != 0 ? findSlot(pool, event) : nullptr;
  if (slot && slot->worker) return NADREL_ERROR_PARAM;
  return slot && !slot->complete ? NADREL_ERROR_STATE : NADREL_OK;
}

}  // namespace

nad_Result nad_Pel_execute(nad_Pel* pool, const nad_PelTaskDescriptor* task, void* argument, int32_t count) {
  if (count < 0 || (task && !task->worker)) return NADREL_ERROR_PARAM;
  if (!pool) return runSerially(task, argument, count);
  if (!isRunning(pool) || count == 0 || !task) return NADREL_OK;

  // The status is delivered rather than read from a held event, so that nested calls cannot tie up every slot. It
  // stays cancelled if the pool stops before the kernel is queued.
  nad_Result status = NADREL_TASK_CANCELLED;
  nad_PelEvent event = 0;
  NAD_TRY(nad_Pel_enqueueCore(*pool, {task, argument, count, {}, 0, &status}, &event));
  const nad_Result waited = waitUntilEnded(pool, 1, &event);
  return waited | status;
}

nad_Result nad_Pel_enqueueKernel(nad_Pel* pool, const nad_PelTaskDescriptor* task, void* argument, int32_t count,
                                 int32_t waitCount, const nad_PelEvent* waitList, nad_PelEvent* event) {
  if (count < 0 || waitCount < 0 || (task && !task->worker) || (waitCount > 0 && !waitList)) return NADREL_ERROR_PARAM;
  if (!pool) return runSerially(task, argument, count);
  if (!isRunning(pool)) return NADREL_OK;
  const std::span prerequisites(waitList, waitCount);
  return nad_Pel_enqueueCore(*pool, {task, argument, count, prerequisites, event ? 1 : 0}, event);
}

nad_Result nad_Pel_enqueueTask(nad_Pel* pool, const nad_PelTaskDescriptor* task, void* argument, int32_t waitCount,
                               const nad_PelEvent* waitList, nad_PelEvent* event) {
  return nad_Pel_enqueueKernel(pool, task, argument, 0, waitCount, waitList, event);
}

nad_Result nad_Pel_waitForEvents(nad_Pel* pool, int32_t count, const nad_PelEvent* events) {
  if (count < 1 || !events) return NADREL_ERROR_PARAM;
  if (!pool) return NADREL_OK;
  return nad_Pel_waitCore(*pool, {Until::kEventsDispatched, std::span(events, count)});
}

nad_Result waitUntilEnded(nad_Pel* pool, int32_t count, const nad_PelEvent* events) {
  if (count < 1 || !events) return NADREL_ERROR_PARAM;
  // Not isRunning: a pool that is being stopped may still be running these tasks.
  if (!pool) return NADREL_OK;

  const SchedulerGoal goal{Until::kEventsDispatched, std::span(events, count)};
  const nad_Result first = nad_Pel_waitCore(*pool, goal);
  nad_Result latest = first;
  while (latest == NADREL_ERROR_TIMEOUT) latest = nad_Pel_waitCore(*pool, goal);
  return first | latest;
}

nad_Result nad_Pel_finish(nad_Pel* pool) { return pool ? nad_Pel_waitCore(*pool, {Until::kAllDispatched}) : NADREL_OK; }

nad_Result nad_Pel_retainEvent(nad_Pel* pool, nad_PelEvent event) { return changeReferences(pool, event, +1); }

nad_Result nad_Pel_releaseEvent(nad_Pel* pool, nad_PelEvent event) {
  return event == 0 ? NADREL_OK : changeReferences(pool, event, -1);
}

nad_Result nad_Pel_createUserEvent(nad_Pel* pool, nad_PelEvent* event) {
  if (!event) return NADREL_ERROR_PARAM;
  if (!pool) return NADREL_OK;
  if (!isRunning(pool)) return NADREL_ERROR_STATE;
  return nad_Pel_enqueueCore(*pool, {.task = &kUserEvent, .references = 1}, event);
}

nad_Result nad_Pel_setUserEventStatus(nad_Pel* pool, nad_PelEvent event, nad_Result status) {
  if (status == kEventIncomplete) return NADREL_ERROR_PARAM;
  if (!pool) return NADREL_OK;
  if (!isRunning(pool)) return setStatusOnStoppedPool(*pool, event);
  return withSlot(pool, event, NADREL_OK, [&](PelSlot& slot) {
    if (slot.worker) return NADREL_ERROR_PARAM;
    if (slot.complete) return NADREL_OK;
    if (!slot.isUserEvent) return NADREL_ERROR_PARAM;
    slot.status = status;
    return nad_Pel_completeTask(*pool, slot);
  });
}

nad_Result nad_Pel_getEventInfo(nad_Pel* pool, nad_PelEvent event, int32_t name, nad_Result* status) {
  if (name != 0 || !status) return NADREL_ERROR_PARAM;
  if (!isRunning(pool)) *status = NADREL_OK;
  return withSlot(pool, event, NADREL_ERROR_STATE, [&](const PelSlot& slot) {
    *status = slot.complete ? slot.status : kEventIncomplete;
    return NADREL_OK;
  });
}

nad_Result nad_Pel_getEventProfilingInfo(nad_Pel*, nad_PelEvent, uint32_t name, uint64_t* time) {
  constexpr uint32_t kLastName = 3;
  if (name > kLastName || !time) return NADREL_ERROR_PARAM;
  *time = 0;
  return NADREL_OK;
}

}  // namespace nadrel
