#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <thread>

#include "runtime/thread/task_set.h"
#include "support/test_pool.h"
#include "support/timing_out_pool.h"

namespace nadrel {
namespace {

using Action = std::function<nad_Result()>;

nad_Result runAction(Action* action, const nad_PelWorkItem*) { return (*action)(); }

nad_PelEvent enqueue(nad_Pel* pool, Action& action, const std::vector<nad_PelEvent>& after = {}) {
  nad_PelEvent event = 0;
  EXPECT_EQ(nad_Pel_enqueueTask(pool, &SingleKernel<Action, runAction>::kDescriptor, &action, after.size(),
                                after.data(), &event),
            NADREL_OK);
  return event;
}

uint32_t allowedCpus() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  uint32_t mask = 0;
  for (int cpu = 0; cpu < 32; ++cpu) mask |= (CPU_ISSET(cpu, &set) ? 1u : 0u) << cpu;
  return mask;
}

nad_Result statusOf(nad_Pel* pool, nad_PelEvent event) {
  nad_Result status = 1;
  EXPECT_EQ(nad_Pel_getEventInfo(pool, event, 0, &status), NADREL_OK);
  return status;
}

TEST(Pel, RunsEveryIndexOnceInBothModesNestedToo) {
  for (int workers = 0; workers <= kMaxWorkers; ++workers) {
    for (const uint32_t steal : {0, 1}) {
      const TestPool pool(workers, [&](nad_PelParams& params) {
        params.stealMode = steal;
        params.callerParticipates = workers % 3 != 2;
      });
      for (const int outer : {1, 10, 300}) {
        constexpr int kInner = 5;
        std::vector<int> visits(outer * kInner);
        const nad_Result result = parallelFor(pool, outer, [&](int row) {
          return parallelFor(pool, kInner, [&](int column) { ++visits[row * kInner + column]; });
        });
        EXPECT_EQ(result, NADREL_OK);
        EXPECT_EQ(std::ranges::count(visits, 1), std::ssize(visits)) << workers << " workers, steal " << steal;
      }
    }
  }
}

TEST(Pel, ServesSeveralOutsideThreadsWithoutAThreadOfItsOwn) {
  const TestPool pool(1);
  std::atomic<int> total = 0;
  const auto submitMany = [&] {
    for (int i = 0; i < 300; ++i) EXPECT_EQ(parallelFor(pool, 3, [&](int) { ++total; }), NADREL_OK);
  };
  std::thread other(submitMany);
  submitMany();
  other.join();
  EXPECT_EQ(total, 1800);
}

TEST(Pel, IdleWorkersJoinATaskHoweverLongTheyWaitedForIt) {
  using namespace std::chrono_literals;
  const TestPool pool(2);
  // Around the time that an idle worker stays awake, where a lost wake-up would hide.
  for (const auto pause : {0us, 30us, 50us, 70us, 500us, 5000us}) {
    std::this_thread::sleep_for(pause);
    std::atomic<int> entered = 0;
    std::atomic<bool> bothEntered = true;
    EXPECT_EQ(parallelFor(pool, 2,
                          [&](int) {
                            ++entered;
                            const auto deadline = std::chrono::steady_clock::now() + 20s;
                            while (entered < 2 && std::chrono::steady_clock::now() < deadline)
                              std::this_thread::yield();
                            if (entered < 2) bothEntered = false;
                          }),
              NADREL_OK);
    EXPECT_TRUE(bothEntered) << "after " << pause.count() << " us";
  }
}

TEST(Pel, ExecuteReportsTheEntriesFailures) {
  for (const int workers : {0, 1, 4}) {
    const auto failTwo = [](int index) {
      return index == 3 ? NADREL_ERROR_MALLOC : index == 7 ? NADREL_ERROR_PARAM : NADREL_OK;
    };
    EXPECT_EQ(parallelFor(TestPool(workers), 9, failTwo), NADREL_ERROR_MALLOC | NADREL_ERROR_PARAM);
  }
}

TEST(Pel, ATimeOutIsReportedOnlyAfterTheWorkHasEnded) {
  bool ended = false;
  TimingOutPool pool(1);
  EXPECT_EQ(parallelFor(pool, 1, [&](int) { ended = true; }), NADREL_ERROR_TIMEOUT);
  EXPECT_TRUE(ended);
}

TEST(Pel, RunsADependencyGraphFarLargerThanItsSlots) {
  for (const int workers : {1, 4}) {
    const TestPool pool(workers);
    constexpr int kTasks = 1500;
    std::mt19937 random(2);
    std::vector<Action> actions(kTasks);
    std::vector<nad_PelEvent> events(kTasks);
    std::vector<char> done(kTasks);
    for (int task = 0; task < kTasks; ++task) {
      std::vector<size_t> needs;
      std::vector<nad_PelEvent> after;
      for (int i = 0; i < 3 && task > 0; ++i)
        after.push_back(events[needs.emplace_back(task - 1 - random() % std::min(task, 400))]);
      actions[task] = [&done, task, needs] {
        done[task] = std::ranges::all_of(needs, [&](size_t need) { return done[need]; });
        return NADREL_OK;
      };
      events[task] = enqueue(pool, actions[task], after);
      EXPECT_EQ(nad_Pel_releaseEvent(pool, events[task]), NADREL_OK);
    }
    EXPECT_EQ(nad_Pel_finish(pool), NADREL_OK);
    EXPECT_EQ(std::ranges::count(done, 1), kTasks);
  }
}

TEST(Pel, AFailureCancelsTheChainBehindAUserEvent) {
  const TestPool pool(3);
  Action fail = [] { return NADREL_ERROR_MALLOC; };
  Action mustNotRun = [] { return NADREL_ERROR_INTERNAL; };
  nad_PelEvent gate = 0;
  ASSERT_EQ(nad_Pel_createUserEvent(pool, &gate), NADREL_OK);
  EXPECT_EQ(gate, 1u);
  const nad_PelEvent failing = enqueue(pool, fail, {gate, gate});
  const nad_PelEvent cancelled = enqueue(pool, mustNotRun, {failing});
  nad_PelEvent joinPoint = 0;
  ASSERT_EQ(nad_Pel_enqueueKernel(pool, nullptr, nullptr, 0, 1, &gate, &joinPoint), NADREL_OK);
  EXPECT_EQ(statusOf(pool, failing), kEventIncomplete);
  // Only a user event may be completed by hand: a join point completed early would be completed again by its gate.
  for (const nad_PelEvent task : {failing, joinPoint})
    EXPECT_EQ(nad_Pel_setUserEventStatus(pool, task, 0), NADREL_ERROR_PARAM);
  EXPECT_EQ(statusOf(pool, joinPoint), kEventIncomplete);

  EXPECT_EQ(nad_Pel_setUserEventStatus(pool, gate, 0), NADREL_OK);
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &cancelled), NADREL_OK);
  EXPECT_EQ(statusOf(pool, cancelled), NADREL_ERROR_MALLOC | NADREL_TASK_CANCELLED);
  EXPECT_EQ(nad_Pel_retainEvent(pool, cancelled), NADREL_OK);
  for (const nad_Result expected : {NADREL_OK, NADREL_OK, NADREL_ERROR_STATE})
    EXPECT_EQ(nad_Pel_releaseEvent(pool, cancelled), expected);
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &joinPoint), NADREL_OK);
  EXPECT_EQ(statusOf(pool, joinPoint), NADREL_OK);
  EXPECT_EQ(nad_Pel_releaseEvent(pool, joinPoint), NADREL_OK);
  EXPECT_EQ(nad_Pel_finish(pool), NADREL_OK);
}

