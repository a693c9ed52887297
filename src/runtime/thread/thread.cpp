/*
 * Runs a function on a POSIX thread and hands its result back through a record that the caller
 * owns. Start stores the function in the record, the new thread writes its result there, and join
 * reads it once the thread has ended. The join pointer doubles as the mark of a started thread:
 * start sets it last and a successful join clears it.
 */
#include "runtime/thread/thread.h"

#include "runtime/object.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

// The result travels in the record, not in the pointer returned to pthread_join, which is why
// joinThread passes null there.
void* runThread(void* object) {
  auto* thread = static_cast<nad_Thread*>(object);
  thread->result = thread->function(thread->argument);
  return nullptr;
}

NAD_NODISCARD nad_Result joinThread(nad_Thread* thread, nad_Result* result) {
  const nad_Result joined = systemResult(pthread_join(thread->handle, nullptr));
  // After a failed join the pointer stays set, so the thread still counts as started and the join
  // can be tried again.
  if (joined == NADREL_OK) {
    thread->handle = {};
    thread->join = nullptr;
  }
  if (!result) return thread->result | joined;
  *result = thread->result;
  return joined;
}

}  // namespace

uint32_t nad_Thread_getBufferSize() { return 0; }

nad_Result nad_construct_Thread(nad_Thread* thread, nad_Heap2* heap) { return constructOnHeap(thread, heap); }

nad_Result nad_Thread_start(nad_Thread* thread, ThreadFunction function, void* argument) {
  if (!thread || !function) return NADREL_ERROR_PARAM;
  if (thread->join) return NADREL_ERROR_STATE;

  // If a step below fails, join is still null, so start may simply be called again.
  thread->function = function;
  thread->argument = argument;
  pthread_attr_t attributes;
  NAD_TRY(systemResult(pthread_attr_init(&attributes)));
  const ScopeGuard destroyAttributes([&] { (void)pthread_attr_destroy(&attributes); });  // Cannot fail on Linux.
  NAD_TRY(systemResult(pthread_attr_setstacksize(&attributes, kThreadStackBytes)));
  NAD_TRY(systemResult(pthread_create(&thread->handle, &attributes, runThread, thread)));
  thread->join = joinThread;
  return NADREL_OK;
}

nad_Result nad_Thread_join(nad_Thread* thread) { return nad_Thread_join2(thread, nullptr); }

nad_Result nad_Thread_join2(nad_Thread* thread, nad_Result* result) {
  if (!thread) return NADREL_ERROR_PARAM;
  return thread->join ? thread->join(thread, result) : NADREL_OK;
}

nad_Result nad_destruct_Thread(nad_Thread* thread) { return recycleAndClear(thread, nad_Thread_join); }

uint64_t nad_Thread_getId() { return static_cast<uint64_t>(pthread_self()); }

uint64_t nad_concurrent_test_stub(uint64_t value) { return value; }

// For n = 4 this gives 5, from 2 + 3. The number of calls grows as fast as the value.
uint64_t nad_concurrent_test_fib(int32_t n) {
  return n < 2 ? 1 : nad_concurrent_test_fib(n - 2) + nad_concurrent_test_fib(n - 1);
}

int32_t nad_concurrent_test_getTestCancelled(int32_t flag) { return flag != 0; }

}  // namespace nadrel
