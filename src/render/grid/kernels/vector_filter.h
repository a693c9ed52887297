// The bilinear filter on two blocks at a time: sixteen pixels of both rows of a pair.
//
// It has two forms behind one set of names, because what is cheap differs. AVX2 multiplies and adds neighbouring bytes
// and shuffles each half of a register apart, so it keeps a pixel's two taps side by side and a block to each half.
// Arm multiplies and widens half a register at a time, so it keeps a block to a register, with its left taps in the
// lower half. That form also serves any other CPU, scalable vectors included: it keeps vectors only in locals and
// arguments, and uses 128 bits of them.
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
inline constexpr int kRunBytes = hn::MaxLanes(kRun);
/// Half a Run, spelled as a fixed size: scalable targets count the lanes of a halved tag loosely.
inline constexpr hn::FixedTag<uint8_t, kRunBytes / 2> kHalfRun;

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

HWY_INLINE PixelBytes fractionsOf(PixelBytes sixteenths) {
  return hn::And(sixteenths, hn::Set(kPixelBytes, kFullWeight - 1));
}

/// For each pixel, whether its row position lies in the next source row: the window's second row.
HWY_INLINE PixelMask isInLowerRow(PixelBytes rowPositions) {
  const hn::RebindToSigned<decltype(kPixelBytes)> signedBytes;
  return hn::RebindMask(kPixelBytes,
                        hn::Gt(hn::BitCast(signedBytes, rowPositions), hn::Set(signedBytes, kFullWeight - 1)));
}

// Both forms filter the three (or, with kSelectsLower, four) rows that `rowOf(row, block)` gives of each block, and
// hand the even and the odd row of the pair to `emit`:
// - filterWindows takes a window of sixteen source bytes for each row and picks each pixel's taps from it;
// - filterPairs takes a pixel's two taps side by side, eight pixels to a row.
// Of the positions, only the low four bits count; a window's column is the next four. Only locals and arguments hold
// vectors, so that the same code serves scalable vectors.

#if HWY_TARGET <= HWY_AVX2

/// Sixteen source bytes for each block.
using Windows = PixelBytes;
/// The left and the right tap of each pixel.
using Taps = PixelBytes;

/// The filtered pixels of a row pair.
struct RowRuns {
  Run even;
  Run odd;
};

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
HWY_INLINE PixelBytes pickBytes(Run first, Run second, PixelBytes columns) {
  return hn::TableLookupBytes(windowsOf(first, second), columns);
}

/// For each pixel, the bytes of its block's window at `columns` and after.
HWY_INLINE Taps pickTaps(Windows windows, PixelBytes columns) {
  return hn::TableLookupBytes(windows, columns + hn::BitCast(kPixelBytes, hn::Set(kWords, 0x0100)));
}

/// Filters the taps of three source rows, and rounds or truncates.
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

template <bool kRounds, bool kSelectsLower, typename RowOf, typename Emit>
HWY_INLINE void filterWindows(RowOf rowOf, PixelBytes columnPositions, PixelBytes rowPositions, Emit emit) {
  const auto tapsOfRow = [&](int row) {
    return pickTaps(windowsOf(rowOf(row, 0), rowOf(row, 1)), hn::ShiftRight<kWeightBits>(columnPositions));
  };
  Taps top = tapsOfRow(0);
  Taps middle = tapsOfRow(1);
  Taps bottom = tapsOfRow(2);
  if constexpr (kSelectsLower) {
    const PixelMask isLower = isInLowerRow(rowPositions);
    top = hn::IfThenElse(isLower, middle, top);
    middle = hn::IfThenElse(isLower, bottom, middle);
    bottom = hn::IfThenElse(isLower, tapsOfRow(3), bottom);
  }
  const RowRuns pixels = filterTaps<kRounds>(top, middle, bottom, columnPositions, rowPositions);
  emit(pixels.even, pixels.odd);
}

template <bool kRounds, typename RowOf, typename Emit>
HWY_INLINE void filterPairs(RowOf rowOf, PixelBytes columnPositions, PixelBytes rowPositions, Emit emit) {
  const auto tapsOfRow = [&](int row) { return windowsOf(rowOf(row, 0), rowOf(row, 1)); };
  const RowRuns pixels = filterTaps<kRounds>(tapsOfRow(0), tapsOfRow(1), tapsOfRow(2), columnPositions, rowPositions);
  emit(pixels.even, pixels.odd);
}

#else

// A block to a register: for each block, the left taps of its pixels and then their right taps.

/// Of each pixel of `kBlock`, `left` and `right` where its taps lie.
template <int kBlock>
HWY_INLINE Run inTapOrder(PixelBytes left, PixelBytes right) {
  return kBlock == 0 ? hn::ConcatLowerLower(kRun, right, left) : hn::ConcatUpperUpper(kRun, right, left);
}

/// One byte for each pixel.
HWY_INLINE Run toRun(PixelBytes bytes) { return bytes; }

/// For each pixel, the byte of its block's window at `columns`.
HWY_INLINE PixelBytes pickBytes(Run first, Run second, PixelBytes columns) {
  return hn::ConcatUpperLower(kRun, hn::TableLookupBytes(second, columns), hn::TableLookupBytes(first, columns));
}

HWY_INLINE Words widenLower(Run bytes) { return hn::PromoteTo(kWords, hn::LowerHalf(kHalfRun, bytes)); }
HWY_INLINE Words widenUpper(Run bytes) { return hn::PromoteTo(kWords, hn::UpperHalf(kHalfRun, bytes)); }

