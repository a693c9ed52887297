// When the samples that never reached the sensor manager were taken, so that the frames which needed them can say so.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "runtime/math/arm_integer.h"

namespace nadrel {

/// The times of lost samples, as a few stretches. Empty when zeroed or value-initialised.
class LostSamples {
 public:
  /// Lost samples closer than this belong to one stretch: the sensors of a phone give a sample at least every 20 ms,
  /// so a stretch covers samples lost in a row, and a sample stamped far from the others is a stretch of its own.
  static constexpr uint64_t kJoiningGap = 20'000'000;
  static constexpr int32_t kStretches = 8;

  bool empty() const { return count_ == 0; }

  void add(int64_t time) { add({time, time}); }
  void add(const LostSamples& other) {
    for (int32_t index = 0; index < other.count_; ++index) add(other.stretches_[index]);
  }

  /// Whether a sample was lost from `begin` to `end`, both included.
  bool overlaps(int64_t begin, int64_t end) const {
    return std::any_of(stretches_.begin(), stretches_.begin() + count_,
                       [&](const Stretch& stretch) { return stretch.first <= end && stretch.last >= begin; });
  }

  /// Forgets the samples lost before `time`.
  void forgetBefore(int64_t time) {
    const auto kept = std::remove_if(stretches_.begin(), stretches_.begin() + count_,
                                     [&](const Stretch& stretch) { return stretch.last < time; });
    count_ = static_cast<int32_t>(kept - stretches_.begin());
  }

  void clear() { count_ = 0; }

  /// The same samples on a clock that runs `offset` ahead.
  LostSamples shiftedBy(int64_t offset) const {
    LostSamples shifted = *this;
    for (Stretch& stretch : std::span(shifted.stretches_.data(), count_)) {
      stretch.first = wrappingAdd(stretch.first, offset);
      stretch.last = wrappingAdd(stretch.last, offset);
    }
    return shifted;
  }

 private:
  struct Stretch {
    int64_t first;
    int64_t last;
  };

  /// Unsigned, as times at the two ends of the clock lie further apart than an int64_t holds.
  static uint64_t gapBetween(const Stretch& a, const Stretch& b) {
    if (a.last < b.first) return static_cast<uint64_t>(b.first) - static_cast<uint64_t>(a.last);
    if (b.last < a.first) return static_cast<uint64_t>(a.first) - static_cast<uint64_t>(b.last);
    return 0;
  }

  /// Joins `added` to the nearest stretch if it lies close to it, or if there is no room for another, which then only
  /// flags more frames than lost samples.
  void add(const Stretch& added) {
    Stretch* nearest = nullptr;
    for (Stretch& stretch : std::span(stretches_.data(), count_)) {
      if (!nearest || gapBetween(stretch, added) < gapBetween(*nearest, added)) nearest = &stretch;
    }
    if (count_ < kStretches && (!nearest || gapBetween(*nearest, added) > kJoiningGap)) {
      stretches_[count_++] = added;
      return;
    }
    nearest->first = std::min(nearest->first, added.first);
    nearest->last = std::max(nearest->last, added.last);
  }

  std::array<Stretch, kStretches> stretches_;
  int32_t count_;
};

}  // namespace nadrel
