// The temporal average, one row of 2 x 2 blocks at a time so that the sums stay in the cache.

#include <algorithm>

#include "image/descriptor/plane_view.h"
#include "render/multiframe/reciprocal.h"
#include "render/multiframe/stages.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

/// A block's weight is 2^17 / (difference + 128): 1024 where it equals the current frame.
constexpr int kWeightBits = 17;
// Keeps the divisor positive for equal blocks and sets how fast the weight falls: four luma
// samples that are each off by 10 give 400, so 2^17 / 528 = 248. From a difference of 130945 on,
// the weight is 0.
constexpr int32_t kDifferenceFloor = 128;

/// Four luma samples, two chroma samples and their weight.
constexpr int32_t kSumsPerBlock = 7;

using Planes = std::array<const nad_Image*, kPlaneCount>;

/// The samples of one row of blocks, or their sums.
template <typename T>
struct BlockRow {
  T* upper;
  T* lower;
  T* firstChroma;
  T* secondChroma;
};

template <typename Sample>
BlockRow<Sample> blockRowOf(const Planes& planes, int32_t row) {
  const auto rowOf = [&](int plane, int32_t y) { return PlaneView<Sample>(*planes[plane]).row(y); };
  return {rowOf(kPlaneLuma, 2 * row), rowOf(kPlaneLuma, 2 * row + 1), rowOf(kPlaneFirstChroma, row),
          rowOf(kPlaneSecondChroma, row)};
}

/// The squared difference of a block in levels of 8 bits, each chroma sample counting for its four pixels.
template <typename Sample>
int32_t differenceOf(BlockRow<Sample> a, BlockRow<Sample> b, ptrdiff_t block) {
  // 0 for uint8_t and 8 for uint16_t. Squares of 16-bit samples are 2^16 times too large for
  // levels of 8 bits, so they are shifted by 8 before the sum, which keeps it within 32 bits, and
  // by 8 after it.
  constexpr int kExtraBits = 8 * (sizeof(Sample) - 1);
  const auto squared = [](const Sample* first, const Sample* second, ptrdiff_t x) {
    // Unsigned, because 65535 squared does not fit an int32_t. A negative difference wraps, yet
    // its square modulo 2^32 is right: -3 still gives 9.
    const auto difference = static_cast<uint32_t>(first[x] - second[x]);
    return difference * difference >> kExtraBits;
  };
  const uint32_t luma = squared(a.upper, b.upper, 2 * block) + squared(a.upper, b.upper, 2 * block + 1) +
                        squared(a.lower, b.lower, 2 * block) + squared(a.lower, b.lower, 2 * block + 1);
  const uint32_t chroma = squared(a.firstChroma, b.firstChroma, block) + squared(a.secondChroma, b.secondChroma, block);
  return static_cast<int32_t>((luma + 4 * chroma) >> kExtraBits);
}

template <size_t SamplesPerBlock>
void combineRow(auto* __restrict out, const auto* __restrict in, std::span<const int32_t> factors, auto combine) {
  for (size_t block = 0; block < factors.size(); ++block) {
    for (size_t x = 0; x < SamplesPerBlock; ++x)
      combine(out[SamplesPerBlock * block + x], in[SamplesPerBlock * block + x], factors[block]);
  }
}

/// Calls combine(out, in, factor) for each sample, with the factor of its block.
template <typename Out, typename In>
void combineBlocks(BlockRow<Out> out, BlockRow<In> in, std::span<const int32_t> factors, auto combine) {
  combineRow<2>(out.upper, in.upper, factors, combine);
  combineRow<2>(out.lower, in.lower, factors, combine);
  combineRow<1>(out.firstChroma, in.firstChroma, factors, combine);
  combineRow<1>(out.secondChroma, in.secondChroma, factors, combine);
}

