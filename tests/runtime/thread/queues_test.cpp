/*
 * Exercises two bounded queues and a parallel executor, judging them by the counts, values and
 * status codes they return. Both queue tests probe a capacity of 1 on one thread and then share
 * one traffic generator, which sets producers against consumers. The executor tests share a
 * fixture that builds the executor before each test and expects its destruction to succeed
 * afterwards. The last test passes a null executor and expects the work on the calling thread.
 */
#include <algorithm>
#include <thread>

#include "runtime/thread/concurrent_queue.h"
#include "runtime/thread/executor.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

/// Three producers and three consumers: every value must arrive once, and each producer's in order.
void expectOrderlyTraffic(const std::function<void(uint64_t)>& put, const std::function<uint64_t()>& take) {
  constexpr uint64_t kThreads = 3;
  constexpr uint64_t kEach = 2000;
  std::vector<int> arrivals(kThreads * kEach);
  std::vector<std::thread> threads;
  for (uint64_t id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      // Values run from 1 to 6000, because 0, or a null pointer, means an empty queue to the
      // taking side. Producer 1 sends 2001 to 4000, and (2001 - 1) / 2000 gives the consumer that
      // 1 back.
      for (uint64_t i = 0; i < kEach; ++i) put(id * kEach + i + 1);
    });
    threads.emplace_back([&] {
      // Each consumer keeps its own record. It sees only part of a producer's values, but from a
      // first-in, first-out queue that part still ascends.
      std::array<uint64_t, kThreads> latest{};
      // Consumers take exactly as many values as producers put. A lost value therefore shows as a
      // consumer that waits for good, not as a failed expectation.
      for (uint64_t i = 0; i < kEach; ++i) {
        const uint64_t value = take();
        EXPECT_GT(value, std::exchange(latest.at((value - 1) / kEach), value));
        ++arrivals[value - 1];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::ranges::count(arrivals, 1), std::ssize(arrivals));
}

TEST(ConcurrentQueue, IsBoundedAndLosesNothingUnderContention) {
  TestHeap heap(4096);
  nad_ConcurrentLinkedQueue queue;
  EXPECT_EQ(nad_construct_ConcurrentLinkedQueue(&queue, heap), NADREL_OK);
  ASSERT_EQ(nad_ConcurrentLinkedQueue_init(&queue, 1), NADREL_OK);
  // Zero is refused even with room to spare, since poll returns 0 for an empty queue. The 5 then
  // fills the only place, and the 6 finds none.
  EXPECT_EQ(nad_ConcurrentLinkedQueue_offer(&queue, 0), 0);
  EXPECT_EQ(nad_ConcurrentLinkedQueue_offer(&queue, 5), 1);
  EXPECT_EQ(nad_ConcurrentLinkedQueue_offer(&queue, 6), 0);

  // The 5 is still queued here, and this init has to drop it: left in, it would come out amid the
  // traffic and leave a later value behind, and the size below would not be 0.
  ASSERT_EQ(nad_ConcurrentLinkedQueue_init(&queue, 64), NADREL_OK);
  const auto put = [&](uint64_t value) {
    while (!nad_ConcurrentLinkedQueue_offer(&queue, value)) std::this_thread::yield();
  };
  expectOrderlyTraffic(put, [&] {
    for (;; std::this_thread::yield()) {
      if (const uint64_t value = nad_ConcurrentLinkedQueue_poll(&queue)) return value;
    }
  });
  EXPECT_EQ(nad_ConcurrentLinkedQueue_size(&queue), 0);
  EXPECT_EQ(nad_destruct_ConcurrentLinkedQueue(&queue), NADREL_OK);
}

TEST(BlockingQueue, IsBoundedAndLosesNothingUnderContention) {
  TestHeap heap(4096);
  nad_LinkedBlockingQueue queue;
  EXPECT_EQ(nad_construct_LinkedBlockingQueue(&queue, heap), NADREL_OK);
  ASSERT_EQ(nad_LinkedBlockingQueue_init(&queue, 1), NADREL_OK);
  EXPECT_EQ(nad_LinkedBlockingQueue_pollMillis(&queue, 1), nullptr);
  EXPECT_EQ(nad_LinkedBlockingQueue_offer(&queue, &heap), 1);
  EXPECT_EQ(nad_LinkedBlockingQueue_offerMillis(&queue, &heap, 1), 0);
  // Destruction is refused while an element is queued, and must leave the queue usable: the poll
  // after it still gets that element.
  EXPECT_EQ(nad_destruct_LinkedBlockingQueue(&queue), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_LinkedBlockingQueue_poll(&queue), &heap);

  ASSERT_EQ(nad_LinkedBlockingQueue_init(&queue, 5), NADREL_OK);
  expectOrderlyTraffic([&](uint64_t value) { nad_LinkedBlockingQueue_put(&queue, reinterpret_cast<void*>(value)); },
                       [&] { return reinterpret_cast<uint64_t>(nad_LinkedBlockingQueue_take(&queue)); });
  EXPECT_EQ(nad_destruct_LinkedBlockingQueue(&queue), NADREL_OK);
}

// Members are built in the order of declaration and destroyed in reverse, so the heap exists
// before the constructor's body uses it and outlasts the destruction of the executor in the
// destructor's body.
class Executor : public testing::Test {
 protected:
  struct Addition {
    std::atomic<int>* total;
    int amount;
  };

  Executor() { EXPECT_EQ(nad_construct_ParallelExecutor(&executor, heap), NADREL_OK); }
  ~Executor() override { EXPECT_EQ(nad_destruct_ParallelExecutor(&executor), NADREL_OK); }

  /// Fails for the amount 3.
  static nad_Result add(void* argument) {
    const auto* addition = static_cast<Addition*>(argument);
    *addition->total += addition->amount;
    // The amount is added before the failure is reported, so a 3 counts in the total all the same.
    return addition->amount == 3 ? NADREL_ERROR_INTERNAL : NADREL_OK;
  }

  // The argument dies as this returns, while the task may run later: the tests rely on fork to
  // keep the bytes it is given the size of.
  nad_Result forkAddition(int amount) {
    Addition addition{&total, amount};
    return nad_ParallelExecutor_fork(&executor, add, &addition, sizeof addition);
  }

  TestHeap heap{1 << 16};
  TestPool pool{3};
  nad_ParallelExecutor executor;
  std::atomic<int> total = 0;
};

TEST_F(Executor, ForksAndBatchesRunOnceInEveryMode) {
  const ExecutorParams modes[] = {{0, 1}, {3, 1}, {2, 0}, {-1, 1, 1}, {.callerParticipates = 1, .pool = pool}};
  for (const ExecutorParams& params : modes) {
    // In the first pass this recycles an executor that was constructed but never initialised,
    // which must succeed too. The params change only between recycle and init.
    ASSERT_EQ(nad_ParallelExecutor_recycle(&executor), NADREL_OK);
    executor.params = params;
    ASSERT_EQ(nad_ParallelExecutor_init(&executor, 4, 16), NADREL_OK);
    total = 0;
    for (int amount = 1; amount <= 10; ++amount) EXPECT_EQ(forkAddition(amount), NADREL_OK);
    EXPECT_EQ(nad_ParallelExecutor_join(&executor), NADREL_ERROR_INTERNAL);
    EXPECT_EQ(total, 55);

    // Sets one bit for the index and puts the count in the upper half. Merged by OR, twelve
    // results give 0x0FFF below and 12 = 0x000C above; a skipped index would leave a gap.
    const BatchFunction indexBit = [](void*, uint32_t index, uint32_t count) -> nad_Result {
      return 1 << index | count << 16;
    };
    nad_Result status = 0;
    EXPECT_EQ(nad_ParallelExecutor_execute(&executor, indexBit, nullptr, 12, &status), NADREL_OK);
    EXPECT_EQ(status, 0x000C0FFFu);
  }
}

TEST_F(Executor, ABatchRunsWholeOrNotAtAllAndATaskForkedMeanwhileIsNoIndexOfIt) {
  // Static, because a lambda without captures can still reach them. They outlive the test, hence
  // the assignments below for a repeated run.
  static std::atomic<bool> started, forked;
  static std::atomic<int> indicesDone;
  started = forked = false;
  indicesDone = 0;
  // Index 0 holds the batch until another thread has forked a task.
  const BatchFunction countIndex = [](void*, uint32_t index, uint32_t) -> nad_Result {
    if (index == 0) started = true;
    while (index == 0 && !forked) std::this_thread::yield();
    ++indicesDone;
    return 1 << index;
  };
  executor.params.threads = 3;
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 3, 8), NADREL_OK);
  nad_Result status = 0;
  EXPECT_EQ(nad_ParallelExecutor_execute(&executor, countIndex, nullptr, 9, &status), NADREL_ERROR_PARAM);
  EXPECT_EQ(indicesDone, 0);

  // Index 0 spins until forked is set, so this fork falls within the batch. Its task must neither
  // use up an index, which leaves 8 done, nor mix its failure into the batch's status, 0xFF for
  // bits 0 to 7. Join reports that failure afterwards.
  std::jthread forker([&] {
    while (!started) std::this_thread::yield();
    EXPECT_EQ(forkAddition(3), NADREL_OK);
    forked = true;
  });
  EXPECT_EQ(nad_ParallelExecutor_execute(&executor, countIndex, nullptr, 8, &status), NADREL_OK);
  EXPECT_EQ(indicesDone, 8);
  EXPECT_EQ(status, 0xFFu);
  forker.join();
  EXPECT_EQ(nad_ParallelExecutor_join(&executor), NADREL_ERROR_INTERNAL);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(nad_ParallelExecutor_getNumberOfTasks(&executor), 0);
}

