#pragma once

#include "runtime/thread/condition.h"

namespace nadrel {

/// Holds its waiters until it has been counted down to zero.
struct nad_CountDownLatch {
  nad_Heap2* heap;
  int32_t count;  ///< Atomic.
  nad_Lock lock;
  nad_Condition reachedZero;
};

NAD_EXPORT uint32_t nad_CountDownLatch_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_CountDownLatch(nad_CountDownLatch* latch, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_init(nad_CountDownLatch* latch, int32_t count);
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_await(nad_CountDownLatch* latch);
/// NADREL_ERROR_TIMEOUT when one wait lasts longer than this.
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_awaitMillis(nad_CountDownLatch* latch, int32_t milliseconds);
/// Does nothing at zero.
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_countDown(nad_CountDownLatch* latch);
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_getCount(const nad_CountDownLatch* latch, uint32_t* count);
NAD_EXPORT NAD_NODISCARD nad_Result nad_CountDownLatch_recycle(nad_CountDownLatch* latch);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_CountDownLatch(nad_CountDownLatch* latch);

}  // namespace nadrel
