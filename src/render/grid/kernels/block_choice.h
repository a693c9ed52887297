#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "render/grid/cell_kernels.h"
#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

/// Decides which pixels of a cell are drawn in blocks.
///
/// Blocks round where single pixels truncate, and place their lanes more coarsely, so the choice is part of the
/// picture. It depends on the geometry alone: never on the CPU, nor on how a block is computed. In particular the
/// guards at the source's end protect no read; the samplers do that for themselves.
template <KernelRules kRules, Shape kShape>
class BlockChoice {
 public:
  explicit BlockChoice(const nad_Renderer2_DrawRectArg& cell)
      : height_(cell.src->height),
        lumaPitch_(cell.src->pitches[0]),
        chromaPitch_(cell.src->pitches[1]),
        margin_(keepsMargin(*cell.rect, *cell.dst) ? kBlockWidth : 0) {}

  /// How many of the row's pixels, from its beginning, are drawn in blocks: those before the first that may not run.
  int32_t blockPixels(const RowPair& row) const {
    if (!stepAllowsBlocks(row)) return 0;
    const int32_t most = mostBlockPixels(row);
    if (lanesAlwaysFit(row) && isAboveGuardedRows(row)) return most;

    int32_t pixels = 0;
    while (pixels < most && blockMayRun(row, row.at(pixels))) pixels += kBlockWidth;
    return pixels;
  }

  /// The blockPixels of every row pair from `first` to `last`, which lie above the guarded rows, if those two settle
  /// it. Steps change steadily down a cell, so a range that holds at both ends holds between them.
  std::optional<int32_t> commonBlockPixels(const RowPair& first, const RowPair& last) const {
    const Position lowStep = least(first.step, last.step);
    const Position highStep = greatest(first.step, last.step);
    if (kRules.blockSpan == kNoBlocks || highStep.x < 0 || lowStep.x >= kStepLimit) return 0;
    if (kBoundsSlope && (lowStep.y >= kSlopeLimit || highStep.y <= -kSlopeLimit)) return 0;
    if (stepAllowsBlocks(first) && stepAllowsBlocks(last) && lanesAlwaysFit(first) && lanesAlwaysFit(last)) {
      return mostBlockPixels(first);
    }
    return std::nullopt;
  }

  /// No guard looks at a block whose luma and chroma start above this many last rows of the source.
  static constexpr int64_t kGuardedRows = 4;

 private:
  static constexpr int64_t kStepLimit = 15 * kOnePixel / kBlockWidth;
  static constexpr bool kBoundsSlope = kShape == Shape::General && kRules.stepping == Stepping::Fine;
  static constexpr int64_t kSlopeLimit = kOnePixel / 4;
  static constexpr int64_t kNarrowRead = 8;  ///< Samples.
  static constexpr int64_t kWideRead = 16;

  static bool keepsMargin(const nad_Rect& rect, const nad_Image& dst) {
    if (kRules.blockMargin == BlockMargin::LastCell) return rect.bottom >= dst.height && rect.right >= dst.width;
    return kRules.blockMargin == BlockMargin::NearCorner && rect.bottom >= dst.height - 2 &&
           rect.right >= dst.width - 15;
  }

  static bool stepAllowsBlocks(const RowPair& row) {
    return row.step.x >= 0 && row.step.x < kStepLimit && (!kBoundsSlope || std::abs(row.step.y) < kSlopeLimit);
  }

  int32_t mostBlockPixels(const RowPair& row) const { return std::max((row.width() - margin_) & -kBlockWidth, 0); }

  /// Whether a block's lanes stay within their spans wherever in a pixel it starts.
  static bool lanesAlwaysFit(const RowPair& row) {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    return lanes.columnSpan(kFullWeight - 1) <= kRules.blockSpan &&
           std::abs(lanes.rowOffset(BlockLanes::kLast)) <= kFullWeight;
  }

  bool isAboveGuardedRows(const RowPair& row) const {
    const int64_t lowest = std::max(row.start.y, row.at(row.width()).y);
    return !amongLastRows(pixelOf(lowest + std::max<int64_t>(chromaOffset<kRules>(row).y, 0)), kGuardedRows);
  }

  bool blockMayRun(const RowPair& row, Position origin) const {
    const BlockLanes lanes = blockLanesOf<kRules, kShape>(row);
    const int64_t columnSpan = lanes.columnSpan(fractionOf(origin.x));
    int64_t rowSpan = lanes.rowSpan(fractionOf(origin.y));
    const int64_t oddRowSpan = lanes.rowSpan(fractionOf(origin.y + oddRowOffset<kRules>(row)));
    if (std::abs(oddRowSpan) > std::abs(rowSpan)) rowSpan = oddRowSpan;
    if (columnSpan > kRules.blockSpan || std::abs(rowSpan) > 1) return false;
    return !lumaIsGuarded(origin, columnSpan, rowSpan) && !chromaIsGuarded(row, origin);
  }

  /// Whether `row` is one of the source's last `rows`, or lies below them.
  bool amongLastRows(int64_t row, int64_t rows) const { return row + rows >= height_; }

  bool lumaIsGuarded(Position origin, int64_t columnSpan, int64_t rowSpan) const {
    const int64_t column = pixelOf(origin.x);
    const int64_t row = pixelOf(origin.y);
    const int64_t taps = columnSpan < kNarrowRead - 1 ? kNarrowRead
                         : columnSpan < kNarrowRead   ? kNarrowRead + 1
                                                      : kWideRead;
    if (kRules.endGuard == EndGuard::Interleaved) return amongLastRows(row, 3) && 2 * (column + taps) > lumaPitch_;

    const bool wideReadIsGuarded = amongLastRows(row, 2) && column + kWideRead > lumaPitch_;
    const bool reachesLower = rowSpan == 1 && taps > kNarrowRead;
    const bool tapsAreGuarded = amongLastRows(row, reachesLower ? 4 : 3) && column + taps > lumaPitch_;
    if (kRules.endGuard == EndGuard::Gray) return wideReadIsGuarded;
    if (kRules.endGuard == EndGuard::HighQuality) return tapsAreGuarded;
    return wideReadIsGuarded || tapsAreGuarded;
  }

  bool chromaIsGuarded(const RowPair& row, Position origin) const {
    if (kRules.endGuard == EndGuard::Semiplanar) {
      return amongLastRows(pixelOf(origin.y), 1) && 2 * pairOf(origin.x) + kNarrowRead > chromaPitch_;
    }
    const Position chroma = origin + chromaOffset<kRules>(row);
    const int64_t lastPair =
        chromaColumnOffset<kRules, kShape>(blockLanesOf<kRules, kShape>(row), origin, chroma, kBlockWidth - 2);
    const int64_t pairsEnd = 2 * pairOf(chroma.x) + (2 * lastPair < kNarrowRead ? kNarrowRead : kWideRead);
    if (kRules.endGuard == EndGuard::Interleaved)
      return amongLastRows(pixelOf(chroma.y), 2) && 2 * pairsEnd > lumaPitch_;

    const int64_t readEnd = kRules.layout == Layout::Planar420 ? pairOf(chroma.x) + kNarrowRead : pairsEnd;
    return kRules.endGuard == EndGuard::HighQuality && pairOf(chroma.y) >= (height_ - 1) / 2 && readEnd > chromaPitch_;
  }

  int64_t height_;
  int64_t lumaPitch_;
  int64_t chromaPitch_;
  int32_t margin_;
};

}  // namespace nadrel::cell
