// What every LumaReducer shares: the checks, the destination, and the walk over the blocks.
#pragma once

#include <type_traits>

#include "image/convert/converter.h"
#include "image/convert/kernels/samples.h"

namespace nadrel {

/// Checks the arguments of a LumaReducer and gives the destination its pixels.
NAD_NODISCARD inline nad_Result prepareReduction(nad_Image* destination, const nad_Image* source, const nad_Rect* rect,
                                                 int32_t factor) {
  if (!destination || !source || !rect || destination == source || factor < 1) return NADREL_ERROR_PARAM;
  if (!isWithin(*rect, *source) || (!source->planes[0] && !rect->isEmpty())) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Image_init(destination, rect->width() / factor, rect->height() / factor, nullptr, kFormatUint8));
  return destination->planes[0] ? NADREL_OK : NADREL_ERROR_MALLOC;
}

/// A factor that the compiler knows, so that it can vectorise the loads.
template <int32_t kValue>
inline constexpr std::integral_constant<int32_t, kValue> kFixedFactor;

/// Sets each pixel of the destination to `valueOf(x, y)` for the top-left corner of its block.
template <typename Factor, typename ValueOf>
NAD_NODISCARD nad_Result reduceBlocks(const nad_Image& destination, nad_Rect rect, Factor factor, ValueOf valueOf) {
  const ptrdiff_t width = destination.width;
  for (ptrdiff_t row = 0; row < destination.height; ++row) {
    uint8_t* const pixels = rowOf(destination, 0, row);
    for (ptrdiff_t column = 0; column < width; ++column) {
      pixels[column] = static_cast<uint8_t>(valueOf(rect.left + column * factor, rect.top + row * factor));
    }
  }
  return NADREL_OK;
}

/// The truncated mean of `sample(x, y)` at four positions two apart.
template <typename Sampler>
int32_t meanOfSquare(const Sampler& sample, ptrdiff_t x, ptrdiff_t y) {
  return (sample(x, y) + sample(x + 2, y) + sample(x, y + 2) + sample(x + 2, y + 2)) >> 2;
}

/// Yields sample (x, y) of a plane in which a pixel is `kStride` samples.
template <typename Sample, int kStride = 1>
class ChannelSampler {
 public:
  explicit ChannelSampler(const nad_Image& image, int position = 0)
      : first_(image.planes[0] + position * sizeof(Sample)), pitch_(image.pitches[0]) {}

  Sample operator()(ptrdiff_t x, ptrdiff_t y) const { return loadSample<Sample>(first_ + y * pitch_, x * kStride); }

 private:
  const uint8_t* first_;
  ptrdiff_t pitch_;
};

}  // namespace nadrel
