/*
 * Measures how unsteady the recent motions are, and gives the limits below which such a spread
 * counts as still.
 */
#include "smoothing/levels.h"

namespace nadrel {

double spreadOf(const Ring<double>& motions, int32_t window) {
  double sum = 0;
  for (int32_t age = 0; age < window; ++age) sum += motions[age];
  const double mean = sum / window;

  double squares = 0;
  for (int32_t age = 0; age < window; ++age) squares += (motions[age] - mean) * (motions[age] - mean);
  return nad_RawDouble_sqrt(squares / window);
}

PerAxis<double> stillThresholdsOf(int32_t noMovementLevel, const nad_Deshaker2_Common& core) {
  constexpr PerLevel<double> kRadiansPerSecond = {0.0, 0.0005, 0.001, 0.002, 0.004, 0.006, 0.008, 0.01};
  // The level indexes the table directly, so it must satisfy `isValidLevel`. Level 0 gives zero
  // thresholds, which no spread is below.
  const double rate = kRadiansPerSecond[noMovementLevel];
  // Level 4 at a focal length of 1500 pixels and 30 fps gives 0.004 * 1500 / 30 = 0.2 pixels a
  // frame.
  const double shift = rate * core.focalLength / core.frameRate;
  return {shift, shift, rate / core.frameRate};
}

}  // namespace nadrel
