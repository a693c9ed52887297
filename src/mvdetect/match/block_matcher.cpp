#include "mvdetect/match/block_matcher.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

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
constexpr int32_t kOffsetScale5 = 4 * 20968;
constexpr int32_t kOffsetScale7 = 2 * 21392;

/// The sizes of a matcher's buffers.
struct Layout {
  int32_t reach;       ///< Of the candidates from the centre.
  int32_t candidates;  ///< Along each axis.
  int32_t windowSide;
  int32_t integralSide;
  int32_t offsetPitch;

  constexpr Layout(int32_t halfSearchSize, int32_t halfBlockSize)
      : reach(halfSearchSize),
        candidates(2 * halfSearchSize + 1),
        windowSide(candidates + 2 * halfBlockSize),
        integralSide(windowSide + 1),
        offsetPitch(roundUp(candidates, 16)) {}
  explicit Layout(const BlockMatcher& matcher) : Layout(matcher.halfSearchSize, matcher.halfBlockSize) {}

  int32_t windowLength() const { return windowSide * windowSide + kVectorSlack; }
  int32_t integralLength() const { return integralSide * integralSide + kVectorSlack; }
  int32_t offsetsLength() const { return offsetPitch * candidates + kVectorSlack; }

  /// Where a candidate is in a table whose rows are `pitch` apart.
  int32_t indexOf(Shift candidate, int32_t pitch) const {
    return (candidate.dy + reach) * pitch + candidate.dx + reach;
  }
};

/// One row of a block, with lanes to spare.
using BlockRow = hn::FixedTag<int16_t, 8>;

HWY_INLINE hn::Vec<BlockRow> loadRow(const uint8_t* pixels) {
  return hn::PromoteTo(BlockRow(), hn::LoadU(hn::Rebind<uint8_t, BlockRow>(), pixels));
}

/// The sum over a block of |candidate - template - offset|, the offset rounded to whole grey levels.
template <int32_t kSide>
int32_t scoreCandidate(const BlockMatcher& matcher, const BlockTemplate& block, Shift candidate, int32_t offset) {
  const Layout layout(matcher);
  const uint8_t* corner = matcher.window + layout.indexOf(candidate, layout.windowSide);
  const BlockRow lanes;
  const auto greyLevels = hn::Set(lanes, static_cast<int16_t>(shiftRounded<kOffsetShift>(offset)));
  auto columnSums = hn::Zero(lanes);
  for (int32_t y = 0; y < kSide; ++y) {
    const auto difference = hn::Sub(loadRow(corner + y * layout.windowSide), loadRow(block.pixels + y * kSide));
    columnSums = hn::Add(columnSums, hn::Abs(hn::Sub(difference, greyLevels)));
  }
  return hn::GetLane(hn::SumOfLanes(lanes, hn::IfThenElseZero(hn::FirstN(lanes, kSide), columnSums)));
}

/// Candidates whose offsets are formed at once: a 64-bit lane's worth of 16-bit sums, widened to 32 bits.
using OffsetLanes = hn::FixedTag<int32_t, 4>;
using SumLanes = hn::Rebind<uint16_t, OffsetLanes>;

