/*
 * Runs forked tasks and indexed batches on worker threads of its own or on a shared pool. With its
 * own threads, an item goes into the waiting queue and is run by a worker, which passes it on
 * through the finished queue, or by the joining caller, which consumes it directly. The
 * outstanding counter tells join how many tasks are still to come; in pool mode it also hands out
 * the slots of pooledTasks, and the queues stay unused. The shutdown flag turns queued items into
 * cancelled ones instead of dropping them, so the counts still come out.
 */
#include "runtime/thread/executor.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

using Executor = nad_ParallelExecutor;

// Besides tasks, the queues carry two addresses inside the executor as messages.
void* batchIndexMarker(Executor& executor) { return &executor.batch; }
// Neither address can equal that of a task, which is a heap block of its own, so comparing
// pointers is enough to tell the items apart.
void* stopMarker(Executor& executor) { return &executor.isShutDown; }

// False both for a null executor and in pool mode; callers that treat the two differently test for
// null themselves.
bool hasOwnThreads(const Executor* executor) { return executor && !executor->params.pool; }

void pinAsWorker(const Executor& executor, uint32_t worker) {
  if (!executor.params.pinWorkers) return;
  uint32_t cpus = executor.params.affinityMask ? executor.params.affinityMask : kAllCpus;
  // Each step clears the lowest set bit, so workers beyond the number of CPUs wrap around. With
  // mask 0x16 (CPUs 1, 2 and 4), worker 4 skips 4 % 3 = 1 bit, which leaves 0x14, and lands on CPU
  // 2.
  for (uint32_t skipped = worker % std::popcount(cpus); skipped > 0; --skipped) cpus &= cpus - 1;
  // Pinning only places work: a CPU that is offline leaves the thread where it runs.
  (void)nad_Syscall_setThreadAffinityMask(executor.heap, 1u << std::countr_zero(cpus));
}

ExecutorTask* makeTask(Executor& executor, ExecutorFunction function, const void* argument, int32_t argumentSize) {
  if (!function || argumentSize < 0) return nullptr;
  // The sum is made in 64 bits, as a size near the int32_t limit would overflow. Zeroed memory
  // also gives the argument bytes a defined value when no argument is passed.
  std::byte* block = allocateZeroed<std::byte>(executor.heap, int64_t{sizeof(ExecutorTask)} + argumentSize);
  if (!block) return nullptr;
  auto* task = reinterpret_cast<ExecutorTask*>(block);
  task->function = function;
  if (argument) std::memcpy(task->argument(), argument, argumentSize);
  return task;
}

// The unused second parameter lets the same function serve as the pool's kernel in forkOnPool.
void runTask(ExecutorTask* task, const nad_PelWorkItem* = nullptr) { task->status = task->function(task->argument()); }

/// Frees a finished task and returns its status.
NAD_NODISCARD nad_Result collect(Executor& executor, void* task) {
  // Read before the free, since the status lies inside the block.
  const nad_Result status = static_cast<ExecutorTask*>(task)->status;
  (void)nad_Heap2_free(executor.heap, task);  // Never fails: misuse stops the process.
  --atomically(executor.outstanding);
  return status;
}

// Runs or cancels one item from the waiting queue. Both outcomes leave the item for the caller to
// hand on, because whoever drains the queues counts cancelled items too.
void runQueued(Executor& executor, void* item) {
  const bool cancelled = atomically(executor.isShutDown);
  if (item == batchIndexMarker(executor)) {
    ExecutorBatch& batch = executor.batch;
    // All markers of a batch are the same pointer, so an index is claimed only here: four markers
    // yield 0, 1, 2 and 3 in whatever order threads reach this line. A cancelled marker claims no
    // index and only adds its status.
    atomically(batch.status) |=
        cancelled ? NADREL_TASK_CANCELLED : batch.function(batch.argument, atomically(batch.nextIndex)++, batch.count);
  } else if (cancelled) {
    static_cast<ExecutorTask*>(item)->status = NADREL_TASK_CANCELLED;
  } else {
    runTask(static_cast<ExecutorTask*>(item));
  }
}

