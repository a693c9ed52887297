// The bilinear filter on two blocks at a time: sixteen pixels of both rows of a pair.
//
// It has two forms behind one set of names, because what is cheap differs. AVX2 multiplies and adds neighbouring bytes
// and shuffles each half of a register apart, so it keeps a pixel's two taps side by side and a block to each half.
// Arm multiplies and widens half a register at a time, so it keeps a block to a register, with its left taps in the
// lower half. That form also serves any other CPU with 128-bit vectors.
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

inline constexpr int kVectorPixels = 2 * kBlockWidth;

/// Sixteen bytes as they lie in memory.
inline constexpr hn::Full128<uint8_t> kRun;
using Run = hn::Vec<decltype(kRun)>;

/// The filtered pixels of a row pair.
struct RowRuns {
  Run even;
  Run odd;
};

/// A value for each of the sixteen pixels, in kBytesPerPixel equal bytes.
inline constexpr int kBytesPerPixel = HWY_TARGET <= HWY_AVX2 ? 2 : 1;
inline constexpr hn::FixedTag<uint8_t, kVectorPixels * kBytesPerPixel> kPixelBytes;
using PixelBytes = hn::Vec<decltype(kPixelBytes)>;
using PixelMask = hn::Mask<decltype(kPixelBytes)>;

/// The same registers as words.
inline constexpr hn::Repartition<uint16_t, decltype(kPixelBytes)> kWords;
using Words = hn::Vec<decltype(kWords)>;

using PixelPattern = std::array<uint8_t, kVectorPixels * kBytesPerPixel>;

/// The PixelBytes of valueOf(block, lane), for loadPattern.
template <typename ValueOf>
consteval PixelPattern patternOf(ValueOf valueOf) {
  PixelPattern pattern{};
  for (int byte = 0; byte < kVectorPixels * kBytesPerPixel; ++byte) {
    const int pixel = byte / kBytesPerPixel;
    pattern[byte] = static_cast<uint8_t>(valueOf(pixel / kBlockWidth, pixel % kBlockWidth));
  }
  return pattern;
}

HWY_INLINE PixelBytes loadPattern(const PixelPattern& pattern) { return hn::LoadU(kPixelBytes, pattern.data()); }

HWY_INLINE PixelBytes fractionsOf(PixelBytes sixteenths) { return sixteenths & hn::Set(kPixelBytes, kFullWeight - 1); }

#if HWY_TARGET <= HWY_AVX2

/// Sixteen source bytes for each block.
using Windows = PixelBytes;
/// The left and the right tap of each pixel.
using Taps = PixelBytes;

HWY_INLINE Windows windowsOf(Run first, Run second) { return hn::Combine(kPixelBytes, second, first); }

/// The low halves of both blocks, then their high halves.
HWY_INLINE RowRuns collate(PixelBytes bytes) {
  const PixelBytes collated{_mm256_permute4x64_epi64(bytes.raw, _MM_SHUFFLE(3, 1, 2, 0))};
  return {hn::LowerHalf(kRun, collated), hn::UpperHalf(kRun, collated)};
}

/// One byte for each pixel.
HWY_INLINE Run toRun(PixelBytes bytes) {
  alignas(16) static constexpr std::array<uint8_t, 16> kOnePerPixel{0, 2, 4, 6, 8, 10, 12, 14};
  return collate(hn::TableLookupBytes(bytes, hn::LoadDup128(kPixelBytes, kOnePerPixel.data()))).even;
}

/// For each pixel, the byte of its block's window at `columns`.
HWY_INLINE PixelBytes pickBytes(Windows windows, PixelBytes columns) { return hn::TableLookupBytes(windows, columns); }

/// For each pixel, the bytes of its block's window at `columns` and after.
HWY_INLINE Taps pickTaps(Windows windows, PixelBytes columns) {
  return hn::TableLookupBytes(windows, columns + hn::BitCast(kPixelBytes, hn::Set(kWords, 0x0100)));
}

/// From the taps of each block, a pixel's two side by side.
HWY_INLINE Taps tapsOfPairs(Run first, Run second) { return windowsOf(first, second); }

HWY_INLINE Taps selectTaps(PixelMask mask, Taps yes, Taps no) { return hn::IfThenElse(mask, yes, no); }

/// Filters the taps of three source rows, and rounds or truncates. Of the positions, only the low four bits count.
template <bool kRounds>
HWY_INLINE RowRuns filterTaps(Taps top, Taps middle, Taps bottom, PixelBytes columnPositions, PixelBytes rowPositions) {
  const Words fullWeight = hn::Set(kWords, kFullWeight);
  // |fraction - 16| for the left tap and |fraction - 0| for the right.
  const __m256i tapWeights = _mm256_abs_epi8((fractionsOf(columnPositions) - hn::BitCast(kPixelBytes, fullWeight)).raw);
  const auto weigh = [&](Taps taps) { return Words{_mm256_maddubs_epi16(taps.raw, tapWeights)}; };
  const Words lowerWeights = hn::BitCast(kWords, rowPositions) & hn::Set(kWords, kFullWeight - 1);
  const Words upperWeights = fullWeight - lowerWeights;
  const auto blend = [&](Words upper, Words lower) {
    return hn::ShiftRight<8>(upper * upperWeights + lower * lowerWeights + hn::Set(kWords, kRounds ? 128 : 0)).raw;
  };
  const Words shared = weigh(middle);
  return collate({_mm256_packus_epi16(blend(weigh(top), shared), blend(shared, weigh(bottom)))});
}

