#pragma once

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/test_heap.h"

namespace nadrel {

/// For containers of int32_t with element functions: fails on a second construction, on any use of an element that is
/// not constructed, and on one that is never destructed.
class CountedElementTest : public testing::Test {
 protected:
  ~CountedElementTest() override { EXPECT_EQ(std::exchange(live_, {}).size(), 0u) << "elements left constructed"; }

  static nad_Result construct(void* element, void*) {
    EXPECT_TRUE(live_.insert(element).second);
    return NADREL_OK;
  }

  static nad_Result destruct(void* element) {
    EXPECT_EQ(live_.erase(element), 1u);
    return NADREL_OK;
  }

  static nad_Result copy(void* destination, const void* source) {
    EXPECT_TRUE(live_.contains(destination));
    std::memcpy(destination, source, sizeof(int32_t));
    return NADREL_OK;
  }

  /// Runs `step` many times, first mostly growing and then mostly shrinking, with an allocation failing now and then.
  void randomSteps(const std::function<void(bool grow, int32_t value)>& step) {
    constexpr int kSteps = 1200;
    for (int number = 0; number < kSteps && !HasFailure(); ++number) {
      heap.failAllocation(below(4) == 0 ? 0 : 1000);
      step(below(10) < (number % 600 < 250 ? 8 : 2), below(200) - 100);
    }
    heap.failAllocation(1'000'000);
  }

  /// Whether the call succeeded; the only other outcome allowed is a failed allocation.
  bool succeeded(nad_Result result) {
    EXPECT_TRUE(result == NADREL_OK || (result == NADREL_ERROR_MALLOC && heap.allocationFailed()));
    return result == NADREL_OK;
  }

  int32_t below(size_t limit) { return static_cast<int32_t>(random_() % limit); }

  TestHeap heap{1 << 18};

 private:
  static inline std::set<const void*> live_;
  std::mt19937 random_{3};
};

}  // namespace nadrel
