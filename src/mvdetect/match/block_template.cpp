#include "mvdetect/match/block_template.h"

#include <cstring>
#include <span>

#include "image/descriptor/plane_view.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/q15_position.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int64_t kQ24One = 1 << 24;

constexpr int32_t blockAreaOf(int32_t halfBlockSize) { return (2 * halfBlockSize + 1) * (2 * halfBlockSize + 1); }

/// Copies the block whose top left pixel is `corner` and returns the sum of its pixels.
template <int32_t kSide>
int32_t takePixels(BlockTemplate& block, const uint8_t* corner, ptrdiff_t pitch) {
  int32_t sum = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    const uint8_t* row = corner + y * pitch;
    std::memcpy(block.pixels + y * kSide, row, kSide);
    for (int32_t x = 0; x < kSide; ++x) sum += row[x];
  }
  return sum;
}

/// Prepares everything that the sub-pixel step needs of the block at `corner`.
template <int32_t kSide>
void takeGradients(BlockTemplate& block, const uint8_t* corner, ptrdiff_t pitch) {
  int32_t sumX = 0, sumY = 0, sumXX = 0, sumXY = 0, sumYY = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const uint8_t* pixel = corner + y * pitch + x;
      const int32_t gradientX = pixel[1] - pixel[-1];
      const int32_t gradientY = pixel[pitch] - pixel[-pitch];
      block.gradientX[y * kSide + x] = static_cast<int16_t>(gradientX);
      block.gradientY[y * kSide + x] = static_cast<int16_t>(gradientY);
      sumX += gradientX;
      sumY += gradientY;
      sumXX += gradientX * gradientX;
      sumXY += gradientX * gradientY;
      sumYY += gradientY * gradientY;
    }
  }

  const int64_t determinant = int64_t{sumXX} * sumYY - int64_t{sumXY} * sumXY;
  block.refinable = determinant != 0;
  if (!block.refinable) return;
  block.gradientXSum = sumX;
  block.gradientYSum = sumY;
  block.inverseXX = sumYY * kQ24One / determinant;
  block.inverseXY = -sumXY * kQ24One / determinant;
  block.inverseYY = sumXX * kQ24One / determinant;
}

template <int32_t kSide>
NAD_NODISCARD nad_Result takeBlock(BlockTemplate& block, const PlaneView<const uint8_t>& image, FeaturePoint& point) {
  const uint8_t* corner = &image.at(nearestPixel(point.x) - kSide / 2, nearestPixel(point.y) - kSide / 2);
  const nad_MvecDetectMulti2_Param& settings = *block.settings;
  const int32_t sum = takePixels<kSide>(block, corner, image.pitch());
  point.blockSum = settings.simpleSadMode && !settings.subpixelMatching ? 0 : sum;
  if (settings.subpixelMatching) takeGradients<kSide>(block, corner, image.pitch());
  return NADREL_OK;
}

}  // namespace

uint32_t nad_MvecDetectMulti2_MatchingFeatPnt_getBufferSize(int32_t halfBlockSize) {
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
  NAD_TRY(nad_destruct_MvecDetectMulti2_MatchingFeatPnt(block));
  block->settings = settings;
  const int32_t length = blockAreaOf(settings->halfBlockMatchSize) + kVectorSlack;
  NAD_TRY(reallocateZeroed(block->heap, block->pixels, length));
  NAD_TRY(reallocateZeroed(block->heap, block->gradientX, length));
  NAD_TRY(reallocateZeroed(block->heap, block->gradientY, length));
  block->halfBlockSize = settings->halfBlockMatchSize;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPnt_set(BlockTemplate* block, const nad_Image* image, FeaturePoint* point) {
  if (!block || !image || !point) return NADREL_ERROR_PARAM;
  const PlaneView<const uint8_t> luma(*image);
  if (block->halfBlockSize == 2) return takeBlock<5>(*block, luma, *point);
  if (block->halfBlockSize == 3) return takeBlock<7>(*block, luma, *point);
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
  const int32_t count = std::exchange(list->count, 0);
  return destructArray(list->heap, list->records, count, nad_destruct_MvecDetectMulti2_MatchingFeatPnt);
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPntList_init(BlockTemplateList* list,
                                                         const nad_MvecDetectMulti2_Param* settings) {
  if (!settings) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_destruct_MvecDetectMulti2_MatchingFeatPntList(list));
  list->settings = settings;
  NAD_TRY(reallocateZeroed(list->heap, list->records, settings->maxFeatPntsNum));
  list->count = settings->maxFeatPntsNum;
  for (BlockTemplate& block : std::span(list->records, list->count)) {
    NAD_TRY(nad_construct_MvecDetectMulti2_MatchingFeatPnt(&block, list->heap));
    NAD_TRY(nad_MvecDetectMulti2_MatchingFeatPnt_init(&block, settings));
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_MatchingFeatPntList_set(BlockTemplateList* list, const nad_Image* image,
                                                        nad_FeatPntList* points) {
  if (!list || !points || points->count > list->count) return NADREL_ERROR_PARAM;
  for (int32_t index = 0; index < points->count; ++index) {
    NAD_TRY(nad_MvecDetectMulti2_MatchingFeatPnt_set(&list->records[index], image, &points->records[index]));
  }
  return NADREL_OK;
}

}  // namespace nadrel
