// The super-resolution stage's estimate of where each source pixel lies within its enlargement.
#pragma once

#include "render/multiframe/super_resolution.h"

namespace nadrel {

/// The estimate that favours neither side.
inline constexpr int16_t kNoEstimate = 128;

/// Offset maps count in 1/8 pixel, from 2 pixels before the position.
inline constexpr int kOffsetBits = 3;
inline constexpr int32_t kOffsetBias = 2 << kOffsetBits;

/// Matches `sharpened` against the stage's enlargement, moves the stage's estimates a quarter of the way to what that
/// measures, and writes them to the two offset maps, which have the enlargement's size. Pixels too close to the border
/// for a block get kNoEstimate and leave the maps alone.
NAD_NODISCARD nad_Result refineDisplacements(nad_FineRenderer_SR& stage, const nad_Image& sharpened,
                                             nad_Image& offsetsX, nad_Image& offsetsY);

}  // namespace nadrel
