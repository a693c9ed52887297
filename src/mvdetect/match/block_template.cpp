/*
 * Captures the square of pixels around each feature point, with its pixel sum, gradients and a
 * small inverse matrix, in the form that the block matcher compares and refines against. A list's
 * init gives each record its buffers; its set then pairs record i with point i and runs takeBlock,
 * which copies the pixels and, for sub-pixel matching, calls takeGradients. The pixel sum goes
 * into the point rather than the block, so a point and its block must come from the same set call.
 * A halfBlockSize of 0 marks a block that is not ready, which set refuses.
 */
#include "mvdetect/match/block_template.h"

#include <hwy/highway.h>

#include <array>
#include <cstring>
#include <span>

#include "image/descriptor/plane_view.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/q15_position.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// 64 bits wide, so that the products with the gradient totals below are formed in 64 bits too.
constexpr int64_t kQ24One = 1 << 24;

constexpr int32_t blockAreaOf(int32_t halfBlockSize) { return (2 * halfBlockSize + 1) * (2 * halfBlockSize + 1); }

/// Copies the block whose top left pixel is `corner` and returns the sum of its pixels.
template <int32_t kSide>
int32_t takePixels(BlockTemplate& block, const uint8_t* corner, ptrdiff_t pitch) {
  // At most 49 * 255 = 12495 for a 7 x 7 block, so the matcher can hold it in a 16-bit lane.
  int32_t sum = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    const uint8_t* row = corner + y * pitch;
    std::memcpy(block.pixels + y * kSide, row, kSide);
    for (int32_t x = 0; x < kSide; ++x) sum += row[x];
  }
  return sum;
}

/// One row of a block's gradients, with lanes to spare, and the 32-bit lanes that their products are added in.
using GradientRow = hn::FixedTag<int16_t, 8>;
using ProductLanes = hn::Repartition<int32_t, GradientRow>;
/// A row of the block and a pixel either side, with room for the lanes past it.
using NeighbourhoodRow = std::array<uint8_t, 16>;

// With x = 1 the lanes start at the block's first column; 0 and 2 give the left and right
// neighbours of the same pixels.
HWY_INLINE hn::Vec<GradientRow> loadLanes(const NeighbourhoodRow& row, int32_t x) {
  return hn::PromoteTo(GradientRow(), hn::LoadU(hn::Rebind<uint8_t, GradientRow>(), row.data() + x));
}

/// The total of a sum of products that ReorderWidenMulAccumulate left in two halves.
HWY_INLINE int32_t totalOf(hn::Vec<ProductLanes> even, hn::Vec<ProductLanes> odd) {
  return hn::GetLane(hn::SumOfLanes(ProductLanes(), hn::Add(even, odd)));
}

