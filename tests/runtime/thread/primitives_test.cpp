#include <thread>

#include "runtime/thread/condition.h"
#include "runtime/thread/latch.h"
#include "runtime/thread/thread.h"
#include "runtime/thread/timer.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

TEST(Lock, BothTypesExcludeAndOnlyTheMutexIsRecursive) {
  TestHeap heap(4096);
  nad_Lock lock;
  EXPECT_EQ(nad_construct_Lock(&lock, heap), NADREL_OK);
  EXPECT_EQ(nad_Lock_lock(&lock), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_Lock_init(&lock, 2), NADREL_ERROR_UNSUPPORTED);
  for (const LockType type : {kLockMutex, kLockSpin, kLockMutex}) {
    ASSERT_EQ(nad_Lock_init(&lock, type), NADREL_OK);
    int total = 0;
    const auto count = [&] {
      for (int i = 0; i < 2000; ++i) {
        const LockGuard guard(lock);
        ++total;
      }
    };
    std::thread other(count);
    count();
    other.join();
    EXPECT_EQ(total, 4000);

    const LockGuard guard(lock);
    uint32_t acquired = 9;
    EXPECT_EQ(nad_Lock_tryLock(&lock, &acquired), NADREL_OK);
    EXPECT_EQ(acquired, type == kLockMutex);
    if (acquired) {
      EXPECT_EQ(nad_Lock_unlock(&lock), NADREL_OK);
    }
  }
  EXPECT_EQ(nad_destruct_Lock(&lock), NADREL_OK);
}

TEST(Lock, ARecycledSpinLockStillWorksAndOnlyAMutexCarriesACondition) {
  TestHeap heap(4096);
  nad_Lock lock;
  nad_Condition condition;
  ASSERT_EQ(nad_construct_Lock(&lock, heap), NADREL_OK);
  ASSERT_EQ(nad_construct_Condition(&condition, heap), NADREL_OK);
  EXPECT_EQ(nad_Condition_init(&condition, &lock), NADREL_ERROR_PARAM);

  ASSERT_EQ(nad_Lock_init(&lock, kLockSpin), NADREL_OK);
  EXPECT_EQ(nad_Condition_init(&condition, &lock), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_Lock_recycle(&lock), NADREL_OK);
  EXPECT_EQ(nad_Lock_lock(&lock), NADREL_OK);
  EXPECT_EQ(nad_Lock_unlock(&lock), NADREL_OK);

  ASSERT_EQ(nad_Lock_init(&lock, kLockMutex), NADREL_OK);
  ASSERT_EQ(nad_Condition_init(&condition, &lock), NADREL_OK);
  ASSERT_EQ(nad_Lock_lock(&lock), NADREL_OK);
  EXPECT_EQ(nad_Condition_awaitMillis(&condition, 1), NADREL_ERROR_TIMEOUT);
  EXPECT_EQ(nad_Lock_unlock(&lock), NADREL_OK);
  EXPECT_EQ(nad_destruct_Condition(&condition), NADREL_OK);
  EXPECT_EQ(nad_Lock_recycle(&lock), NADREL_OK);
  EXPECT_EQ(nad_Lock_lock(&lock), NADREL_ERROR_STATE);
}

TEST(Thread, HandsBackItsResultAndStartsAgain) {
  nad_Thread thread;
  EXPECT_EQ(nad_construct_Thread(&thread, nullptr), NADREL_OK);
  const ThreadFunction fail = [](void*) { return NADREL_ERROR_MALLOC; };
  ASSERT_EQ(nad_Thread_start(&thread, fail, nullptr), NADREL_OK);
  EXPECT_EQ(nad_Thread_start(&thread, fail, nullptr), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_Thread_join(&thread), NADREL_ERROR_MALLOC);
  ASSERT_EQ(nad_Thread_start(&thread, fail, nullptr), NADREL_OK);
  nad_Result result = NADREL_OK;
  EXPECT_EQ(nad_Thread_join2(&thread, &result), NADREL_OK);
  EXPECT_EQ(result, NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_destruct_Thread(&thread), NADREL_OK);
}

TEST(Latch, TimesOutUntilCountedDownToZero) {
  TestHeap heap(4096);
  nad_CountDownLatch latch;
  EXPECT_EQ(nad_construct_CountDownLatch(&latch, heap), NADREL_OK);
  ASSERT_EQ(nad_CountDownLatch_init(&latch, 2), NADREL_OK);
  EXPECT_EQ(nad_CountDownLatch_countDown(&latch), NADREL_OK);
  EXPECT_EQ(nad_CountDownLatch_awaitMillis(&latch, -5), NADREL_ERROR_TIMEOUT);
  std::thread other(nad_CountDownLatch_countDown, &latch);
  EXPECT_EQ(nad_CountDownLatch_await(&latch), NADREL_OK);
  other.join();

  uint32_t count = 9;
  EXPECT_EQ(nad_CountDownLatch_countDown(&latch), NADREL_OK);
  EXPECT_EQ(nad_CountDownLatch_getCount(&latch, &count), NADREL_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(nad_destruct_CountDownLatch(&latch), NADREL_OK);
}

TEST(Timer, LeavesPausesOut) {
  TestHeap heap(4096);
  nad_Timer timer;
  EXPECT_EQ(nad_construct_Timer(&timer, heap), NADREL_OK);
  EXPECT_EQ(nad_Timer_run(&timer), NADREL_ERROR_STATE);
  ASSERT_EQ(nad_Timer_init(&timer), NADREL_OK);

  uint64_t runningAtMost = 0;
  for (int lap = 0; lap < 2; ++lap) {
    const uint64_t start = nad_Env_getTick(nullptr);
    EXPECT_EQ(nad_Timer_run(&timer), NADREL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(nad_Timer_pause(&timer), NADREL_OK);
    runningAtMost += nad_Env_getTick(nullptr) - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(nad_Timer_get(&timer), 3500u);
  EXPECT_LE(nad_Timer_get(&timer), runningAtMost / 1000 + 1);
  EXPECT_EQ(nad_Timer_stop(&timer), NADREL_OK);
  EXPECT_EQ(nad_Timer_get(&timer), 0u);
  EXPECT_EQ(nad_destruct_Timer(&timer), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
