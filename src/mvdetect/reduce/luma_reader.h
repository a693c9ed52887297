// How the reducer and the pyramid filters read 8-bit luma from the formats that they accept.
#pragma once

#include <hwy/highway.h>

#include <cstdint>
#include <optional>

#include "image/descriptor/plane_view.h"

namespace nadrel {

namespace hn = hwy::HWY_NAMESPACE;

/// How plane 0 holds the luma.
enum class LumaLayout { kBytes, kWords, kBlocks };

/// Nothing for a format that cannot be reduced.
inline std::optional<LumaLayout> lumaLayoutOf(int32_t format) {
  switch (format) {
    case kFormatUint8:
    case kFormatYuv422Planar:
    case kFormatYuv420Planar:
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return LumaLayout::kBytes;
    case kFormatUint16:
    case NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR:
    case NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR:
      return LumaLayout::kWords;
    case NADREL_IMAGE_FORMAT_PD10:
      return LumaLayout::kBlocks;
    default:
      return std::nullopt;
  }
}

/// Luma in lanes of 16 bits, which leave room for the sum of a filter's taps.
using LumaLanes = hn::ScalableTag<uint16_t>;
using LumaVector = hn::Vec<LumaLanes>;
inline constexpr int32_t kMaxLumaLanes = hn::MaxLanes(LumaLanes());

/// The lanes of a LumaVector, which a scalable target knows only when it runs.
HWY_INLINE int32_t lumaLanes() { return static_cast<int32_t>(hn::Lanes(LumaLanes())); }

/// Stores lanes below 256 as lumaLanes() bytes.
HWY_INLINE void storeLuma(LumaVector luma, uint8_t* destination) {
  const hn::Rebind<uint8_t, LumaLanes> bytes;
  hn::StoreU(hn::DemoteTo(bytes, hn::BitCast(hn::RebindToSigned<LumaLanes>(), luma)), bytes, destination);
}

/// Luma bytes, a whole vector of them at a time, where taps are averaged without widening.
using ByteLanes = hn::ScalableTag<uint8_t>;
using ByteVector = hn::Vec<ByteLanes>;

/// The lanes of a ByteVector.
HWY_INLINE int32_t byteLanes() { return static_cast<int32_t>(hn::Lanes(ByteLanes())); }

/// The mean of four taps from their sum, halves up.
constexpr int32_t roundedQuarter(int32_t sum) { return (sum + 2) >> 2; }
HWY_INLINE LumaVector roundedQuarter(LumaVector sum) {
  return hn::ShiftRight<2>(hn::Add(sum, hn::Set(LumaLanes(), 2)));
}

/// The mean of two byte lanes rounded down, and the bit that it drops, without a carry out of the byte.
HWY_INLINE ByteVector meanRoundedDown(ByteVector a, ByteVector b) {
  return hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b)));
}
HWY_INLINE ByteVector droppedBit(ByteVector a, ByteVector b) { return hn::And(hn::Xor(a, b), hn::Set(ByteLanes(), 1)); }

/// roundedQuarter(a + b + c + d) in byte lanes. With a + b = 2 h + l, h the mean rounded down and l the bit that it
/// drops, and c + d = 2 k + m alike, the sum plus 2 over 4 is (h + k + (l & m) + 1) / 2 rounded down: the mean of h and
/// k + (l & m) rounded up, where k + (l & m) stays a byte, as k is 255 only where c and d are and m is 0.
HWY_INLINE ByteVector roundedQuarter(ByteVector a, ByteVector b, ByteVector c, ByteVector d) {
  const ByteVector upper = meanRoundedDown(a, b);
  const ByteVector lower = hn::Add(meanRoundedDown(c, d), hn::And(droppedBit(a, b), droppedBit(c, d)));
  return hn::Sub(hn::Or(upper, lower), hn::ShiftRight<1>(hn::Xor(upper, lower)));
}