/// Needs the integral table. A block sum minus the template sum is a signed 16-bit difference d, and the offset is
/// int16(2 * ((d * kScale + 2^14) >> 15)). kScale is 4 or 2 times a 15-bit constant, so the same bits come from the
/// 32-bit product with that constant and a shift smaller by 2 or 1, which no 16-bit difference can overflow.
template <int32_t kSide, int32_t kScale>
void computeBrightnessOffsets(BlockMatcher& matcher, int32_t templateSum) {
  constexpr int32_t kFactor = kScale % 4 == 0 ? kScale / 4 : kScale / 2;
  constexpr int kShift = kQ15Shift - (kScale % 4 == 0 ? 2 : 1);
  static_assert(kFactor <= INT16_MAX && kScale % 2 == 0);
  const Layout layout(matcher);
  const OffsetLanes lanes;
  const SumLanes sums;
  const auto templateSums = hn::Set(sums, static_cast<uint16_t>(templateSum));
  const auto factor = hn::Set(lanes, kFactor);
  const auto half = hn::Set(lanes, int32_t{1} << (kShift - 1));
  // Lanes past the last candidate read the table's slack and write the offset row's padding, which nothing reads.
  for (int32_t y = 0; y < layout.candidates; ++y) {
    const uint16_t* above = matcher.integral + y * layout.integralSide;
    const uint16_t* below = above + kSide * layout.integralSide;
    int16_t* offsets = matcher.brightnessOffsets + y * layout.offsetPitch;
    for (int32_t x = 0; x < layout.candidates; x += hn::Lanes(lanes)) {
      const auto blockSums = hn::Add(hn::Sub(hn::Sub(hn::LoadU(sums, below + x + kSide), hn::LoadU(sums, below + x)),
                                             hn::LoadU(sums, above + x + kSide)),
                                     hn::LoadU(sums, above + x));
      const auto differences =
          hn::PromoteTo(lanes, hn::BitCast(hn::RebindToSigned<SumLanes>(), hn::Sub(blockSums, templateSums)));
      const auto doubled = hn::ShiftLeft<1>(hn::ShiftRight<kShift>(hn::Add(hn::Mul(differences, factor), half)));
      const auto truncated = hn::TruncateTo(sums, hn::BitCast(hn::RebindToUnsigned<OffsetLanes>(), doubled));
      hn::StoreU(hn::BitCast(hn::RebindToSigned<SumLanes>(), truncated), hn::RebindToSigned<SumLanes>(), offsets + x);
    }
  }
}

