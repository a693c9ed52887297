/*
 * Pulls a view after its drift by a gain, and lets a held offset fade with the zoom at fix level
 * 0. Each frame needs update and record before filter, which reads the weight and drift they
 * leave.
 */
#include "smoothing/algorithms/barrier_filter.h"

#include <cmath>

namespace nadrel {

void ZoomRelease::init() { zoomLow = zoomHigh = 2.0; }

void ZoomRelease::noteFixLevel(int32_t oldLevel, int32_t newLevel) {
  if (oldLevel != 0 && newLevel == 0) zoomHigh = -1.0;
}

void ZoomRelease::update(int32_t fixLevel, double zoomRatio) {
  // The range ends at the geometric mean: released at zoom 8 with zoomLow 2, zoomHigh is 4. The
  // weight then stays 1 down to zoom 4, is 0.5 at 3 and 0 at 2.
  if (zoomHigh <= 0) zoomHigh = std::sqrt(zoomRatio * zoomLow);
  if (fixLevel != 0) {
    weight = 1.0;
  } else if (zoomHigh != zoomLow) {
    // Past the end of the range a negative weight would mirror the offset, and magnify it if the range is short.
    weight = std::min(weight, std::max(0.0, (zoomRatio - zoomLow) / (zoomHigh - zoomLow)));
  }
}

double HeldOffset::apply(double result, double drift) {
  if (fixLevel == 0) return offset * zoomWeight + drift;
  offset = result - drift;
  return result;
}

void BarrierAxis::record(double motion, double newDrift) {
  motions.push(motion);
  drift = newDrift;
}

double BarrierAxis::filter() {
  // At level 0 lastResult takes the held result, so averaging resumes from there when the level
  // rises again.
  lastResult = held.apply(lastResult + (drift * gain - lastResult) * averagingWeight, drift);
  return lastResult;
}

double BarrierAxis::summedMotion(int32_t oldestAge) const {
  double sum = 0;
  for (int32_t age = 0; age < motionsUpTo(motions, oldestAge); ++age) sum += motions[age];
  return sum;
}

int32_t motionsUpTo(const Ring<double>& motions, int32_t oldestAge) {
  // Age 0 is the newest, so 16 gives 17 motions; a negative age gives none.
  return std::clamp(oldestAge, -1, motions.capacity - 1) + 1;
}

bool stayedWithin(const BarrierAxes& axes, int32_t oldestAge, double distance) {
  const Point2d travel = {axes[kAxisX].summedMotion(oldestAge), axes[kAxisY].summedMotion(oldestAge)};
  return dot(travel, travel) < distance * distance;
}

double barrierGain(double distance, double offset, double power) {
  // The inner max keeps the base from going negative, where a fractional power would yield NaN.
  // Distance 1.5, offset 1 and power 2 give 0.25.
  return std::min(1.0, std::pow(std::max(0.0, distance - offset), power));
}

}  // namespace nadrel
