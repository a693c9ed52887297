// Bilinear blocks in vector code: the same bytes as ScalarSampler::drawBlocks, one block to each 16 bytes of a vector.
//
// A block's taps all lie in a window of 16 columns and 4 rows. Each row of the window is loaded whole and shuffled into
// taps; pixels that have crossed into the next source row then take their three rows from one lower.
#pragma once

#include <algorithm>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/tap_vector.h"

namespace nadrel::cell {

constexpr bool hasVectorBlocks(const KernelRules& rules) {
  return rules.filter == Filter::Bilinear && (rules.layout == Layout::Gray || is420(rules.layout));
}

using BlockPattern = std::array<uint8_t, kBlockBytes>;

/// The pattern with valueOf(pixel, side) in the byte of each tap.
template <typename ValueOf>
consteval BlockPattern patternOfTaps(ValueOf valueOf) {
  BlockPattern pattern{};
  for (int pixel = 0; pixel < kBlockWidth; ++pixel) {
    for (int side = 0; side < 2; ++side) pattern[tapByte(pixel, side)] = static_cast<uint8_t>(valueOf(pixel, side));
  }
  return pattern;
}

/// The pattern with valueOf(lane, component) in each of the block's eight chroma bytes, as the layout stores them:
/// alternating, or the four of one plane and then those of the other. `lane` is the first of the byte's pixel pair.
template <typename ValueOf>
consteval BlockPattern patternOfChroma(Layout layout, ValueOf valueOf) {
  BlockPattern pattern{};
  for (int lane = 0; lane < kBlockWidth; lane += 2) {
    for (int component = 0; component < 2; ++component) {
      const int byte = layout == Layout::Planar420 ? (lane + kBlockWidth * component) / 2 : lane + component;
      pattern[byte] = static_cast<uint8_t>(valueOf(lane, component));
    }
  }
  return pattern;
}

/// The source rows of a block's window, and how many of them lie above its first pixel's.
template <Shape kShape>
inline constexpr int kWindowRows = kShape == Shape::LevelRows ? 3 : 4;

template <Shape kShape>
constexpr int64_t windowRowsAbove(const RowPair& row) {
  return kShape != Shape::LevelRows && row.laneSlope < 0 ? 1 : 0;
}

/// Steps along a row pair, `kBlocks` blocks at a time. Every window must lie inside the source.
template <KernelRules kRules, Shape kShape, int kBlocks>
class VectorSampler {
 public:
  static constexpr int32_t kPixels = kBlocks * kBlockWidth;

  HWY_INLINE VectorSampler(const CellImages<kRules.layout>& images, const RowPair& row)
      : images_(images),
        row_(row),
        window_(row.start - Position{0, windowRowsAbove<kShape>(row) * kOnePixel}),
        blockStep_(row.step * kBlockWidth),
        toChroma_(chromaOffset<kRules>(row) + row.start - window_) {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    const int64_t rowsAbove = windowRowsAbove<kShape>(row) << (kWeightBits + BlockLanes::kStepBits);
    tapOffsets_ = laneOffsets(lanes.stepX, 0) + load(kRightTapOffsets);
    rowOffsets_ = laneOffsets(lanes.stepY, lanes.biasY + rowsAbove);
    phases_ = PhaseCounter(window_.x * 2, window_.y * 2, blockStep_.x * 2, blockStep_.y * 2);
    chromaPhases_ = PhaseCounter(window_.x + toChroma_.x, 0, blockStep_.x, 0);
  }

  /// Draws the row, whose width is a multiple of kPixels.
  HWY_INLINE void draw() {
    for (ptrdiff_t x = row_.begin; x < row_.end; x += kPixels) {
      const Bytes phases = hn::BitCast(kBytes, hn::ShiftRight<16 - kWeightBits>(phases_.advance()));
      const Bytes tapPositions = spread<0>(phases) + tapOffsets_;
      const Bytes tapColumns = hn::ShiftRight<kWeightBits>(tapPositions);
      drawLuma(x, tapPositions, tapColumns, spread<2>(phases));
      if constexpr (hasChroma(kRules.layout)) drawChroma(x, tapColumns);
      window_ += blockStep_ * kBlocks;
    }
  }

