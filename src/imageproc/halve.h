// The 2:1 averages that resize and shrink share.
#pragma once

#include <algorithm>

#include "image/descriptor/plane_view.h"
#include "imageproc/sample_sum.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/parallel.h"

namespace nadrel {

/// The rounded mean of two rows of `count` samples.
template <typename Sample>
void averageRows(Sample* __restrict out, const Sample* top, const Sample* bottom, ptrdiff_t count) {
  using Sum = SampleSum<Sample>;
  for (ptrdiff_t i = 0; i < count; ++i) out[i] = static_cast<Sample>(shiftRounded<1, Sum>(Sum(top[i]) + bottom[i]));
}

/// The rounded means of the first `width` 2 x 2 blocks of two rows. Given one row twice, it halves that row.
template <typename Sample, int kChannels>
void averageBlocks(Sample* __restrict out, const Sample* top, const Sample* bottom, ptrdiff_t width) {
  using Sum = SampleSum<Sample>;
  for (ptrdiff_t x = 0; x < width; ++x) {
    for (int channel = 0; channel < kChannels; ++channel) {
      const ptrdiff_t left = 2 * x * kChannels + channel;
      const ptrdiff_t right = left + kChannels;
      const Sum sum = Sum(top[left]) + top[right] + bottom[left] + bottom[right];
      out[x * kChannels + channel] = static_cast<Sample>(shiftRounded<2>(sum));
    }
  }
}

/// Halves both sides into `rows` of a destination that is half the source, give or take a pixel each way. A row or
/// column beyond the half averages the source's last one.
template <typename Sample, int kChannels>
void halveBothSides(PlaneView<Sample> destination, PlaneView<const Sample> source, Band rows) {
  const ptrdiff_t blocks = std::min(destination.width(), source.width() / 2);
  const ptrdiff_t lastPixel = ptrdiff_t{source.width() - 1} * kChannels;
  for (ptrdiff_t y = rows.begin; y < rows.end; ++y) {
    const Sample* top = source.clampedRow(2 * y);
    const Sample* bottom = source.clampedRow(2 * y + 1);
    Sample* out = destination.row(y);
    averageBlocks<Sample, kChannels>(out, top, bottom, blocks);
    if (blocks < destination.width())
      averageRows(out + blocks * kChannels, top + lastPixel, bottom + lastPixel, kChannels);
  }
}

}  // namespace nadrel
