#pragma once

#include <memory>

#include "runtime/thread/pel.h"
#include "support/test_heap.h"

namespace nadrel {

/// A running worker pool on a heap of its own. Converts to the pool pointer, which is null for 0 workers, so that one
/// loop covers "no pool" too.
class TestPool {
 public:
  explicit TestPool(int32_t workers, const std::function<void(nad_PelParams&)>& adjust = {}) {
    if (workers == 0) return;
    pool_ = std::make_unique<nad_Pel>();
    EXPECT_EQ(nad_construct_Pel(get(), heap_), NADREL_OK);
    pool_->params.workers = workers;
    pool_->params.waitTimeoutMs = 120'000;  // A loaded emulator must not pass for a hang.
    if (adjust) adjust(pool_->params);
    EXPECT_EQ(nad_Pel_init(get()), NADREL_OK);
  }

  ~TestPool() {
    if (pool_) {
      EXPECT_EQ(nad_destruct_Pel(get()), NADREL_OK);
    }
  }

  nad_Pel* get() const { return pool_.get(); }
  operator nad_Pel*() const { return get(); }

 private:
  TestHeap heap_{4096};
  std::unique_ptr<nad_Pel> pool_;
};

}  // namespace nadrel
