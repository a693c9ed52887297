#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "runtime/heap/env.h"

namespace nadrel {

/// A heap over a buffer of its own. Fails the running test if a block is still in use when it goes out of scope.
/// Converts to the pointer that constructors take.
class TestHeap {
 public:
  static constexpr uint32_t kDefaultSize = 16 << 20;

  /// The buffer starts out filled with `garbage`, so that nothing can rely on fresh memory being zero.
  explicit TestHeap(uint32_t size = kDefaultSize, uint8_t garbage = 0xCD);
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;
  ~TestHeap();

  nad_Env* get() { return &env_; }
  operator nad_Env*() { return &env_; }
  uint32_t usedSize() const { return nad_Heap2_getUsedSize(&env_); }

  /// Makes one allocation fail: the next for 0, the one after it for 1, and so on.
  void failAllocation(int index);
  /// Whether the failure that was asked for has happened.
  bool allocationFailed() const;

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  nad_Env env_;
};

/// While set, every allocation of every heap fails, the library's own included, on any thread.
void failEveryHeapAllocation(bool isFailing);
/// Makes one allocation of whichever heap fail, counted as by TestHeap::failAllocation: for the heaps that a test
/// cannot reach, such as the engine's behind the host API. INT_MAX only counts them. A TestHeap's failAllocation ends
/// it.
void failAnyHeapAllocation(int index);
/// The allocations that the heaps have made since failAnyHeapAllocation(`index`); above `index` once it has failed.
int heapAllocationsSince(int index);

/// Runs `scenario` again and again, failing its first allocation, then its second, and so on. Each such run must
/// return NADREL_ERROR_MALLOC and leak nothing; the run in which nothing fails must return NADREL_OK.
void expectEveryAllocationFailureIsHandled(const std::function<nad_Result(nad_Env*)>& scenario,
                                           uint32_t heapSize = TestHeap::kDefaultSize);

}  // namespace nadrel
