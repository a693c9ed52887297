#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "runtime/container/ring.h"

namespace nadrel {

/// The frames of the look-ahead, oldest first. It has room for the longest delay that the engine accepts, so queueing a
/// frame never allocates. Serves one thread.
template <typename Entry>
class DelayQueue {
 public:
  DelayQueue() = default;
  DelayQueue(const DelayQueue&) = delete;
  DelayQueue& operator=(const DelayQueue&) = delete;

  int32_t size() const { return ring_.size; }

  void push(const Entry& entry) { ring_.push(entry); }

  /// A zeroed entry when there is none.
  Entry oldest() const { return ring_.size > 0 ? ring_[ring_.size - 1] : Entry{}; }

  /// Takes the oldest out, and lets go of what its slot held: a zeroed entry when there is none.
  Entry pop() { return ring_.size > 0 ? std::exchange(ring_[--ring_.size], Entry{}) : Entry{}; }

  /// Whether `predicate` holds for any entry.
  template <typename Predicate>
  bool anyOf(Predicate predicate) const {
    for (int32_t age = 0; age < ring_.size; ++age) {
      if (predicate(ring_[age])) return true;
    }
    return false;
  }

 private:
  static constexpr int32_t kLongestDelay = 128;

  std::array<Entry, kLongestDelay> slots_{};
  Ring<Entry> ring_ = {slots_.data(), kLongestDelay};
};

}  // namespace nadrel
