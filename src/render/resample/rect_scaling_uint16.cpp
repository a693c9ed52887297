// Source rows are blended down into one row, which is then filtered across.

#include <algorithm>

#include "render/resample/rect_scaling.h"
#include "render/resample/row_bands.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

/// The sum of sampleOfTap(tap) under one phase's taps. The tent rounds it; the wider filters truncate.
template <int Taps>
uint16_t filtered(const int16_t* taps, auto sampleOfTap) {
  if constexpr (Taps == 1) return sampleOfTap(0);
  int32_t sum = Taps == 2 ? kTapOne / 2 : 0;
  for (int tap = 0; tap < Taps; ++tap) sum += taps[tap] * sampleOfTap(tap);
  return static_cast<uint16_t>(std::clamp(sum >> kTapBits, 0, UINT16_MAX));
}

template <int Taps>
nad_Result scaleBand(const RectScaling& scaling, std::span<const Footprint<Taps>> columns, Band band) {
  const HeapArray<uint16_t> blended(scaling.interpolator.heap, scaling.src.width);
  if (!blended) return NADREL_ERROR_MALLOC;

  const int32_t first = std::min(columns.front().indices.front(), columns.back().indices.front());
  const int32_t last = std::max(columns.front().indices.back(), columns.back().indices.back());
  const int16_t* const taps = scaling.interpolator.taps1d;
  const PlaneView<const uint16_t> src(scaling.src);
  for (int32_t y = band.begin; y < band.end; ++y) {
    const Footprint<Taps> rows = scaling.rowsOf<Taps>(y);
    std::array<int16_t, Taps> rowTaps;
    std::copy_n(taps + rows.phase * Taps, Taps, rowTaps.begin());
    for (int32_t x = first; x <= last; ++x)
      blended[x] = filtered<Taps>(rowTaps.data(), [&](int tap) { return src.at(x, rows.indices[tap]); });

    std::ranges::transform(columns, PlaneView<uint16_t>(scaling.dst).row(y), [&](const Footprint<Taps>& column) {
      return filtered<Taps>(taps + column.phase * Taps, [&](int tap) { return blended[column.indices[tap]]; });
    });
  }
  return NADREL_OK;
}

template <int Taps>
nad_Result scale(const RectScaling& scaling) {
  const int32_t width = scaling.dst.width;
  const HeapArray<Footprint<Taps>> columns(scaling.interpolator.heap, width);
  if (!columns) return NADREL_ERROR_MALLOC;

  const Ramp ramp = {scaling.across.start << kStepBits, stepOver(scaling.across.length, width, kStepBits - 1)};
  for (int32_t x = 0; x < width; ++x) columns[x] = {ramp.at(x) >> kStepBits, scaling.src.width};
  return forEachRowBand(scaling.interpolator.pool, scaling.dst, kResamplingBandsPerFrame,
                        [&](Band band) { return scaleBand<Taps>(scaling, columns.span(), band); });
}

}  // namespace

nad_Result scaleRectUint16(const RectScaling& scaling) {
  if (scaling.interpolator.algorithm == kInterpolationBox) return scale<1>(scaling);
  return scaling.interpolator.algorithm == kInterpolationTent ? scale<2>(scaling) : scale<4>(scaling);
}

}  // namespace nadrel