/// Prepares everything that the sub-pixel step needs of the block at `corner`, a row of central differences at a time.
/// The block's neighbourhood is copied first, as the lanes past the block would read beyond the image at its edge.
template <int32_t kSide>
void takeGradients(BlockTemplate& block, const uint8_t* corner, ptrdiff_t pitch) {
  // Block pixel (x, y) is around[y + 1][x + 1]. The copy itself still reads one pixel beyond the
  // block on each side, so for a 5 x 5 block 7 x 7 pixels must lie in the image.
  std::array<NeighbourhoodRow, kSide + 2> around{};
  for (int32_t y = 0; y < kSide + 2; ++y) std::memcpy(around[y].data(), corner + (y - 1) * pitch - 1, kSide + 2);

  const GradientRow lanes;
  const ProductLanes products;
  const auto inBlock = hn::FirstN(lanes, kSide);
  // Multiplying by one adds the plain gradients into 32-bit lanes with the same operation as the
  // products.
  const auto ones = hn::Set(lanes, 1);
  auto sumX = hn::Zero(products), sumY = sumX, sumXX = sumX, sumXY = sumX, sumYY = sumX;
  auto sumXOdd = sumX, sumYOdd = sumX, sumXXOdd = sumX, sumXYOdd = sumX, sumYYOdd = sumX;
  for (int32_t y = 0; y < kSide; ++y) {
    const NeighbourhoodRow& row = around[y + 1];
    // Right neighbour minus left, not halved: a ramp of 10 grey levels per pixel gives 20, which
    // the matcher's subpixelStep allows for in its shift. Lanes past the block are cleared because
    // the sums below take in all eight.
    const auto gradientsX = hn::IfThenElseZero(inBlock, hn::Sub(loadLanes(row, 2), loadLanes(row, 0)));
    const auto gradientsY = hn::IfThenElseZero(inBlock, hn::Sub(loadLanes(around[y + 2], 1), loadLanes(around[y], 1)));
    // The lanes past the block run into the next row, which is written afterwards, and from the last row into slack.
    hn::StoreU(gradientsX, lanes, block.gradientX + y * kSide);
    hn::StoreU(gradientsY, lanes, block.gradientY + y * kSide);
    sumX = hn::ReorderWidenMulAccumulate(products, gradientsX, ones, sumX, sumXOdd);
    sumY = hn::ReorderWidenMulAccumulate(products, gradientsY, ones, sumY, sumYOdd);
    sumXX = hn::ReorderWidenMulAccumulate(products, gradientsX, gradientsX, sumXX, sumXXOdd);
    sumXY = hn::ReorderWidenMulAccumulate(products, gradientsX, gradientsY, sumXY, sumXYOdd);
    sumYY = hn::ReorderWidenMulAccumulate(products, gradientsY, gradientsY, sumYY, sumYYOdd);
  }
  const int32_t totalXX = totalOf(sumXX, sumXXOdd);
  const int32_t totalXY = totalOf(sumXY, sumXYOdd);
  const int32_t totalYY = totalOf(sumYY, sumYYOdd);

  // Zero when all gradients are parallel, as in a flat block or one with a single straight edge:
  // if each gradientY is 0, so are totalYY and totalXY. Such a block cannot fix a step in both
  // directions.
  const int64_t determinant = int64_t{totalXX} * totalYY - int64_t{totalXY} * totalXY;
  block.refinable = determinant != 0;
  // The sums and inverse keep their former values here, so refinable must be tested before they
  // are used, as findMatch does.
  if (!block.refinable) return;
  block.gradientXSum = totalOf(sumX, sumXOdd);
  block.gradientYSum = totalOf(sumY, sumYOdd);
  // The inverse of the symmetric matrix (XX, XY; XY, YY) in Q24, cut towards zero. With XX = 400,
  // XY = 0 and YY = 100 the determinant is 40000 and inverseXX is 100 * 2^24 / 40000 = 41943,
  // which is 1/400 in Q24.
  block.inverseXX = totalYY * kQ24One / determinant;
  block.inverseXY = -totalXY * kQ24One / determinant;
  block.inverseYY = totalXX * kQ24One / determinant;
}

template <int32_t kSide>
NAD_NODISCARD nad_Result takeBlock(BlockTemplate& block, const PlaneView<const uint8_t>& image, FeaturePoint& point) {
  // For a point nearest to pixel (40, 30), a 5 x 5 block starts at (38, 28).
  const uint8_t* corner = &image.at(nearestPixel(point.x) - kSide / 2, nearestPixel(point.y) - kSide / 2);
  const nad_MvecDetectMulti2_Param& settings = *block.settings;
  const int32_t sum = takePixels<kSide>(block, corner, image.pitch());
  // The matcher subtracts this sum from each candidate's block sum to find its brightness offset,
  // unless simpleSadMode is on.
  point.blockSum = settings.simpleSadMode && !settings.subpixelMatching ? 0 : sum;
  // Without sub-pixel matching, refinable and the gradients stay as they were, and the matcher
  // checks the setting before it looks at them.
  if (settings.subpixelMatching) takeGradients<kSide>(block, corner, image.pitch());
  return NADREL_OK;
}

}  // namespace

uint32_t nad_MvecDetectMulti2_MatchingFeatPnt_getBufferSize(int32_t halfBlockSize) {
  // One byte for the pixel and two for each of its gradients; each of the three arrays has its own
  // vector slack.
  constexpr int32_t kBytesPerPixel = sizeof(uint8_t) + 2 * sizeof(int16_t);
  return kBytesPerPixel * (blockAreaOf(halfBlockSize) + kVectorSlack) + kHeapSlack;
}

