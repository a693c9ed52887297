#pragma once

#include "runtime/thread/blocking_queue.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Receives the task's own copy of the argument bytes.
using ExecutorFunction = nad_Result (*)(void* argument);
using BatchFunction = nad_Result (*)(void* argument, uint32_t index, uint32_t count);

/// One heap block; the argument bytes follow.
struct ExecutorTask {
  nad_Result status;
  ExecutorFunction function;

  void* argument() { return this + 1; }
};

/// Written by the caller between construct and init.
struct ExecutorParams {
  int32_t threads;  ///< 0: the caller does all the work. Negative: one per processor, the caller included.
  uint32_t callerParticipates;
  uint32_t pinWorkers;  ///< Each to one CPU of the mask, from the lowest up.
  uint32_t affinityMask;
  uint32_t callerAffinityMask;  ///< What a pinned caller gets back after helping; 0 for all CPUs.
  uint32_t reserved;
  nad_Pel* pool;  ///< If set, tasks run on this pool instead of on threads of the executor's own.
  std::array<uint8_t, 48> reservedBytes;
};

/// The call of nad_ParallelExecutor_execute that is under way.
struct ExecutorBatch {
  nad_Result status;  ///< Atomic.
  BatchFunction function;
  void* argument;
  uint32_t nextIndex;  ///< Atomic.
  int32_t count;
};

struct PooledTask {
  ExecutorTask* task;
  nad_PelEvent event;
};

/// Runs forked functions until they are joined. Any thread may fork; the owner joins and executes. While it joins, only
/// its tasks may fork. Given a null executor, fork and execute run the work on the calling thread and join has nothing
/// to do.
struct nad_ParallelExecutor {
  nad_Heap2* heap;
  ExecutorParams params;
  uint32_t isShutDown;  ///< Atomic.
  int32_t maxThreads;
  int32_t threadsStarted;
  uint32_t nextWorkerIndex;  ///< Atomic.
  int32_t outstanding;       ///< Forked or put, and not yet joined or taken. Atomic.
  nad_LinkedBlockingQueue waiting;
  nad_LinkedBlockingQueue finished;
  nad_Thread* threads;
  ExecutorBatch batch;
  nad_Result setAsideStatuses;  ///< Of tasks that a batch met in the finished queue and freed; for the next join.
  PooledTask* pooledTasks;      ///< Not null in pool mode, where the first `outstanding` are in use.
  int32_t maxPooledTasks;
};

NAD_EXPORT uint32_t nad_ParallelExecutor_getBufferSize(int32_t maxThreads, int32_t capacity, int32_t argumentSize,
                                                       int32_t tasks);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ParallelExecutor(nad_ParallelExecutor* executor, nad_Heap2* heap);
/// `capacity` tasks can wait and as many lie finished. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_init(nad_ParallelExecutor* executor, int32_t maxThreads,
                                                              int32_t capacity);
/// Cancels what has not begun, joins the rest and stops the threads. Keeps the parameters.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_recycle(nad_ParallelExecutor* executor);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_ParallelExecutor(nad_ParallelExecutor* executor);

/// Runs `function` on a copy of the argument. NADREL_ERROR_STATE when full, NADREL_TASK_CANCELLED after shutdown.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_fork(nad_ParallelExecutor* executor, ExecutorFunction function,
                                                              void* argument, int32_t argumentSize);
/// Waits for every outstanding task, frees it, and returns the OR of their statuses and the executor's own result.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_join(nad_ParallelExecutor* executor);
/// As join, but the tasks' statuses go to `status`, which may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_join2(nad_ParallelExecutor* executor, nad_Result* status);
/// Runs `function` for each of `count` indices (below 1: one per worker) and writes the OR of the results. With
/// threads, NADREL_ERROR_PARAM for more indices than the queues hold, before any runs; NADREL_ERROR_STATE while tasks
/// are outstanding or when the waiting queue refuses an index. A task that another thread forks meanwhile is run and
/// freed on the way; its status goes to the next join.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_execute(nad_ParallelExecutor* executor, BatchFunction function,
                                                                 void* argument, int32_t count, nad_Result* status);
/// Refuses further forks. Tasks that are still waiting finish with NADREL_TASK_CANCELLED; NADREL_ERROR_STATE when the
/// finished queue has no room for them all, in which case join cancels the rest.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_shutdown(nad_ParallelExecutor* executor);

// The rest handles task objects directly. In pool mode it answers null, 0, -1 or NADREL_ERROR_UNSUPPORTED.

NAD_EXPORT ExecutorTask* nad_ParallelExecutor_newTask(nad_ParallelExecutor* executor, ExecutorFunction function,
                                                      const void* argument, int32_t argumentSize);
/// With zeroed argument bytes, for the caller to fill.
NAD_EXPORT ExecutorTask* nad_ParallelExecutor_newTask_v1(nad_ParallelExecutor* executor, ExecutorFunction function,
                                                         int32_t argumentSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_deleteTask(nad_ParallelExecutor* executor, ExecutorTask* task);
/// On success the task belongs to the executor until it is joined or taken.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ParallelExecutor_fork_v1(nad_ParallelExecutor* executor, ExecutorTask* task);

/// Queue a task as the blocking queue's calls do: 1 when queued.
NAD_EXPORT int32_t nad_ParallelExecutor_put(nad_ParallelExecutor* executor, ExecutorTask* task);
NAD_EXPORT int32_t nad_ParallelExecutor_offer(nad_ParallelExecutor* executor, ExecutorTask* task);
NAD_EXPORT int32_t nad_ParallelExecutor_offerMillis(nad_ParallelExecutor* executor, ExecutorTask* task,
                                                    int32_t milliseconds);
/// Hand a finished task back to the caller, who deletes it.
NAD_EXPORT ExecutorTask* nad_ParallelExecutor_take(nad_ParallelExecutor* executor);
NAD_EXPORT ExecutorTask* nad_ParallelExecutor_poll(nad_ParallelExecutor* executor);
NAD_EXPORT ExecutorTask* nad_ParallelExecutor_pollMillis(nad_ParallelExecutor* executor, int32_t milliseconds);

NAD_EXPORT int32_t nad_ParallelExecutor_getNumberOfTasks(const nad_ParallelExecutor* executor);
NAD_EXPORT int32_t nad_ParallelExecutor_getNumberOfWaitingTasks(const nad_ParallelExecutor* executor);
NAD_EXPORT int32_t nad_ParallelExecutor_getNumberOfFinishedTasks(const nad_ParallelExecutor* executor);

}  // namespace nadrel
