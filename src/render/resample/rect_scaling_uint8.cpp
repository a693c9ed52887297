// Source rows are filtered across into 16-bit rows, eight columns at a time, and those are blended down.

#include <hwy/highway.h>

#include <algorithm>

#include "render/resample/rect_scaling.h"
#include "render/resample/row_bands.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

constexpr int32_t kGroupColumns = 8;
constexpr int32_t kWindowBytes = 16;
constexpr int32_t kNoWindow = -1;

constexpr hn::FixedTag<int16_t, kGroupColumns> kGroup;
constexpr hn::FixedTag<uint8_t, kWindowBytes> kWindow;
constexpr hn::ScalableTag<int16_t> kWords;
constexpr hn::Rebind<uint8_t, decltype(kWords)> kOutputBytes;
constexpr int32_t kWordLanes = hn::MaxLanes(kWords);

using GroupWords = hn::Vec<decltype(kGroup)>;
using Words = hn::Vec<decltype(kWords)>;

template <int Bits>
HWY_INLINE Words roundedShift(Words value) {
  return hn::ShiftRight<Bits>(value + hn::Set(kWords, 1 << (Bits - 1)));
}

/// (value x factor + 2^14) >> 15.
HWY_INLINE Words timesQ15(Words value, int32_t factor) {
  return hn::MulFixedPoint15(value, hn::Set(kWords, static_cast<int16_t>(factor)));
}

// A filter has: the weight of a tap of a phase; `weigh`, one tap's share of a filtered row; and `blend`, the output
// from the filtered rows, which row(tap) loads.

struct BoxFilter {
  static constexpr int kTaps = 1;

  int16_t weight(int32_t, int) const { return 1; }
  static GroupWords weigh(GroupWords samples, GroupWords) { return samples; }
  Words blend(auto row, int32_t) const { return row(0); }
};

/// Its filtered rows are Q7.
struct TentFilter {
  static constexpr int kTaps = 2;

  int16_t weight(int32_t phase, int tap) const { return static_cast<int16_t>(tap == 0 ? kPhaseCount - phase : phase); }
  static GroupWords weigh(GroupWords samples, GroupWords weights) { return samples * weights; }

  Words blend(auto row, int32_t phase) const {
    if (phase == 0) return roundedShift<7>(row(0));
    if (phase == kPhaseCount / 2) {
      // The sum needs all sixteen bits.
      const auto sum = hn::BitCast(hn::RebindToUnsigned<decltype(kWords)>(), row(0) + row(1) + hn::Set(kWords, 128));
      return hn::BitCast(kWords, hn::ShiftRight<8>(sum));
    }
    return roundedShift<6>(timesQ15(row(0), weight(phase, 0) << 7) + timesQ15(row(1), weight(phase, 1) << 7));
  }
};

/// Its filtered rows are Q6, which leaves room for the overshoot. Every product is rounded on its own.
struct TableFilter {
  static constexpr int kTaps = 4;
  const int16_t* taps;

  int16_t weight(int32_t phase, int tap) const { return taps[phase * kTaps + tap]; }

  static GroupWords weigh(GroupWords samples, GroupWords weights) {
    return hn::MulFixedPoint15(hn::ShiftLeft<7>(samples), weights);
  }

  Words blend(auto row, int32_t phase) const {
    if (phase == 0) return roundedShift<6>(row(1));  // The only phase with a tap of one, which Q15 cannot hold.
    const auto share = [&](int tap) { return timesQ15(row(tap), 2 * weight(phase, tap)); };
    return roundedShift<6>(share(0) + share(1) + share(2) + share(3));
  }
};

/// What eight neighbouring destination columns read, which is the same in every row.
template <int Taps>
struct alignas(kWindowBytes) ColumnGroup {
  /// Per tap and column: the offset of its sample in the window, under a high byte that a table lookup turns into 0.
  int16_t lookups[Taps][kGroupColumns];
  int16_t weights[Taps][kGroupColumns];
  int32_t window;  ///< The first of sixteen source bytes that hold every sample, or kNoWindow.
};

/// The source column of each tap of a group, for the groups without a window.
template <int Taps>
using GroupColumns = std::array<std::array<int32_t, kGroupColumns>, Taps>;

template <typename Filter>
class Scaler {
  static constexpr int kTaps = Filter::kTaps;

 public:
  Scaler(const RectScaling& scaling, Filter filter)
      : scaling_(scaling),
        filter_(filter),
        paddedWidth_(roundUp<int64_t>(scaling.dst.width, kWordLanes)),
        groups_(scaling.interpolator.heap, paddedWidth_ / kGroupColumns),
        columns_(scaling.interpolator.heap, paddedWidth_ / kGroupColumns) {}

  nad_Result run() {
    if (!groups_ || !columns_) return NADREL_ERROR_MALLOC;
    for (size_t group = 0; group < groups_.size(); ++group) {
      planColumns(group);
      planWindow(group);
    }
    return forEachRowBand(scaling_.interpolator.pool, scaling_.dst, kResamplingBandsPerFrame,
                          [this](Band band) { return scaleBand(band); });
  }

