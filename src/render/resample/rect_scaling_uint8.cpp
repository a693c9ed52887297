// Source rows are filtered across into 16-bit rows, eight columns at a time, and those are blended down.

#include <algorithm>

#include "render/resample/column_plan.h"
#include "render/resample/row_bands.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/rounding.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

constexpr hn::ScalableTag<int16_t> kWords;
constexpr hn::Rebind<uint8_t, decltype(kWords)> kOutputBytes;
constexpr int32_t kMaxWordLanes = hn::MaxLanes(kWords);

using GroupWords = hn::Vec<hn::Full128<int16_t>>;
using Words = hn::Vec<decltype(kWords)>;

template <int Bits>
HWY_INLINE Words roundedShift(Words value) {
  return hn::ShiftRight<Bits>(hn::Add(value, hn::Set(kWords, 1 << (Bits - 1))));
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

/// Its filtered rows have kPhaseBits below the level.
struct TentFilter {
  static constexpr int kTaps = 2;

  int16_t weight(int32_t phase, int tap) const { return static_cast<int16_t>(tap == 0 ? kPhaseCount - phase : phase); }
  static GroupWords weigh(GroupWords samples, GroupWords weights) { return hn::Mul(samples, weights); }

  Words blend(auto row, int32_t phase) const {
    if (phase == 0) return roundedShift<kPhaseBits>(row(0));
    if (phase == kPhaseCount / 2) {
      // The sum needs all sixteen bits.
      const auto sum =
          hn::BitCast(hn::RebindToUnsigned<decltype(kWords)>(), hn::Add(hn::Add(row(0), row(1)), hn::Set(kWords, 128)));
      return hn::BitCast(kWords, hn::ShiftRight<8>(sum));
    }
    const auto share = [&](int tap) {
      return timesQ15(row(tap), weight(phase, tap) << (kQ15Shift + kRowBits - 2 * kPhaseBits));
    };
    return roundedShift<kRowBits>(hn::Add(share(0), share(1)));
  }
};

/// Its filtered rows have kRowBits below the level. Every product is rounded on its own.
struct TableFilter {
  static constexpr int kTaps = 4;
  const int16_t* taps;

  int16_t weight(int32_t phase, int tap) const { return taps[phase * kTaps + tap]; }

  static GroupWords weigh(GroupWords samples, GroupWords weights) {
    return hn::MulFixedPoint15(hn::ShiftLeft<kQ15Shift + kRowBits - kTapBits>(samples), weights);
  }

  Words blend(auto row, int32_t phase) const {
    if (phase == 0) return roundedShift<kRowBits>(row(1));  // The only phase with a tap of one, which Q15 cannot hold.
    const auto share = [&](int tap) { return timesQ15(row(tap), 2 * weight(phase, tap)); };
    return roundedShift<kRowBits>(hn::Add(hn::Add(hn::Add(share(0), share(1)), share(2)), share(3)));
  }
};

template <typename Filter>
class Scaler {
  static constexpr int kTaps = Filter::kTaps;
  using Plan = ColumnPlan<uint8_t, kTaps>;

  /// Columns are stepped in 16.16 fixed point.
  static constexpr int kExtraBits = 16 - kPhaseBits;

 public:
  Scaler(const RectScaling& scaling, Filter filter)
      : scaling_(scaling),
        filter_(filter),
        ramp_(rampOf(scaling)),
        plan_(
            scaling, [this](int64_t x) { return positionOf(x); },
            [&](int32_t phase, int tap) { return filter.weight(phase, tap); }) {}

  NAD_NODISCARD nad_Result run() const {
    if (!plan_) return NADREL_ERROR_MALLOC;
    return forEachRowBand(scaling_.interpolator.pool, scaling_.dst, [this](Band band) { return scaleBand(band); });
  }

 private:
  static Ramp rampOf(const RectScaling& scaling) {
    constexpr int64_t kToNearest = kTaps == 1 ? kPhaseCount / 2 : 0;
    return {(scaling.across.start + kToNearest) << kExtraBits,
            (scaling.across.length << kExtraBits) / scaling.dst.width};
  }

  int64_t positionOf(int64_t x) const { return ramp_.at(x) >> kExtraBits; }

  NAD_NODISCARD nad_Result scaleBand(Band band) const {
    HeapArray<int16_t> ring(scaling_.interpolator.heap, kTaps * plan_.paddedWidth());
    if (!ring) return NADREL_ERROR_MALLOC;
    std::array<int32_t, kTaps> rowInSlot;

    const PlaneView<uint8_t> dst(scaling_.dst);
    for (int32_t y = band.begin; y < band.end; ++y) {
      const int32_t serialTop = topOfSerialBand(scaling_.dst, y);
      if (y == band.begin || y == serialTop) rowInSlot.fill(-1);
      const Footprint<kTaps> footprint = scaling_.rowsOf<kTaps>(y);
      std::array<const int16_t*, kTaps> rows;
      for (int tap = 0; tap < kTaps; ++tap) {
        const int32_t row = footprint.indices[tap];
        int16_t* const slot = &ring[row % kTaps * plan_.paddedWidth()];
        if (std::exchange(rowInSlot[row % kTaps], row) != row) loadRow(slot, row, serialTop);
        rows[tap] = slot;
      }
      blendDown(dst.rowSpan(y), rows, footprint.phase);
    }
    return NADREL_OK;
  }

  /// The three rows with which a table filter opens a band are rounded once per sum. Only the bands of a call without
  /// a pool count for that, so that a pool changes no byte.
  void loadRow(int16_t* out, int32_t row, int32_t serialTop) const {
    const uint8_t* const samples = PlaneView<const uint8_t>(scaling_.src).row(row);
    if constexpr (std::is_same_v<Filter, TableFilter>) {
      const auto opening = scaling_.rowsOf<kTaps>(serialTop).indices;
      if (row >= opening[0] && row <= opening[2]) return filterAcrossRoundingOnce(out, samples);
    }
    filterAcross(out, samples);
  }

  void filterAcrossRoundingOnce(int16_t* out, const uint8_t* row) const {
    for (int64_t x = 0; x < plan_.paddedWidth(); ++x) {
      const Footprint<kTaps> columns(positionOf(x), scaling_.src.width);
      int32_t sum = 0;
      for (int tap = 0; tap < kTaps; ++tap) sum += row[columns.indices[tap]] * filter_.weight(columns.phase, tap);
      out[x] = static_cast<int16_t>(shiftRounded<kTapBits - kRowBits>(sum));
    }
  }

  void filterAcross(int16_t* out, const uint8_t* row) const {
    const auto weigh = [](GroupWords samples, GroupWords weights) { return Filter::weigh(samples, weights); };
    plan_.filterRow(row, weigh, [out](size_t x, GroupWords sums) { hn::StoreU(sums, Plan::kLanes, out + x); });
  }

  void blendDown(std::span<uint8_t> out, std::array<const int16_t*, kTaps> rows, int32_t phase) const {
    const Filter filter = filter_;
    const auto store = [&](size_t x, uint8_t* __restrict to) {
      const Words blended = filter.blend([&](int tap) { return hn::LoadU(kWords, rows[tap] + x); }, phase);
      hn::StoreU(hn::DemoteTo(kOutputBytes, blended), kOutputBytes, to);
    };
    const size_t x =
        lanes::forEachWholeVector(kWords, size_t{0}, out.size(), [=](size_t first) { store(first, &out[first]); });
    if (x == out.size()) return;
    uint8_t tail[kMaxWordLanes];
    store(x, tail);
    std::copy_n(tail, out.size() - x, &out[x]);
  }

  const RectScaling& scaling_;
  Filter filter_;
  Ramp ramp_;
  Plan plan_;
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
