#pragma once

#include <cstdint>

/// What sets the families of cell kernels apart. Every rule here shows in the output bytes.
namespace nadrel::cell {

/// What a kernel assumes of the source quadrilateral.
enum class Shape {
  General,        ///< Any four corners.
  Parallelogram,  ///< The bottom-right corner is ignored.
  LevelRows,      ///< So is the height of the top-right corner.
};

/// Where an image keeps its samples.
enum class Layout { Gray, GrayFloat, Semiplanar420, Planar420, Planar422, Planar422Float, Yuyv, Uyvy };

/// How a luma value is made.
enum class Filter {
  Bilinear,  ///< Weights in sixteenths. A pair's odd row samples exactly one source row below its even row.
  Nearest,   ///< The odd row follows the map too.
  Copy,      ///< Whole pixels from the cell's left edge onwards.
};

/// How the steps along a row are kept.
enum class Stepping {
  Fine,    ///< General cells blend them in Q31 and bound their slope; a negative y step is raised by one unit.
  Coarse,  ///< Q15 throughout, as they come.
};

/// The point of a destination pixel pair whose source position picks its chroma, which is never blended.
enum class ChromaSite {
  FirstPixel,  ///< The sample that covers the pair's first pixel.
  Centre,      ///< The sample nearest to the middle of the luma pixels that share it.
  NextColumn,  ///< The sample that covers the column after the first pixel's, in the nearest row.
};

/// Which cells leave the last eight pixels of each row to the per-pixel path.
enum class BlockMargin {
  None,
  LastCell,    ///< The one that reaches the destination's bottom-right corner.
  NearCorner,  ///< Those that end within 15 columns and 2 rows of that corner.
};

/// How the offsets of a block's lanes are brought to sixteenths of a pixel.
enum class LaneRounding {
  Down,
  TowardZero,
  RoundedStep,  ///< Down, from a rounded step; level rows keep the truncated step.
};

/// Which blocks in the source's last rows are left to the per-pixel path.
enum class EndGuard { Gray, Planar, Semiplanar, HighQuality, Interleaved };

/// A block's last lane may lie this many columns after its first.
inline constexpr int32_t kNoBlocks = -1;
inline constexpr int32_t kUsualBlockSpan = 11;
inline constexpr int32_t kWideBlockSpan = 14;

/// One family of kernels.
struct KernelRules {
  Layout layout;
  Filter filter = Filter::Bilinear;
  Stepping stepping = Stepping::Fine;
  ChromaSite chromaSite = ChromaSite::FirstPixel;
  int32_t blockSpan = kNoBlocks;
  BlockMargin blockMargin = BlockMargin::NearCorner;
  LaneRounding laneRounding = LaneRounding::TowardZero;
  EndGuard endGuard = EndGuard::Gray;
  /// At the source's bottom edge a row pair's source rows move up together, rather than repeat the last row.
  bool rowsMoveTogether = false;
};

constexpr bool isFloat(Layout layout) { return layout == Layout::GrayFloat || layout == Layout::Planar422Float; }
constexpr bool hasChroma(Layout layout) { return layout != Layout::Gray && layout != Layout::GrayFloat; }
constexpr bool is420(Layout layout) { return layout == Layout::Semiplanar420 || layout == Layout::Planar420; }
constexpr bool isInterleaved(Layout layout) { return layout == Layout::Yuyv || layout == Layout::Uyvy; }

constexpr KernelRules highQualityRules(Layout layout) {
  return {.layout = layout,
          .stepping = Stepping::Coarse,
          .chromaSite = ChromaSite::Centre,
          .blockSpan = kUsualBlockSpan,
          .blockMargin = BlockMargin::None,
          .endGuard = EndGuard::HighQuality};
}

constexpr KernelRules interleavedRules(Layout layout) {
  return {.layout = layout,
          .stepping = Stepping::Coarse,
          .chromaSite = ChromaSite::Centre,
          .blockSpan = kUsualBlockSpan,
          .blockMargin = BlockMargin::LastCell,
          .laneRounding = LaneRounding::Down,
          .endGuard = EndGuard::Interleaved};
}

inline constexpr KernelRules kGray{.layout = Layout::Gray, .blockSpan = kWideBlockSpan, .endGuard = EndGuard::Gray};
inline constexpr KernelRules kGrayFloat{.layout = Layout::GrayFloat};

inline constexpr KernelRules kSemiplanar{
    .layout = Layout::Semiplanar420, .blockSpan = kUsualBlockSpan, .endGuard = EndGuard::Semiplanar};
inline constexpr KernelRules kSemiplanarHighQuality = highQualityRules(Layout::Semiplanar420);
inline constexpr KernelRules kSemiplanarNearest{.layout = Layout::Semiplanar420,
                                                .filter = Filter::Nearest,
                                                .stepping = Stepping::Coarse,
                                                .chromaSite = ChromaSite::Centre,
                                                .blockSpan = kUsualBlockSpan,
                                                .blockMargin = BlockMargin::LastCell,
                                                .laneRounding = LaneRounding::RoundedStep,
                                                .endGuard = EndGuard::Semiplanar};
inline constexpr KernelRules kSemiplanarCopy{.layout = Layout::Semiplanar420, .filter = Filter::Copy};

inline constexpr KernelRules kPlanar420{
    .layout = Layout::Planar420, .blockSpan = kUsualBlockSpan, .endGuard = EndGuard::Planar};
inline constexpr KernelRules kPlanar420HighQuality = highQualityRules(Layout::Planar420);
inline constexpr KernelRules kPlanar420Copy{.layout = Layout::Planar420, .filter = Filter::Copy};

inline constexpr KernelRules kPlanar422{
    .layout = Layout::Planar422, .chromaSite = ChromaSite::NextColumn, .rowsMoveTogether = true};
inline constexpr KernelRules kPlanar422Float{.layout = Layout::Planar422Float, .chromaSite = ChromaSite::NextColumn};

inline constexpr KernelRules kYuyv = interleavedRules(Layout::Yuyv);
inline constexpr KernelRules kUyvy = interleavedRules(Layout::Uyvy);

}  // namespace nadrel::cell