NAD_NODISCARD nad_Result nad_ParallelExecutor_workerMain(void* argument) {
  Executor& executor = *static_cast<Executor*>(argument);
  // Counting starts at 1 when the caller takes part, which keeps index 0, and its CPU, for the
  // caller in drain.
  const uint32_t worker = atomically(executor.nextWorkerIndex)++;
  for (;;) {
    pinAsWorker(executor, worker);  // Every time, as a task may have changed it.
    void* item = nad_LinkedBlockingQueue_take(&executor.waiting);
    if (!item) return NADREL_ERROR_SYSTEM;
    if (item == stopMarker(executor)) break;
    runQueued(executor, item);
    nad_LinkedBlockingQueue_put(&executor.finished, item);
  }
  // One marker stops all workers: each puts it back for the next, and the last one leaves it in
  // the queue for stopThreads to remove.
  nad_LinkedBlockingQueue_put(&executor.waiting, stopMarker(executor));
  return NADREL_OK;
}

// Starts the workers. The waiting queue and the thread array must be ready, as a new thread begins
// taking items at once.
NAD_NODISCARD nad_Result startThreads(Executor& executor) {
  const int32_t caller = executor.params.callerParticipates ? 1 : 0;
  const int32_t wanted =
      executor.params.threads < 0 ? nad_Syscall_getNumberOfProcessors(executor.heap) - caller : executor.params.threads;
  // Leaving a place for the caller keeps a batch of one index per worker within the queue. With
  // capacity 4 and a participating caller, at most 3 threads start, so such a batch has 4 indices.
  const int32_t count = std::min({wanted, executor.maxThreads, executor.waiting.capacity - caller});
  executor.nextWorkerIndex = caller;
  // The counter grows only after a successful start, so after a failure stopThreads destructs just
  // the threads that exist.
  for (; executor.threadsStarted < count; ++executor.threadsStarted) {
    NAD_TRY(nad_Thread_start(&executor.threads[executor.threadsStarted], nad_ParallelExecutor_workerMain, &executor));
  }
  return NADREL_OK;
}

// Expects the waiting queue to have been drained already, as the workers would first run whatever
// lies ahead of the marker.
NAD_NODISCARD nad_Result stopThreads(Executor& executor) {
  if (executor.threadsStarted == 0) return NADREL_OK;
  nad_LinkedBlockingQueue_put(&executor.waiting, stopMarker(executor));
  nad_Result result = NADREL_OK;
  while (executor.threadsStarted > 0) result |= nad_destruct_Thread(&executor.threads[--executor.threadsStarted]);
  // With the workers gone, the marker they passed along should be at the front; a different item
  // or an empty queue is reported as a state error.
  if (nad_LinkedBlockingQueue_poll(&executor.waiting) != stopMarker(executor)) result |= NADREL_ERROR_STATE;
  return result;
}

