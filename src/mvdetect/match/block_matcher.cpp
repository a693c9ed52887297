#include "mvdetect/match/block_matcher.h"

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "image/descriptor/plane_view.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/q15_position.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// Brightness offsets are in Q7 grey levels.
constexpr int kOffsetShift = 7;
/// Half the offset per unit of difference in the block sums, in Q15: about 64 / 25 and 64 / 49.
template <int32_t kSide>
constexpr int32_t kOffsetScale = kSide == 5 ? 4 * 20968 : 2 * 21392;

/// The column sums and block sums are formed this many at a time.
constexpr int32_t kSumLanes = 8;

/// The sizes of a matcher's buffers.
struct Layout {
  int32_t reach;       ///< Of the candidates from the centre.
  int32_t candidates;  ///< Along each axis.
  int32_t windowSide;
  int32_t columnSumPitch;
  int32_t offsetPitch;

  constexpr Layout(int32_t halfSearchSize, int32_t halfBlockSize)
      : reach(halfSearchSize),
        candidates(2 * halfSearchSize + 1),
        windowSide(candidates + 2 * halfBlockSize),
        columnSumPitch(roundUp(windowSide, kSumLanes)),
        offsetPitch(roundUp(candidates, 16)) {}
  explicit Layout(const BlockMatcher& matcher) : Layout(matcher.halfSearchSize, matcher.halfBlockSize) {}

  int32_t windowLength() const { return windowSide * windowSide + kVectorSlack; }
  /// As much as an integral table of the window, which the sizes promised to callers allow for: more than the column
  /// sums' rows and the lanes that their last row reads beyond its end, for every search size.
  int32_t columnSumsLength() const { return (windowSide + 1) * (windowSide + 1) + kVectorSlack; }
  int32_t offsetsLength() const { return offsetPitch * candidates + kVectorSlack; }

  /// Where a candidate is in a table whose rows are `pitch` apart.
  int32_t indexOf(Shift candidate, int32_t pitch) const {
    return (candidate.dy + reach) * pitch + candidate.dx + reach;
  }
};

/// In place of a search size known when compiling: the matcher's own.
constexpr int32_t kAnySearch = -1;
/// The engine's detectors search two pixels around each prediction, which their matchers know when compiling.
constexpr int32_t kEngineSearch = 2;

template <int32_t kSide, int32_t kSearch>
Layout layoutOf(const BlockMatcher& matcher) {
  if constexpr (kSearch == kAnySearch) {
    return Layout(matcher);
  } else {
    return Layout(kSearch, kSide / 2);
  }
}

/// One row of a block, with lanes to spare.
using BlockRow = hn::FixedTag<int16_t, 8>;

HWY_INLINE hn::Vec<BlockRow> loadRow(const uint8_t* pixels) {
  return hn::PromoteTo(BlockRow(), hn::LoadU(hn::Rebind<uint8_t, BlockRow>(), pixels));
}

/// For each column of a block, the sum of |candidate - template - offset| down it, the offset rounded to whole grey
/// levels; the lanes past the block hold 0. A block's total stays below 2^15.
template <int32_t kSide>
HWY_INLINE hn::Vec<BlockRow> columnScores(const uint8_t* corner, int32_t pitch, const BlockTemplate& block,
                                          int32_t offset) {
  const BlockRow lanes;
  const auto greyLevels = hn::Set(lanes, static_cast<int16_t>(shiftRounded<kOffsetShift>(offset)));
  auto columnSums = hn::Zero(lanes);
  for (int32_t y = 0; y < kSide; ++y) {
    const auto difference = hn::Sub(loadRow(corner + y * pitch), loadRow(block.pixels + y * kSide));
    columnSums = hn::Add(columnSums, hn::Abs(hn::Sub(difference, greyLevels)));
  }
  return hn::IfThenElseZero(hn::FirstN(lanes, kSide), columnSums);
}

/// The sum over a block of |candidate - template - offset|.
template <int32_t kSide, int32_t kSearch = kAnySearch>
int32_t scoreCandidate(const BlockMatcher& matcher, const BlockTemplate& block, Shift candidate, int32_t offset) {
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const uint8_t* corner = matcher.window + layout.indexOf(candidate, layout.windowSide);
  return hn::GetLane(hn::SumOfLanes(BlockRow(), columnScores<kSide>(corner, layout.windowSide, block, offset)));
}