TEST(Pel, AStaleIdDoesNotStandForItsSlotsNextEvent) {
  const TestPool pool(1, [](nad_PelParams& params) { params.waitTimeoutMs = 1; });
  nad_PelEvent stale = 0;
  EXPECT_EQ(nad_Pel_createUserEvent(pool, &stale), NADREL_OK);
  EXPECT_EQ(nad_Pel_setUserEventStatus(pool, stale, 0), NADREL_OK);
  EXPECT_EQ(nad_Pel_releaseEvent(pool, stale), NADREL_OK);
  nad_PelEvent successor = 0;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(nad_Pel_createUserEvent(pool, &successor), NADREL_OK);
  ASSERT_EQ(successor, stale + 256);

  nad_Result status;
  EXPECT_EQ(nad_Pel_getEventInfo(pool, stale, 0, &status), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &stale), NADREL_OK);
  EXPECT_EQ(nad_Pel_setUserEventStatus(pool, stale, 0), NADREL_OK);
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &successor), NADREL_ERROR_TIMEOUT);
  EXPECT_EQ(nad_Pel_createUserEvent(pool, &successor), NADREL_ERROR_TIMEOUT) << "every slot is taken";
}

TEST(Pel, IdleWaitersDoNotKeepEachOtherFromTimingOut) {
  const TestPool pool(1, [](nad_PelParams& params) { params.waitTimeoutMs = 200; });
  nad_PelEvent never = 0;
  ASSERT_EQ(nad_Pel_createUserEvent(pool, &never), NADREL_OK);
  const auto wait = [&] { EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &never), NADREL_ERROR_TIMEOUT); };
  const std::jthread first(wait), second(wait), third(wait);
}

