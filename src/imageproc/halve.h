// The 2:1 averages that resize and shrink share.
#pragma once

#include <hwy/highway.h>

#include <algorithm>

#include "image/descriptor/plane_view.h"
#include "imageproc/sample_sum.h"
#include "runtime/math/rounding.h"
#include "runtime/math/vector_loop.h"
#include "runtime/thread/parallel.h"

namespace nadrel {

/// The rounded mean of two rows of `count` samples.
template <typename Sample>
void averageRows(Sample* __restrict out, const Sample* top, const Sample* bottom, ptrdiff_t count) {
  using Sum = SampleSum<Sample>;
  for (ptrdiff_t i = 0; i < count; ++i) out[i] = static_cast<Sample>(shiftRounded<1, Sum>(Sum(top[i]) + bottom[i]));
}

/// averageBlocks for 8-bit samples, as many whole vectors of blocks as fit; returns the first block left. A lane of
/// 2 x kChannels bytes holds two neighbouring pixels, whose samples are summed by masks and shifts within it.
template <int kChannels>
ptrdiff_t averageByteBlocks(uint8_t* __restrict out, const uint8_t* top, const uint8_t* bottom, ptrdiff_t width) {
  namespace hn = hwy::HWY_NAMESPACE;
  using Lane = std::conditional_t<kChannels == 1, uint16_t, uint32_t>;
  constexpr int kHalf = 8 * sizeof(Lane) / 2;
  const hn::ScalableTag<uint8_t> bytes;
  const hn::Repartition<Lane, decltype(bytes)> lanes;
  const hn::Rebind<hwy::MakeNarrow<Lane>, decltype(lanes)> narrow;
  const auto lowHalf = hn::Set(lanes, static_cast<Lane>((Lane{1} << kHalf) - 1));
  // The bytes of one channel: each half of a lane holds one pixel's sample.
  const auto channelBytes = hn::Set(lanes, static_cast<Lane>(kChannels == 1 ? 0xFFFF : 0x00FF00FF));
  const auto two = hn::Set(lanes, 2);
  const auto sumOfPair = [&](auto pixelPairs, int channel) {
    const auto samples = hn::And(hn::ShiftRightSame(pixelPairs, 8 * channel), channelBytes);
    return hn::Add(hn::And(samples, lowHalf), hn::ShiftRight<kHalf>(samples));
  };
  const auto meanOfBlocks = [&](auto topPairs, auto bottomPairs, int channel) {
    return hn::ShiftRight<2>(hn::Add(hn::Add(sumOfPair(topPairs, channel), sumOfPair(bottomPairs, channel)), two));
  };

  return nadrel::lanes::forEachWholeVector(lanes, ptrdiff_t{0}, width, [&](ptrdiff_t x) {
    const auto topLanes = hn::BitCast(lanes, hn::LoadU(bytes, top + 2 * x * kChannels));
    const auto bottomLanes = hn::BitCast(lanes, hn::LoadU(bytes, bottom + 2 * x * kChannels));
    auto means = meanOfBlocks(topLanes, bottomLanes, 0);
    if constexpr (kChannels == 2) means = hn::Or(means, hn::ShiftLeft<8>(meanOfBlocks(topLanes, bottomLanes, 1)));
    const auto packed = hn::DemoteTo(narrow, hn::BitCast(hn::RebindToSigned<decltype(lanes)>(), means));
    hn::StoreU(hn::BitCast(hn::Repartition<uint8_t, decltype(narrow)>(), packed),
               hn::Repartition<uint8_t, decltype(narrow)>(), out + x * kChannels);
  });
}

/// The rounded means of the first `width` 2 x 2 blocks of two rows. Given one row twice, it halves that row.
template <typename Sample, int kChannels>
void averageBlocks(Sample* __restrict out, const Sample* top, const Sample* bottom, ptrdiff_t width) {
  using Sum = SampleSum<Sample>;
  ptrdiff_t x = 0;
  if constexpr (sizeof(Sample) == 1 && kChannels <= 2) x = averageByteBlocks<kChannels>(out, top, bottom, width);
  for (; x < width; ++x) {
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