TEST_F(Executor, JoinLosesNoTaskWhenTheFinishedQueueIsFull) {
  executor.params.pinWorkers = 0;
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 1, 1), NADREL_OK);
  EXPECT_EQ(forkAddition(1), NADREL_OK);
  EXPECT_EQ(forkAddition(1), NADREL_ERROR_STATE);
  // Shutdown cancels the waiting task and moves it to the finished queue, whose one place it
  // fills. Fork then refuses, but offer still accepts a task, and the next shutdown finds no room
  // to move it. Join has to clear both.
  EXPECT_EQ(nad_ParallelExecutor_shutdown(&executor), NADREL_OK);
  EXPECT_EQ(forkAddition(1), NADREL_TASK_CANCELLED);

  EXPECT_EQ(nad_ParallelExecutor_offer(&executor, nad_ParallelExecutor_newTask_v1(&executor, add, sizeof(Addition))),
            1);
  EXPECT_EQ(nad_ParallelExecutor_shutdown(&executor), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_ParallelExecutor_join(&executor), NADREL_TASK_CANCELLED);
  EXPECT_EQ(nad_ParallelExecutor_getNumberOfTasks(&executor), 0);
  EXPECT_EQ(total, 0);
}

TEST_F(Executor, ShutdownDoesNotWaitForRoomThatABlockedProducerTakes) {
  executor.params.pinWorkers = 0;
  const auto put = [&] {
    return nad_ParallelExecutor_put(&executor, nad_ParallelExecutor_newTask_v1(&executor, add, sizeof(Addition)));
  };
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(nad_ParallelExecutor_init(&executor, 1, 1), NADREL_OK);
    // The first task is cancelled into the finished queue and the second fills the waiting one, so
    // the producer's put blocks on the third.
    put();
    EXPECT_EQ(nad_ParallelExecutor_shutdown(&executor), NADREL_OK);
    put();
    std::thread producer(put);
    while (nad_ParallelExecutor_getNumberOfTasks(&executor) < 3) {
    }
    EXPECT_EQ(nad_ParallelExecutor_shutdown(&executor), NADREL_ERROR_STATE);

    for (int task = 0; task < 3; ++task) {
      EXPECT_EQ(nad_ParallelExecutor_deleteTask(&executor, nad_ParallelExecutor_take(&executor)), NADREL_OK);
      // Moves whatever waits; it may find no room yet, which the next round gives.
      (void)nad_ParallelExecutor_shutdown(&executor);
      // The blocked put gets its place only through the take and the shutdown above; joining the
      // producer before them would never end.
      if (task == 0) producer.join();
    }
    EXPECT_EQ(nad_ParallelExecutor_getNumberOfTasks(&executor), 0);
  }
}

