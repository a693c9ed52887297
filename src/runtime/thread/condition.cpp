/*
 * Wraps a pthread condition variable behind a table of function slots. Init allocates the platform
 * variable on the condition's heap, ties it to a mutex lock that it does not own, and fills the
 * slots last; the exported calls then go through them. A null destroy slot therefore means there
 * is nothing to tear down, which lets recycle run on a condition that was only constructed and
 * lets init begin by recycling.
 */
#include "runtime/thread/condition.h"

#include <algorithm>
#include <cerrno>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

constexpr uint32_t kConditionBufferSize = 48;

NAD_NODISCARD nad_Result await(nad_Condition* condition) {
  return systemResult(pthread_cond_wait(condition->variable, condition->lock->mutex));
}

NAD_NODISCARD nad_Result awaitMillis(nad_Condition* condition, uint32_t milliseconds) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  timespec deadline;
  // The deadline is absolute, so it must be read from the same clock that init sets in the
  // attributes.
  NAD_TRY(systemResult(clock_gettime(CLOCK_MONOTONIC, &deadline)));
  // Whole seconds are carried over because tv_nsec must stay below one billion. At 5 s 900,000,000
  // ns, a wait of 250 ms gives 1,150,000,000, so the deadline is 6 s 150,000,000 ns.
  const int64_t nanos = deadline.tv_nsec + int64_t{milliseconds} * 1'000'000;
  deadline.tv_sec += nanos / kNanosPerSecond;
  deadline.tv_nsec = nanos % kNanosPerSecond;

  const int error = pthread_cond_timedwait(condition->variable, condition->lock->mutex, &deadline);
  return error == ETIMEDOUT ? NADREL_ERROR_TIMEOUT : systemResult(error);
}

NAD_NODISCARD nad_Result wakeOne(nad_Condition* condition) {
  return systemResult(pthread_cond_signal(condition->variable));
}

NAD_NODISCARD nad_Result wakeAll(nad_Condition* condition) {
  return systemResult(pthread_cond_broadcast(condition->variable));
}

nad_Result destroy(nad_Condition* condition) {
  // On failure this returns before the release, so the variable and the slots stay as they were.
  NAD_TRY(systemResult(pthread_cond_destroy(condition->variable)));
  release(condition->heap, condition->variable);
  return NADREL_OK;
}

}  // namespace

uint32_t nad_Condition_getBufferSize() { return kConditionBufferSize; }

nad_Result nad_construct_Condition(nad_Condition* condition, nad_Heap2* heap) {
  return constructOnHeap(condition, heap);
}

nad_Result nad_Condition_init(nad_Condition* condition, nad_Lock* lock) {
  // Only an initialised mutex has a platform mutex to wait on; its destroy slot is how it is told apart.
  if (!lock || !lock->destroy || !lock->mutex) return NADREL_ERROR_PARAM;
  // Runs after the lock check, so a refused lock leaves a working condition untouched, and before
  // the assignment below, which would otherwise lose the old variable.
  NAD_TRY(nad_Condition_recycle(condition));

  HeapArray<pthread_cond_t> variable(condition->heap, 1);
  if (!variable) return NADREL_ERROR_MALLOC;

  pthread_condattr_t attributes;
  NAD_TRY(systemResult(pthread_condattr_init(&attributes)));
  const ScopeGuard destroyAttributes([&] { pthread_condattr_destroy(&attributes); });
  NAD_TRY(systemResult(pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC)));
  NAD_TRY(systemResult(pthread_cond_init(variable.data(), &attributes)));

  *condition = {condition->heap, variable.detach(), lock, await, awaitMillis, wakeOne, wakeAll, destroy};
  return NADREL_OK;
}

nad_Result nad_Condition_await(nad_Condition* condition) { return callSlot(condition, &nad_Condition::await); }

nad_Result nad_Condition_awaitMillis(nad_Condition* condition, int32_t milliseconds) {
  // Clamped before the cast, as -1 would otherwise turn into 4,294,967,295 ms, about 49 days.
  return callSlot(condition, &nad_Condition::awaitMillis, static_cast<uint32_t>(std::max(milliseconds, 0)));
}

nad_Result nad_Condition_signal(nad_Condition* condition) { return callSlot(condition, &nad_Condition::signal); }

nad_Result nad_Condition_signalAll(nad_Condition* condition) {
  if (condition && !condition->signalAll) return NADREL_OK;
  return callSlot(condition, &nad_Condition::signalAll);
}

nad_Result nad_Condition_recycle(nad_Condition* condition) {
  if (!condition) return NADREL_ERROR_PARAM;
  if (condition->destroy) NAD_TRY(condition->destroy(condition));
  return nad_construct_Condition(condition, condition->heap);
}

nad_Result nad_destruct_Condition(nad_Condition* condition) {
  return recycleAndClear(condition, nad_Condition_recycle);
}

}  // namespace nadrel
