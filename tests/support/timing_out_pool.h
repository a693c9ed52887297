#pragma once

#include <atomic>
#include <utility>

#include "support/test_pool.h"

namespace nadrel {

/// A pool whose first wait for a task times out, whatever the clock says. Its workers begin only with the second wait,
/// so a caller that gives up at the time-out leaves its task undone. Only one may exist at a time.
class TimingOutPool {
 public:
  explicit TimingOutPool(int32_t workers)
      : pool_(workers, [&](nad_PelParams& params) {
          params.callerParticipates = 0;
          params.user = &workersMayBegin_;
          params.startHook = [](void* mayBegin) { static_cast<std::atomic<bool>*>(mayBegin)->wait(false); };
        }) {
    current = this;
    realWait_ = std::exchange(pool_.get()->taskCompleted.awaitMillis, wait);
  }

  ~TimingOutPool() { letWorkersBegin(); }

  nad_Pel* get() const { return pool_; }
  operator nad_Pel*() const { return pool_; }

 private:
  static nad_Result wait(nad_Condition* condition, uint32_t milliseconds) {
    if (!std::exchange(current->hasTimedOut_, true)) return NADREL_ERROR_TIMEOUT;
    current->letWorkersBegin();
    return current->realWait_(condition, milliseconds);
  }

  void letWorkersBegin() {
    workersMayBegin_ = true;
    workersMayBegin_.notify_all();
  }

  /// A condition's operations are handed nothing that could lead to their owner.
  static inline TimingOutPool* current = nullptr;

  std::atomic<bool> workersMayBegin_ = false;
  bool hasTimedOut_ = false;
  decltype(nad_Condition::awaitMillis) realWait_;
  TestPool pool_;
};

}  // namespace nadrel
