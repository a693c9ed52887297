// Grey dilation and erosion over the round neighbourhoods that bound the sharpening.
#pragma once

#include <span>

#include "image/descriptor/image.h"

namespace nadrel {

enum class Extreme : uint8_t { kMaximum, kMinimum };

/// A symmetric shape: for each of its 2 x radius + 1 rows, how far it reaches to either side, at most the radius.
using Neighbourhood = std::span<const int32_t>;

inline constexpr std::array kDiamondOfRadius2 = {0, 1, 2, 1, 0};
inline constexpr std::array kDiscOfRadius3 = {0, 2, 2, 3, 2, 2, 0};

/// Copies `src`, UINT8 or UINT16, into `dst` as nad_Image_copy does, and then gives every pixel whose neighbourhood
/// lies inside the image the extreme of that neighbourhood. NADREL_ERROR_PARAM in place.
NAD_NODISCARD nad_Result takeLocalExtreme(nad_Image& dst, const nad_Image& src, Extreme extreme, Neighbourhood shape);

}  // namespace nadrel
