// Bilinear blocks in vector code: the same bytes as ScalarSampler::drawBlocks.
//
// A block's taps all lie in a window of 16 columns and 4 rows. Each row of the window is loaded whole and shuffled into
// taps; pixels that lie in the window's second row then take their three rows from one lower.
#pragma once

#include <utility>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/vector_filter.h"

namespace nadrel::cell {

inline constexpr int kWindowColumns = sizeof(Run);

template <Shape kShape>
inline constexpr int kWindowRows = kShape == Shape::LevelRows ? 3 : 4;

/// How many rows of a block's window lie above that of its first pixel.
template <Shape kShape>
constexpr int64_t windowRowsAbove(const RowPair& row) {
  return kShape != Shape::LevelRows && row.laneSlope < 0 ? 1 : 0;
}

/// A position inside the source, or a step, in one register: y x 2^32 + x. One addition moves both coordinates.
class PackedPosition {
 public:
  explicit PackedPosition(Position position) : bits_((static_cast<uint64_t>(position.y) << 32) + position.x) {}

  PackedPosition operator+(PackedPosition step) const { return PackedPosition(bits_ + step.bits_); }
  uint64_t bits() const { return bits_; }
  int64_t x() const { return static_cast<uint32_t>(bits_); }
  int64_t y() const { return static_cast<int64_t>(bits_ >> 32); }

 private:
  explicit PackedPosition(uint64_t bits) : bits_(bits) {}

  uint64_t bits_;
};

/// The sixteenths of a pixel in the positions of two blocks: `kBits` bits of them. Counting the positions again in a
/// vector spares every block a transfer from the scalar registers.
template <int kBits>
class PhaseCounter {
 public:
  HWY_INLINE PhaseCounter(PackedPosition first, PackedPosition blockStep)
      : step_(aligned(blockStep)), positions_(aligned(first) + hn::OddEven(step_, hn::Zero(kPositions))) {
    step_ += step_;
  }

  /// For each pixel, the phase of its block.
  HWY_INLINE PixelBytes x() const { return spread<0>(); }
  HWY_INLINE PixelBytes y() const { return spread<4>(); }

  HWY_INLINE void advance() { positions_ += step_; }

 private:
  static constexpr hn::Repartition<uint64_t, decltype(kPixelBytes)> kPositions{};
  using Positions = hn::Vec<decltype(kPositions)>;

  /// With the phase at the top of each coordinate's low word.
  static HWY_INLINE Positions aligned(PackedPosition position) {
    return hn::Set(kPositions, position.bits() << (16 - kBits - (kQ15Shift - kWeightBits)));
  }

  template <int kByte>
  HWY_INLINE PixelBytes spread() const {
    static constexpr PixelPattern kOfBlock = patternOf([](int block, int) { return block * sizeof(uint64_t) + kByte; });
    const Words phases = hn::ShiftRight<16 - kBits>(hn::BitCast(kWords, positions_));
    return hn::TableLookupBytes(hn::BitCast(kPixelBytes, phases), loadPattern(kOfBlock));
  }

  Positions step_;
  Positions positions_;
};

/// Steps along one row pair, `kBlocks` blocks at a time: 2, or 1 for a last odd block. Every window must lie inside the
/// source.
template <KernelRules kRules, Shape kShape, int kBlocks>
class BlockSampler {
 public:
  /// `images` should be a local copy, which no store of a pixel can alias.
  HWY_INLINE BlockSampler(const CellImages<kRules.layout>& images, const RowPair& row)
      : images_(images),
        row_(row),
        windowOrigin_(images.src.luma.row(-windowRowsAbove<kShape>(row))),
        origin_(row.start),
        blockStep_(row.step * kBlockWidth),
        toChroma_(chromaOffset<kRules>(row)),
        phases_(origin_, blockStep_),
        chromaPhases_(origin_ + toChroma_, blockStep_) {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    const int64_t belowWindowTop = windowRowsAbove<kShape>(row) * (kFullWeight << BlockLanes::kStepBits);
    columnOffsets_ = laneOffsets(0, lanes.stepX, kOwnLane);
    rowOffsets_ = laneOffsets(lanes.biasY + belowWindowTop, lanes.stepY, kOwnLane);
    chromaOffsets_ = kChromaLane == kOwnLane ? columnOffsets_ : laneOffsets(0, lanes.stepX, kChromaLane);
  }

  /// Draws the row, which is not empty and whose width is a multiple of `kBlocks` blocks.
  HWY_INLINE void draw() {
    ptrdiff_t x = row_.begin;
    do {
      drawLuma(x);
      if constexpr (hasChroma(kRules.layout)) drawChroma(x);
      origin_ = lastOrigin() + blockStep_;
      phases_.advance();
      chromaPhases_.advance();
      x += kBlocks * kBlockWidth;
    } while (x < row_.end);
  }

 private:
  static constexpr bool kIsPlanar = kRules.layout == Layout::Planar420;

  /// Whose offset places a pixel's luma, and whose its chroma byte: the even pixel of a pair carries the first
  /// component and the odd pixel the second. Each names the high byte of that lane's word.
  static constexpr PixelPattern kOwnLane = patternOf([](int, int lane) { return 2 * lane + 1; });
  static constexpr PixelPattern kChromaLane =
      patternOf([](int, int lane) { return 2 * (lane % 2 == 0 ? lane : secondChromaLane<kRules>(lane - 1)) + 1; });

