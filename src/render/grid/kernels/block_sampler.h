// Bilinear blocks in vector code: the same bytes as ScalarSampler::drawBlocks, one block to each 16 bytes of a vector.
//
// A block's taps all lie in a window of 16 columns and 4 rows. Each row of the window is loaded whole and shuffled into
// taps; pixels that lie in the window's second row then take their three rows from one lower.
#pragma once

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/tap_vector.h"

namespace nadrel::cell {

inline constexpr int kBlocksPerVector = HWY_TARGET <= HWY_AVX2 ? 2 : 1;

inline constexpr int kWindowColumns = kBlockBytes;

template <Shape kShape>
inline constexpr int kWindowRows = kShape == Shape::LevelRows ? 3 : 4;

/// How many rows of a block's window lie above that of its first pixel.
template <Shape kShape>
constexpr int64_t windowRowsAbove(const RowPair& row) {
  return kShape != Shape::LevelRows && row.laneSlope < 0 ? 1 : 0;
}

/// The pattern with valueOf(lane, component) in each of a block's eight chroma bytes, as the layout stores them:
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

/// The lowest `kCount` bytes of a vector.
template <size_t kCount, typename Bytes>
HWY_INLINE auto lowestBytes(Bytes bytes) {
  if constexpr (hn::MaxLanes(hn::DFromV<Bytes>()) == kCount) {
    return bytes;
  } else {
    return lowestBytes<kCount>(hn::LowerHalf(bytes));
  }
}

/// Each block begins with two groups of 4 or 8 bytes. Gives the first groups of all blocks, then their second groups.
template <size_t kGroupBytes, typename Bytes>
HWY_INLINE auto collateGroups(Bytes bytes) {
  if constexpr (sizeof(Bytes) == kBlockBytes) {
    return lowestBytes<2 * kGroupBytes>(bytes);
  } else {
    static constexpr std::array kOrder = kGroupBytes == 8 ? std::array{0, 1, 4, 5, 2, 3, 6, 7} : std::array{0, 4, 1, 5, 2, 6, 3, 7};
    const hn::Repartition<uint32_t, hn::DFromV<Bytes>> quads;
    const auto collated = hn::TableLookupLanes(hn::BitCast(quads, bytes), hn::SetTableIndices(quads, kOrder.data()));
    return lowestBytes<4 * kGroupBytes>(hn::BitCast(hn::DFromV<Bytes>(), collated));
  }
}

/// Steps along one row pair, `kBlocks` blocks at a time. Every window must lie inside the source.
template <KernelRules kRules, Shape kShape, int kBlocks>
class BlockSampler {
 public:
  static constexpr int32_t kPixels = kBlocks * kBlockWidth;

  /// `images` should be a local copy, which no store of a pixel can alias.
  HWY_INLINE BlockSampler(const CellImages<kRules.layout>& images, const RowPair& row)
      : images_(images),
        row_(row),
        windowOrigin_(images.src.luma.row(-windowRowsAbove<kShape>(row))),
        origin_(row.start),
        blockStep_(row.step * kBlockWidth),
        toChroma_(chromaOffset<kRules>(row)),
        phases_(origin_ * 2, blockStep_ * 2),
        chromaPhases_(origin_ + toChroma_, blockStep_) {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    const int64_t belowWindowTop = windowRowsAbove<kShape>(row) * (kFullWeight << BlockLanes::kStepBits);
    tapOffsets_ = highBytesAsTaps(rampOverPixels(kWords, 0, lanes.stepX)) + loadPattern(kBytes, kRightTapOffsets);
    rowOffsets_ = highBytesAsTaps(rampOverPixels(kWords, lanes.biasY + belowWindowTop, lanes.stepY));
  }

  /// Draws the row, whose width is a multiple of kPixels.
  HWY_INLINE void draw() {
    for (ptrdiff_t x = row_.begin; x < row_.end; x += kPixels) {
      const Bytes fractions = phases_.template takeTopBits<kWeightBits>();
      const Bytes tapPositions = PhaseCounter::spreadX(fractions) + tapOffsets_;
      const Bytes tapColumns = hn::ShiftRight<kWeightBits>(tapPositions);
      drawLuma(x, tapPositions, tapColumns, PhaseCounter::spreadY(fractions));
      if constexpr (hasChroma(kRules.layout)) drawChroma(x, tapColumns);
      origin_ += blockStep_ * kBlocks;
    }
  }

 private:
  using ByteTag = hn::FixedTag<uint8_t, kBlocks * kBlockBytes>;
  using BlockTag = hn::Full128<uint8_t>;
  using Bytes = hn::Vec<ByteTag>;
  using Words = WordsOf<Bytes>;

  static constexpr ByteTag kBytes{};
  static constexpr hn::Repartition<uint16_t, ByteTag> kWords{};
  static constexpr bool kIsPlanar = kRules.layout == Layout::Planar420;

  static constexpr BlockPattern kRightTapOffsets = patternOfTaps([](int, int side) { return kFullWeight * side; });
  static constexpr BlockPattern kChromaTaps = patternOfChroma(kRules.layout, [](int lane, int component) {
    return tapByte(component == 0 ? lane : secondChromaLane<kRules>(lane), 0);
  });
  static constexpr BlockPattern kChromaComponentOffsets =
      patternOfChroma(kRules.layout, [](int, int component) { return component * (kIsPlanar ? kBlockWidth : 1); });

