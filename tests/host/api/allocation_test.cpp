// Counts the whole process's calls to the system allocator, which is possible only where no sanitiser replaces it.
#ifndef SANITIZER_OWNS_MALLOC

#include <atomic>

#include "host/test_host.h"

namespace {

std::atomic<int64_t> allocations;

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

void* malloc(size_t size) noexcept { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) noexcept { return counted(__libc_realloc(block, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return counted(__libc_memalign(alignment, size)); }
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

}  // namespace
}  // namespace nadrel

#endif