 private:
  using ByteTag = hn::FixedTag<uint8_t, kBlocks * kBlockBytes>;
  using Bytes = hn::Vec<ByteTag>;
  using Words = WordsOf<Bytes>;
  using BlockTag = hn::Full128<uint8_t>;

  static constexpr ByteTag kBytes{};
  static constexpr hn::Repartition<uint16_t, ByteTag> kWords{};
  static constexpr hn::Repartition<uint32_t, ByteTag> kQuads{};
  static constexpr bool kIsPlanar = kRules.layout == Layout::Planar420;

  alignas(16) static constexpr std::array<uint16_t, kBlockWidth> kLaneNumbers{0, 1, 2, 3, 4, 5, 6, 7};
  static constexpr BlockPattern kHighByteOfPixel = patternOfTaps([](int pixel, int) { return 2 * pixel + 1; });
  static constexpr BlockPattern kRightTapOffsets = patternOfTaps([](int, int side) { return kFullWeight * side; });
  static constexpr BlockPattern kWeightlessFractions =
      patternOfTaps([](int, int side) { return side == 0 ? kFullWeight : 0; });
  static constexpr BlockPattern kChromaTaps = patternOfChroma(kRules.layout, [](int lane, int component) {
    return tapByte(component == 0 ? lane : secondChromaLane<kRules>(lane), 0);
  });
  static constexpr BlockPattern kChromaComponentOffsets =
      patternOfChroma(kRules.layout, [](int, int component) { return component * (kIsPlanar ? kBlockWidth : 1); });

  /// The low 16 bits of two coordinates of each block's origin, in its first two words. They hold the fractions, and
  /// counting them here spares a transfer from the scalar registers for every block.
  class PhaseCounter {
   public:
    PhaseCounter() = default;
    HWY_INLINE PhaseCounter(int64_t first, int64_t second, int64_t firstStep, int64_t secondStep)
        : phases_(pair(first, second)), step_(pair(firstStep, secondStep)) {
      if constexpr (kBlocks == 2) {
        phases_ += hn::IfThenZeroElse(hn::FirstN(kWords, kBlockWidth), step_);
        step_ += step_;
      }
    }

    /// The phases of the current blocks; moves on to the next.
    HWY_INLINE Words advance() { return std::exchange(phases_, phases_ + step_); }

   private:
    static HWY_INLINE Words pair(int64_t first, int64_t second) {
      return hn::BitCast(kWords, hn::Set(kQuads, static_cast<uint16_t>(first) | static_cast<uint32_t>(second) << 16));
    }

    Words phases_;
    Words step_;
  };

  static HWY_INLINE Bytes load(const BlockPattern& pattern) { return hn::LoadDup128(kBytes, pattern.data()); }

  /// Fills each block with its byte `kByte`.
  template <uint8_t kByte>
  static HWY_INLINE Bytes spread(Bytes bytes) {
    return hn::TableLookupBytes(bytes, hn::Set(kBytes, kByte));
  }

  /// BlockLanes' offset of each pixel, in both of its taps.
  static HWY_INLINE Bytes laneOffsets(int64_t step, int64_t bias) {
    const Words offsets = hn::LoadDup128(kWords, kLaneNumbers.data()) * hn::Set(kWords, static_cast<uint16_t>(step)) +
                          hn::Set(kWords, static_cast<uint16_t>(bias));
    return hn::TableLookupBytes(hn::BitCast(kBytes, offsets), load(kHighByteOfPixel));
  }

  /// A vector of loadBlock(window position) for each of the current blocks.
  template <typename LoadBlock>
  HWY_INLINE Bytes loadBlocks(LoadBlock loadBlock) const {
    if constexpr (kBlocks == 1) {
      return loadBlock(window_);
    } else {
      return hn::Combine(kBytes, loadBlock(window_ + blockStep_), loadBlock(window_));
    }
  }