/// Hands finished items to `consume` while `remains()`. A participating caller first runs what is still waiting; those
/// items bypass the finished queue, which may be full.
template <typename Remains, typename Consume>
nad_Result drain(Executor& executor, Remains remains, Consume consume) {
  const ExecutorParams& params = executor.params;
  if (params.callerParticipates && remains()) {
    pinAsWorker(executor, 0);
    // Polling never waits, so the loop ends once the queue is empty. With no threads it does all
    // the work, including tasks that the running ones fork.
    while (void* item = nad_LinkedBlockingQueue_poll(&executor.waiting)) {
      runQueued(executor, item);
      consume(item);
    }
    if (params.pinWorkers) unpinThread(params.callerAffinityMask);
  }
  // What remains is with the workers or already finished. Testing before each take keeps the
  // caller from blocking when nothing more is due.
  while (remains()) {
    void* item = nad_LinkedBlockingQueue_take(&executor.finished);
    if (!item) return NADREL_ERROR_STATE;
    consume(item);
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result executeOnThreads(Executor& executor, ExecutorBatch& batch) {
  // Part of a batch would otherwise run, as much as the workers happen to make room for.
  if (batch.count > executor.waiting.capacity) return NADREL_ERROR_PARAM;
  if (atomically(executor.outstanding) > 0) return NADREL_ERROR_STATE;
  // Must be in place before the first marker is queued, as a worker may read it immediately.
  executor.batch = batch;
  int32_t queued = 0;
  while (queued < batch.count && nad_LinkedBlockingQueue_offer(&executor.waiting, batchIndexMarker(executor))) ++queued;
  // Forks from other threads can use up the room. The indices queued before that still run and are
  // drained below, so no marker outlives the call.
  const nad_Result refused = queued < batch.count ? NADREL_ERROR_STATE : NADREL_OK;

  // Another thread may fork meanwhile. Its task is no index of the batch: collected here, it is reported by join.
  const auto consume = [&](void* item) {
    if (item == batchIndexMarker(executor)) {
      // A plain counter is enough, since drain calls consume on this thread only.
      --queued;
    } else {
      executor.setAsideStatuses |= collect(executor, item);
    }
  };
  const nad_Result drained = drain(
      executor, [&] { return queued > 0; }, consume);
  batch.status = executor.batch.status;
  return refused | drained;
}

NAD_NODISCARD nad_Result forkOnPool(Executor& executor, ExecutorTask* task) {
  int32_t index = atomically(executor.outstanding);
  // Claims a slot. A failed exchange reloads the index, so the limit is tested again on each try
  // and no two threads get the same slot.
  do {
    if (index >= executor.maxPooledTasks) return NADREL_ERROR_STATE;
  } while (!atomically(executor.outstanding).compare_exchange_weak(index, index + 1));

  // The status is kept in the task, so the event need not be held and the pool's slots cannot run out.
  PooledTask& pooled = executor.pooledTasks[index] = {task, 0};
  task->status = NADREL_TASK_CANCELLED;  // Stands if the pool is recycled before the task has begun.
  nad_Pel* pool = runningPoolOrNull(executor.params.pool);
  const nad_Result result =
      nad_Pel_enqueueTask(pool, &SingleKernel<ExecutorTask, runTask>::kDescriptor, task, 0, nullptr, &pooled.event);
  // The slot stays counted until the next join, and the null tells joinOnPool that it has no
  // status to read.
  if (result != NADREL_OK) pooled.task = nullptr;
  return result | nad_Pel_releaseEvent(pool, pooled.event);
}

NAD_NODISCARD nad_Result joinOnPool(Executor& executor, nad_Result& status) {
  nad_Result result = NADREL_OK;
  // The counter is read anew on each pass. A task forks before it ends, so once its event has been
  // waited for, the counter already covers its children.
  for (int32_t index = 0; index < atomically(executor.outstanding); ++index) {
    PooledTask& pooled = executor.pooledTasks[index];
    result |= waitUntilEnded(executor.params.pool, 1, &pooled.event);
    if (pooled.task) status |= pooled.task->status;
    release(executor.heap, pooled.task);
  }
  atomically(executor.outstanding) = 0;
  return result;
}

template <typename Enqueue, typename... Timeout>
int32_t submit(Executor* executor, ExecutorTask* task, Enqueue enqueue, Timeout... timeout) {
  if (!hasOwnThreads(executor) || !task) return 0;
  // Raised before queueing, as a worker could finish the task and another thread take it before
  // this thread goes on; join could also see 0 too early. A refusal takes it back.
  ++atomically(executor->outstanding);
  const int32_t queued = enqueue(&executor->waiting, task, timeout...);
  if (!queued) --atomically(executor->outstanding);
  return queued;
}

// Passes the task to the caller without freeing it, and so lowers the counter here instead of in
// collect.
template <typename Dequeue, typename... Timeout>
ExecutorTask* retrieve(Executor* executor, Dequeue dequeue, Timeout... timeout) {
  void* task = hasOwnThreads(executor) ? dequeue(&executor->finished, timeout...) : nullptr;
  if (task) --atomically(executor->outstanding);
  return static_cast<ExecutorTask*>(task);
}

NAD_NODISCARD nad_Result checkTaskCall(const Executor* executor, const ExecutorTask* task) {
  if (!executor || !task) return NADREL_ERROR_PARAM;
  return hasOwnThreads(executor) ? NADREL_OK : NADREL_ERROR_UNSUPPORTED;
}

}  // namespace

uint32_t nad_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t capacity, int32_t argumentSize, int32_t tasks) {
  if (maxThreads < 1 || capacity < 1 || argumentSize < 0 || tasks < 0) return kInvalidBufferSize;
  // Room for the thread array, for each task's header with its argument bytes, and for the two
  // queues, which share one capacity.
  return static_cast<uint32_t>(maxThreads * sizeof(nad_Thread) + (argumentSize + sizeof(ExecutorTask)) * tasks +
                               2 * nad_LinkedBlockingQueue_getBufferSize(capacity));
}

