// The single-pair detector's block matching, in whole pixels of UINT8 images.
//
// A block has a `side` of 4, 5, 7 or 15 pixels and its top left at its point less half the side, rounded down. With any
// other side, means and costs are 0.
#pragma once

#include <cstdint>

#include "image/descriptor/image.h"

namespace nadrel {

/// The cost of a block that was not compared, or not to the end.
inline constexpr int32_t kNoBlockCost = 0x40000000;

/// Whether the blocks of all points within `range` of (x, y) lie inside `image`.
bool searchWindowFits(const nad_Image& image, int32_t x, int32_t y, int32_t range, int32_t side);

/// The mean of a block, which must lie inside the image.
NAD_EXPORT int32_t nad_MvecDetect_calcBlockMean(const nad_Image* image, int32_t x, int32_t y, int32_t side);

/// The sum of the absolute differences of two blocks, each less its own mean. Both must lie inside their images.
/// A 15 x 15 block is given up, for kNoBlockCost, once its cost exceeds `best`.
NAD_EXPORT int32_t nad_MvecDetect_searchBlock(const nad_Image* base, int32_t baseX, int32_t baseY, int32_t baseMean,
                                              const nad_Image* current, int32_t x, int32_t y, int32_t best,
                                              int32_t side);

/// Moves (*x, *y) to the place in `current`, at most `range` away, where a block of `base` costs least; among equals,
/// the nearest. `cost` receives that cost per pixel; kNoBlockCost, with the point unmoved, unless the window fits.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_searchBlockSad(int32_t* x, int32_t* y, int32_t* cost,
                                                                  const nad_Image* base, const nad_Image* current,
                                                                  int32_t baseX, int32_t baseY, int32_t baseMean,
                                                                  int32_t range, int32_t side);

}  // namespace nadrel
