#pragma once

#include <algorithm>

#include "imageproc/plane_walk.h"

namespace nadrel {

/// Into how many bands a pool cuts one 1080p plane for resampling.
inline constexpr int32_t kResamplingBandsPerFrame = 32;

/// Runs body(Band) over the rows of `image` and returns the OR of its results. The bands grow in number with the area:
/// `bandsPerFrame` for each 1080p frame with a pool, one without.
template <typename Body>
nad_Result forEachRowBand(nad_Pel* pool, const nad_Image& image, int32_t bandsPerFrame, Body body) {
  constexpr int64_t kFramePixels = 1920 * 1080;
  const int64_t work = int64_t{image.width} * image.height * (pool ? bandsPerFrame : 1);
  const auto count = static_cast<int32_t>(std::max<int64_t>(work / kFramePixels, 1));
  return forEachBand(pool, image.height, count, [&](Band band, int32_t) { return body(band); });
}

}  // namespace nadrel