  /// Where each component begins in a window of chroma.
  static constexpr PixelPattern kComponentStarts =
      patternOf([](int, int lane) { return lane % 2 * (kIsPlanar ? kWindowColumns / 2 : 1); });

  /// The offsets of BlockLanes.
  static HWY_INLINE PixelBytes laneOffsets(int64_t bias, int64_t step, const PixelPattern& lanes) {
    return hn::TableLookupBytes(hn::BitCast(kPixelBytes, rampOverLanes(kWords, bias, step)), loadPattern(lanes));
  }

  /// Stores the first `kBytesPerBlock` x `kBlocks` bytes.
  template <int kBytesPerBlock, typename Bytes>
  static HWY_INLINE void store(Bytes bytes, uint8_t* to) {
    if constexpr (hn::MaxLanes(hn::DFromV<Bytes>()) == kBytesPerBlock * kBlocks) {
      hn::StoreU(bytes, hn::DFromV<Bytes>(), to);
    } else {
      store<kBytesPerBlock>(hn::LowerHalf(bytes), to);
    }
  }

  HWY_INLINE PackedPosition lastOrigin() const { return kBlocks == 2 ? origin_ + blockStep_ : origin_; }

  HWY_INLINE const uint8_t* windowOf(PackedPosition origin) const {
    return windowOrigin_ + (pixelOf(origin.y()) * images_.src.luma.pitch() + pixelOf(origin.x()));
  }

  HWY_INLINE void drawLuma(ptrdiff_t x) const {
    const PixelBytes columnPositions = phases_.x() + columnOffsets_;
    const uint8_t* first = windowOf(origin_);
    const uint8_t* last = windowOf(lastOrigin());
    const auto tapsOfRow = [&](int row) {
      const ptrdiff_t below = row * images_.src.luma.pitch();
      const Windows windows = windowsOf(hn::LoadU(kRun, first + below), hn::LoadU(kRun, last + below));
      return pickTaps(windows, hn::ShiftRight<kWeightBits>(columnPositions));
    };

    Taps top = tapsOfRow(0);
    Taps middle = tapsOfRow(1);
    Taps bottom = tapsOfRow(2);
    PixelBytes rowPositions = phases_.y();
    if constexpr (kShape != Shape::LevelRows) {
      const hn::RebindToSigned<decltype(kPixelBytes)> signedBytes;
      rowPositions += rowOffsets_;
      const PixelMask isLower =
          hn::RebindMask(kPixelBytes, hn::BitCast(signedBytes, rowPositions) > hn::Set(signedBytes, kFullWeight - 1));
      top = selectTaps(isLower, middle, top);
      middle = selectTaps(isLower, bottom, middle);
      bottom = selectTaps(isLower, tapsOfRow(3), bottom);
    }
    const RowRuns pixels = filterTaps<true>(top, middle, bottom, columnPositions, rowPositions);
    store<kBlockWidth>(pixels.even, images_.dst.luma.address(x, row_.y));
    store<kBlockWidth>(pixels.odd, images_.dst.luma.address(x, row_.y + 1));
  }

  HWY_INLINE void drawChroma(ptrdiff_t x) const {
    const PixelBytes positions =
        (kRules.chromaSite == ChromaSite::Centre ? chromaPhases_.x() : phases_.x()) + chromaOffsets_;
    const PixelBytes columns = kIsPlanar ? hn::ShiftRight<kWeightBits + 1>(positions)
                                         : hn::AndNot(hn::Set(kPixelBytes, 1), hn::ShiftRight<kWeightBits>(positions));
    const Windows windows = windowsOf(loadChroma(origin_ + toChroma_), loadChroma(lastOrigin() + toChroma_));
    const Run pairs = toRun(pickBytes(windows, columns | loadPattern(kComponentStarts)));

    const auto& [first, second] = images_.dst.chroma;
    if constexpr (kIsPlanar) {
      store<kBlockWidth / 2>(hn::ConcatEven(kRun, pairs, pairs), first.address(x >> 1, row_.y >> 1));
      store<kBlockWidth / 2>(hn::ConcatOdd(kRun, pairs, pairs), second.address(x >> 1, row_.y >> 1));
    } else {
      store<kBlockWidth>(pairs, first.row(row_.y >> 1) + x);
    }
  }

  /// Eight chroma samples of each component.
  HWY_INLINE Run loadChroma(PackedPosition at) const {
    const auto addressOf = [&](int component) {
      return images_.src.chroma[component].address(pairOf(at.x()), pairOf(at.y()));
    };
    if constexpr (kIsPlanar) {
      const hn::Half<decltype(kRun)> half;
      return hn::Combine(kRun, hn::LoadU(half, addressOf(1)), hn::LoadU(half, addressOf(0)));
    } else {
      return hn::LoadU(kRun, addressOf(0));
    }
  }

  const CellImages<kRules.layout>& images_;
  RowPair row_;
  const uint8_t* windowOrigin_;  ///< The window of a block that starts in the source's first pixel.
  PackedPosition origin_;        ///< Of the current block.
  PackedPosition blockStep_;
  PackedPosition toChroma_;
  PhaseCounter<kWeightBits> phases_;
  PhaseCounter<kWeightBits + 1> chromaPhases_;
  PixelBytes columnOffsets_;  ///< Sixteenths of a pixel from the block's origin.
  PixelBytes rowOffsets_;     ///< Likewise downwards, plus the window's rows above the origin.
  PixelBytes chromaOffsets_;
};

}  // namespace nadrel::cell
