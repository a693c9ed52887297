/*
 * Builds the fixed-point taps of a Gaussian for full-size planes and for chroma planes of half the
 * size. Both come from one table of weights, which is scaled to a total of one, cut off where it
 * becomes negligible and scaled again.
 */
#include "imageproc/gauss_kernel.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/math/raw_double.h"

namespace nadrel {
namespace {

constexpr int kMaxRadius = GaussKernel::kMaxRadius;
constexpr double kOne = 1 << GaussKernel::kTapBits;
constexpr float kNegligibleWeight = 0x1p-12F;

/// By distance.
using Weights = std::array<float, kMaxRadius + 1>;

void normalise(Weights& weights) {
  float sum = 0;
  // Counts the centre once and every other distance twice, as the symmetric kernel applies them.
  for (int k = -kMaxRadius; k <= kMaxRadius; ++k) sum += weights[std::abs(k)];
  const auto scale = static_cast<float>(1 / (sum + 1e-9));
  for (float& weight : weights) weight *= scale;
}

GaussKernel everyWeight(const Weights& weights, int32_t radius) {
  GaussKernel kernel = {radius};
  for (int k = 0; k <= radius; ++k) kernel.taps[k] = static_cast<uint16_t>(weights[k] * kOne + 0.5);
  return kernel;
}

// Even distances on the full-size plane are whole pixels on the half-size one: radius 7 gives
// radius 3 from weights 0, 2, 4 and 6. They total only about half, hence the division by their
// sum.
GaussKernel everyOtherWeight(const Weights& weights, int32_t radius) {
  GaussKernel kernel = {radius / 2};
  double sum = weights[0];
  for (int k = 1; k <= kernel.radius; ++k) sum += 2 * weights[2 * k];
  for (int k = 0; k <= kernel.radius; ++k) kernel.taps[k] = static_cast<uint16_t>(weights[2 * k] * kOne / sum);
  return kernel;
}

}  // namespace

GaussKernels makeGaussKernels(double sigma, int32_t radiusLimit) {
  const double twiceVariance = (sigma + sigma) * sigma;
  Weights weights;
  // Sigma must not be zero, or k = 0 would give 0 / 0.
  for (int k = 0; k <= kMaxRadius; ++k) weights[k] = static_cast<float>(nad_RawDouble_exp(-k * k / twiceVariance));
  normalise(weights);

  const int32_t limit = radiusLimit < 1 ? kMaxRadius : std::min(radiusLimit, kMaxRadius);
  // The threshold applies to scaled weights, so the first normalise must come before. Sigma 2
  // gives radius 7 if the limit allows it.
  int32_t radius = 0;
  while (radius < limit && weights[radius + 1] > kNegligibleWeight) ++radius;
  // normalise sums the whole table, so the dropped weights must be zero first.
  std::fill(weights.begin() + radius + 1, weights.end(), 0.0F);
  normalise(weights);
  return {everyWeight(weights, radius), everyOtherWeight(weights, radius)};
}

}  // namespace nadrel
