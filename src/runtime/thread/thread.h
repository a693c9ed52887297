#pragma once

#include <pthread.h>

#include "runtime/heap/heap.h"

namespace nadrel {

using ThreadFunction = nad_Result (*)(void* argument);

/// A thread that can be started again once joined. Must not move while it runs.
/// The stack of every thread that the library starts, the same on every platform. A worker that waits for a slot runs
/// other tasks meanwhile, and those may wait in turn, so nested parallel work goes deep: this is glibc's default,
/// where Android's (1 MiB) is too little for it under a sanitiser. Only the pages used are ever committed. The build
/// keeps each function's frame within 8 KiB.
inline constexpr size_t kThreadStackBytes = 8 << 20;

struct nad_Thread {
  nad_Heap2* heap;
  nad_Result (*join)(nad_Thread*, nad_Result* result);  ///< Set from start until join.
  pthread_t handle;
  nad_Result result;
  ThreadFunction function;
  void* argument;
};

NAD_EXPORT uint32_t nad_Thread_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Thread(nad_Thread* thread, nad_Heap2* heap);
/// NADREL_ERROR_STATE while an earlier start has not been joined.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Thread_start(nad_Thread* thread, ThreadFunction function, void* argument);
/// The function's result OR the outcome of joining; NADREL_OK for a thread that was not started.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Thread_join(nad_Thread* thread);
/// As join, but the function's result goes to `result` when that is not null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Thread_join2(nad_Thread* thread, nad_Result* result);
/// Joins first; a failure is returned with the object left as it is.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Thread(nad_Thread* thread);
/// The calling thread's id.
NAD_EXPORT uint64_t nad_Thread_getId();

/// Small workloads for exercising threads from outside the library.
NAD_EXPORT uint64_t nad_concurrent_test_stub(uint64_t value);
/// The Fibonacci number, by slow double recursion; 1 below 2.
NAD_EXPORT uint64_t nad_concurrent_test_fib(int32_t n);
NAD_EXPORT int32_t nad_concurrent_test_getTestCancelled(int32_t flag);

}  // namespace nadrel