nad_Result nad_construct_ParallelExecutor(Executor* executor, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(executor, heap));
  // As threads stays 0, an executor initialised with these defaults starts no thread and does its
  // work in join and execute.
  executor->params = {.callerParticipates = 1, .pinWorkers = 1};
  return nad_construct_LinkedBlockingQueue(&executor->waiting, heap) |
         nad_construct_LinkedBlockingQueue(&executor->finished, heap);
}

nad_Result nad_ParallelExecutor_init(Executor* executor, int32_t maxThreads, int32_t capacity) {
  if (!executor || maxThreads < 1 || capacity < 1) return NADREL_ERROR_PARAM;
  // Nobody would run the queued tasks, and join would wait forever. The test comes before the pool
  // is looked at, so it holds for pool mode as well.
  if (executor->params.threads == 0 && !executor->params.callerParticipates) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_ParallelExecutor_recycle(executor));

  if (executor->params.pool) {
    // Twice the capacity, to match the waiting and the finished tasks that the two queues would
    // hold.
    NAD_TRY(reallocateZeroed(executor->heap, executor->pooledTasks, 2 * int64_t{capacity}));
    executor->maxPooledTasks = 2 * capacity;
    return NADREL_OK;
  }
  // Undoing a failed init: its failure is the one to report.
  ScopeGuard undo([&] { (void)nad_ParallelExecutor_recycle(executor); });
  executor->maxThreads = maxThreads;
  NAD_TRY(nad_LinkedBlockingQueue_init(&executor->waiting, capacity));
  NAD_TRY(nad_LinkedBlockingQueue_init(&executor->finished, capacity));
  NAD_TRY(reallocateZeroed(executor->heap, executor->threads, maxThreads));
  NAD_TRY(startThreads(*executor));
  undo.dismiss();
  return NADREL_OK;
}

nad_Result nad_ParallelExecutor_recycle(Executor* executor) {
  if (!executor) return NADREL_ERROR_PARAM;
  // Set before the join, so that runQueued cancels what is still waiting. The join in turn must
  // come before stopThreads, and the queues may go only once no worker uses them.
  atomically(executor->isShutDown) = true;
  nad_Result result = nad_ParallelExecutor_join2(executor, nullptr);
  result |= stopThreads(*executor);
  result |=
      nad_destruct_LinkedBlockingQueue(&executor->waiting) | nad_destruct_LinkedBlockingQueue(&executor->finished);
  release(executor->heap, executor->threads, executor->pooledTasks);

  // Construct resets the parameters to its defaults, so the caller's settings are carried across
  // it.
  const ExecutorParams params = executor->params;
  result |= nad_construct_ParallelExecutor(executor, executor->heap);
  executor->params = params;
  return result;
}

