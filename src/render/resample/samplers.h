// The filters that read a plane at one position, and the walk that fills a destination row with one of them.
//
// A sampler weighs kTaps x kTaps samples. It is called with the whole pixel of the position and its kFractionBits
// leading fraction bits.
#pragma once

#include <algorithm>
#include <limits>

#include "image/descriptor/plane_view.h"
#include "render/resample/interpolator.h"
#include "render/resample/ramp.h"
#include "runtime/math/rounding.h"

namespace nadrel {

/// (1 - fraction) x a + fraction x b, with `Bits` bits below the point in the fraction and in the result.
template <int Bits>
constexpr int32_t blendLinear(int32_t a, int32_t b, int32_t fraction) {
  return ((1 << Bits) - fraction) * a + fraction * b;
}

/// The rounded bilinear blend of valueAt(0 or 1, 0 or 1).
template <int Bits>
constexpr int32_t blendBilinear(auto valueAt, int32_t fractionX, int32_t fractionY) {
  const int32_t upper = blendLinear<Bits>(valueAt(0, 0), valueAt(1, 0), fractionX);
  const int32_t lower = blendLinear<Bits>(valueAt(0, 1), valueAt(1, 1), fractionX);
  return shiftRounded<2 * Bits>(blendLinear<Bits>(upper, lower, fractionY));
}

template <typename Sample, int Bits = kPhaseBits>
struct BoxSampler {
  static constexpr int kTaps = 1;
  static constexpr int kFractionBits = Bits;
  PlaneView<const Sample> src;

  Sample operator()(int32_t x, int32_t y, int32_t, int32_t) const { return src.at(x, y); }
};

template <typename Sample, int Bits = kPhaseBits>
struct TentSampler {
  static constexpr int kTaps = 2;
  static constexpr int kFractionBits = Bits;
  PlaneView<const Sample> src;

  Sample operator()(int32_t x, int32_t y, int32_t fractionX, int32_t fractionY) const {
    const auto neighbour = [&](int dx, int dy) { return src.at(x + dx, y + dy); };
    return static_cast<Sample>(blendBilinear<Bits>(neighbour, fractionX, fractionY));
  }
};

/// The 8-bit tent at full phase resolution. It rounds each row's share to kRowBits, as the rectangle path does.
struct RowRoundingTentSampler {
  static constexpr int kTaps = 2;
  static constexpr int kFractionBits = kPhaseBits;
  PlaneView<const uint8_t> src;

  uint8_t operator()(int32_t x, int32_t y, int32_t fractionX, int32_t fractionY) const {
    const auto share = [&](int32_t row, int32_t weight) {
      return shiftRounded<2 * kPhaseBits - kRowBits>(
          blendLinear<kPhaseBits>(src.at(x, row), src.at(x + 1, row), fractionX) * weight);
    };
    return static_cast<uint8_t>(shiftRounded<kRowBits>(share(y, kPhaseCount - fractionY) + share(y + 1, fractionY)));
  }
};

template <typename Sample>
struct TableSampler {
  static constexpr int kTaps = 4;
  static constexpr int kFractionBits = kPhaseBits;
  PlaneView<const Sample> src;
  const int16_t* taps2d;

  Sample operator()(int32_t x, int32_t y, int32_t phaseX, int32_t phaseY) const {
    // Packed side by side, the sixteen samples make one vector product with their taps.
    Sample block[kTaps * kTaps];
    for (int row = 0; row < kTaps; ++row) std::copy_n(&src.at(x - 1, y - 1 + row), kTaps, block + row * kTaps);
    const int16_t* taps = taps2d + (phaseY * kPhaseCount + phaseX) * kTaps * kTaps;
    int32_t sum = 0;
#pragma GCC unroll 1
    for (int tap = 0; tap < kTaps * kTaps; ++tap) sum += block[tap] * taps[tap];
    return static_cast<Sample>(std::clamp<int32_t>(sum >> kTapBits, 0, std::numeric_limits<Sample>::max()));
  }
};

/// Fills `out` along a line whose positions have `PositionBits` below the pixel. Rounding can carry a position just
/// past the last one whose taps lie in the source, so they are confined; the source must have room for one.
template <int PositionBits, typename Sample, typename Sampler>
void sampleLine(std::span<Sample> out, const Sampler sampler, Ramp x, Ramp y) {
  constexpr int kShift = PositionBits - Sampler::kFractionBits;
  constexpr int64_t kOne = 1 << Sampler::kFractionBits;
  constexpr int64_t kLowest = (Sampler::kTaps - 1) / 2 * kOne;
  const int64_t highestX = (sampler.src.width() - Sampler::kTaps / 2) * kOne - 1;
  const int64_t highestY = (sampler.src.height() - Sampler::kTaps / 2) * kOne - 1;
  const auto walk = [&](auto confine) {
    for (size_t index = 0; index < out.size(); ++index) {
      const int64_t atX = confine(x.at(index) >> kShift, highestX);
      const int64_t atY = confine(y.at(index) >> kShift, highestY);
      out[index] =
          sampler(atX >> Sampler::kFractionBits, atY >> Sampler::kFractionBits, atX & (kOne - 1), atY & (kOne - 1));
    }
  };
  const auto staysInside = [&](Ramp ramp, int64_t highest) {
    const int64_t first = ramp.start >> kShift;
    const int64_t last = ramp.at(std::ssize(out) - 1) >> kShift;
    return std::min(first, last) >= kLowest && std::max(first, last) <= highest;
  };
  if (staysInside(x, highestX) && staysInside(y, highestY))
    return walk([](int64_t position, int64_t) { return position; });
  walk([](int64_t position, int64_t highest) { return std::clamp(position, int64_t{kLowest}, highest); });
}

}  // namespace nadrel