/// One Gauss-Newton step on the residual that is left once the brightness offset is removed, in Q15 pixels.
template <int32_t kSide>
Shift subpixelStep(const BlockMatcher& matcher, const BlockTemplate& block, Shift candidate, int32_t offset) {
  const Layout layout(matcher);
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

/// Eight pixels of a window row as the integral table's 16-bit lanes.
constexpr int32_t kIntegralLanes = 8;
using IntegralLanes = hn::FixedTag<uint16_t, kIntegralLanes>;

/// The sums of `row` up to each lane, all plus `carry`.
HWY_INLINE hn::Vec<IntegralLanes> prefixSums(const uint8_t* row, hn::Vec<IntegralLanes> carry) {
  const IntegralLanes lanes;
  auto sums = hn::PromoteTo(lanes, hn::LoadU(hn::Rebind<uint8_t, IntegralLanes>(), row));
  sums = hn::Add(sums, hn::ShiftLeftLanes<1>(lanes, sums));
  sums = hn::Add(sums, hn::ShiftLeftLanes<2>(lanes, sums));
  sums = hn::Add(sums, hn::ShiftLeftLanes<4>(lanes, sums));
  return hn::Add(sums, carry);
}

/// The table wraps at 65536, which no block's sum reaches. Each row is the one above plus the running sums along the
/// window row, eight columns at a time; the few columns past the last eight, one at a time, which costs less than a
/// vector for them.
void integrateWindow(BlockMatcher& matcher) {
  const Layout layout(matcher);
  const IntegralLanes lanes;
  const int32_t width = layout.windowSide;
  for (int32_t y = 0; y < width; ++y) {
    const uint8_t* pixels = matcher.window + y * width;
    const uint16_t* above = matcher.integral + y * layout.integralSide + 1;
    uint16_t* sums = matcher.integral + (y + 1) * layout.integralSide + 1;
    auto carry = hn::Zero(lanes);
    int32_t x = 0;
    for (; x + kIntegralLanes <= width; x += kIntegralLanes) {
      const auto rowSums = prefixSums(pixels + x, carry);
      carry = hn::Broadcast<kIntegralLanes - 1>(rowSums);
      hn::StoreU(hn::Add(rowSums, hn::LoadU(lanes, above + x)), lanes, sums + x);
    }
    for (auto rowSum = hn::GetLane(carry); x < width; ++x) {
      rowSum = static_cast<uint16_t>(rowSum + pixels[x]);
      sums[x] = static_cast<uint16_t>(rowSum + above[x]);
    }
  }
}

struct Candidate {
  Shift shift{};
  int32_t score = std::numeric_limits<int32_t>::max();
  int32_t brightnessOffset = 0;
};

Candidate findBestCandidate(const BlockMatcher& matcher, const BlockTemplate& block) {
  const Layout layout(matcher);
  const bool removesBrightness = !matcher.settings->simpleSadMode;
  Candidate best;
  const auto consider = [&](Shift shift) {
    const int32_t offset = removesBrightness ? matcher.brightnessOffsets[layout.indexOf(shift, layout.offsetPitch)] : 0;
    const int32_t score = matcher.scoreCandidate(&matcher, &block, shift, offset);
    if (score < best.score) best = {shift, score, offset};
  };

  consider({0, 0});
  for (int32_t radius = 1; radius <= matcher.halfSearchSize; ++radius) {
    forEachOnRing(radius, consider);
    if (std::abs(best.shift.dx) < radius && std::abs(best.shift.dy) < radius) break;
  }
  return best;
}

PointQ15 findMatch(BlockMatcher& matcher, const BlockTemplate& block, const FeaturePoint& point) {
  constexpr PointQ15 kNotFound{kNoMatch, kNoMatch};
  const int32_t centreX = nearestPixel(point.matchX);
  const int32_t centreY = nearestPixel(point.matchY);
  if (!matcher.windowFits(centreX, centreY)) return kNotFound;

  loadWindow(matcher, centreX, centreY);
  if (!matcher.settings->simpleSadMode) {
    integrateWindow(matcher);
    matcher.computeBrightnessOffsets(&matcher, point.blockSum);
  }
  const Candidate best = findBestCandidate(matcher, block);

  Shift step{};
  if (matcher.settings->subpixelMatching && block.refinable) {
    step = matcher.subpixelStep(&matcher, &block, best.shift, best.brightnessOffset);
    if (std::abs(step.dx) >= kQ15One || std::abs(step.dy) >= kQ15One) return kNotFound;
  }
  return {pixelToQ15(centreX + best.shift.dx) + step.dx, pixelToQ15(centreY + best.shift.dy) + step.dy};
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
  computeBrightnessOffsets<5, kOffsetScale5>(*matcher, templateSum);
}

void nad_MvecDetectMulti2_Matching_sad7Kernel2(BlockMatcher* matcher, int32_t templateSum) {
  computeBrightnessOffsets<7, kOffsetScale7>(*matcher, templateSum);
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
  return layout.windowLength() + sizeof(uint16_t) * (layout.integralLength() + layout.offsetsLength()) + kHeapSlack;
}

nad_Result nad_construct_MvecDetectMulti2_Matching(BlockMatcher* matcher, nad_Heap2* heap) {
  return constructOnHeap(matcher, heap);
}

nad_Result nad_destruct_MvecDetectMulti2_Matching(BlockMatcher* matcher) {
  return nad_MvecDetectMulti2_Matching_memClear(matcher);
}

nad_Result nad_MvecDetectMulti2_Matching_memClear(BlockMatcher* matcher) {
  if (!matcher) return NADREL_ERROR_PARAM;
  release(matcher->heap, matcher->window, matcher->integral, matcher->brightnessOffsets);
  matcher->scoreCandidate = nullptr;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_Matching_init(BlockMatcher* matcher, const nad_MvecDetectMulti2_Param* settings) {
  if (!settings) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_MvecDetectMulti2_Matching_memClear(matcher));
  matcher->settings = settings;
  matcher->halfSearchSize = settings->halfSearchSize;
  matcher->halfBlockSize = settings->halfBlockMatchSize;

  const Layout layout(*matcher);
  NAD_TRY(reallocateZeroed(matcher->heap, matcher->window, layout.windowLength()));
  NAD_TRY(reallocateZeroed(matcher->heap, matcher->integral, layout.integralLength()));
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
  const PointQ15 match = findMatch(*matcher, *block, *point);
  point->matchX = match.x;
  point->matchY = match.y;
  return NADREL_OK;
}

}  // namespace nadrel