/// `frames` begins with the current one.
template <typename Sample>
NAD_NODISCARD nad_Result fuse(nad_Heap2* heap, std::span<const Planes> frames, const Planes& fused) {
  using Product = std::conditional_t<sizeof(Sample) == 1, int32_t, int64_t>;
  const ptrdiff_t blocks = fused[kPlaneFirstChroma]->width;
  // One allocation, laid out in units of `blocks`: two for the upper luma row, two for the lower,
  // one for each chroma plane and the last for the weight sums.
  const HeapArray<int32_t> storage(heap, kSumsPerBlock * blocks);
  const HeapArray<int32_t> factors(heap, blocks);
  if (!storage || !factors) return NADREL_ERROR_MALLOC;
  const BlockRow<int32_t> sums = {&storage[0], &storage[2 * blocks], &storage[4 * blocks], &storage[5 * blocks]};
  const std::span<int32_t> weightSums = storage.span().last(blocks);

  for (int32_t row = 0; row < fused[kPlaneFirstChroma]->height; ++row) {
    std::ranges::fill(storage, 0);
    // The current frame is also compared with itself, so its weight of 1024 enters each weight
    // sum, which therefore cannot be 0 as a divisor.
    const auto current = blockRowOf<const Sample>(frames.front(), row);
    for (const Planes& frame : frames) {
      const auto samples = blockRowOf<const Sample>(frame, row);
      for (ptrdiff_t block = 0; block < blocks; ++block)
        factors[block] = reciprocalOf<kWeightBits>(differenceOf(current, samples, block) + kDifferenceFloor);
      std::ranges::transform(weightSums, factors, weightSums.begin(), std::plus());
      // A weight of 1024 times 65535 stays below 2^26, so an int32_t sum has room for 32 frames of
      // 16-bit samples.
      combineBlocks(sums, samples, factors.span(),
                    [](int32_t& sum, Sample sample, int32_t weight) { sum += weight * sample; });
    }
    // The weights are used up by now, so their array takes the reciprocals of the weight sums.
    // With weights 1024 and 248 the sum is 1272 and the reciprocal 824; samples 100 and 110 add up
    // to 129680, and 129680 * 824 / 2^20 rounds to 102.
    std::ranges::transform(weightSums, factors.begin(), [](int32_t weightSum) { return reciprocalOf(weightSum); });
    combineBlocks(blockRowOf<Sample>(fused, row), sums, factors.span(),
                  [](Sample& mean, Product sum, int32_t reciprocal) {
                    // The product is at most the largest sample times 2^20, which fits 32 bits for
                    // uint8_t but not for uint16_t, hence Product.
                    mean = static_cast<Sample>(shiftRounded<kReciprocalBits>(sum * reciprocal));
                  });
  }
  return NADREL_OK;
}

}  // namespace

nad_Result nad_FineRenderer_fuseFrames(const nad_FineRenderer* renderer, const AlignedFrames* aligned, nad_Image* luma,
                                       nad_Image* firstChroma, nad_Image* secondChroma) {
  // A frame that lacks one plane is left out whole, since a block's weight is computed from all
  // three planes together.
  const auto isUsable = [&](int32_t age) {
    return std::all_of(aligned, aligned + kPlaneCount,
                       [&](const AlignedFrames& plane) { return plane.isValid[age] != 0; });
  };
  if (renderer->format == kFormatNone) return NADREL_ERROR_STATE;
  // With age 0 known to be usable, the loop below stores the current frame first, where fuse looks
  // for it.
  if (!isUsable(0)) return NADREL_ERROR_PARAM;

  std::array<Planes, nad_FineRenderer::kMaxFrames> frames;
  size_t count = 0;
  for (int32_t age = 0; age < renderer->frameCount; ++age) {
    if (!isUsable(age)) continue;
    for (int plane = 0; plane < kPlaneCount; ++plane) frames[count][plane] = &aligned[plane].images[age];
    ++count;
  }
  const auto fuseSamples = renderer->layout.sampleFormat == kFormatUint8 ? fuse<uint8_t> : fuse<uint16_t>;
  return fuseSamples(renderer->heap, {frames.data(), count}, {luma, firstChroma, secondChroma});
}

}  // namespace nadrel