  /// Each block begins with two groups of `kGroupBytes`. Stores the first groups in a row, and likewise the second.
  template <size_t kGroupBytes>
  static HWY_INLINE void storeGroups(Bytes bytes, uint8_t* first, uint8_t* second) {
    constexpr size_t kRowBytes = kBlocks * kGroupBytes;
    if constexpr (kBlocks == 2) {
      static constexpr std::array<int32_t, 8> kOrder =
          kGroupBytes == 8 ? std::array{0, 1, 4, 5, 2, 3, 6, 7} : std::array{0, 4, 1, 5, 2, 6, 3, 7};
      bytes = hn::BitCast(kBytes,
                          hn::TableLookupLanes(hn::BitCast(kQuads, bytes), hn::SetTableIndices(kQuads, kOrder.data())));
    }
    const hn::FixedTag<uint8_t, kRowBytes> row;
    const auto rows = lowest<2 * kRowBytes>(bytes);
    hn::StoreU(hn::LowerHalf(row, rows), row, first);
    if (second) hn::StoreU(hn::UpperHalf(row, rows), row, second);
  }

  template <size_t kCount, typename Vector>
  static HWY_INLINE auto lowest(Vector bytes) {
    if constexpr (hn::MaxLanes(hn::DFromV<Vector>()) == kCount) {
      return bytes;
    } else {
      return lowest<kCount>(hn::LowerHalf(bytes));
    }
  }

  HWY_INLINE Bytes tapsOfRow(int windowRow, Bytes tapColumns) const {
    const auto& luma = images_.src.luma;
    const Bytes samples = loadBlocks([&](Position at) {
      return hn::LoadU(BlockTag(), luma.address(pixelOf(at.x), pixelOf(at.y)) + windowRow * luma.pitch());
    });
    return hn::TableLookupBytes(samples, tapColumns);
  }

  HWY_INLINE void drawLuma(ptrdiff_t x, Bytes tapPositions, Bytes tapColumns, Bytes rowPositions) const {
    Bytes top = tapsOfRow(0, tapColumns);
    Bytes middle = tapsOfRow(1, tapColumns);
    Bytes bottom = tapsOfRow(2, tapColumns);
    if constexpr (kShape != Shape::LevelRows) {
      const hn::RebindToSigned<ByteTag> signedBytes;
      rowPositions += rowOffsets_;
      const auto isLower =
          hn::RebindMask(kBytes, hn::BitCast(signedBytes, rowPositions) > hn::Set(signedBytes, kFullWeight - 1));
      top = hn::IfThenElse(isLower, middle, top);
      middle = hn::IfThenElse(isLower, bottom, middle);
      bottom = hn::IfThenElse(isLower, tapsOfRow(3, tapColumns), bottom);
    }

    const Bytes tapWeights = distance(tapPositions & hn::Set(kBytes, kFullWeight - 1), load(kWeightlessFractions));
    const Words lowerWeights = fractionsOfLeftTaps(rowPositions);
    const Words upperWeights = hn::Set(kWords, kFullWeight) - lowerWeights;
    const Words shared = weighTaps(middle, tapWeights);
    const Words even = weighTaps(top, tapWeights) * upperWeights + shared * lowerWeights;
    const Words odd = shared * upperWeights + weighTaps(bottom, tapWeights) * lowerWeights;
    uint8_t* out = images_.dst.luma.address(x, row_.y);
    storeGroups<kBlockWidth>(roundToBytes(even, odd), out, out + images_.dst.luma.pitch());
  }

