// The pool's life cycle. Submitting and waiting are in pel_events.cpp, running in pel_scheduler.cpp.
#include "runtime/thread/pel.h"

#include <sched.h>

#include <algorithm>
#include <bit>

#include "runtime/object.h"
#include "runtime/thread/pel_scheduler.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

constexpr uint32_t kDefaultWaitTimeoutMs = 3000;

// Fields that are not listed become 0, which turns pinning and stealing off. The right side is
// built from the old values before the assignment, so the user's fields survive.
void setDefaults(nad_PelParams& params, int32_t workers) {
  params = {.workers = workers,
            .callerParticipates = 1,
            .waitTimeoutMs = kDefaultWaitTimeoutMs,
            .reserved = params.reserved,
            .user = params.user,
            .startHook = params.startHook,
            .endHook = params.endHook};
}

// Works on a copy, so that `params` keeps what the caller wrote and the next init resolves it
// anew. With 0 workers on 24 processors the count becomes 24, then 16, and the pinning is dropped
// as well.
nad_PelParams resolved(nad_PelParams params) {
  if (params.workers <= 0) params.workers = nad_Syscall_getNumberOfProcessors(nullptr);
  if (params.workers > kMaxWorkers) {
    params.workers = kMaxWorkers;
    params.affinityMask = params.callerAffinityMask = params.perWorkerCpu = 0;
  }
  return params;
}

/// Highest CPU first, where a phone keeps its big cores.
void listCpus(nad_Pel& pool) {
  // Without a mask, 4 workers give 0b1111 and the list 3, 2, 1, 0, 3 and so on. The cap of 16
  // workers keeps the shift in range.
  const uint32_t mask = pool.active.affinityMask ? pool.active.affinityMask : (1u << pool.active.workers) - 1;
  uint32_t left = 0;
  for (uint8_t& cpu : pool.cpus) {
    // All bits are used up, so the list repeats: a mask of 0b10110000 gives 7, 5, 4, 7, 5, 4.
    if (left == 0) left = mask;
    cpu = static_cast<uint8_t>(std::bit_width(left) - 1);
    left &= ~(1u << cpu);
  }
}

void resetBookkeeping(nad_Pel& pool) {
  // A slot is occupied when the low byte of its id equals its index. Starting one higher marks
  // each as free, the last included: slot 255 gets id 256, whose low byte is 0.
  for (uint32_t index = 0; index < nad_Pel::kSlots; ++index) pool.slots[index] = {.id = index + 1};
  pool.freeSlots = nad_Pel::kSlots;
  pool.nextEvent = pool.tasksSubmitted = pool.tasksDispatched = pool.tasksQueued = pool.tasksCompleted = 0;
  pool.stopping = false;
  pool.queueHead = pool.queueTail = nullptr;

  pool.freeDependencies = nullptr;
  // Pushes each node in front of the previous head, which links them all into one free list.
  for (PelDependency& node : pool.dependencies) node.next = std::exchange(pool.freeDependencies, &node);

  // A record is one range per worker, so 6 workers get 42 records and leave 4 ranges over. A
  // single worker gets 256, whose numbers 0 to 255 just fit a byte.
  pool.freeRangeRecordCount = nad_Pel::kRanges / pool.active.workers;
  for (int32_t record = 0; record < pool.freeRangeRecordCount; ++record) {
    pool.freeRangeRecords[record] = static_cast<uint8_t>(record);
  }
}

NAD_NODISCARD nad_Result initLocks(nad_Pel& pool) {
  for (nad_Lock* lock : {&pool.submissionLock, &pool.queueLock, &pool.stealLock}) {
    NAD_TRY(nad_Lock_init(lock, kLockMutex));
  }
  NAD_TRY(nad_Condition_init(&pool.workAvailable, &pool.queueLock));
  return nad_Condition_init(&pool.taskCompleted, &pool.submissionLock);
}

