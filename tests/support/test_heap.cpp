/*
 * Makes chosen heap allocations fail on demand and checks how a scenario copes. Requests go
 * through the wrapped nad_Heap2_malloc, which consults atomics shared by the whole process: a
 * switch that fails everything, the heap to watch and a countdown. Tests set these first, run
 * their code, then read the countdown to learn whether the failure took place.
 */
#include "support/test_heap.h"

#include <atomic>

namespace nadrel {
namespace {

std::atomic<const nad_Heap2*> failingHeap;
std::atomic<int> allocationsUntilFailure;
std::atomic<bool> isFailingEveryHeap;
/// Stands for every heap.
const nad_Heap2* const kAnyHeap = reinterpret_cast<const nad_Heap2*>(alignof(nad_Heap2));

}  // namespace

// The linker routes every call of nad_Heap2_malloc through here (--wrap), so the library needs no test hook.
extern "C" void* __real_nad_Heap2_malloc(nad_Heap2* heap, uint32_t size);
extern "C" void* __wrap_nad_Heap2_malloc(nad_Heap2* heap, uint32_t size) {
  if (size != 0 && isFailingEveryHeap) return nullptr;
  const nad_Heap2* const failing = failingHeap;
  // Only non-zero requests to the watched heap move the countdown. Set to 2, it lets two through,
  // fails the third and drops below zero, so later ones succeed.
  if (size != 0 && (heap == failing || failing == kAnyHeap) && allocationsUntilFailure-- == 0) return nullptr;
  return __real_nad_Heap2_malloc(heap, size);
}

TestHeap::TestHeap(uint32_t size, uint8_t garbage) : buffer_(new uint8_t[size]) {
  std::memset(buffer_.get(), garbage, size);
  EXPECT_EQ(nad_construct_Env(&env_, buffer_.get(), size), NADREL_OK);
}

TestHeap::~TestHeap() {
  // A later heap at the same address would otherwise inherit the countdown.
  if (failingHeap == &env_) failingHeap = nullptr;
  EXPECT_EQ(usedSize(), 0u) << "bytes leaked from the heap";
  EXPECT_EQ(nad_destruct_Env(&env_), NADREL_OK);
}

void TestHeap::failAllocation(int index) {
  allocationsUntilFailure = index;
  failingHeap = &env_;
}

void failEveryHeapAllocation(bool isFailing) { isFailingEveryHeap = isFailing; }

void failAnyHeapAllocation(int index) {
  allocationsUntilFailure = index;
  failingHeap = kAnyHeap;
}

int heapAllocationsSince(int index) { return index - allocationsUntilFailure; }

bool TestHeap::allocationFailed() const { return failingHeap == &env_ && allocationsUntilFailure < 0; }

void expectEveryAllocationFailureIsHandled(const std::function<nad_Result(nad_Env*)>& scenario, uint32_t heapSize) {
  TestHeap heap(heapSize);
  // A scenario with three allocations runs four times: indices 0 to 2 each fail one, and index 3
  // leaves the countdown at 0, which ends the loop.
  for (int index = 0;; ++index) {
    heap.failAllocation(index);
    const nad_Result result = scenario(heap);
    ASSERT_EQ(heap.usedSize(), 0u) << "leak when allocation " << index << " fails";
    if (!heap.allocationFailed()) {
      EXPECT_EQ(result, NADREL_OK);
      EXPECT_GT(index, 0) << "the scenario allocates nothing";
      return;
    }
    ASSERT_EQ(result, NADREL_ERROR_MALLOC) << "when allocation " << index << " fails";
  }
}

}  // namespace nadrel