/// The lanes of a and b interleaved in units of `Unit`, the lower halves added to the upper ones lane by lane. Three
/// rounds of this take eight vectors to the eight sums of their lanes.
template <typename Unit>
HWY_INLINE hn::Vec<BlockRow> addInterleaved(hn::Vec<BlockRow> a, hn::Vec<BlockRow> b) {
  const BlockRow lanes;
  const hn::Repartition<Unit, BlockRow> units;
  const auto lower = hn::InterleaveLower(units, hn::BitCast(units, a), hn::BitCast(units, b));
  const auto upper = hn::InterleaveUpper(units, hn::BitCast(units, a), hn::BitCast(units, b));
  return hn::Add(hn::BitCast(lanes, lower), hn::BitCast(lanes, upper));
}

/// Candidates scored at once, one to a lane; each ring of the spiral holds a multiple of this many.
constexpr int32_t kBatch = 8;
static_assert(kBatch == hn::MaxLanes(BlockRow()));

/// scoreCandidate for the candidates `shifts`, whose offsets are `offsets`, a lane each.
template <int32_t kSide, int32_t kSearch = kAnySearch>
hn::Vec<BlockRow> scoreBatch(const BlockMatcher& matcher, const BlockTemplate& block,
                             std::span<const Shift, kBatch> shifts, std::span<const int32_t, kBatch> offsets) {
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const auto score = [&](size_t index) {
    const uint8_t* corner = matcher.window + layout.indexOf(shifts[index], layout.windowSide);
    return columnScores<kSide>(corner, layout.windowSide, block, offsets[index]);
  };
  const auto firstHalf =
      addInterleaved<int32_t>(addInterleaved<int16_t>(score(0), score(1)), addInterleaved<int16_t>(score(2), score(3)));
  const auto secondHalf =
      addInterleaved<int32_t>(addInterleaved<int16_t>(score(4), score(5)), addInterleaved<int16_t>(score(6), score(7)));
  return addInterleaved<int64_t>(firstHalf, secondHalf);
}

/// A row of candidates' block sums, or of the window's column sums, in 16-bit lanes.
using SumLanes = hn::FixedTag<int16_t, kSumLanes>;

/// Fills the column sums: for each candidate row y, each window column's sum over the kSide window rows from y on.
/// A column sum stays below 2^15. The lanes past the window's last column add pixels of the next rows, and their sums
/// go to the row's padding, which gives only lanes past the last candidate.
template <int32_t kSide, int32_t kSearch = kAnySearch>
void sumColumns(BlockMatcher& matcher) {
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const SumLanes lanes;
  const int32_t width = layout.windowSide;
  for (int32_t x = 0; x < width; x += kSumLanes) {
    const uint8_t* column = matcher.window + x;
    auto sums = hn::Zero(lanes);
    for (int32_t y = 0; y < kSide; ++y) sums = hn::Add(sums, loadRow(column + y * width));
    for (int32_t y = 0;; ++y) {
      hn::StoreU(sums, lanes, matcher.columnSums + y * layout.columnSumPitch + x);
      if (y + 1 == layout.candidates) break;
      sums = hn::Sub(hn::Add(sums, loadRow(column + (y + kSide) * width)), loadRow(column + y * width));
    }
  }
}

/// Reads the window. A block sum minus the template sum is a signed 16-bit difference d, and the offset is
/// int16(2 * ((d * kScale + 2^14) >> 15)). kScale is 4 or 2 times a 15-bit constant, and 4d or 2d still fits 16 bits,
/// so the fixed-point product of those two gives the inner term.
template <int32_t kSide, int32_t kSearch = kAnySearch>
void computeBrightnessOffsets(BlockMatcher& matcher, int32_t templateSum) {
  constexpr int32_t kScale = kOffsetScale<kSide>;
  constexpr int kWidening = (kScale >> 1) <= INT16_MAX ? 1 : 2;
  constexpr int32_t kFactor = kScale >> kWidening;
  static_assert(kFactor <= INT16_MAX && kFactor << kWidening == kScale);
  static_assert((kSide * kSide * 255) << kWidening <= INT16_MAX);
  sumColumns<kSide, kSearch>(matcher);
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const SumLanes lanes;
  const auto templateSums = hn::Set(lanes, static_cast<int16_t>(templateSum));
  const auto factor = hn::Set(lanes, static_cast<int16_t>(kFactor));
  // Lanes past the last candidate write the offset row's padding, which nothing reads.
  for (int32_t y = 0; y < layout.candidates; ++y) {
    const int16_t* columns = matcher.columnSums + y * layout.columnSumPitch;
    int16_t* offsets = matcher.brightnessOffsets + y * layout.offsetPitch;
    for (int32_t x = 0; x < layout.candidates; x += kSumLanes) {
      auto blockSums = hn::LoadU(lanes, columns + x);
      for (int32_t k = 1; k < kSide; ++k) blockSums = hn::Add(blockSums, hn::LoadU(lanes, columns + x + k));
      const auto widened = hn::ShiftLeft<kWidening>(hn::Sub(blockSums, templateSums));
      hn::StoreU(hn::ShiftLeft<1>(hn::MulFixedPoint15(widened, factor)), lanes, offsets + x);
    }
  }
}