// Runs in the reverse order of initLocks, since the conditions are bound to the locks. It also
// serves a half-finished init, because a lock without a mutex recycles as a no-op.
NAD_NODISCARD nad_Result recycleLocks(nad_Pel& pool) {
  NAD_TRY(nad_Condition_recycle(&pool.taskCompleted));
  NAD_TRY(nad_Condition_recycle(&pool.workAvailable));
  for (nad_Lock* lock : {&pool.stealLock, &pool.queueLock, &pool.submissionLock}) NAD_TRY(nad_Lock_recycle(lock));
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_Pel_workerMain(void* argument) {
  nad_Pel& pool = *static_cast<nad_Pel*>(argument);
  const int32_t worker = atomically(pool.nextWorkerIndex)++;
  // Stored before the thread registers. startWorkers waits for the registrations, so no task can
  // be submitted while workerIndexOf would still take a worker for an outside thread.
  pool.workerThreadIds[worker] = nad_Thread_getId();
  ++atomically(pool.registeredWorkers);

  if (pool.active.startHook) pool.active.startHook(pool.active.user);
  const nad_Result result = nad_Pel_schedulerLoop(pool, worker, {SchedulerGoal::Until::kPoolStops});
  if (pool.active.endHook) pool.active.endHook(pool.active.user);
  return result;
}

NAD_NODISCARD nad_Result stopWorkers(nad_Pel& pool) {
  {
    // Taken in the order that the pool prescribes, and released before the joins: a worker that
    // sleeps on workAvailable must get queueLock back before it can leave.
    const LockGuard submissions(pool.submissionLock);
    const LockGuard queue(pool.queueLock);
    NAD_TRY(submissions.result() | queue.result());
    atomically(pool.initialized) = false;
    pool.stopping = true;
    // No task was queued; the change is for idle workers that watch this counter instead of
    // sleeping on the condition.
    ++atomically(pool.tasksQueued);
    NAD_TRY(nad_Condition_signalAll(&pool.workAvailable));
    NAD_TRY(nad_Condition_signalAll(&pool.taskCompleted));
  }
  while (pool.threadsStarted > 0) NAD_TRY(nad_Thread_join(&pool.threads[--pool.threadsStarted]));
  return NADREL_OK;
}

/// Other threads may still be waking up from a wait, or finishing a task that they helped with.
void awaitLastLockUser(nad_Pel& pool) {
  // The pool itself counts as 1. With 3, two calls are still inside, and this yields until they
  // have left; the swap to 0 then shuts out new ones. A failed swap loads the current value, and 0
  // means that there is nothing to wait for.
  for (int32_t users = 1; !atomically(pool.lockUsers).compare_exchange_strong(users, 0) && users != 0; users = 1) {
    sched_yield();
  }
}

NAD_NODISCARD nad_Result startWorkers(nad_Pel& pool) {
  // Index 0 is kept for a participating caller: 4 workers then mean three threads, numbered 1 to
  // 3.
  const int32_t firstWorker = pool.active.callerParticipates ? 1 : 0;
  const int32_t threadCount = pool.active.workers - firstWorker;
  pool.workerThreadIds = {};
  pool.nextWorkerIndex = firstWorker;
  pool.registeredWorkers = 0;
  for (pool.threadsStarted = 0; pool.threadsStarted < threadCount; ++pool.threadsStarted) {
    const nad_Result started = nad_Thread_start(&pool.threads[pool.threadsStarted], nad_Pel_workerMain, &pool);
    // threadsStarted does not count the failed thread yet, so exactly the running ones are joined.
    if (started != NADREL_OK) return started | stopWorkers(pool);
  }
  while (atomically(pool.registeredWorkers) < threadCount) sched_yield();
  return NADREL_OK;
}

}  // namespace

uint32_t nad_Pel_getBufferSize() {
  return 4 * nad_Lock_getBufferSize(kLockMutex) + 2 * nad_Condition_getBufferSize() +
         kMaxWorkers * nad_Thread_getBufferSize();
}

nad_Result nad_construct_Pel(nad_Pel* pool, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(pool, heap));
  // Collects the results instead of returning early, so that every member is constructed even if
  // one fails.
  nad_Result result = NADREL_OK;
  for (nad_Lock* lock : {&pool->submissionLock, &pool->queueLock, &pool->stealLock}) {
    result |= nad_construct_Lock(lock, heap);
  }
  result |= nad_construct_Condition(&pool->workAvailable, heap) | nad_construct_Condition(&pool->taskCompleted, heap);
  for (nad_Thread& thread : pool->threads) result |= nad_construct_Thread(&thread, heap);
  return result | nad_Pel_resetParams(pool);
}

nad_Result nad_Pel_resetParams(nad_Pel* pool) {
  if (!pool) return NADREL_ERROR_PARAM;
  setDefaults(pool->params, 0);
  return NADREL_OK;
}

nad_Result nad_Pel_init(nad_Pel* pool) {
  NAD_TRY(nad_Pel_recycle(pool));
  // A snapshot: later changes to `params` take effect at the next init. The two calls below read
  // the worker count from it.
  pool->active = resolved(pool->params);
  listCpus(*pool);
  resetBookkeeping(*pool);

  // Undoing a failed init: its failure is the one to report.
  ScopeGuard undo([&] { (void)recycleLocks(*pool); });
  NAD_TRY(initLocks(*pool));
  NAD_TRY(startWorkers(*pool));
  undo.dismiss();
  // Must come before `initialized`. A call that saw a running pool with no lock users would be
  // turned away and its task dropped.
  atomically(pool->lockUsers) = 1;
  atomically(pool->initialized) = true;
  return NADREL_OK;
}

nad_Result nad_Pel_getParams(const nad_Pel* pool, nad_PelParams* params) {
  if (!params) return NADREL_ERROR_PARAM;
  if (isRunning(pool)) {
    *params = pool->active;
  } else {
    setDefaults(*params, 1);
  }
  return NADREL_OK;
}

int32_t nad_Pel_getNumberOfWorkers(const nad_Pel* pool) { return isRunning(pool) ? pool->active.workers : 1; }

nad_Result nad_Pel_recycle(nad_Pel* pool) {
  if (!pool) return NADREL_ERROR_PARAM;
  // The order matters: stopping ends the waits of other threads, those threads then leave the
  // pool, and only after that may the locks be destroyed.
  if (isRunning(pool)) NAD_TRY(stopWorkers(*pool));
  awaitLastLockUser(*pool);
  return recycleLocks(*pool);
}

nad_Result nad_destruct_Pel(nad_Pel* pool) { return recycleAndClear(pool, nad_Pel_recycle); }

// nad_Pel_execute runs a task on the calling thread for null, but returns NADREL_OK without
// running it for a stopped pool.
nad_Pel* runningPoolOrNull(nad_Pel* pool) { return isRunning(pool) ? pool : nullptr; }

}  // namespace nadrel
