// Handing the sensor manager one frame's gyroscope samples, without processing the frame: 530 of them, as a 16 kHz
// gyroscope gives at 30 frames per second, in order, newest first, or in order after a run from the future that they
// sweep away at one arrival, the costliest there is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/sensor/sensor_manager.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr int kSamplesPerFrame = 530;
constexpr int64_t kFrameInterval = 33'333'333;
constexpr int64_t kSamplePeriod = kFrameInterval / kSamplesPerFrame;

enum class Order { kOldestFirst, kNewestFirst, kAfterARunFromTheFuture };

void addGyroscopeSamples(benchmark::State& state, Order order) {
  TestHeap heap{nad_RvSensorManager_getBufferSize()};
  nad_RvSensorManager manager;
  nad_Result status = nad_construct_RvSensorManager(&manager, heap);
  status |= nad_RvSensorManager_setFocalLength(&manager, 1500);
  status |= nad_RvSensorManager_init(&manager, 1920, 1080);

  std::vector<int64_t> times(kSamplesPerFrame);
  int64_t frame = 0;
  for ([[maybe_unused]] auto iteration : state) {
    const int64_t start = frame * kFrameInterval;
    for (int n = 0; n < kSamplesPerFrame; ++n) times[n] = start + n * kSamplePeriod;
    if (order == Order::kNewestFirst) std::ranges::reverse(times);
    if (order == Order::kAfterARunFromTheFuture) {
      for (int n = 0; n < 1000; ++n) {
        status |= nad_RvSensorManager_addGyroscopeData(&manager, 9, 9, 9, start + 5'000'000'000 + n * kSamplePeriod);
      }
    }
    for (const int64_t time : times) status |= nad_RvSensorManager_addGyroscopeData(&manager, 0, 0.5, 0, time);
    state.PauseTiming();
    status |= nad_RvSensorManager_process(&manager, start);
    state.ResumeTiming();
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kSamplesPerFrame);
  status |= nad_destruct_RvSensorManager(&manager);
  if (status != NADREL_OK) state.SkipWithError("the sensor manager failed");
}

BENCHMARK_CAPTURE(addGyroscopeSamples, oldest_first, Order::kOldestFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addGyroscopeSamples, newest_first, Order::kNewestFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addGyroscopeSamples, after_a_run_from_the_future, Order::kAfterARunFromTheFuture)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nadrel