/// One Gauss-Newton step on the residual that is left once the brightness offset is removed, in Q15 pixels.
template <int32_t kSide, int32_t kSearch = kAnySearch>
Shift subpixelStep(const BlockMatcher& matcher, const BlockTemplate& block, Shift candidate, int32_t offset) {
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const uint8_t* corner = matcher.window + layout.indexOf(candidate, layout.windowSide);
  // The residuals and gradients of a row meet in 16-bit lanes, whose products are added in pairs into 32-bit ones;
  // the lanes past the block have no residual.
  const BlockRow lanes;
  const hn::Repartition<int32_t, BlockRow> sums;
  auto alongX = hn::Zero(sums);
  auto alongY = alongX;
  auto alongXOdd = alongX;
  auto alongYOdd = alongX;
  for (int32_t y = 0; y < kSide; ++y) {
    const auto residuals = hn::IfThenElseZero(
        hn::FirstN(lanes, kSide), hn::Sub(loadRow(corner + y * layout.windowSide), loadRow(block.pixels + y * kSide)));
    const auto gradientsX = hn::LoadU(lanes, block.gradientX + y * kSide);
    const auto gradientsY = hn::LoadU(lanes, block.gradientY + y * kSide);
    alongX = hn::ReorderWidenMulAccumulate(sums, residuals, gradientsX, alongX, alongXOdd);
    alongY = hn::ReorderWidenMulAccumulate(sums, residuals, gradientsY, alongY, alongYOdd);
  }
  const auto total = [&](auto even, auto odd) { return hn::GetLane(hn::SumOfLanes(sums, hn::Add(even, odd))); };

  const int64_t errorX = (int64_t{total(alongX, alongXOdd)} << kOffsetShift) - int64_t{offset} * block.gradientXSum;
  const int64_t errorY = (int64_t{total(alongY, alongYOdd)} << kOffsetShift) - int64_t{offset} * block.gradientYSum;
  // Q24 times Q7 is Q31; shifting by 15 rather than 16 makes up for gradients taken across two pixels.
  const auto solveRow = [=](int64_t first, int64_t second) {
    const int64_t step = -(static_cast<int32_t>(first) * errorX + static_cast<int32_t>(second) * errorY) >> kQ15Shift;
    return static_cast<int32_t>(std::clamp<int64_t>(step, -kQ15One, kQ15One));
  };
  return {solveRow(block.inverseXX, block.inverseXY), solveRow(block.inverseXY, block.inverseYY)};
}

/// Copies `side` rows of `side` pixels into the window.
template <int32_t kSide = 0>
void copyWindow(uint8_t* window, const uint8_t* corner, ptrdiff_t pitch, int32_t side = kSide) {
  for (int32_t y = 0; y < side; ++y) std::memcpy(window + y * side, corner + y * pitch, side);
}

void loadWindow(BlockMatcher& matcher, int32_t centreX, int32_t centreY) {
  // The search of two pixels around blocks of 5 x 5, which the engine's detectors run, copies rows of a size that the
  // compiler knows, without a call for each.
  constexpr int32_t kEngineSide = 9;
  const int32_t side = Layout(matcher).windowSide;
  const PlaneView<const uint8_t> image(*matcher.image);
  const uint8_t* corner = &image.at(centreX - matcher.reach(), centreY - matcher.reach());
  if (side == kEngineSide) return copyWindow<kEngineSide>(matcher.window, corner, image.pitch());
  copyWindow(matcher.window, corner, image.pitch(), side);
}

struct Candidate {
  Shift shift{};
  int32_t score = std::numeric_limits<int32_t>::max();
  int32_t brightnessOffset = 0;
};