/// For each pixel of one block, the sum of its two taps times their weights.
HWY_INLINE Words weigh(Run taps, Run weights) {
#if HWY_TARGET == HWY_NEON
  return Words(vmlal_high_u8(vmull_u8(vget_low_u8(taps.raw), vget_low_u8(weights.raw)), taps.raw, weights.raw));
#else
  return hn::Add(hn::Mul(widenLower(taps), widenLower(weights)), hn::Mul(widenUpper(taps), widenUpper(weights)));
#endif
}

/// The sums of both blocks over 256.
template <bool kRounds>
HWY_INLINE Run narrow(Words first, Words second) {
#if HWY_TARGET == HWY_NEON
  if constexpr (kRounds) return Run(vrshrn_high_n_u16(vrshrn_n_u16(first.raw, 8), second.raw, 8));
#endif
  // Each half on its own: ConcatOdd of a 128-bit part of a longer vector would take the odd bytes of the whole.
  const Words bias = hn::Set(kWords, kRounds ? 128 : 0);
  const auto highBytes = [&](Words sums) { return hn::TruncateTo(kHalfRun, hn::ShiftRight<8>(hn::Add(sums, bias))); };
  return hn::Combine(kRun, highBytes(second), highBytes(first));
}

/// Of `kBlock`, the even row and the odd row in 256ths, from the taps that `places` picks of each row.
template <int kBlock, int kRows, typename RowOf, typename Emit>
HWY_INLINE void sumsOfBlock(RowOf rowOf, PixelBytes columns, PixelBytes rightWeights, PixelBytes rowPositions,
                            Emit emit) {
  const Run places = inTapOrder<kBlock>(columns, hn::Add(columns, hn::Set(kPixelBytes, 1)));
  const auto tapsOfRow = [&](int row) { return hn::TableLookupBytes(rowOf(row, kBlock), places); };
  Run top = tapsOfRow(0);
  Run middle = tapsOfRow(1);
  Run bottom = tapsOfRow(2);
  if constexpr (kRows == 4) {
    const PixelBytes isLower = hn::VecFromMask(kPixelBytes, isInLowerRow(rowPositions));
    const Run masks = inTapOrder<kBlock>(isLower, isLower);
    top = hn::IfVecThenElse(masks, middle, top);
    middle = hn::IfVecThenElse(masks, bottom, middle);
    bottom = hn::IfVecThenElse(masks, tapsOfRow(3), bottom);
  }
  const Run tapWeights = inTapOrder<kBlock>(hn::Sub(hn::Set(kPixelBytes, kFullWeight), rightWeights), rightWeights);
  const PixelBytes lowerBytes = fractionsOf(rowPositions);
  const Words lowerWeights = kBlock == 0 ? widenLower(lowerBytes) : widenUpper(lowerBytes);
  const Words upperWeights = hn::Sub(hn::Set(kWords, kFullWeight), lowerWeights);
  const Words shared = weigh(middle, tapWeights);
  emit(hn::Add(hn::Mul(weigh(top, tapWeights), upperWeights), hn::Mul(shared, lowerWeights)),
       hn::Add(hn::Mul(shared, upperWeights), hn::Mul(weigh(bottom, tapWeights), lowerWeights)));
}

/// The taps at `columns` of each row's window, filtered.
template <bool kRounds, int kRows, typename RowOf, typename Emit>
HWY_INLINE void filterBlocks(RowOf rowOf, PixelBytes columns, PixelBytes columnPositions, PixelBytes rowPositions,
                             Emit emit) {
  const PixelBytes rightWeights = fractionsOf(columnPositions);
  sumsOfBlock<0, kRows>(rowOf, columns, rightWeights, rowPositions, [&](Words firstEven, Words firstOdd) {
    sumsOfBlock<1, kRows>(rowOf, columns, rightWeights, rowPositions, [&](Words secondEven, Words secondOdd) {
      emit(narrow<kRounds>(firstEven, secondEven), narrow<kRounds>(firstOdd, secondOdd));
    });
  });
}

template <bool kRounds, bool kSelectsLower, typename RowOf, typename Emit>
HWY_INLINE void filterWindows(RowOf rowOf, PixelBytes columnPositions, PixelBytes rowPositions, Emit emit) {
  filterBlocks<kRounds, kSelectsLower ? 4 : 3>(rowOf, hn::ShiftRight<kWeightBits>(columnPositions), columnPositions,
                                               rowPositions, emit);
}

template <bool kRounds, typename RowOf, typename Emit>
HWY_INLINE void filterPairs(RowOf rowOf, PixelBytes columnPositions, PixelBytes rowPositions, Emit emit) {
  static constexpr PixelPattern kLeftTaps = patternOf([](int, int lane) { return 2 * lane; });
  filterBlocks<kRounds, 3>(rowOf, loadPattern(kLeftTaps), columnPositions, rowPositions, emit);
}

#endif

/// first + lane x step for each lane of a block, modulo 2^16.
template <typename WordTag>
HWY_INLINE hn::Vec<WordTag> rampOverLanes(WordTag words, int64_t first, int64_t step) {
  alignas(16) static constexpr std::array<uint16_t, kBlockWidth> kLanes{0, 1, 2, 3, 4, 5, 6, 7};
  return hn::Add(hn::Mul(hn::LoadDup128(words, kLanes.data()), hn::Set(words, static_cast<uint16_t>(step))),
                 hn::Set(words, static_cast<uint16_t>(first)));
}

}  // namespace nadrel::cell