  /// The low 16 bits of a position for each block. They hold its fractions, and counting them in a vector spares every
  /// block a transfer from the scalar registers.
  class PhaseCounter {
   public:
    HWY_INLINE PhaseCounter(Position first, Position step) : phases_(lowBits(first)), step_(lowBits(step)) {
      if constexpr (kBlocks == 2) {
        phases_ += hn::IfThenZeroElse(hn::FirstN(kWords, kBlockWidth), step_);
        step_ += step_;
      }
    }

    /// For the current blocks; moves on to the next.
    template <int kBits>
    HWY_INLINE Bytes takeTopBits() {
      return hn::BitCast(kBytes, hn::ShiftRight<16 - kBits>(std::exchange(phases_, phases_ + step_)));
    }

    /// Fill each block with one coordinate of what takeTopBits gave.
    static HWY_INLINE Bytes spreadX(Bytes bits) { return hn::TableLookupBytes(bits, hn::Zero(kBytes)); }
    static HWY_INLINE Bytes spreadY(Bytes bits) { return hn::TableLookupBytes(bits, hn::Set(kBytes, 2)); }

   private:
    static HWY_INLINE Words lowBits(Position position) {
      const uint32_t both = static_cast<uint16_t>(position.x) | static_cast<uint32_t>(position.y) << 16;
      return hn::BitCast(kWords, hn::Set(hn::Repartition<uint32_t, ByteTag>(), both));
    }

    Words phases_;
    Words step_;
  };

  /// A vector of loadBlock(origin) for each of the current blocks.
  template <typename LoadBlock>
  HWY_INLINE Bytes loadBlocks(LoadBlock loadBlock) const {
    if constexpr (kBlocks == 1) {
      return loadBlock(origin_);
    } else {
      return hn::Combine(kBytes, loadBlock(origin_ + blockStep_), loadBlock(origin_));
    }
  }

  HWY_INLINE Bytes tapsOfRow(int windowRow, Bytes tapColumns) const {
    const ptrdiff_t pitch = images_.src.luma.pitch();
    const Bytes samples = loadBlocks([&](Position origin) {
      return hn::LoadU(BlockTag(), windowOrigin_ + windowRow * pitch + (pixelOf(origin.y) * pitch + pixelOf(origin.x)));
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
    const Bytes pixels = narrowToBytes<true>(filterTaps(top, middle, bottom, tapPositions, rowPositions));
    const auto& luma = images_.dst.luma;
    storeHalves(collateGroups<kBlockWidth>(pixels), luma.address(x, row_.y), luma.address(x, row_.y + 1));
  }

  HWY_INLINE void drawChroma(ptrdiff_t x, Bytes tapColumns) {
    if constexpr (kRules.chromaSite == ChromaSite::Centre) {
      const Bytes pairFractions = chromaPhases_.template takeTopBits<kWeightBits + 1>();
      tapColumns = hn::ShiftRight<kWeightBits>(PhaseCounter::spreadX(pairFractions) + tapOffsets_);
    }
    const Bytes columns = hn::TableLookupBytes(tapColumns, loadPattern(kBytes, kChromaTaps));
    const Bytes offsets = kIsPlanar ? hn::ShiftRight<1>(columns) : hn::AndNot(hn::Set(kBytes, 1), columns);
    const Bytes samples = loadBlocks([&](Position origin) { return loadChroma(origin + toChroma_); });
    const Bytes chroma = hn::TableLookupBytes(samples, offsets | loadPattern(kBytes, kChromaComponentOffsets));

    const auto& [first, second] = images_.dst.chroma;
    if constexpr (kIsPlanar) {
      storeHalves(collateGroups<kBlockWidth / 2>(chroma), first.address(x >> 1, row_.y >> 1), second.address(x >> 1, row_.y >> 1));
    } else {
      hn::StoreU(hn::LowerHalf(collateGroups<kBlockWidth>(chroma)), hn::Half<ByteTag>(), first.row(row_.y >> 1) + x);
    }
  }

  /// Eight chroma samples of each component.
  HWY_INLINE hn::Vec<BlockTag> loadChroma(Position at) const {
    const auto addressOf = [&](int component) { return images_.src.chroma[component].address(pairOf(at.x), pairOf(at.y)); };
    if constexpr (kIsPlanar) {
      const hn::Half<BlockTag> half;
      return hn::Combine(BlockTag(), hn::LoadU(half, addressOf(1)), hn::LoadU(half, addressOf(0)));
    } else {
      return hn::LoadU(BlockTag(), addressOf(0));
    }
  }

  const CellImages<kRules.layout>& images_;
  RowPair row_;
  const uint8_t* windowOrigin_;  ///< The window of a block that starts in the source's first pixel.
  Position origin_;              ///< Of the current block.
  Position blockStep_;
  Position toChroma_;
  PhaseCounter phases_;  ///< Doubled, so that the top bit is half a pixel.
  PhaseCounter chromaPhases_;
  Bytes tapOffsets_;  ///< Sixteenths of a pixel from the origin to each tap.
  Bytes rowOffsets_;  ///< Likewise downwards, plus the window's rows above the origin.
};

}  // namespace nadrel::cell
