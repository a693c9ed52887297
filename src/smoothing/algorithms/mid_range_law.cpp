/*
 * Works out a frame's result as a weighted mean of the drift and a share of the recent motions'
 * mid-range, where the drift's weight grows exponentially with the part of the margin it uses.
 */
#include "smoothing/algorithms/mid_range_law.h"

#include <cmath>

namespace nadrel {
namespace {

// Motions of 4, 2 and -1, newest first, with a decay of 0.9 count as 4, 1.8 and -0.81 and give
// 1.595. An empty window gives 0, as the two bounds cancel.
double midRangeOf(const Ring<double>& motions, int32_t window, double decay) {
  constexpr double kBeyondAnyMotion = 1e10;
  double highest = -kBeyondAnyMotion;
  double lowest = kBeyondAnyMotion;
  double weight = 1;
  for (int32_t age = 0; age < std::min(window, kLongestMidRangeWindow); ++age, weight *= decay) {
    highest = std::max(highest, motions[age] * weight);
    lowest = std::min(lowest, motions[age] * weight);
  }
  return (highest + lowest) / 2;
}

}  // namespace

double MidRangeLaw::step(const Ring<double>& motions, double drift) {
  const double midRange = midRangeOf(motions, window, decay);
  amplitude = std::max(std::abs(midRange), amplitude * memory);

  const double unit = std::max(margin, 1.0);
  const double marginUsed = std::abs(drift / unit);
  const double urge = amplitude / unit * (std::exp(coefficient * marginUsed) - 1);
  // The exponential can overflow, and an amplitude of 0 times infinity is not a number; either way
  // the drift is followed fully.
  if (!std::isfinite(urge)) return drift;

  constexpr double kSmallestWeight = 1e-6;
  // With a margin of 100, a drift of 50, a coefficient of 1.8, a mid gain of 0.3333, and amplitude
  // and mid-range both 10, the urge is 0.146 and the result about 13.9. A drift of 0 gives 0,
  // where the smallest weight prevents 0 / 0.
  return (urge * drift + midRange * marginUsed * midGain) / std::max(marginUsed + urge, kSmallestWeight);
}

}  // namespace nadrel
