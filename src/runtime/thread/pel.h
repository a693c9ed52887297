// The worker pool. Inside the library, reach it through parallel.h and task_set.h.
#pragma once

#include <array>

#include "runtime/thread/condition.h"
#include "runtime/thread/thread.h"

namespace nadrel {

struct nad_Pel;

/// The id of a submitted task; 0 stands for none. An id whose event has been retired counts as complete.
using nad_PelEvent = uint32_t;

/// The status of an event that is not complete yet.
inline constexpr nad_Result kEventIncomplete = 0x10000;
/// Added to the status of a task that was not run.
inline constexpr nad_Result NADREL_TASK_CANCELLED = 0x20000;

inline constexpr int32_t kMaxWorkers = 16;

/// Written by the caller between construct and init.
struct nad_PelParams {
  int32_t workers;              ///< 0 or less: one per processor. Above 16: 16, and no pinning.
  uint32_t affinityMask;        ///< The workers' CPUs (bit i is CPU i); 0 for no pinning.
  uint32_t callerAffinityMask;  ///< What a pinned caller gets back after a wait; 0 for all CPUs.
  uint32_t callerParticipates;  ///< The waiting thread is worker 0, so one thread fewer is started.
  uint32_t perWorkerCpu;        ///< Pin each worker to one CPU of the mask, from the highest down.
  uint32_t stealMode;           ///< Give worker 0 the whole range and let the others steal halves.
  uint32_t waitTimeoutMs;       ///< How long a wait lasts without any wake-up.
  uint32_t reserved;
  void* user;
  void (*startHook)(void* user);  ///< Called by each worker thread before it takes work.
  void (*endHook)(void* user);
};

/// What a task's entries are told about the call.
struct nad_PelWorkItem {
  nad_Pel* pool;  ///< Null without a pool.
  uint32_t worker;
  int32_t count;
  uint64_t event;
};

/// Claims indices by atomically incrementing `*next` until it reaches `end`. See runClaimedIndices.
using PelWorkerEntry = nad_Result (*)(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end,
                                      uint32_t mask, int32_t* pinned);

enum PelTaskKind : uint32_t { NADREL_PEL_TASK_SINGLE = 0, NADREL_PEL_TASK_INDEXED = 1, NADREL_PEL_TASK_RANGE = 2 };

/// How a task runs without a pool; the kind says which member is set.
union PelSerialEntry {
  nad_Result (*single)(void* argument, const nad_PelWorkItem* item);
  nad_Result (*indexed)(void* argument, int32_t index, const nad_PelWorkItem* item);
  nad_Result (*range)(void* argument, int32_t begin, int32_t end, const nad_PelWorkItem* item);
};

struct nad_PelTaskDescriptor {
  PelWorkerEntry worker;
  PelSerialEntry serial;
  PelTaskKind kind;
};

/// Indices still to be claimed. Accessed atomically while a task runs.
struct PelRange {
  int32_t next;
  int32_t end;
};

struct PelSlot;

/// One entry in the list of tasks that wait for an event.
struct PelDependency {
  PelDependency* next;
  PelSlot* dependant;
};

enum class PelStage : uint8_t {
  kWaiting,     ///< For its prerequisites, or in the run queue.
  kEntered,     ///< Running, and still at the head of the queue so that idle workers join in.
  kDispatched,  ///< Off the queue.
};

/// A task and its event.
struct PelSlot {
  PelSlot* nextQueued;
  nad_PelEvent id;  ///< Its low byte is the slot's index while the slot is occupied. Atomic.
  nad_Result status;
  int32_t references;
  int32_t pending;  ///< Incomplete prerequisites; once queued, the workers inside the task.
  int32_t count;
  PelStage stage;  ///< Atomic.
  bool complete;
  bool isUserEvent;
  PelWorkerEntry worker;  ///< Null for a task without work.
  void* argument;
  nad_Result* statusOut;  ///< Receives the status on completion, if not null.
  PelRange* ranges;       ///< One per worker, or `soleRange` when the pool has no record left.
  PelRange soleRange;
  PelDependency* firstDependant;
  PelDependency* lastDependant;
};

/// A pool of up to 16 workers. Any thread may submit and wait, task bodies included; nothing is allocated after init.
/// Wherever a pool is taken, null means "run on the calling thread, now". A pool that is not initialised runs nothing.
struct nad_Pel {
  static constexpr uint32_t kSlots = 256;
  static constexpr int32_t kRanges = 256;
  static constexpr int32_t kDependencies = 1024;  ///< Links from events to the tasks that wait for them.
  static constexpr int32_t kCpuListLength = 32;

  struct Helper {
    uint32_t depth;
    uint64_t threadId;
    bool isAwaited;  ///< Another thread was refused this index and sleeps until it is free.
  };

  nad_PelParams params;
  nad_Heap2* heap;
  bool initialized;   ///< Atomic.
  int32_t lockUsers;  ///< The running pool itself and every call that is inside it. At 0 no call gets in. Atomic.
  nad_PelParams active;
  std::array<PelSlot, kSlots> slots;

