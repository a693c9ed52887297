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
  int32_t candidates;  ///< Along each axis.
  int32_t windowSide;
  int32_t integralSide;
  int32_t offsetPitch;

  constexpr Layout(int32_t halfSearchSize, int32_t halfBlockSize)
      : candidates(2 * halfSearchSize + 1),
        windowSide(candidates + 2 * halfBlockSize),
        integralSide(windowSide + 1),
        offsetPitch(roundUp(candidates, 16)) {}
  explicit Layout(const BlockMatcher& matcher) : Layout(matcher.halfSearchSize, matcher.halfBlockSize) {}

  int32_t windowLength() const { return windowSide * windowSide + kVectorSlack; }
  int32_t integralLength() const { return integralSide * integralSide + kVectorSlack; }
  int32_t offsetsLength() const { return offsetPitch * candidates + kVectorSlack; }

  /// Where a candidate is in a table whose rows are `pitch` apart.
  int32_t indexOf(Shift candidate, int32_t pitch) const {
    return (candidate.dy + candidates / 2) * pitch + candidate.dx + candidates / 2;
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
    columnSums += hn::Abs(loadRow(corner + y * layout.windowSide) - loadRow(block.pixels + y * kSide) - greyLevels);
  }
  return hn::GetLane(hn::SumOfLanes(lanes, hn::IfThenElseZero(hn::FirstN(lanes, kSide), columnSums)));
}

/// Needs the integral table.
template <int32_t kSide, int32_t kScale>
void computeBrightnessOffsets(BlockMatcher& matcher, int32_t templateSum) {
  const Layout layout(matcher);
  for (int32_t y = 0; y < layout.candidates; ++y) {
    const uint16_t* above = matcher.integral + y * layout.integralSide;
    const uint16_t* below = above + kSide * layout.integralSide;
    int16_t* offsets = matcher.brightnessOffsets + y * layout.offsetPitch;
    for (int32_t x = 0; x < layout.candidates; ++x) {
      const int32_t blockSum = below[x + kSide] - below[x] - above[x + kSide] + above[x];
      const int64_t difference = static_cast<int16_t>(wrappingSub(blockSum, templateSum));
      offsets[x] = static_cast<int16_t>(2 * shiftRounded<kQ15Shift>(difference * kScale));
    }
  }
}

/// One Gauss-Newton step on the residual that is left once the brightness offset is removed, in Q15 pixels.
template <int32_t kSide>
Shift subpixelStep(const BlockMatcher& matcher, const BlockTemplate& block, Shift candidate, int32_t offset) {
  const Layout layout(matcher);
  const uint8_t* corner = matcher.window + layout.indexOf(candidate, layout.windowSide);
  int32_t alongX = 0;
  int32_t alongY = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const int32_t residual = corner[y * layout.windowSide + x] - block.pixels[y * kSide + x];
      alongX += residual * block.gradientX[y * kSide + x];
      alongY += residual * block.gradientY[y * kSide + x];
    }
  }

  const int64_t errorX = (int64_t{alongX} << kOffsetShift) - int64_t{offset} * block.gradientXSum;
  const int64_t errorY = (int64_t{alongY} << kOffsetShift) - int64_t{offset} * block.gradientYSum;
  // Q24 times Q7 is Q31; shifting by 15 rather than 16 makes up for gradients taken across two pixels.
  const auto solveRow = [=](int64_t first, int64_t second) {
    const int64_t step = -(static_cast<int32_t>(first) * errorX + static_cast<int32_t>(second) * errorY) >> kQ15Shift;
    return static_cast<int32_t>(std::clamp<int64_t>(step, -kQ15One, kQ15One));
  };
  return {solveRow(block.inverseXX, block.inverseXY), solveRow(block.inverseXY, block.inverseYY)};
}

void loadWindow(BlockMatcher& matcher, int32_t centreX, int32_t centreY) {
  const int32_t side = Layout(matcher).windowSide;
  const PlaneView<const uint8_t> image(*matcher.image);
  const uint8_t* corner = &image.at(centreX - matcher.reach(), centreY - matcher.reach());
  for (int32_t y = 0; y < side; ++y) std::memcpy(matcher.window + y * side, corner + y * image.pitch(), side);
}

/// The table wraps at 65536, which no block's sum reaches.
void integrateWindow(BlockMatcher& matcher) {
  const Layout layout(matcher);
  for (int32_t y = 0; y < layout.windowSide; ++y) {
    const uint8_t* pixels = matcher.window + y * layout.windowSide;
    const uint16_t* above = matcher.integral + y * layout.integralSide + 1;
    uint16_t* sums = matcher.integral + (y + 1) * layout.integralSide + 1;
    int32_t rowSum = 0;
    for (int32_t x = 0; x < layout.windowSide; ++x) {
      rowSum += pixels[x];
      sums[x] = static_cast<uint16_t>(above[x] + rowSum);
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