#else

struct RunPerBlock {
  Run first;
  Run second;
};

/// Sixteen source bytes for each block.
using Windows = RunPerBlock;
/// For each block, the left taps of its pixels and then their right taps.
using Taps = RunPerBlock;

HWY_INLINE Windows windowsOf(Run first, Run second) { return {first, second}; }

/// Each pixel's `left` and `right` where Taps has its taps.
HWY_INLINE Taps inTapOrder(PixelBytes left, PixelBytes right) {
  return {hn::ConcatLowerLower(kRun, right, left), hn::ConcatUpperUpper(kRun, right, left)};
}

/// One byte for each pixel.
HWY_INLINE Run toRun(PixelBytes bytes) { return bytes; }

/// For each pixel, the byte of its block's window at `columns`.
HWY_INLINE PixelBytes pickBytes(Windows windows, PixelBytes columns) {
  return hn::ConcatUpperLower(kRun, hn::TableLookupBytes(windows.second, columns),
                              hn::TableLookupBytes(windows.first, columns));
}

/// For each pixel, the bytes of its block's window at `columns` and after.
HWY_INLINE Taps pickTaps(Windows windows, PixelBytes columns) {
  const Taps places = inTapOrder(columns, columns + hn::Set(kPixelBytes, 1));
  return {hn::TableLookupBytes(windows.first, places.first), hn::TableLookupBytes(windows.second, places.second)};
}

/// From the taps of each block, a pixel's two side by side.
HWY_INLINE Taps tapsOfPairs(Run first, Run second) {
  static constexpr PixelPattern kLeftTaps = patternOf([](int, int lane) { return 2 * lane; });
  return pickTaps({first, second}, loadPattern(kLeftTaps));
}

HWY_INLINE Taps selectTaps(PixelMask mask, Taps yes, Taps no) {
  const Taps masks = inTapOrder(hn::VecFromMask(kRun, mask), hn::VecFromMask(kRun, mask));
  return {hn::IfVecThenElse(masks.first, yes.first, no.first), hn::IfVecThenElse(masks.second, yes.second, no.second)};
}

HWY_INLINE Words widenLower(Run bytes) { return hn::PromoteTo(kWords, hn::LowerHalf(bytes)); }
HWY_INLINE Words widenUpper(Run bytes) {
  return hn::PromoteTo(kWords, hn::UpperHalf(hn::Half<decltype(kRun)>(), bytes));
}

/// For each pixel of one block, the sum of its two taps times their weights.
HWY_INLINE Words weigh(Run taps, Run weights) {
#if HWY_TARGET == HWY_NEON
  return Words(vmlal_high_u8(vmull_u8(vget_low_u8(taps.raw), vget_low_u8(weights.raw)), taps.raw, weights.raw));
#else
  return widenLower(taps) * widenLower(weights) + widenUpper(taps) * widenUpper(weights);
#endif
}

/// Of one block: the even row and the odd row, in 256ths.
HWY_INLINE std::array<Words, 2> sumsOfBlock(Run top, Run middle, Run bottom, Run tapWeights, Words lowerWeights) {
  const Words upperWeights = hn::Set(kWords, kFullWeight) - lowerWeights;
  const Words shared = weigh(middle, tapWeights);
  return {weigh(top, tapWeights) * upperWeights + shared * lowerWeights,
          shared * upperWeights + weigh(bottom, tapWeights) * lowerWeights};
}

/// The sums of both blocks over 256.
template <bool kRounds>
HWY_INLINE Run narrow(Words first, Words second) {
#if HWY_TARGET == HWY_NEON
  if constexpr (kRounds) return Run(vrshrn_high_n_u16(vrshrn_n_u16(first.raw, 8), second.raw, 8));
#endif
  const Words bias = hn::Set(kWords, kRounds ? 128 : 0);
  return hn::ConcatOdd(kRun, hn::BitCast(kRun, second + bias), hn::BitCast(kRun, first + bias));
}

/// Filters the taps of three source rows, and rounds or truncates. Of the positions, only the low four bits count.
template <bool kRounds>
HWY_INLINE RowRuns filterTaps(Taps top, Taps middle, Taps bottom, PixelBytes columnPositions, PixelBytes rowPositions) {
  const PixelBytes rightWeights = fractionsOf(columnPositions);
  const PixelBytes lowerWeights = fractionsOf(rowPositions);
  const Taps weights = inTapOrder(hn::Set(kPixelBytes, kFullWeight) - rightWeights, rightWeights);
  const auto [firstEven, firstOdd] =
      sumsOfBlock(top.first, middle.first, bottom.first, weights.first, widenLower(lowerWeights));
  const auto [secondEven, secondOdd] =
      sumsOfBlock(top.second, middle.second, bottom.second, weights.second, widenUpper(lowerWeights));
  return {narrow<kRounds>(firstEven, secondEven), narrow<kRounds>(firstOdd, secondOdd)};
}

#endif

/// first + lane x step for each lane of a block, modulo 2^16.
template <typename WordTag>
HWY_INLINE hn::Vec<WordTag> rampOverLanes(WordTag words, int64_t first, int64_t step) {
  alignas(16) static constexpr std::array<uint16_t, kBlockWidth> kLanes{0, 1, 2, 3, 4, 5, 6, 7};
  return hn::LoadDup128(words, kLanes.data()) * hn::Set(words, static_cast<uint16_t>(step)) +
         hn::Set(words, static_cast<uint16_t>(first));
}

}  // namespace nadrel::cell