nad_Result nad_destruct_ParallelExecutor(Executor* executor) {
  return recycleAndClear(executor, nad_ParallelExecutor_recycle);
}

nad_Result nad_ParallelExecutor_fork(Executor* executor, ExecutorFunction function, void* argument,
                                     int32_t argumentSize) {
  if (!function || (!argument && argumentSize != 0)) return NADREL_ERROR_PARAM;
  // Here the function gets the caller's own argument, not a copy, and its status comes back as the
  // result of the fork.
  if (!executor) return function(argument);
  if (argumentSize < 0) return NADREL_ERROR_PARAM;
  if (atomically(executor->isShutDown)) return NADREL_TASK_CANCELLED;

  ExecutorTask* task = makeTask(*executor, function, argument, argumentSize);
  if (!task) return NADREL_ERROR_MALLOC;
  const nad_Result result =
      hasOwnThreads(executor) ? nad_ParallelExecutor_fork_v1(executor, task) : forkOnPool(*executor, task);
  if (result != NADREL_OK) release(executor->heap, task);
  return result;
}

nad_Result nad_ParallelExecutor_join(Executor* executor) {
  nad_Result status;
  // join2 writes the status on every path, a null executor included, so it is never read
  // uninitialised.
  const nad_Result result = nad_ParallelExecutor_join2(executor, &status);
  return result | status;
}

nad_Result nad_ParallelExecutor_join2(Executor* executor, nad_Result* status) {
  nad_Result statuses = NADREL_OK;
  nad_Result result = NADREL_OK;
  // Looks at what the last init set up, not at params.pool, which the caller may have changed
  // since; init itself gets here through recycle before the new pool mode has its slots.
  if (executor && executor->pooledTasks) {
    result = joinOnPool(*executor, statuses);
  } else if (executor) {
    result = drain(
        *executor, [&] { return atomically(executor->outstanding) > 0; },
        [&](void* task) { statuses |= collect(*executor, task); });
  }
  // The exchange clears the field, so each of these statuses is reported by one join only.
  if (executor) statuses |= std::exchange(executor->setAsideStatuses, NADREL_OK);
  if (status) *status = statuses;
  return result;
}

nad_Result nad_ParallelExecutor_execute(Executor* executor, BatchFunction function, void* argument, int32_t count,
                                        nad_Result* status) {
  if (!function) return NADREL_ERROR_PARAM;
  ExecutorBatch batch{.function = function, .argument = argument, .count = count};
  nad_Result result;
  if (hasOwnThreads(executor)) {
    // With 3 threads and a participating caller this makes 4 indices. They are not tied to
    // workers: a quick thread may run several.
    if (count < 1) batch.count = executor->threadsStarted + (executor->params.callerParticipates ? 1 : 0);
    result = executeOnThreads(*executor, batch);
  } else {
    nad_Pel* pool = executor ? executor->params.pool : nullptr;
    if (count < 1) batch.count = nad_Pel_getNumberOfWorkers(pool);
    result = parallelFor(pool, batch.count,
                         [&](int32_t index) { atomically(batch.status) |= function(argument, index, batch.count); });
  }
  // After a refusal the return value tells of it, while this status covers only the indices that
  // ran.
  if (status) *status = batch.status;
  return result;
}

nad_Result nad_ParallelExecutor_shutdown(Executor* executor) {
  if (!executor) return NADREL_ERROR_PARAM;
  atomically(executor->isShutDown) = true;

  // A task could not be put back once a producer has its place, so the workers are kept from taking the room for it.
  nad_LinkedBlockingQueue& finished = executor->finished;
  const LockGuard reserveRoom(finished.back.lock);
  // Workers still take from this queue meanwhile, so the size is tested on every pass and the poll
  // may find nothing.
  while (nad_LinkedBlockingQueue_size(&executor->waiting) > 0) {
    if (nad_LinkedBlockingQueue_size(&finished) == finished.capacity) return NADREL_ERROR_STATE;
    if (void* item = nad_LinkedBlockingQueue_poll(&executor->waiting)) {
      // Only marks the item as cancelled, since the flag is already set; no task function runs
      // under the lock.
      runQueued(*executor, item);
      nad_LinkedBlockingQueue_offer(&finished, item);
    }
  }
  return NADREL_OK;
}