nad_Result nad_construct_MvecDetectMulti2_MatchingFeatPnt(BlockTemplate* block, nad_Heap2* heap) {
  return constructOnHeap(block, heap);
}

nad_Result nad_destruct_MvecDetectMulti2_MatchingFeatPnt(BlockTemplate* block) {
  if (!block) return NADREL_ERROR_PARAM;
  release(block->heap, block->pixels, block->gradientX, block->gradientY);
  block->halfBlockSize = 0;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPnt_init(BlockTemplate* block, const nad_MvecDetectMulti2_Param* settings) {
  if (!settings) return NADREL_ERROR_PARAM;
  // Frees the buffers of an earlier init, so init may be repeated, and rejects a null block before
  // it is written to.
  NAD_TRY(nad_destruct_MvecDetectMulti2_MatchingFeatPnt(block));
  block->settings = settings;
  const int32_t length = blockAreaOf(settings->halfBlockMatchSize) + kVectorSlack;
  NAD_TRY(reallocateZeroed(block->heap, block->pixels, length));
  NAD_TRY(reallocateZeroed(block->heap, block->gradientX, length));
  NAD_TRY(reallocateZeroed(block->heap, block->gradientY, length));
  // Set last, so that after a failed allocation the size is still 0 and set returns
  // NADREL_ERROR_STATE.
  block->halfBlockSize = settings->halfBlockMatchSize;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPnt_set(BlockTemplate* block, const nad_Image* image, FeaturePoint* point) {
  if (!block || !image || !point) return NADREL_ERROR_PARAM;
  const PlaneView<const uint8_t> luma(*image);
  if (block->halfBlockSize == 2) return takeBlock<5>(*block, luma, *point);
  if (block->halfBlockSize == 3) return takeBlock<7>(*block, luma, *point);
  // Reached before a successful init, after a destruct, or when the settings asked for blocks
  // other than 5 x 5 or 7 x 7, which init does not reject.
  return NADREL_ERROR_STATE;
}

uint32_t nad_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(int32_t halfBlockSize, int32_t count) {
  return toBufferSize(
      kHeapSlack + (nad_MvecDetectMulti2_MatchingFeatPnt_getBufferSize(halfBlockSize) + sizeof(BlockTemplate)) * count);
}

nad_Result nad_construct_MvecDetectMulti2_MatchingFeatPntList(BlockTemplateList* list, nad_Heap2* heap) {
  return constructOnHeap(list, heap);
}

nad_Result nad_destruct_MvecDetectMulti2_MatchingFeatPntList(BlockTemplateList* list) {
  if (!list) return NADREL_ERROR_PARAM;
  // The count drops to 0 before the records go, so set accepts no points from then on until the
  // next init.
  const int32_t count = std::exchange(list->count, 0);
  return destructArray(list->heap, list->records, count, nad_destruct_MvecDetectMulti2_MatchingFeatPnt);
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPntList_init(BlockTemplateList* list,
                                                         const nad_MvecDetectMulti2_Param* settings) {
  if (!settings) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_destruct_MvecDetectMulti2_MatchingFeatPntList(list));
  list->settings = settings;
  NAD_TRY(reallocateZeroed(list->heap, list->records, settings->maxFeatPntsNum));
  // Set before the loop, so that a destruct after a failure part way also reaches the records that
  // already have buffers.
  list->count = settings->maxFeatPntsNum;
  for (BlockTemplate& block : std::span(list->records, list->count)) {
    // Construct must come first, as init starts by releasing through the record's heap.
    NAD_TRY(nad_construct_MvecDetectMulti2_MatchingFeatPnt(&block, list->heap));
    NAD_TRY(nad_MvecDetectMulti2_MatchingFeatPnt_init(&block, settings));
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPntList_set(BlockTemplateList* list, const nad_Image* image,
                                                        nad_FeatPntList* points) {
  // Fewer points than records is fine; the records beyond them keep what they held.
  if (!list || !points || points->count > list->count) return NADREL_ERROR_PARAM;
  for (int32_t index = 0; index < points->count; ++index) {
    // A failure ends the loop, with the earlier points and records already updated.
    NAD_TRY(nad_MvecDetectMulti2_MatchingFeatPnt_set(&list->records[index], image, &points->records[index]));
  }
  return NADREL_OK;
}

}  // namespace nadrel
