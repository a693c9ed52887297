/*
 * Times two runtime primitives with next to no work in them: a parallel loop with one empty
 * iteration per worker, which leaves the cost of the dispatch itself, and a 1000-byte allocation
 * that is freed at once.
 */
#include <benchmark/benchmark.h>

#include "runtime/thread/parallel.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

void poolExecuteEmptyBody(benchmark::State& state) {
  const auto workers = static_cast<int32_t>(state.range(0));
  const TestPool pool(workers);
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(parallelFor(pool, workers, [](int32_t) {}));
}
BENCHMARK(poolExecuteEmptyBody)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void heapMallocAndFree(benchmark::State& state) {
  TestHeap heap;
  for ([[maybe_unused]] auto _ : state) {
    if (nad_Heap2_free(heap, nad_Heap2_malloc(heap, 1000)) != NADREL_OK) return state.SkipWithError("free failed");
  }
}
BENCHMARK(heapMallocAndFree);

}  // namespace
}  // namespace nadrel
