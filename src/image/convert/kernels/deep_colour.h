// Conversions between interleaved RGB and planar YUV of more than 8 bits. `kSharing` pixels of a row, 1 or 2, share a
// chroma sample.
#pragma once

#include "image/convert/kernels/samples.h"

namespace nadrel {

/// Runs `store(destinationRow, x, y, u, v)` for each pixel of the source.
template <typename Sample, int kSharing, typename Store>
NAD_NODISCARD nad_Result planarYuvToRgb(const nad_Image& destination, const nad_Image& source, Store store) {
  const ptrdiff_t width = source.width;
  for (ptrdiff_t y = 0; y < source.height; ++y) {
    uint8_t* const pixels = rowOf(destination, 0, y);
    const uint8_t* const luma = rowOf(source, 0, y);
    const uint8_t* const u = rowOf(source, 1, y);
    const uint8_t* const v = rowOf(source, 2, y);
    const auto convert = [=](ptrdiff_t x, ptrdiff_t site) {
      store(pixels, x, loadSample<Sample>(luma, x), loadSample<Sample>(u, site), loadSample<Sample>(v, site));
    };
    for (ptrdiff_t site = 0; site < width / kSharing; ++site) {
      for (int pixel = 0; pixel < kSharing; ++pixel) convert(site * kSharing + pixel, site);
    }
    if (width % kSharing > 0) convert(width - 1, width / kSharing);
  }
  return NADREL_OK;
}

/// `load(sourceRow, x)` yields a colour. `Matrix` has `luma(colour)`, and `u(sum, pixels)` and `v(sum, pixels)` for the
/// sum of the colours that share a chroma sample.
template <typename Matrix, int kSharing, typename Load>
NAD_NODISCARD nad_Result rgbToPlanarYuv(const nad_Image& destination, const nad_Image& source, Load load) {
  const ptrdiff_t width = destination.width;
  for (ptrdiff_t y = 0; y < source.height; ++y) {
    const uint8_t* const pixels = rowOf(source, 0, y);
    uint8_t* const luma = rowOf(destination, 0, y);
    uint8_t* const u = rowOf(destination, 1, y);
    uint8_t* const v = rowOf(destination, 2, y);
    const auto storeChroma = [=](ptrdiff_t site, int count) {
      const auto first = load(pixels, site * kSharing);
      const auto sum = count == 1 ? first : first + load(pixels, site * kSharing + 1);
      storeSample(u, site, Matrix::u(sum, count));
      storeSample(v, site, Matrix::v(sum, count));
    };
    for (ptrdiff_t x = 0; x < width; ++x) storeSample(luma, x, Matrix::luma(load(pixels, x)));
    for (ptrdiff_t site = 0; site < width / kSharing; ++site) storeChroma(site, kSharing);
    if (width % kSharing > 0) storeChroma(width / kSharing, 1);
  }
  return NADREL_OK;
}

}  // namespace nadrel
