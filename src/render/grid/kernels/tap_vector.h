// The few widening and narrowing steps of the bilinear filter that Highway has no operation for.
//
// Each 16 bytes of a vector hold the left and right taps of a block's eight pixels. The two CPU families want them in
// different orders: x86 multiplies and adds neighbouring bytes, Arm the two halves of a register.
#pragma once

#include <hwy/highway.h>

#include <array>
#include <cstdint>

#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

namespace hn = hwy::HWY_NAMESPACE;

inline constexpr int kBlockBytes = 2 * kBlockWidth;

/// The byte that holds `pixel`'s left tap (side 0) or right tap (side 1).
constexpr int tapByte(int pixel, int side) { return HWY_ARCH_X86 ? 2 * pixel + side : pixel + kBlockWidth * side; }

template <typename Bytes>
using WordsOf = hn::Vec<hn::Repartition<uint16_t, hn::DFromV<Bytes>>>;

template <typename Words>
using BytesOf = hn::Vec<hn::Repartition<uint8_t, hn::DFromV<Words>>>;

/// Per pixel, the sum of its two taps times their weights, which are at most 16.
template <typename Bytes>
HWY_INLINE WordsOf<Bytes> weighTaps(Bytes taps, Bytes weights) {
#if HWY_ARCH_X86
  if constexpr (sizeof(Bytes) == kBlockBytes) {
    return {_mm_maddubs_epi16(taps.raw, weights.raw)};
  } else {
    return {_mm256_maddubs_epi16(taps.raw, weights.raw)};
  }
#else
  return WordsOf<Bytes>(
      vmlal_high_u8(vmull_u8(vget_low_u8(taps.raw), vget_low_u8(weights.raw)), taps.raw, weights.raw));
#endif
}

/// Per pixel, the low four bits of its left tap's byte.
template <typename Bytes>
HWY_INLINE WordsOf<Bytes> fractionsOfLeftTaps(Bytes bytes) {
  const hn::DFromV<WordsOf<Bytes>> words;
#if HWY_ARCH_X86
  return hn::BitCast(words, bytes) & hn::Set(words, kFullWeight - 1);
#else
  return hn::PromoteTo(words, hn::LowerHalf(bytes & hn::Set(hn::DFromV<Bytes>(), kFullWeight - 1)));
#endif
}

/// |a - b| for bytes below 128.
template <typename Bytes>
HWY_INLINE Bytes distance(Bytes a, Bytes b) {
#if HWY_ARCH_X86
  const hn::DFromV<Bytes> bytes;
  return hn::BitCast(bytes, hn::Abs(hn::BitCast(hn::RebindToSigned<decltype(bytes)>(), a - b)));
#else
  return Bytes(vabdq_u8(a.raw, b.raw));
#endif
}

/// (sum + 128) / 256 for sums up to 255 x 256: per block, the eight pixels of `first`, then those of `second`.
template <typename Words>
HWY_INLINE BytesOf<Words> roundToBytes(Words first, Words second) {
#if HWY_ARCH_X86
  const Words half = hn::Set(hn::DFromV<Words>(), 128);
  first = hn::ShiftRight<8>(first + half);
  second = hn::ShiftRight<8>(second + half);
  if constexpr (sizeof(Words) == kBlockBytes) {
    return {_mm_packus_epi16(first.raw, second.raw)};
  } else {
    return {_mm256_packus_epi16(first.raw, second.raw)};
  }
#else
  return BytesOf<Words>(vrshrn_high_n_u16(vrshrn_n_u16(first.raw, 8), second.raw, 8));
#endif
}

}  // namespace nadrel::cell
