// Source rows are blended down into one row, which is then filtered across.

#include <algorithm>

#include "render/resample/column_plan.h"
#include "render/resample/row_bands.h"

namespace nadrel {
namespace {

// One instance serves all bands of a call: the ramp and the column plan are set up once, and run()
// is const, with the row buffers allocated per band.
template <int Taps>
class Scaler {
  using Plan = ColumnPlan<uint16_t, Taps>;

  /// The tent rounds its sums; the wider filters truncate.
  static constexpr int32_t kRounding = Taps == 2 ? kTapOne / 2 : 0;

 public:
  // The reciprocal has one bit less than the step, so uneven steps fall slightly short. Spreading
  // 384 units over 9 columns puts column 3 at 127, not 128. The plan's callbacks read scaling_ and
  // ramp_, so both must stay declared before plan_.
  explicit Scaler(const RectScaling& scaling)
      : scaling_(scaling),
        ramp_{scaling.across.start << kStepBits, stepOver(scaling.across.length, scaling.dst.width, kStepBits - 1)},
        plan_(
            scaling, [this](int64_t x) { return positionOf(x); },
            [this](int32_t phase, int tap) { return weightOf(phase, tap); }) {}

  NAD_NODISCARD nad_Result run() const {
    if (!plan_) return NADREL_ERROR_MALLOC;
    return forEachRowBand(scaling_.interpolator.pool, scaling_.dst, [this](Band band) { return scaleBand(band); });
  }

 private:
  // The shift rounds down, also below zero; Footprint later confines columns outside the source.
  int64_t positionOf(int64_t x) const { return ramp_.at(x) >> kStepBits; }
  // The box never reads taps1d. For the others the table holds `Taps` consecutive weights per
  // phase.
  int32_t weightOf(int32_t phase, int tap) const {
    return Taps == 1 ? kTapOne : scaling_.interpolator.taps1d[phase * Taps + tap];
  }

  /// The source columns that any destination column reads.
  Band columnsRead() const {
    // Positions run in one direction, so the two end columns bound all between them; min and max
    // cover a rectangle of negative length. With four taps, positions 0 and 300 read columns 0 to
    // 2 and 1 to 4 of a wide enough source, giving the band 0 to 5, end excluded.
    const Footprint<Taps> first(positionOf(0), scaling_.src.width);
    const Footprint<Taps> last(positionOf(scaling_.dst.width - 1), scaling_.src.width);
    return {std::min(first.indices.front(), last.indices.front()),
            std::max(first.indices.back(), last.indices.back()) + 1};
  }

  NAD_NODISCARD nad_Result scaleBand(Band band) const {
    const HeapArray<uint16_t> blended(scaling_.interpolator.heap, scaling_.src.width);
    // The filtered row has the plan's padded width, so it is built here and only the destination's
    // width is copied out.
    const HeapArray<uint16_t> filtered(scaling_.interpolator.heap, plan_.paddedWidth());
    if (!blended || !filtered) return NADREL_ERROR_MALLOC;
    for (int32_t y = band.begin; y < band.end; ++y) {
      blendDown(blended.data(), scaling_.rowsOf<Taps>(y), columnsRead());
      filterAcross(filtered.data(), blended.data());
      std::copy_n(filtered.data(), scaling_.dst.width, PlaneView<uint16_t>(scaling_.dst).row(y));
    }
    return NADREL_OK;
  }

  // `out` is indexed by source column, so the plan's source indices apply to it unchanged. Columns
  // outside the band are left unwritten.
  void blendDown(uint16_t* __restrict out, Footprint<Taps> rows, Band columns) const {
    const PlaneView<const uint16_t> src(scaling_.src);
    std::array<int32_t, Taps> weights;
    for (int tap = 0; tap < Taps; ++tap) weights[tap] = weightOf(rows.phase, tap);
    for (int32_t x = columns.begin; x < columns.end; ++x) {
      int32_t sum = kRounding;
      for (int tap = 0; tap < Taps; ++tap) sum += weights[tap] * src.at(x, rows.indices[tap]);
      // Clamping comes before the cast, which would otherwise wrap sums outside 16 bits.
      out[x] = static_cast<uint16_t>(std::clamp(sum >> kTapBits, 0, UINT16_MAX));
    }
  }

  void filterAcross(uint16_t* out, const uint16_t* row) const {
    constexpr hn::FixedTag<uint16_t, Plan::kColumns> kSamples;
    const auto weigh = [](typename Plan::Group samples, typename Plan::Group weights) {
      return hn::Mul(samples, weights);
    };
    plan_.filterRow(row, weigh, [&](size_t x, typename Plan::Group sums) {
      // DemoteTo saturates, which does here what the clamp does in blendDown. This pass rounds or
      // truncates again on its own.
      hn::StoreU(hn::DemoteTo(kSamples, hn::ShiftRight<kTapBits>(hn::Add(sums, hn::Set(Plan::kLanes, kRounding)))),
                 kSamples, out + x);
    });
  }

  // Held by reference, so the scaling must outlive the Scaler.
  const RectScaling& scaling_;
  Ramp ramp_;
  Plan plan_;
};

}  // namespace

nad_Result scaleRectUint16(const RectScaling& scaling) {
  // Whatever is neither box nor tent takes the four-tap path and needs a table with four weights
  // per phase.
  if (scaling.interpolator.algorithm == kInterpolationBox) return Scaler<1>(scaling).run();
  return scaling.interpolator.algorithm == kInterpolationTent ? Scaler<2>(scaling).run() : Scaler<4>(scaling).run();
}

}  // namespace nadrel