ExecutorTask* nad_ParallelExecutor_newTask(Executor* executor, ExecutorFunction function, const void* argument,
                                           int32_t argumentSize) {
  if (!hasOwnThreads(executor) || (!argument && argumentSize != 0)) return nullptr;
  return makeTask(*executor, function, argument, argumentSize);
}

ExecutorTask* nad_ParallelExecutor_newTask_v1(Executor* executor, ExecutorFunction function, int32_t argumentSize) {
  return hasOwnThreads(executor) ? makeTask(*executor, function, nullptr, argumentSize) : nullptr;
}

// Meant for a task that was never queued or has been taken back, as the outstanding counter is
// left alone.
nad_Result nad_ParallelExecutor_deleteTask(Executor* executor, ExecutorTask* task) {
  NAD_TRY(checkTaskCall(executor, task));
  return nad_Heap2_free(executor->heap, task);
}

// Does not wait for room. When it fails, the task still belongs to the caller, who can try again
// or delete it.
nad_Result nad_ParallelExecutor_fork_v1(Executor* executor, ExecutorTask* task) {
  NAD_TRY(checkTaskCall(executor, task));
  return nad_ParallelExecutor_offer(executor, task) ? NADREL_OK : NADREL_ERROR_STATE;
}

// A task queued after shutdown is not run: runQueued tests the flag when the task's turn comes and
// gives it NADREL_TASK_CANCELLED.
int32_t nad_ParallelExecutor_put(Executor* executor, ExecutorTask* task) {
  return submit(executor, task, nad_LinkedBlockingQueue_put);
}

int32_t nad_ParallelExecutor_offer(Executor* executor, ExecutorTask* task) {
  return submit(executor, task, nad_LinkedBlockingQueue_offer);
}

int32_t nad_ParallelExecutor_offerMillis(Executor* executor, ExecutorTask* task, int32_t milliseconds) {
  return submit(executor, task, nad_LinkedBlockingQueue_offerMillis, milliseconds);
}

// Unlike join, this runs no waiting task on the calling thread, so without worker threads only
// shutdown moves tasks to the finished queue.
ExecutorTask* nad_ParallelExecutor_take(Executor* executor) { return retrieve(executor, nad_LinkedBlockingQueue_take); }

ExecutorTask* nad_ParallelExecutor_poll(Executor* executor) { return retrieve(executor, nad_LinkedBlockingQueue_poll); }

ExecutorTask* nad_ParallelExecutor_pollMillis(Executor* executor, int32_t milliseconds) {
  return retrieve(executor, nad_LinkedBlockingQueue_pollMillis, milliseconds);
}

// Includes tasks that are being run, which the two queue sizes miss: 5 outstanding with 2 waiting
// and 1 finished means 2 are in the hands of threads.
int32_t nad_ParallelExecutor_getNumberOfTasks(const Executor* executor) {
  return hasOwnThreads(executor) ? atomically(executor->outstanding).load() : -1;
}

int32_t nad_ParallelExecutor_getNumberOfWaitingTasks(const Executor* executor) {
  return hasOwnThreads(executor) ? nad_LinkedBlockingQueue_size(&executor->waiting) : -1;
}

int32_t nad_ParallelExecutor_getNumberOfFinishedTasks(const Executor* executor) {
  return hasOwnThreads(executor) ? nad_LinkedBlockingQueue_size(&executor->finished) : -1;
}

}  // namespace nadrel
