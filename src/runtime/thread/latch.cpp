/*
 * Lets threads sleep until other threads have lowered a shared count to zero. Waiters and
 * countDown take the same lock, to which the condition is bound, so the last step cannot slip in
 * between a waiter's test of the count and its sleep. A constructed latch gets its count from
 * init, which may be called again for another round.
 */
#include "runtime/thread/latch.h"

#include "runtime/object.h"

namespace nadrel {
namespace {

// Each wait gets the whole timeout, so a wake-up while the count is above zero starts it afresh.
template <typename Wait, typename... Timeout>
NAD_NODISCARD nad_Result awaitZero(nad_CountDownLatch* latch, Wait wait, Timeout... timeout) {
  if (!latch) return NADREL_ERROR_PARAM;
  // The lock is taken even at zero, so that the caller may destroy the latch while the last countDown is returning.
  const LockGuard guard(latch->lock);
  while (atomically(latch->count) > 0) NAD_TRY(wait(&latch->reachedZero, timeout...));
  return NADREL_OK;
}

}  // namespace

uint32_t nad_CountDownLatch_getBufferSize() {
  return nad_Lock_getBufferSize(kLockMutex) + nad_Condition_getBufferSize();
}

nad_Result nad_construct_CountDownLatch(nad_CountDownLatch* latch, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(latch, heap));
  // The | evaluates both sides, so the condition is constructed even if the lock fails.
  return nad_construct_Lock(&latch->lock, heap) | nad_construct_Condition(&latch->reachedZero, heap);
}

nad_Result nad_CountDownLatch_init(nad_CountDownLatch* latch, int32_t count) {
  if (count < 0) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_CountDownLatch_recycle(latch));
  latch->count = count;
  NAD_TRY(nad_Lock_init(&latch->lock, kLockMutex));
  // Bound to the lock, hence initialised after it and recycled before it.
  return nad_Condition_init(&latch->reachedZero, &latch->lock);
}

nad_Result nad_CountDownLatch_await(nad_CountDownLatch* latch) { return awaitZero(latch, nad_Condition_await); }

nad_Result nad_CountDownLatch_awaitMillis(nad_CountDownLatch* latch, int32_t milliseconds) {
  return awaitZero(latch, nad_Condition_awaitMillis, milliseconds);
}

nad_Result nad_CountDownLatch_countDown(nad_CountDownLatch* latch) {
  if (!latch) return NADREL_ERROR_PARAM;
  const LockGuard guard(latch->lock);
  if (atomically(latch->count) < 1) return NADREL_OK;
  NAD_TRY(guard.result());
  // With a count of 2, the first call leaves 1 and signals nobody; the second reaches 0 and wakes
  // all waiters.
  return --atomically(latch->count) == 0 ? nad_Condition_signalAll(&latch->reachedZero) : NADREL_OK;
}

nad_Result nad_CountDownLatch_getCount(const nad_CountDownLatch* latch, uint32_t* count) {
  if (!latch || !count) return NADREL_ERROR_PARAM;
  *count = atomically(latch->count);
  return NADREL_OK;
}

nad_Result nad_CountDownLatch_recycle(nad_CountDownLatch* latch) {
  if (!latch) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Condition_recycle(&latch->reachedZero));
  NAD_TRY(nad_Lock_recycle(&latch->lock));
  return nad_construct_CountDownLatch(latch, latch->heap);
}

nad_Result nad_destruct_CountDownLatch(nad_CountDownLatch* latch) {
  return recycleAndClear(latch, nad_CountDownLatch_recycle);
}

}  // namespace nadrel
