// Counts the whole process's calls to the system allocator, which is possible only where no sanitiser replaces it.
#ifndef SANITIZER_OWNS_MALLOC

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "host/test_host.h"

namespace {

std::atomic<int64_t> allocations;
/// While set, every allocation fails on each thread but this one and `spared`.
std::atomic<bool> isFailingElsewhere;
std::atomic<pthread_t> host, spared;

bool fails() {
  if (!isFailingElsewhere.load(std::memory_order_relaxed)) return false;
  const pthread_t self = pthread_self();
  return !pthread_equal(self, host) && !pthread_equal(self, spared);
}

void* counted(void* block) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept { return fails() ? nullptr : counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return fails() ? nullptr : counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) noexcept { return fails() ? nullptr : counted(__libc_realloc(block, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return fails() ? nullptr : counted(__libc_memalign(alignment, size));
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

}  // namespace
}  // namespace nadrel

#endif
