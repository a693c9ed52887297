#pragma once

#include "runtime/thread/lock.h"

namespace nadrel {

/// A condition variable on the monotonic clock, bound to a mutex lock. Waits may wake without a signal.
struct nad_Condition {
  nad_Heap2* heap;
  pthread_cond_t* variable;
  nad_Lock* lock;
  nad_Result (*await)(nad_Condition*);
  nad_Result (*awaitMillis)(nad_Condition*, uint32_t milliseconds);
  nad_Result (*signal)(nad_Condition*);
  nad_Result (*signalAll)(nad_Condition*);
  nad_Result (*destroy)(nad_Condition*);
};

NAD_EXPORT uint32_t nad_Condition_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Condition(nad_Condition* condition, nad_Heap2* heap);
/// `lock` must be an initialised kLockMutex and outlive the condition; NADREL_ERROR_PARAM for any other lock. May be
/// called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_init(nad_Condition* condition, nad_Lock* lock);
/// The caller holds the lock, once.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_await(nad_Condition* condition);
/// As await, or NADREL_ERROR_TIMEOUT. A negative time counts as 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_awaitMillis(nad_Condition* condition, int32_t milliseconds);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_signal(nad_Condition* condition);
/// Succeeds before init too, as nobody can be waiting.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_signalAll(nad_Condition* condition);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Condition_recycle(nad_Condition* condition);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Condition(nad_Condition* condition);

}  // namespace nadrel
