// How the resamplers cut a plane into bands of rows.
#pragma once

#include <algorithm>

#include "imageproc/plane_walk.h"

namespace nadrel {

/// Into how many bands a pool cuts one 1080p plane for resampling.
inline constexpr int32_t kResamplingBandsPerFrame = 32;

/// The bands grow in number with the area: `bandsPerFrame` for each 1080p frame with a pool, one without.
inline int32_t rowBandCount(const nad_Pel* pool, const nad_Image& image,
                            int32_t bandsPerFrame = kResamplingBandsPerFrame) {
  constexpr int64_t kFramePixels = 1920 * 1080;
  const int64_t work = int64_t{image.width} * image.height * (pool ? bandsPerFrame : 1);
  return static_cast<int32_t>(std::max<int64_t>(work / kFramePixels, 1));
}

/// The first row of the band that row `y` of `image` lies in when there is no pool.
inline int32_t topOfSerialBand(const nad_Image& image, int32_t y) {
  const int32_t count = rowBandCount(nullptr, image);
  const auto index = static_cast<int32_t>(((int64_t{y} + 1) * count - 1) / image.height);
  return bandOf(image.height, index, count).begin;
}

/// Runs body(Band) over the rows of `image` and returns the OR of its results.
template <typename Body>
NAD_NODISCARD nad_Result forEachRowBand(nad_Pel* pool, const nad_Image& image, Body body) {
  return forEachBand(pool, image.height, rowBandCount(pool, image), [&](Band band, int32_t) { return body(band); });
}

}  // namespace nadrel
