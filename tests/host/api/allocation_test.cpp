// Counts the whole process's calls to the system allocator, which is possible only where no sanitiser replaces it.
#ifndef SANITIZER_OWNS_MALLOC

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>

#include "host/adapter/debug_settings.h"
#include "host/test_host.h"

namespace {

std::atomic<int64_t> allocations;
/// Of the thread, counted as `allocations` is.
thread_local int64_t allocationsHere;
/// While set, every allocation fails on each thread but this one and `spared`.
std::atomic<bool> isFailingElsewhere;
std::atomic<pthread_t> host, spared;
/// Unless -1, the thread's allocation that `allocationsHere` counts as this one fails, and no other.
thread_local int64_t failingHere = -1;

bool fails() {
  if (failingHere >= 0 && allocationsHere == failingHere) {
    failingHere = -1;
    return true;
  }
  if (!isFailingElsewhere.load(std::memory_order_relaxed)) return false;
  const pthread_t self = pthread_self();
  return !pthread_equal(self, host) && !pthread_equal(self, spared);
}

/// As the C library answers, which some of its own callers check.
void* noMemory() {
  errno = ENOMEM;
  return nullptr;
}

void* counted(void* block) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++allocationsHere;
  return block;
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept { return fails() ? noMemory() : counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return fails() ? noMemory() : counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) noexcept { return fails() ? noMemory() : counted(__libc_realloc(block, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return fails() ? noMemory() : counted(__libc_memalign(alignment, size));
}
}

namespace nadrel {
namespace {

void giveSteadySamples(int32_t, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* block, void*) {
  for (int64_t time = start; time < end; time += 2'000'000) {
    block->x_data[block->num] = 0.01;
    block->time[block->num++] = time;
  }
}

TEST(HostAllocation, AGyroscopeFrameOnTheSyncChannelAllocatesNothing) {
  for (const int32_t mode : {kCpuMode, kGridMode}) {
    TestHost host(mode, 2);
    host.handler.acquire_sensor_data = giveSteadySamples;
    const int64_t beforeInit = allocations;
    ASSERT_EQ(host.open(), NADREL_OK);
    ASSERT_GT(allocations, beforeInit) << "the counter does not work";
    host.run(4);

    const int64_t onceRunning = allocations;
    for (int index = 4; index < 40; ++index) {
      HostFrame& reused = host.frames[index % 4];
      reused.metadata.timestamp = host.camera.exposureStart(index);
      ASSERT_EQ(host.process(reused), NADREL_OK);
    }
    EXPECT_EQ(allocations - onceRunning, 0) << "mode " << mode;
  }
}

/// Fails every allocation off the host's thread and the result thread while it lives.
class MemoryRunsOutElsewhere {
 public:
  MemoryRunsOutElsewhere() {
    host = pthread_self();
    isFailingElsewhere = true;
  }
  ~MemoryRunsOutElsewhere() { isFailingElsewhere = false; }
};

TEST(HostAllocation, TheOfflineChannelGivesEveryFrameBackWhenItsWorkerHasNoMemory) {
  constexpr int kDelay = 2, kFrames = 12;
  TestHost host(kCpuMode, kDelay);
  host.params.use_async = 1;
  host.handler.acquire_sensor_data = giveSteadySamples;
  std::atomic<int> given = 0;
  host.onResult = [&](HostFrame&) {
    spared = pthread_self();
    ++given;
  };
  ASSERT_EQ(host.open(), NADREL_OK);
  host.run(kDelay + 1);
  while (given == 0) std::this_thread::yield();
  {
    const MemoryRunsOutElsewhere outOfMemory;
    host.run(kFrames - kDelay - 1);
    // A frame that is lost never comes, so the wait has an end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (given < kFrames - kDelay && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  ASSERT_EQ(host.uninit(), NADREL_OK);
  std::vector<int> everyFrame(kFrames);
  std::iota(everyFrame.begin(), everyFrame.end(), 0);
  EXPECT_EQ(host.delivered, everyFrame);
  for (const HostFrame& frame : host.frames) EXPECT_EQ(frame.failCode(), NADREL_OK) << frame.index;
}

/// While it lives, the thread's allocation `index` fails, counted from 0 for the next.
class AllocationFailsHere {
 public:
  explicit AllocationFailsHere(int64_t index) { failingHere = allocationsHere + index; }
  ~AllocationFailsHere() { failingHere = -1; }
  AllocationFailsHere(const AllocationFailsHere&) = delete;
  AllocationFailsHere& operator=(const AllocationFailsHere&) = delete;
};

/// The answers to the frames of a grid-mode session on the channel of the debug use case that is never started without
/// `started`, else started with its allocation `failing` failing, if given. Start's answer goes to `started`, its count
/// of allocations to `made`.
std::vector<nad_Result> answersAfterStart(int useCase, int32_t delay, bool hasSensors,
                                          std::optional<int64_t> failing = {}, nad_Result* started = nullptr,
                                          int64_t* made = nullptr) {
  TestHost host(kGridMode, delay);
  if (useCase != kUseCaseNormal) host.setDebugProperty("usecase.type", useCase);
  if (!hasSensors) host.handler.acquire_sensor_data = nullptr;
  EXPECT_EQ(host.init(), NADREL_OK);
  if (started) {
    const int64_t before = allocationsHere;
    std::optional<AllocationFailsHere> failure;
    if (failing) failure.emplace(*failing);
    *started = NadrelVideoStabilizer_start(&host.engine);
    failure.reset();
    if (made) *made = allocationsHere - before;
  }
  std::vector<nad_Result> answers;
  for (int index = 0; index < delay + 3; ++index) answers.push_back(host.process(host.film()));
  return answers;
}

// On the CPU and the GPU, start also sets up Mesa, which does not survive its own allocations failing.
TEST(HostAllocation, AStartInGridModeThatRunsOutOfMemoryLeavesEveryFrameRefusedAsBeforeStart) {
  // The sync channel unless the debug use case puts the copy or the dummy channel in its place.
  const std::tuple<int, int32_t, bool> cases[] = {{kUseCaseNormal, 0, true}, {kUseCaseNormal, 0, false},
                                                  {kUseCaseNormal, 2, true}, {kUseCaseNormal, 2, false},
                                                  {kUseCaseCopy, 0, true},   {kUseCaseDummy, 0, true}};
  for (const auto& [useCase, delay, hasSensors] : cases) {
    SCOPED_TRACE(testing::Message() << "use case " << useCase << ", delay " << delay
                                    << (hasSensors ? " with sensors" : " without sensors"));
    const auto unstarted = answersAfterStart(useCase, delay, hasSensors);
    ASSERT_EQ(unstarted, std::vector<nad_Result>(delay + 3, NADREL_ERROR_STATE));

    nad_Result started = NADREL_OK;
    int64_t startAllocations = 0;
    const auto running = answersAfterStart(useCase, delay, hasSensors, {}, &started, &startAllocations);
    ASSERT_EQ(started, NADREL_OK);
    ASSERT_EQ(running, std::vector<nad_Result>(delay + 3, NADREL_OK));

    // The last of them are the grid's, made once the engine runs.
    int failedStarts = 0;
    for (int64_t index = 0; index < startAllocations; ++index) {
      const auto answers = answersAfterStart(useCase, delay, hasSensors, index, &started);
      if (started == NADREL_OK) continue;
      ++failedStarts;
      EXPECT_EQ(answers, unstarted) << "allocation " << index << " of " << startAllocations << " failed";
    }
    EXPECT_GE(failedStarts, 2);
  }
}

}  // namespace
}  // namespace nadrel

#endif