 private:
  void planColumns(size_t group) {
    constexpr int kExtraBits = 16 - kPhaseBits;
    constexpr int64_t kToNearest = kTaps == 1 ? kPhaseCount / 2 : 0;
    const int32_t width = scaling_.dst.width;
    const Ramp ramp = {(scaling_.across.start + kToNearest) << kExtraBits,
                       (scaling_.across.length << kExtraBits) / width};
    for (int lane = 0; lane < kGroupColumns; ++lane) {
      const int64_t x = std::min<int64_t>(group * kGroupColumns + lane, width - 1);
      const Footprint<kTaps> footprint(ramp.at(x) >> kExtraBits, scaling_.src.width);
      for (int tap = 0; tap < kTaps; ++tap) {
        columns_[group][tap][lane] = footprint.indices[tap];
        groups_[group].weights[tap][lane] = filter_.weight(footprint.phase, tap);
      }
    }
  }

  void planWindow(size_t group) {
    constexpr int32_t kZeroHighByte = 0x8000;
    const GroupColumns<kTaps>& columns = columns_[group];
    const int32_t window = std::min(std::ranges::min(columns.front()), scaling_.src.width - kWindowBytes);
    const bool fits = window >= 0 && std::ranges::max(columns.back()) < window + kWindowBytes;
    groups_[group].window = fits ? window : kNoWindow;
    for (int tap = 0; tap < kTaps; ++tap) {
      for (int lane = 0; lane < kGroupColumns; ++lane)
        groups_[group].lookups[tap][lane] = static_cast<int16_t>(kZeroHighByte | (columns[tap][lane] - window));
    }
  }

  nad_Result scaleBand(Band band) const {
    HeapArray<int16_t> ring(scaling_.interpolator.heap, kTaps * paddedWidth_);
    if (!ring) return NADREL_ERROR_MALLOC;
    std::array<int32_t, kTaps> rowInSlot;
    rowInSlot.fill(-1);

    const PlaneView<const uint8_t> src(scaling_.src);
    const PlaneView<uint8_t> dst(scaling_.dst);
    for (int32_t y = band.begin; y < band.end; ++y) {
      const Footprint<kTaps> footprint = scaling_.rowsOf<kTaps>(y);
      std::array<const int16_t*, kTaps> rows;
      for (int tap = 0; tap < kTaps; ++tap) {
        const int32_t row = footprint.indices[tap];
        int16_t* const slot = &ring[row % kTaps * paddedWidth_];
        if (std::exchange(rowInSlot[row % kTaps], row) != row) filterAcross(slot, src.row(row));
        rows[tap] = slot;
      }
      blendDown(dst.rowSpan(y), rows, footprint.phase);
    }
    return NADREL_OK;
  }

  static HWY_INLINE GroupWords sumOfTaps(const ColumnGroup<kTaps>& group, auto samplesOfTap) {
    GroupWords sum = hn::Zero(kGroup);
    for (int tap = 0; tap < kTaps; ++tap) sum += Filter::weigh(samplesOfTap(tap), hn::Load(kGroup, group.weights[tap]));
    return sum;
  }

  static HWY_INLINE GroupWords gather(const uint8_t* row, const std::array<int32_t, kGroupColumns>& columns) {
    GroupWords samples = hn::Zero(kGroup);
#pragma GCC unroll 8
    for (int lane = 0; lane < kGroupColumns; ++lane)
      samples = hn::InsertLane(samples, lane, int16_t{row[columns[lane]]});
    return samples;
  }

  void filterAcross(int16_t* out, const uint8_t* row) const {
    const GroupColumns<kTaps>* columns = columns_.data();
    for (const ColumnGroup<kTaps>& group : groups_) {
      if (group.window != kNoWindow) {
        const auto window = hn::LoadU(kWindow, row + group.window);
        const auto lookUp = [&](int tap) {
          return hn::TableLookupBytesOr0(window, hn::Load(kGroup, group.lookups[tap]));
        };
        hn::StoreU(sumOfTaps(group, lookUp), kGroup, out);
      } else {
        hn::StoreU(sumOfTaps(group, [&](int tap) { return gather(row, (*columns)[tap]); }), kGroup, out);
      }
      out += kGroupColumns;
      ++columns;
    }
  }

  void blendDown(std::span<uint8_t> out, std::array<const int16_t*, kTaps> rows, int32_t phase) const {
    const Filter filter = filter_;
    const auto store = [&](size_t x, uint8_t* __restrict to) {
      const Words blended = filter.blend([&](int tap) { return hn::LoadU(kWords, rows[tap] + x); }, phase);
      hn::StoreU(hn::DemoteTo(kOutputBytes, blended), kOutputBytes, to);
    };
    size_t x = 0;
    for (; x + kWordLanes <= out.size(); x += kWordLanes) store(x, &out[x]);
    if (x == out.size()) return;
    uint8_t tail[kWordLanes];
    store(x, tail);
    std::copy_n(tail, out.size() % kWordLanes, &out[x]);
  }

  const RectScaling& scaling_;
  Filter filter_;
  int64_t paddedWidth_;  ///< Of a filtered row: whole vectors.
  HeapArray<ColumnGroup<kTaps>> groups_;
  HeapArray<GroupColumns<kTaps>> columns_;
};

}  // namespace

nad_Result scaleRectUint8(const RectScaling& scaling) {
  switch (scaling.interpolator.algorithm) {
    case kInterpolationBox:
      return Scaler(scaling, BoxFilter()).run();
    case kInterpolationTent:
      return Scaler(scaling, TentFilter()).run();
    default:
      return Scaler(scaling, TableFilter{scaling.interpolator.taps1d}).run();
  }
}

}  // namespace nadrel