TEST(Pel, RecycleSendsOtherThreadsHomeAndOutlastsTheirTasks) {
  for (const int workers : {1, 3}) {
    const TestPool pool(workers);
    nad_PelEvent never = 0;
    ASSERT_EQ(nad_Pel_createUserEvent(pool, &never), NADREL_OK);
    std::atomic<bool> begun = false;
    bool ended = false;
    const auto outlastTheStop = [&](int) {
      begun = true;
      while (runningPoolOrNull(pool)) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ended = true;
    };
    const std::jthread waiter([&] { EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &never), NADREL_OK); });
    const std::jthread runner([&] { EXPECT_EQ(parallelFor(pool, 1, outlastTheStop), NADREL_OK); });
    while (!begun) std::this_thread::yield();
    EXPECT_EQ(nad_Pel_recycle(pool), NADREL_OK);
    EXPECT_TRUE(ended);
    EXPECT_EQ(nad_Pel_createUserEvent(pool, &never), NADREL_ERROR_STATE);
  }
}

TEST(Pel, WorkThatARecycleDroppedIsReportedAsCancelled) {
  // The pool's one thread is held by a task until the pool stops; nothing queued behind it ever runs.
  const TestPool pool(1, [](nad_PelParams& params) { params.callerParticipates = 0; });
  std::atomic<bool> begun = false;
  Action holdUntilStopped = [&] {
    begun = true;
    while (runningPoolOrNull(pool)) std::this_thread::yield();
    return NADREL_OK;
  };
  std::atomic<int> indicesRun = 0;
  Action neverRuns = [&] {
    ++indicesRun;
    return NADREL_OK;
  };
  const nad_PelEvent holding = enqueue(pool, holdUntilStopped);
  while (!begun) std::this_thread::yield();
  const nad_PelEvent dropped = enqueue(pool, neverRuns);
  TaskSet<1> tasks(pool);
  tasks.submitFor(100, [&](int) { ++indicesRun; });
  std::jthread executor([&] { EXPECT_EQ(parallelFor(pool, 100, [&](int) { ++indicesRun; }), NADREL_TASK_CANCELLED); });
  while (atomically(pool.get()->tasksSubmitted) < 4) std::this_thread::yield();

  EXPECT_EQ(nad_Pel_recycle(pool), NADREL_OK);
  executor.join();
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &holding), NADREL_OK);
  EXPECT_EQ(nad_Pel_waitForEvents(pool, 1, &dropped), NADREL_TASK_CANCELLED);
  EXPECT_EQ(nad_Pel_finish(pool), NADREL_TASK_CANCELLED);
  EXPECT_EQ(tasks.wait(), NADREL_TASK_CANCELLED);
  EXPECT_EQ(indicesRun, 0);
}

