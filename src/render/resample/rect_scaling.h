// The rectangle path of the interpolator: its geometry, and the passes for each sample size.
#pragma once

#include "render/resample/interpolator.h"
#include "render/resample/ramp.h"

namespace nadrel {

/// The source samples that a filter of `Taps` taps weighs for one position along one axis.
template <int Taps>
struct Footprint {
  /// `position` is in 1/128 pixel. Beyond the `size` samples of the axis, the outermost one repeats.
  Footprint(int64_t position, int32_t size) : phase(static_cast<int32_t>(position & (kPhaseCount - 1))) {
    const int64_t first = (position >> kPhaseBits) - (Taps - 1) / 2;
    for (int tap = 0; tap < Taps; ++tap)
      indices[tap] = static_cast<int32_t>(std::clamp<int64_t>(first + tap, 0, size - 1));
  }

  std::array<int32_t, Taps> indices;
  int32_t phase;
};

/// A stretch of one axis of the source plane, in 1/128 pixel.
struct SourceSpan {
  int64_t start;
  int64_t length;
};

/// One call: a rectangle of the source plane, to be spread over the whole destination. Neither image is empty.
struct RectScaling {
  const nad_FineRenderer_Interpolator& interpolator;
  const nad_Image& dst;
  const nad_Image& src;
  SourceSpan across;
  SourceSpan down;

  /// The source rows of destination row `y`.
  template <int Taps>
  Footprint<Taps> rowsOf(int32_t y) const {
    if (Taps == 1) return {nearestAlong(down.start, down.length, y, dst.height), src.height};
    return {down.start + down.length * y / dst.height, src.height};
  }
};

/// Filters across, then down.
NAD_NODISCARD nad_Result scaleRectUint8(const RectScaling& scaling);
/// Filters down, then across.
NAD_NODISCARD nad_Result scaleRectUint16(const RectScaling& scaling);

}  // namespace nadrel