TEST_F(Executor, ReportsATaskThatItsPoolDropped) {
  const TestPool threadless(1);
  executor.params.pool = threadless;
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 1, 1), NADREL_OK);
  EXPECT_EQ(forkAddition(1), NADREL_OK);
  // The pool gives up the task without running it. Join must report that instead of waiting for
  // it.
  ASSERT_EQ(nad_Pel_recycle(threadless), NADREL_OK);
  EXPECT_EQ(nad_ParallelExecutor_join(&executor), NADREL_TASK_CANCELLED);
}

// Join runs while the tasks it waits for fork more; each of those must be waited for and freed as well.
TEST_F(Executor, JoinOnAPoolWaitsForTasksForkedByItsTasks) {
  struct Parent {
    nad_ParallelExecutor* executor;
    Addition child;
  };
  const ExecutorFunction forkChild = [](void* argument) -> nad_Result {
    auto* parent = static_cast<Parent*>(argument);
    add(&parent->child);
    // The child is forked before the parent returns, so at no moment is the parent finished and
    // its child still unknown to the executor.
    return nad_ParallelExecutor_fork(parent->executor, add, &parent->child, sizeof parent->child);
  };
  executor.params.pool = pool;
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 1, 8), NADREL_OK);
  for (int round = 0; round < 20 && !HasFailure(); ++round) {
    total = 0;
    for (int parent = 0; parent < 4; ++parent) {
      Parent arguments{&executor, {&total, 1}};
      ASSERT_EQ(nad_ParallelExecutor_fork(&executor, forkChild, &arguments, sizeof arguments), NADREL_OK);
    }
    EXPECT_EQ(nad_ParallelExecutor_join(&executor), NADREL_OK);
    EXPECT_EQ(total, 8) << round;
  }
}