TEST(Pel, LifeCycleResolvesParametersCallsHooksAndSurvivesAFullHeap) {
  static std::atomic<int> hookCalls;
  hookCalls = 0;
  expectEveryAllocationFailureIsHandled(
      [](nad_Env* heap) {
        const auto pool = std::make_unique<nad_Pel>();
        EXPECT_EQ(nad_construct_Pel(pool.get(), heap), NADREL_OK);
        Action mustNotRun = [] { return NADREL_ERROR_INTERNAL; };
        EXPECT_EQ(nad_Pel_execute(pool.get(), &SingleKernel<Action, runAction>::kDescriptor, &mustNotRun, 1),
                  NADREL_OK);
        pool->params.workers = 24;
        pool->params.affinityMask = 1;
        pool->params.startHook = pool->params.endHook = [](void*) { ++hookCalls; };
        const nad_Result result = nad_Pel_init(pool.get());

        nad_PelParams active{};
        EXPECT_EQ(nad_Pel_getParams(pool.get(), &active), NADREL_OK);
        EXPECT_EQ(active.workers, result == NADREL_OK ? 16 : 1);
        EXPECT_EQ(active.affinityMask, 0u);
        return result | nad_destruct_Pel(pool.get());
      },
      4096);
  EXPECT_EQ(hookCalls, 30);
}

TEST(Pel, PinsWorkersAndGivesTheCallerItsCpusBack) {
  const uint32_t all = allowedCpus();
  const uint32_t lowest = all & -all;
  const TestPool pool(3, [&](nad_PelParams& params) { params.affinityMask = lowest; });
  EXPECT_EQ(parallelFor(pool, 20, [&](int) { EXPECT_EQ(allowedCpus(), lowest); }), NADREL_OK);
  EXPECT_EQ(allowedCpus() & all, all);
}

using WorkerCpus = std::array<std::atomic<uint32_t>, 4>;

nad_Result recordWorkerCpus(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end, uint32_t mask,
                            int32_t* pinned) {
  auto& seen = *static_cast<WorkerCpus*>(argument);
  return runClaimedIndices(next, end, mask, pinned, [&](int32_t) { seen[item->worker] |= allowedCpus(); });
}

TEST(Pel, PinsEachWorkerToOneCpuOfTheMaskFromTheHighestDown) {
  constexpr nad_PelTaskDescriptor kRecord{recordWorkerCpus, {}, NADREL_PEL_TASK_INDEXED};
  // Without a mask the list holds the lowest CPUs, one per worker: worker 0 gets CPU 3, worker 3 CPU 0.
  for (const uint32_t mask : {0x0u, 0xF0u}) {
    const uint32_t listed = mask ? mask : 0xF;
    if ((allowedCpus() & listed) != listed) continue;
    const TestPool pool(4, [&](nad_PelParams& params) {
      params.perWorkerCpu = 1;
      params.affinityMask = mask;
    });
    WorkerCpus seen{};
    EXPECT_EQ(nad_Pel_execute(pool, &kRecord, &seen, 400), NADREL_OK);
    for (uint32_t worker = 0; worker < seen.size(); ++worker) {
      const uint32_t own = 1u << (std::bit_width(listed) - 1 - worker);
      EXPECT_TRUE(seen[worker] == 0 || seen[worker] == own) << "worker " << worker << ", mask " << mask;
    }
    EXPECT_NE(seen[0] | seen[1] | seen[2] | seen[3], 0u);
  }
}

TEST(TaskSet, OrdersTasksAndSkipsThoseBehindAFailureHoweverEarlyItCame) {
  for (const int workers : {0, 1, 4}) {
    const TestPool pool(workers);
    std::array<int, 8> squares{};
    int sum = 0;
    TaskSet<4> tasks(pool);
    const SetTask* failed = tasks.submit([] { return NADREL_ERROR_MALLOC; });
    EXPECT_EQ(nad_Pel_finish(pool), NADREL_OK);
    tasks.submit([] { return NADREL_ERROR_INTERNAL; }, {failed});
    const SetTask* squared = tasks.submitFor(8, [&](int index) { squares[index] = index * index; });
    tasks.submit(
        [&] {
          for (const int square : squares) sum += square;
        },
        {squared, nullptr});
    EXPECT_EQ(tasks.wait(), NADREL_ERROR_MALLOC);
    EXPECT_EQ(sum, 140);
  }
}

}  // namespace
}  // namespace nadrel