  // Guarded by queueLock.
  bool stopping;
  PelSlot* queueHead;
  PelSlot* queueTail;
  std::array<PelRange, kRanges> ranges;
  std::array<uint8_t, kRanges> freeRangeRecords;  ///< A stack of record numbers.
  int32_t freeRangeRecordCount;
  uint32_t tasksDispatched;
  uint32_t tasksQueued;  ///< Also bumped when the pool stops. Atomic, for the idle workers that watch it.

  // Guarded by submissionLock.
  PelDependency* freeDependencies;
  std::array<PelDependency, kDependencies> dependencies;
  int32_t freeSlots;
  nad_PelEvent nextEvent;
  uint32_t tasksSubmitted;                  ///< Atomic.
  uint32_t tasksCompleted;                  ///< Atomic, for the idle waiters that watch it.
  std::array<Helper, kMaxWorkers> helpers;  ///< Who is running tasks under each worker index while it waits.

  std::array<uint8_t, kCpuListLength> cpus;  ///< CPU numbers, the set bits of the mask from the highest, repeated.
  nad_Lock submissionLock;
  nad_Lock queueLock;  ///< May be taken inside submissionLock.
  nad_Lock stealLock;
  nad_Condition workAvailable;
  nad_Condition taskCompleted;

  int32_t threadsStarted;
  std::array<nad_Thread, kMaxWorkers> threads;
  std::array<uint64_t, kMaxWorkers> workerThreadIds;  ///< By worker index; 0 for the participating caller.
  int32_t nextWorkerIndex;                            ///< Atomic.
  int32_t registeredWorkers;                          ///< Atomic.
};

NAD_EXPORT uint32_t nad_Pel_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Pel(nad_Pel* pool, nad_Heap2* heap);
/// Restores the defaults, except `reserved`, `user` and the hooks.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_resetParams(nad_Pel* pool);
/// Starts the worker threads. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_init(nad_Pel* pool);
/// The parameters in force; those of a single worker for a null or uninitialised pool.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_getParams(const nad_Pel* pool, nad_PelParams* params);
/// 1 for a null or uninitialised pool.
NAD_EXPORT int32_t nad_Pel_getNumberOfWorkers(const nad_Pel* pool);
/// Drops the queued tasks that have not begun, waits for the others and ends the waits of other threads. Not for task
/// bodies.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_recycle(nad_Pel* pool);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Pel(nad_Pel* pool);

/// Runs the task over [0, count) and returns the OR of its results. It never returns while an entry can still use
/// `argument`: a wait that timed out on the way adds NADREL_ERROR_TIMEOUT to the result.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_execute(nad_Pel* pool, const nad_PelTaskDescriptor* task, void* argument,
                                                    int32_t count);

/// Submits a task over [0, count), to run once the listed events are complete. If one of them fails after this call,
/// the task is cancelled and inherits its status. A null `task` makes a join point. `event`, if not null, receives one
/// reference. NADREL_ERROR_MALLOC when the pool has no room left to record the prerequisites.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_enqueueKernel(nad_Pel* pool, const nad_PelTaskDescriptor* task,
                                                          void* argument, int32_t count, int32_t waitCount,
                                                          const nad_PelEvent* waitList, nad_PelEvent* event);
/// As enqueueKernel, for one call of a NADREL_PEL_TASK_SINGLE task.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_enqueueTask(nad_Pel* pool, const nad_PelTaskDescriptor* task,
                                                        void* argument, int32_t waitCount, const nad_PelEvent* waitList,
                                                        nad_PelEvent* event);
/// Runs queued work until the events are complete. After NADREL_ERROR_TIMEOUT their tasks may still be running.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_waitForEvents(nad_Pel* pool, int32_t count, const nad_PelEvent* events);
/// Waits for everything submitted so far.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_finish(nad_Pel* pool);

/// An event is retired once it is complete and has no references. NADREL_ERROR_STATE for a stale id.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_retainEvent(nad_Pel* pool, nad_PelEvent event);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_releaseEvent(nad_Pel* pool, nad_PelEvent event);

/// An event, with one reference, that only setUserEventStatus completes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_createUserEvent(nad_Pel* pool, nad_PelEvent* event);
/// Does nothing for a complete or stale event. NADREL_ERROR_PARAM for the event of a task, or for kEventIncomplete.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_setUserEventStatus(nad_Pel* pool, nad_PelEvent event, nad_Result status);
/// `name` must be 0. Writes the status, or kEventIncomplete. NADREL_ERROR_STATE for a stale id.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_getEventInfo(nad_Pel* pool, nad_PelEvent event, int32_t name,
                                                         nad_Result* status);
/// `name` is 0 to 3. The pool records no times, so this writes 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Pel_getEventProfilingInfo(nad_Pel* pool, nad_PelEvent event, uint32_t name,
                                                                  uint64_t* time);

/// As nad_Pel_waitForEvents, but NADREL_ERROR_TIMEOUT is only reported once the tasks have ended after all.
NAD_NODISCARD nad_Result waitUntilEnded(nad_Pel* pool, int32_t count, const nad_PelEvent* events);

/// `pool` if it is initialised, otherwise null, so that work given to the result is never dropped.
nad_Pel* runningPoolOrNull(nad_Pel* pool);

}  // namespace nadrel