TEST_F(Executor, HandsTaskObjectsBack) {
  executor.params = {.threads = 1};
  ASSERT_EQ(nad_ParallelExecutor_init(&executor, 1, 2), NADREL_OK);
  const Addition addition{&total, 3};
  ExecutorTask* task = nad_ParallelExecutor_newTask(&executor, add, &addition, sizeof addition);
  EXPECT_EQ(nad_ParallelExecutor_put(&executor, task), 1);
  EXPECT_EQ(nad_ParallelExecutor_take(&executor), task);
  // The task comes back as the very object that was put, with its result in status. No join frees
  // it here, so the taker deletes it.
  EXPECT_EQ(task->status, NADREL_ERROR_INTERNAL);
  EXPECT_EQ(nad_ParallelExecutor_deleteTask(&executor, task), NADREL_OK);
}

// What the renderers and the motion detector rely on: without an executor everything runs at once on the caller.
TEST(NullExecutor, RunsEverythingOnTheCallingThread) {
  struct Calls {
    std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<uint32_t, uint32_t>> indices;
  } calls;
  // Fork on a null executor returns the task's own result, so ERROR_INTERNAL proves the calling
  // thread. Finding the ~0 pair in calls shows that the task got the original object and not a
  // copy of its bytes.
  const ExecutorFunction task = [](void* argument) -> nad_Result {
    auto& seen = *static_cast<Calls*>(argument);
    seen.indices.emplace_back(~0u, ~0u);
    return seen.caller == std::this_thread::get_id() ? NADREL_ERROR_INTERNAL : NADREL_ERROR_GENERAL;
  };
  EXPECT_EQ(nad_ParallelExecutor_fork(nullptr, task, &calls, sizeof calls), NADREL_ERROR_INTERNAL);
  EXPECT_EQ(calls.indices.size(), 1u);
  EXPECT_EQ(nad_ParallelExecutor_join(nullptr), NADREL_OK);
  nad_Result status = NADREL_ERROR_GENERAL;
  EXPECT_EQ(nad_ParallelExecutor_join2(nullptr, &status), NADREL_OK);
  EXPECT_EQ(status, NADREL_OK);

  const BatchFunction batch = [](void* argument, uint32_t index, uint32_t count) -> nad_Result {
    auto& seen = *static_cast<Calls*>(argument);
    seen.indices.emplace_back(index, count);
    return seen.caller == std::this_thread::get_id() ? 1 << index : NADREL_ERROR_GENERAL;
  };
  using Indices = std::vector<std::pair<uint32_t, uint32_t>>;
  // A count of 0 still makes one call, as index 0 of 1. The statuses are merged by OR: 1 for that
  // call, and 1 | 2 | 4 = 7 for a count of 3.
  for (const auto& [count, expected] : {std::pair{0, Indices{{0, 1}}}, std::pair{3, Indices{{0, 3}, {1, 3}, {2, 3}}}}) {
    calls.indices.clear();
    status = 0;
    EXPECT_EQ(nad_ParallelExecutor_execute(nullptr, batch, &calls, count, &status), NADREL_OK);
    EXPECT_EQ(calls.indices, expected) << count;
    EXPECT_EQ(status, (1 << expected.size()) - 1) << count;
  }
}

}  // namespace
}  // namespace nadrel
