// The bilinear filter on vectors, with the few widening and narrowing steps that Highway has no operation for.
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

/// The families that have vector samplers.
constexpr bool isVectorised(const KernelRules& rules) {
  return rules.filter == Filter::Bilinear && (rules.layout == Layout::Gray || is420(rules.layout));
}

inline constexpr int kBlockBytes = 2 * kBlockWidth;

/// The byte that holds `pixel`'s left tap (side 0) or right tap (side 1).
constexpr int tapByte(int pixel, int side) { return HWY_ARCH_X86 ? 2 * pixel + side : pixel + kBlockWidth * side; }

/// Sixteen bytes that each block of a vector receives.
struct alignas(kBlockBytes) BlockPattern : std::array<uint8_t, kBlockBytes> {};

/// The pattern with valueOf(pixel, side) in the byte of each tap.
template <typename ValueOf>
consteval BlockPattern patternOfTaps(ValueOf valueOf) {
  BlockPattern pattern{};
  for (int pixel = 0; pixel < kBlockWidth; ++pixel) {
    for (int side = 0; side < 2; ++side) pattern[tapByte(pixel, side)] = static_cast<uint8_t>(valueOf(pixel, side));
  }
  return pattern;
}

template <typename ByteTag>
HWY_INLINE hn::Vec<ByteTag> loadPattern(ByteTag bytes, const BlockPattern& pattern) {
  return hn::LoadDup128(bytes, pattern.data());
}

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

/// The two rows of a row pair, in 256ths.
template <typename Words>
struct RowSums {
  Words even;
  Words odd;
};

/// Per block, the eight pixels of the even row and then those of the odd row: rounded, or else truncated.
template <bool kRounds, typename Words>
HWY_INLINE BytesOf<Words> narrowToBytes(RowSums<Words> sums) {
#if HWY_ARCH_X86
  const Words bias = hn::Set(hn::DFromV<Words>(), kRounds ? 128 : 0);
  const Words even = hn::ShiftRight<8>(sums.even + bias);
  const Words odd = hn::ShiftRight<8>(sums.odd + bias);
  if constexpr (sizeof(Words) == kBlockBytes) {
    return {_mm_packus_epi16(even.raw, odd.raw)};
  } else {
    return {_mm256_packus_epi16(even.raw, odd.raw)};
  }
#else
  return BytesOf<Words>(kRounds ? vrshrn_high_n_u16(vrshrn_n_u16(sums.even.raw, 8), sums.odd.raw, 8)
                                : vshrn_high_n_u16(vshrn_n_u16(sums.even.raw, 8), sums.odd.raw, 8));
#endif
}

/// The bilinear filter over the taps of three source rows. The low four bits of each byte of `columnPositions` and
/// `rowPositions` are the fractions of that tap's pixel.
template <typename Bytes>
HWY_INLINE RowSums<WordsOf<Bytes>> filterTaps(Bytes top, Bytes middle, Bytes bottom, Bytes columnPositions, Bytes rowPositions) {
  using Words = WordsOf<Bytes>;
  static constexpr BlockPattern kWeightless = patternOfTaps([](int, int side) { return side == 0 ? kFullWeight : 0; });
  const hn::DFromV<Bytes> bytes;
  const Bytes tapWeights = distance(columnPositions & hn::Set(bytes, kFullWeight - 1), loadPattern(bytes, kWeightless));
  const Words lowerWeights = fractionsOfLeftTaps(rowPositions);
  const Words upperWeights = hn::Set(hn::DFromV<Words>(), kFullWeight) - lowerWeights;
  const Words shared = weighTaps(middle, tapWeights);
  return {weighTaps(top, tapWeights) * upperWeights + shared * lowerWeights,
          shared * upperWeights + weighTaps(bottom, tapWeights) * lowerWeights};
}

/// first + pixel x step for each pixel of a block, modulo 2^16.
template <typename WordTag>
HWY_INLINE hn::Vec<WordTag> rampOverPixels(WordTag words, int64_t first, int64_t step) {
  alignas(kBlockBytes) static constexpr std::array<uint16_t, kBlockWidth> kPixels{0, 1, 2, 3, 4, 5, 6, 7};
  return hn::LoadDup128(words, kPixels.data()) * hn::Set(words, static_cast<uint16_t>(step)) +
         hn::Set(words, static_cast<uint16_t>(first));
}

/// The high byte of each pixel's word, in both of its taps.
template <typename Words>
HWY_INLINE BytesOf<Words> highBytesAsTaps(Words words) {
  static constexpr BlockPattern kHighBytes = patternOfTaps([](int pixel, int) { return 2 * pixel + 1; });
  const hn::DFromV<BytesOf<Words>> bytes;
  return hn::TableLookupBytes(hn::BitCast(bytes, words), loadPattern(bytes, kHighBytes));
}

template <typename Bytes>
HWY_INLINE void storeHalves(Bytes bytes, uint8_t* lower, uint8_t* upper) {
  const hn::Half<hn::DFromV<Bytes>> half;
  hn::StoreU(hn::LowerHalf(half, bytes), half, lower);
  hn::StoreU(hn::UpperHalf(half, bytes), half, upper);
}

}  // namespace nadrel::cell