/// Scores the centre, then ring after ring, until a ring brings no better candidate; the first of equal scores wins.
template <int32_t kSide, int32_t kSearch = kAnySearch>
Candidate findBestCandidate(const BlockMatcher& matcher, const BlockTemplate& block) {
  const Layout layout = layoutOf<kSide, kSearch>(matcher);
  const bool removesBrightness = !matcher.settings->simpleSadMode;
  const auto offsetOf = [&](Shift shift) {
    return removesBrightness ? int32_t{matcher.brightnessOffsets[layout.indexOf(shift, layout.offsetPitch)]} : 0;
  };
  const int32_t centreOffset = offsetOf({0, 0});
  Candidate best{{0, 0}, scoreCandidate<kSide, kSearch>(matcher, block, {0, 0}, centreOffset), centreOffset};
  const auto& spiral = kSpiral<nad_MvecDetectMulti2_Param::kMaxHalfSearchSize>;
  for (int32_t radius = 1; radius <= layout.reach; ++radius) {
    const auto ring = std::span(spiral).subspan(4 * radius * (radius - 1), 8 * radius);
    for (size_t first = 0; first < ring.size(); first += kBatch) {
      const std::span<const Shift, kBatch> shifts = ring.subspan(first).template first<kBatch>();
      std::array<int32_t, kBatch> offsets;
      std::ranges::transform(shifts, offsets.begin(), offsetOf);
      // The first of the batch's least scores stands for it, as the batch comes in the spiral's order.
      const BlockRow lanes;
      const auto scores = scoreBatch<kSide, kSearch>(matcher, block, shifts, offsets);
      const auto least = hn::MinOfLanes(lanes, scores);
      const int32_t leastScore = hn::GetLane(least);
      if (leastScore < best.score) {
        const auto index = static_cast<size_t>(hn::FindFirstTrue(lanes, hn::Eq(scores, least)));
        best = {shifts[index], leastScore, offsets[index]};
      }
    }
    if (std::abs(best.shift.dx) < radius && std::abs(best.shift.dy) < radius) break;
  }
  return best;
}

/// The kernels of the block side are called directly, as a point scores some ten candidates.
template <int32_t kSide, int32_t kSearch = kAnySearch>
PointQ15 findMatch(BlockMatcher& matcher, const BlockTemplate& block, const FeaturePoint& point) {
  constexpr PointQ15 kNotFound{kNoMatch, kNoMatch};
  const int32_t centreX = nearestPixel(point.matchX);
  const int32_t centreY = nearestPixel(point.matchY);
  if (!matcher.windowFits(centreX, centreY)) return kNotFound;

  loadWindow(matcher, centreX, centreY);
  if (!matcher.settings->simpleSadMode) computeBrightnessOffsets<kSide, kSearch>(matcher, point.blockSum);
  const Candidate best = findBestCandidate<kSide, kSearch>(matcher, block);

  Shift step{};
  if (matcher.settings->subpixelMatching && block.refinable) {
    step = subpixelStep<kSide, kSearch>(matcher, block, best.shift, best.brightnessOffset);
    if (std::abs(step.dx) >= kQ15One || std::abs(step.dy) >= kQ15One) return kNotFound;
  }
  return {pixelToQ15(centreX + best.shift.dx) + step.dx, pixelToQ15(centreY + best.shift.dy) + step.dy};
}

PointQ15 matchOf(BlockMatcher& matcher, const BlockTemplate& block, const FeaturePoint& point) {
  if (matcher.halfBlockSize == 3) return findMatch<7>(matcher, block, point);
  return matcher.halfSearchSize == kEngineSearch ? findMatch<5, kEngineSearch>(matcher, block, point)
                                                 : findMatch<5>(matcher, block, point);
}

}  // namespace

int32_t nad_MvecDetectMulti2_Matching_sad5Kernel1(const BlockMatcher* matcher, const BlockTemplate* block,
                                                  Shift candidate, int32_t brightnessOffset) {
  return scoreCandidate<5>(*matcher, *block, candidate, brightnessOffset);
}

int32_t nad_MvecDetectMulti2_Matching_sad7Kernel1(const BlockMatcher* matcher, const BlockTemplate* block,
                                                  Shift candidate, int32_t brightnessOffset) {
  return scoreCandidate<7>(*matcher, *block, candidate, brightnessOffset);
}

void nad_MvecDetectMulti2_Matching_sad5Kernel2(BlockMatcher* matcher, int32_t templateSum) {
  computeBrightnessOffsets<5>(*matcher, templateSum);
}

