/*
 * Writes a number into a luma plane as black and white blocks, and reads it back by comparing each
 * block's sum with mid-grey's. Both directions must agree on block size and bit order.
 */
#include "gpu/frame_stamp.h"

#include <algorithm>

namespace nadrel {
namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;
constexpr int32_t kMidGreySum = 128 * kStampBlockSize * kStampBlockSize;

struct BlockLevels {
  int32_t sum = 0;
  uint8_t darkest = kWhite;
  uint8_t brightest = kBlack;

  // One level of error passes, so a block of all 1 or all 254 counts, but a mix of 0 and 1 does
  // not.
  bool isBlackOrWhite() const { return darkest == brightest && (darkest <= kBlack + 1 || darkest >= kWhite - 1); }
};

BlockLevels measureBlock(PlaneView<const uint8_t> luma, int32_t block) {
  BlockLevels levels;
  for (int32_t y = 0; y < kStampBlockSize; ++y) {
    for (const uint8_t value : luma.rowSpan(y).subspan(block * kStampBlockSize, kStampBlockSize)) {
      levels.sum += value;
      levels.darkest = std::min(levels.darkest, value);
      levels.brightest = std::max(levels.brightest, value);
    }
  }
  return levels;
}

}  // namespace

void drawFrameStamp(PlaneView<uint8_t> luma, uint16_t index) {
  for (int32_t y = 0; y < std::min(kStampHeight, luma.height()); ++y) {
    for (int32_t x = 0; x < std::min(kStampWidth, luma.width()); ++x) {
      // Column 20 lies in block 1 and takes bit 14; a narrow plane loses the low bits.
      const int32_t bit = kStampBits - 1 - x / kStampBlockSize;
      luma.at(x, y) = (index >> bit) & 1 ? kWhite : kBlack;
    }
  }
}

uint32_t readFrameStamp(PlaneView<const uint8_t> luma, int32_t bits) {
  const bool lengthIsKnown = bits >= 1;
  // A plane 100 wide holds 6 whole blocks, which yield just the stamp's top 6 bits.
  const int32_t blocksInPlane = luma.height() < kStampHeight ? 0 : luma.width() / kStampBlockSize;
  const int32_t blocks = lengthIsKnown ? std::min(bits, blocksInPlane) : blocksInPlane;

  uint32_t index = 0;
  for (int32_t block = 0; block < blocks; ++block) {
    const BlockLevels levels = measureBlock(luma, block);
    if (!lengthIsKnown && !levels.isBlackOrWhite()) break;
    index = index << 1 | (levels.sum >= kMidGreySum ? 1 : 0);
  }
  return index;
}

}  // namespace nadrel
