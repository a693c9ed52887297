#pragma once

#include <hwy/highway.h>

#include <algorithm>

#include "render/resample/rect_scaling.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {

namespace hn = hwy::HWY_NAMESPACE;

/// The horizontal pass of the rectangle path. What a destination column reads is the same in every row, so it is worked
/// out once, for groups of columns that fill a vector with lanes twice as wide as a sample. Up to a reduction of about
/// two, one table lookup then fetches a tap's samples for the whole group, and up to five, one for each half of it.
template <typename Sample, int Taps>
class ColumnPlan {
  static constexpr int32_t kVectorBytes = 16;
  static constexpr int32_t kWindowSamples = kVectorBytes / sizeof(Sample);

 public:
  using Lane = std::conditional_t<sizeof(Sample) == 1, int16_t, int32_t>;
  static constexpr hn::Full128<Lane> kLanes = {};
  static constexpr int32_t kColumns = kVectorBytes / sizeof(Lane);
  using Group = hn::Vec<decltype(kLanes)>;

  /// A row of sums is padded to a multiple of this, which is whole vectors of any size.
  static constexpr int64_t kPadding = hn::MaxLanes(hn::ScalableTag<Lane>());

  /// Column x lies at positionOf(x), in 1/128 source pixel, and weighs its samples with weightOf(phase, tap).
  ColumnPlan(const RectScaling& scaling, auto positionOf, auto weightOf)
      : groups_(scaling.interpolator.heap, roundUp<int64_t>(scaling.dst.width, kPadding) / kColumns),
        indices_(scaling.interpolator.heap, groups_.size()) {
    if (!*this) return;
    for (int64_t x = 0; x < paddedWidth(); ++x) {
      const Footprint<Taps> footprint(positionOf(std::min<int64_t>(x, scaling.dst.width - 1)), scaling.src.width);
      for (int tap = 0; tap < Taps; ++tap) {
        indices_[x / kColumns][tap][x % kColumns] = footprint.indices[tap];
        groups_[x / kColumns].weights[tap][x % kColumns] = static_cast<Lane>(weightOf(footprint.phase, tap));
      }
    }
    for (size_t group = 0; group < groups_.size(); ++group) {
      const auto fitsIn = [&](int32_t count) {
        return placeWindows(groups_[group], indices_[group], count, scaling.src.width);
      };
      groups_[group].windowCount = fitsIn(1) ? 1 : fitsIn(2) ? 2 : 0;
    }
  }

  /// False when the heap was too short.
  explicit operator bool() const { return groups_ && indices_; }
  int64_t paddedWidth() const { return static_cast<int64_t>(groups_.size()) * kColumns; }

  /// Calls emit(x, sums) for each group from column x, with the sums over the taps of weigh(samples, weights).
  void filterRow(const Sample* row, auto weigh, auto emit) const {
    const std::span<const GroupTaps> groups = groups_.span();
    const GroupIndices* const indices = indices_.data();
    for (size_t index = 0; index < groups.size(); ++index) {
      const GroupTaps& group = groups[index];
      const auto sumOver = [&](auto samplesOf) {
        Group sum = hn::Zero(kLanes);
        for (int tap = 0; tap < Taps; ++tap)
          sum = hn::Add(sum, weigh(samplesOf(tap), hn::Load(kLanes, group.weights[tap])));
        return sum;
      };
      if (group.windowCount == 1) {
        emit(index * kColumns, sumOver([&](int tap) { return lookUp(row, group, tap, 0); }));
      } else if (group.windowCount == 2) {
        emit(index * kColumns, sumOver([&](int tap) { return lookUpHalves(row, group, tap); }));
      } else {
        emit(index * kColumns, sumOver([&](int tap) { return gather(row, indices[index][tap]); }));
      }
    }
  }

 private:
  struct alignas(kVectorBytes) GroupTaps {
    Lane lookups[Taps][kColumns];
    Lane weights[Taps][kColumns];
    int32_t windows[2][Taps];  ///< Where the vectors that hold a tap's samples begin.
    int32_t windowCount;       ///< For each tap: 1, 2, or 0 if the samples lie too far apart even for two.
  };

  using TapIndices = std::array<int32_t, kColumns>;
  using GroupIndices = std::array<TapIndices, Taps>;

  /// The bytes of the sample at `offset` in the window, under bytes that a table lookup turns into 0.
  static Lane lookupOf(uint32_t offset) {
    return static_cast<Lane>(sizeof(Sample) == 1 ? 0x8000 + offset : 0x80800100 + 0x0202 * offset);
  }

  /// Gives each of `count` equal shares of the columns a window per tap. False if a share does not fit into one.
  static bool placeWindows(GroupTaps& group, const GroupIndices& indices, int32_t count, int32_t srcWidth) {
    const int32_t columns = kColumns / count;
    for (int32_t share = 0; share < count; ++share) {
      for (int tap = 0; tap < Taps; ++tap) {
        const auto read = std::span(indices[tap]).subspan(share * columns, columns);
        const int32_t window = std::min(std::ranges::min(read), srcWidth - kWindowSamples);
        if (window < 0 || std::ranges::max(read) >= window + kWindowSamples) return false;
        group.windows[share][tap] = window;
        std::ranges::transform(read, &group.lookups[tap][share * columns],
                               [&](int32_t index) { return lookupOf(index - window); });
      }
    }
    return true;
  }

  static HWY_INLINE Group lookUp(const Sample* row, const GroupTaps& group, int tap, int share) {
    const auto window = hn::LoadU(hn::Full128<Sample>(), row + group.windows[share][tap]);
    return hn::TableLookupBytesOr0(hn::BitCast(kLanes, window), hn::Load(kLanes, group.lookups[tap]));
  }

  static HWY_INLINE Group lookUpHalves(const Sample* row, const GroupTaps& group, int tap) {
    return hn::ConcatUpperLower(kLanes, lookUp(row, group, tap, 1), lookUp(row, group, tap, 0));
  }

  static HWY_INLINE Group gather(const Sample* row, const TapIndices& indices) {
    Group samples = hn::Zero(kLanes);
#pragma GCC unroll 8
    for (int lane = 0; lane < kColumns; ++lane) samples = hn::InsertLane(samples, lane, Lane{row[indices[lane]]});
    return samples;
  }

  HeapArray<GroupTaps> groups_;
  HeapArray<GroupIndices> indices_;  ///< The source column of every tap; read only for groups without windows.
};

}  // namespace nadrel