void nad_MvecDetectMulti2_Matching_sad7Kernel2(BlockMatcher* matcher, int32_t templateSum) {
  computeBrightnessOffsets<7>(*matcher, templateSum);
}

Shift nad_MvecDetectMulti2_Matching_sad5Kernel3(const BlockMatcher* matcher, const BlockTemplate* block,
                                                Shift candidate, int32_t brightnessOffset) {
  return subpixelStep<5>(*matcher, *block, candidate, brightnessOffset);
}

Shift nad_MvecDetectMulti2_Matching_sad7Kernel3(const BlockMatcher* matcher, const BlockTemplate* block,
                                                Shift candidate, int32_t brightnessOffset) {
  return subpixelStep<7>(*matcher, *block, candidate, brightnessOffset);
}

uint32_t nad_MvecDetectMulti2_Matching_getBufferSize(int32_t halfSearchSize, int32_t halfBlockSize) {
  const Layout layout(halfSearchSize, halfBlockSize);
  return layout.windowLength() + sizeof(int16_t) * (layout.columnSumsLength() + layout.offsetsLength()) + kHeapSlack;
}

nad_Result nad_construct_MvecDetectMulti2_Matching(BlockMatcher* matcher, nad_Heap2* heap) {
  return constructOnHeap(matcher, heap);
}

nad_Result nad_destruct_MvecDetectMulti2_Matching(BlockMatcher* matcher) {
  return nad_MvecDetectMulti2_Matching_memClear(matcher);
}

nad_Result nad_MvecDetectMulti2_Matching_memClear(BlockMatcher* matcher) {
  if (!matcher) return NADREL_ERROR_PARAM;
  release(matcher->heap, matcher->window, matcher->columnSums, matcher->brightnessOffsets);
  matcher->scoreCandidate = nullptr;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Matching_init(BlockMatcher* matcher, const nad_MvecDetectMulti2_Param* settings) {
  if (!settings) return NADREL_ERROR_PARAM;
  // The spiral of candidates, like the sizes that the detector reserves, ends at the settings' widest search.
  const int32_t search = settings->halfSearchSize;
  if (search < 0 || search > nad_MvecDetectMulti2_Param::kMaxHalfSearchSize) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_MvecDetectMulti2_Matching_memClear(matcher));
  matcher->settings = settings;
  matcher->halfSearchSize = settings->halfSearchSize;
  matcher->halfBlockSize = settings->halfBlockMatchSize;

  const Layout layout(*matcher);
  NAD_TRY(reallocateZeroed(matcher->heap, matcher->window, layout.windowLength()));
  NAD_TRY(reallocateZeroed(matcher->heap, matcher->columnSums, layout.columnSumsLength()));
  NAD_TRY(reallocateZeroed(matcher->heap, matcher->brightnessOffsets, layout.offsetsLength()));

  if (matcher->halfBlockSize == 2) {
    matcher->scoreCandidate = nad_MvecDetectMulti2_Matching_sad5Kernel1;
    matcher->computeBrightnessOffsets = nad_MvecDetectMulti2_Matching_sad5Kernel2;
    matcher->subpixelStep = nad_MvecDetectMulti2_Matching_sad5Kernel3;
  } else if (matcher->halfBlockSize == 3) {
    matcher->scoreCandidate = nad_MvecDetectMulti2_Matching_sad7Kernel1;
    matcher->computeBrightnessOffsets = nad_MvecDetectMulti2_Matching_sad7Kernel2;
    matcher->subpixelStep = nad_MvecDetectMulti2_Matching_sad7Kernel3;
  } else {
    return NADREL_ERROR_UNSUPPORTED;
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Matching_setImage(BlockMatcher* matcher, const nad_Image* image) {
  if (!matcher || !image) return NADREL_ERROR_PARAM;
  matcher->image = image;
  matcher->width = image->width;
  matcher->height = image->height;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Matching_process(BlockMatcher* matcher, const BlockTemplate* block,
                                                 FeaturePoint* point) {
  if (!matcher || !block || !point) return NADREL_ERROR_PARAM;
  if (!matcher->scoreCandidate || block->halfBlockSize != matcher->halfBlockSize) return NADREL_ERROR_STATE;
  const PointQ15 match = matchOf(*matcher, *block, *point);
  point->matchX = match.x;
  point->matchY = match.y;
  return NADREL_OK;
}

}  // namespace nadrel
