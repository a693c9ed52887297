// Copy mode paints each frame's number into the output's luma, so that dropped or repeated frames show in a recording:
// a row of square blocks from the top-left corner, one per bit, most significant first, white for 1 and black for 0.
// shaders/index.frag draws the same on the GPU.
#pragma once

#include "image/descriptor/plane_view.h"

namespace nadrel {

inline constexpr int32_t kStampBits = 16;
inline constexpr int32_t kStampBlockSize = 16;  ///< Pixels each way.
inline constexpr int32_t kStampWidth = kStampBits * kStampBlockSize;
inline constexpr int32_t kStampHeight = kStampBlockSize;

/// Paints as much of the stamp as the plane holds.
void drawFrameStamp(PlaneView<uint8_t> luma, uint16_t index);

/// Reads `bits` blocks, each by its mean; or, with `bits` below 1, blocks for as long as they are purely black or
/// white. Never reads a block that the plane does not hold whole.
uint32_t readFrameStamp(PlaneView<const uint8_t> luma, int32_t bits);

}  // namespace nadrel