  HWY_INLINE void drawChroma(ptrdiff_t x, Bytes tapColumns) {
    if constexpr (kRules.chromaSite == ChromaSite::Centre) {
      const Bytes phases = hn::BitCast(kBytes, hn::ShiftRight<15 - kWeightBits>(chromaPhases_.advance()));
      tapColumns = hn::ShiftRight<kWeightBits>(spread<0>(phases) + tapOffsets_);
    }
    const Bytes columns = hn::TableLookupBytes(tapColumns, load(kChromaTaps));
    const Bytes offsets = kIsPlanar ? hn::ShiftRight<1>(columns) : hn::AndNot(hn::Set(kBytes, 1), columns);
    const Bytes samples = loadBlocks([&](Position at) { return loadChroma(at + toChroma_); });
    const Bytes chroma = hn::TableLookupBytes(samples, offsets | load(kChromaComponentOffsets));

    const auto& [first, second] = images_.dst.chroma;
    if constexpr (kIsPlanar) {
      storeGroups<kBlockWidth / 2>(chroma, first.address(x >> 1, row_.y >> 1), second.address(x >> 1, row_.y >> 1));
    } else {
      storeGroups<kBlockWidth>(chroma, first.row(row_.y >> 1) + x, nullptr);
    }
  }

  /// Eight chroma samples of each component.
  HWY_INLINE hn::Vec<BlockTag> loadChroma(Position at) const {
    const auto addressOf = [&](int component) {
      return images_.src.chroma[component].address(pairOf(at.x), pairOf(at.y));
    };
    if constexpr (kIsPlanar) {
      const hn::Half<BlockTag> half;
      return hn::Combine(BlockTag(), hn::LoadU(half, addressOf(1)), hn::LoadU(half, addressOf(0)));
    } else {
      return hn::LoadU(BlockTag(), addressOf(0));
    }
  }

  const CellImages<kRules.layout>& images_;
  RowPair row_;
  Position window_;  ///< The current block's origin, moved up into its window's top row.
  Position blockStep_;
  Position toChroma_;          ///< From `window_`.
  Bytes tapOffsets_;           ///< Sixteenths of a pixel from the origin to each tap.
  Bytes rowOffsets_;           ///< Likewise downwards, from `window_`.
  PhaseCounter phases_;        ///< x and y, doubled: the fraction is the top four bits.
  PhaseCounter chromaPhases_;  ///< x: the place in a pair of pixels is the top five bits.
};

/// How many pixels, from the beginning of a row of whole blocks, have their windows inside the source and lie inside
/// the destination.
template <KernelRules kRules, Shape kShape>
HWY_INLINE int32_t vectorPixels(const CellImages<kRules.layout>& images, const RowPair& row) {
  const auto fitsWindow = [&](Position origin) {
    const Position chroma = origin + chromaOffset<kRules>(row);
    const int64_t top = pixelOf(origin.y) - windowRowsAbove<kShape>(row);
    const int64_t height = images.src.luma.height();
    return top >= 0 && top + kWindowRows<kShape> <= height &&
           pixelOf(chroma.x) + kBlockBytes <= images.src.luma.width() &&
           (kRules.chromaSite == ChromaSite::FirstPixel || (chroma.y >= 0 && pixelOf(chroma.y) < height));
  };
  if (row.begin < 0 || row.y + 1 >= images.dst.luma.height() || row.start.x < 0 || !fitsWindow(row.start)) return 0;

  // The blocks lie on a line, so those between two that fit do too.
  int32_t pixels = std::min(row.width(), images.dst.luma.width() - row.begin) & -kBlockWidth;
  while (pixels > 0 && !fitsWindow(row.at(pixels - kBlockWidth))) pixels -= kBlockWidth;
  return std::max(pixels, 0);
}

/// Draws the leading blocks of `row` that need no clamping, and returns how many pixels that is.
template <KernelRules kRules, Shape kShape>
HWY_INLINE int32_t drawVectorBlocks(const CellImages<kRules.layout>& images, const RowPair& row) {
  using Widest = VectorSampler<kRules, kShape, HWY_MAX_BYTES >= 2 * kBlockBytes && HWY_TARGET <= HWY_AVX2 ? 2 : 1>;
  const int32_t pixels = vectorPixels<kRules, kShape>(images, row);
  const int32_t widePixels = pixels & -Widest::kPixels;
  Widest(images, row.first(widePixels)).draw();
  if (widePixels < pixels) VectorSampler<kRules, kShape, 1>(images, row.first(pixels).after(widePixels)).draw();
  return pixels;
}

}  // namespace nadrel::cell
