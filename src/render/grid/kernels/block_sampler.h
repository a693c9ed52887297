// Bilinear blocks in vector code: the same bytes as ScalarSampler::drawBlocks.
//
// A block's taps all lie in a window of 16 columns and 4 rows. Each row of the window is loaded whole and shuffled into
// taps; pixels that lie in the window's second row then take their three rows from one lower.
#pragma once

#include <utility>

#include "render/grid/kernels/cell_images.h"
#include "render/grid/kernels/vector_filter.h"

namespace nadrel::cell {

inline constexpr int kWindowColumns = kRunBytes;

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
/// vector spares every block a transfer from the scalar registers. The count itself is a local of the caller's loop.
template <int kBits>
struct PhaseCounter {
  static constexpr hn::Repartition<uint64_t, decltype(kPixelBytes)> kPositions{};
  using Positions = hn::Vec<decltype(kPositions)>;

  /// The positions of the first two blocks.
  static HWY_INLINE Positions start(PackedPosition first, PackedPosition blockStep) {
    return hn::Add(aligned(first), hn::OddEven(aligned(blockStep), hn::Zero(kPositions)));
  }
  /// What moves them on by two blocks.
  static HWY_INLINE Positions step(PackedPosition blockStep) {
    const Positions once = aligned(blockStep);
    return hn::Add(once, once);
  }

  /// For each pixel, the phase of its block.
  static HWY_INLINE PixelBytes x(Positions positions) { return spread<0>(positions); }
  static HWY_INLINE PixelBytes y(Positions positions) { return spread<4>(positions); }

 private:
  /// With the phase at the top of each coordinate's low word.
  static HWY_INLINE Positions aligned(PackedPosition position) {
    return hn::Set(kPositions, position.bits() << (16 - kBits - (kQ15Shift - kWeightBits)));
  }

  template <int kByte>
  static HWY_INLINE PixelBytes spread(Positions positions) {
    static constexpr PixelPattern kOfBlock = patternOf([](int block, int) { return block * sizeof(uint64_t) + kByte; });
    const Words phases = hn::ShiftRight<16 - kBits>(hn::BitCast(kWords, positions));
    return hn::TableLookupBytes(hn::BitCast(kPixelBytes, phases), loadPattern(kOfBlock));
  }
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
        toChroma_(chromaOffset<kRules>(row)) {}

  /// Draws the row, which is not empty and whose width is a multiple of `kBlocks` blocks.
  HWY_INLINE void draw() {
    using Phases = PhaseCounter<kWeightBits>;
    using ChromaPhases = PhaseCounter<kWeightBits + 1>;
    const typename Phases::Positions phaseStep = Phases::step(blockStep_);
    typename Phases::Positions phases = Phases::start(origin_, blockStep_);
    const typename ChromaPhases::Positions chromaPhaseStep = ChromaPhases::step(blockStep_);
    typename ChromaPhases::Positions chromaPhases = ChromaPhases::start(origin_ + toChroma_, blockStep_);
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row_);
    const int64_t belowWindowTop = windowRowsAbove<kShape>(row_) * (kFullWeight << BlockLanes::kStepBits);
    // Sixteenths of a pixel from the block's origin; likewise downwards (not used by LevelRows), plus the window's rows
    // above the origin.
    const PixelBytes columnOffsets = laneOffsets(0, lanes.stepX, kOwnLane);
    const PixelBytes rowOffsets = laneOffsets(lanes.biasY + belowWindowTop, lanes.stepY, kOwnLane);
    const PixelBytes chromaOffsets = kChromaLane == kOwnLane ? columnOffsets : laneOffsets(0, lanes.stepX, kChromaLane);
    ptrdiff_t x = row_.begin;
    do {
      const PixelBytes columnPhases = Phases::x(phases);
      const PixelBytes rowPhases = Phases::y(phases);
      drawLuma(x, hn::Add(columnPhases, columnOffsets),
               kShape == Shape::LevelRows ? rowPhases : hn::Add(rowPhases, rowOffsets));
      if constexpr (hasChroma(kRules.layout)) {
        const PixelBytes chromaPhasesX =
            kRules.chromaSite == ChromaSite::Centre ? ChromaPhases::x(chromaPhases) : columnPhases;
        drawChroma(x, hn::Add(chromaPhasesX, chromaOffsets));
      }
      origin_ = lastOrigin() + blockStep_;
      phases = hn::Add(phases, phaseStep);
      chromaPhases = hn::Add(chromaPhases, chromaPhaseStep);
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
  template <int kBytesPerBlock, int kBytes = kRunBytes>
  static HWY_INLINE void store(hn::Vec<hn::FixedTag<uint8_t, kBytes>> bytes, uint8_t* to) {
    if constexpr (kBytes == kBytesPerBlock * kBlocks) {
      hn::StoreU(bytes, hn::FixedTag<uint8_t, kBytes>(), to);
    } else {
      // A fixed-size tag rather than a halved one: scalable targets count the lanes of a halved tag loosely.
      const hn::FixedTag<uint8_t, kBytes / 2> half;
      store<kBytesPerBlock, kBytes / 2>(hn::LowerHalf(half, bytes), to);
    }
  }

  HWY_INLINE PackedPosition lastOrigin() const { return kBlocks == 2 ? origin_ + blockStep_ : origin_; }

  HWY_INLINE const uint8_t* windowOf(PackedPosition origin) const {
    return windowOrigin_ + (pixelOf(origin.y()) * images_.src.luma.pitch() + pixelOf(origin.x()));
  }

  /// `columnPositions` and `rowPositions` hold each pixel's sixteenths from the window's origin.
  HWY_INLINE void drawLuma(ptrdiff_t x, PixelBytes columnPositions, PixelBytes rowPositions) const {
    const uint8_t* first = windowOf(origin_);
    const uint8_t* last = windowOf(lastOrigin());
    const ptrdiff_t pitch = images_.src.luma.pitch();
    filterWindows<true, kShape != Shape::LevelRows>(
        [&](int row, int block) { return hn::LoadU(kRun, (block == 0 ? first : last) + row * pitch); }, columnPositions,
        rowPositions,
        [&](Run even, Run odd) {
          store<kBlockWidth>(even, images_.dst.luma.address(x, row_.y));
          store<kBlockWidth>(odd, images_.dst.luma.address(x, row_.y + 1));
        });
  }

  HWY_INLINE void drawChroma(ptrdiff_t x, PixelBytes positions) const {
    const PixelBytes columns = kIsPlanar ? hn::ShiftRight<kWeightBits + 1>(positions)
                                         : hn::AndNot(hn::Set(kPixelBytes, 1), hn::ShiftRight<kWeightBits>(positions));
    const Run pairs = toRun(pickBytes(loadChroma(origin_ + toChroma_), loadChroma(lastOrigin() + toChroma_),
                                      hn::Or(columns, loadPattern(kComponentStarts))));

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
      return hn::Combine(kRun, hn::LoadU(kHalfRun, addressOf(1)), hn::LoadU(kHalfRun, addressOf(0)));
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
};

}  // namespace nadrel::cell
