#pragma once

#include <array>
#include <cstdint>

namespace nadrel {

/// One side of a symmetric kernel. The taps are rounded one by one, so the whole kernel adds up to 2^kTapBits only
/// within one unit per tap.
struct GaussKernel {
  static constexpr int kMaxRadius = 100;
  static constexpr int kTapBits = 15;

  int32_t radius;
  std::array<uint16_t, kMaxRadius + 1> taps;  ///< By distance.
};

struct GaussKernels {
  GaussKernel fullSize;
  GaussKernel halfSize;  ///< The same blur for subsampled chroma: every other weight.
};

/// Cuts the Gaussian where its weights become negligible, and at `radiusLimit` if that is at least 1.
GaussKernels makeGaussKernels(double sigma, int32_t radiusLimit);

}  // namespace nadrel
