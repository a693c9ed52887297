#pragma once

#include <algorithm>
#include <cstdint>

#include "image/descriptor/image.h"
#include "image/descriptor/rect.h"

namespace nadrel {

/// Width or height of the pyramid layer above one of `extent` pixels. Its pixel x covers the pixels 2x to 2x + 3 below.
constexpr int32_t coarserExtent(int32_t extent) { return std::max(extent - 2, 0) >> 1; }

/// Fills `rect` (destination pixels) of a UINT8 layer from the 8-bit or 16-bit luma of the layer below.
/// NADREL_ERROR_UNSUPPORTED for another source format; NADREL_ERROR_PARAM when `rect` does not fit both layers.
using PyramidFilter = nad_Result (*)(nad_Image* destination, const nad_Image* source, const nad_Rect* rect);

/// The pyramid filter of six taps, whose pattern is mirrored in every other column of `rect`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(nad_Image* destination,
                                                                                     const nad_Image* source,
                                                                                     const nad_Rect* rect);

/// The pyramid filter that averages the central 2 x 2 pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(nad_Image* destination,
                                                                                           const nad_Image* source,
                                                                                           const nad_Rect* rect);

/// Initialises `destination` as the layer above the UINT8 image `source` and fills it with the six-tap filter.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageUint8_shrink2ForMvecDetect(nad_Image* destination,
                                                                        const nad_Image* source);

}  // namespace nadrel
