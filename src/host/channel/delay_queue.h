#pragma once

#include <array>
#include <cstdint>

namespace nadrel {

/// The frames of the look-ahead, oldest first. It has room for the longest delay that the engine accepts, so queueing a
/// frame never allocates. Serves one thread.
template <typename Entry>
class DelayQueue {
 public:
  int32_t size() const { return size_; }

  void push(const Entry& entry) { entries_[(oldest_ + size_++) % kLongestDelay] = entry; }

  /// A zeroed entry when there is none.
  Entry pop() {
    if (size_ == 0) return {};
    const Entry entry = entries_[oldest_];
    oldest_ = (oldest_ + 1) % kLongestDelay;
    --size_;
    return entry;
  }

 private:
  static constexpr int32_t kLongestDelay = 128;

  std::array<Entry, kLongestDelay> entries_{};
  int32_t oldest_ = 0;
  int32_t size_ = 0;
};

}  // namespace nadrel