/// Reads a plane of one `Sample` per pixel, whose most significant byte is the luma.
template <typename Sample>
class PlanarLumaReader {
 public:
  explicit PlanarLumaReader(const nad_Image& image) : plane_(image) {}

  int32_t at(int32_t x, int32_t y) const { return plane_.at(x, y) >> kLowBits; }

  /// Reads kStride * lumaLanes() pixels from (x, y) on, and gives the lumaLanes() pixels x + kStride * i + kPhase. The
  /// compiler merges the reads of the phases of one place.
  template <int kStride, int kPhase>
  HWY_INLINE LumaVector deinterleave(int32_t x, int32_t y) const {
    static_assert(kPhase < kStride);
    const Sample* pixels = &plane_.at(x, y);
    if constexpr (kStride == 2 && sizeof(Sample) == 1) {
      // Two bytes already fill a lane, so a mask and a shift part them without any shuffle.
      const LumaVector pairs = hn::BitCast(LumaLanes(), hn::LoadU(hn::Repartition<uint8_t, LumaLanes>(), pixels));
      if constexpr (kPhase == 0) {
        return hn::And(pairs, hn::Set(LumaLanes(), 0xFF));
      } else {
        return hn::ShiftRight<8>(pairs);
      }
    } else {
      const Samples samples;
      hn::Vec<Samples> first;
      [[maybe_unused]] hn::Vec<Samples> second, third, fourth;
      if constexpr (kStride == 1) first = hn::LoadU(samples, pixels);
      if constexpr (kStride == 2) hn::LoadInterleaved2(samples, pixels, first, second);
      if constexpr (kStride == 3) hn::LoadInterleaved3(samples, pixels, first, second, third);
      if constexpr (kStride == 4) hn::LoadInterleaved4(samples, pixels, first, second, third, fourth);
      return toLuma(kPhase == 0 ? first : kPhase == 1 ? second : kPhase == 2 ? third : fourth);
    }
  }

  /// As deinterleave, for a byte plane and a stride of 3 or 4: byteLanes() pixels, without widening.
  template <int kStride, int kPhase>
  HWY_INLINE ByteVector deinterleaveBytes(int32_t x, int32_t y) const {
    static_assert(sizeof(Sample) == 1 && (kStride == 3 || kStride == 4) && kPhase < kStride);
    const ByteLanes bytes;
    const uint8_t* pixels = &plane_.at(x, y);
    ByteVector first, second, third;
    [[maybe_unused]] ByteVector fourth;
    if constexpr (kStride == 3) hn::LoadInterleaved3(bytes, pixels, first, second, third);
    if constexpr (kStride == 4) hn::LoadInterleaved4(bytes, pixels, first, second, third, fourth);
    return kPhase == 0 ? first : kPhase == 1 ? second : kPhase == 2 ? third : fourth;
  }

 private:
  using Samples = hn::Rebind<Sample, LumaLanes>;
  static constexpr int kLowBits = 8 * (sizeof(Sample) - 1);

  static HWY_INLINE LumaVector toLuma(hn::Vec<Samples> samples) {
    if constexpr (sizeof(Sample) == 1) {
      return hn::PromoteTo(LumaLanes(), samples);
    } else {
      return hn::ShiftRight<kLowBits>(samples);
    }
  }

  PlaneView<const Sample> plane_;
};

using ByteLumaReader = PlanarLumaReader<uint8_t>;
using WordLumaReader = PlanarLumaReader<uint16_t>;

/// Reads PD10, where each block of 2 x 2 pixels takes eight bytes, the first four its luma column by column.
class BlockLumaReader {
 public:
  explicit BlockLumaReader(const nad_Image& image) : plane_(image) {}

  int32_t at(int32_t x, int32_t y) const { return plane_.at(8 * (x >> 1) + 2 * (x & 1) + (y & 1), y >> 1); }

 private:
  PlaneView<const uint8_t> plane_;
};

}  // namespace nadrel
