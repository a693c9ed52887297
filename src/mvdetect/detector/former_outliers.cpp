/*
 * Finds the point of the previous step nearest to a match and tells from its weight whether it was
 * an outlier. The scalar search takes lists of any length; the class copies coordinates and
 * weights into separate arrays once, then compares a whole vector of them at a time. Both carry
 * the match to layer 0 first and settle ties for the earlier point, so they agree. The class also
 * keeps a reference to the list for the scalar path, so the list must outlive it and stay
 * unchanged.
 */
#include "mvdetect/detector/former_outliers.h"

#include <hwy/highway.h>

#include <cstdlib>

#include "mvdetect/q15_position.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// Positions in [0, kReach) lie less than 2^29 apart along both axes together, which 32 bits hold with kFarAway.
constexpr int64_t kReach = int64_t{1} << 28;
constexpr int32_t kMaxWeight = 255;

bool isMatched(const FeaturePoint& point) { return point.matchX >= 0 && point.matchY >= 0; }

bool liesInReach(int64_t x, int64_t y) { return x >= 0 && x < kReach && y >= 0 && y < kReach; }

/// A match of `layer` in Q15 pixels of layer 0.
int64_t toFinestLayer(int64_t position, int32_t layer) { return ((position + kQ15One) << layer) - kQ15One; }

}  // namespace

bool liesOnFormerOutlier(const nad_FeatPntList& previous, const FeaturePoint& point, int32_t layer) {
  if (!isMatched(point)) return false;
  const int64_t x = toFinestLayer(point.matchX, layer);
  const int64_t y = toFinestLayer(point.matchY, layer);
  // Without a former point nearer than 32768 pixels (2^30 in Q15), the weight keeps its positive
  // start value and the answer is false.
  int64_t nearest = int64_t{1} << 30;
  int32_t weight = kMaxWeight;
  for (const FeaturePoint& former : previous.points()) {
    const int64_t distance = std::abs(x - former.x) + std::abs(y - former.y);
    if (distance >= nearest) continue;
    nearest = distance;
    weight = former.weight;
  }
  return weight <= 0;
}

FormerOutliers::FormerOutliers(const nad_FeatPntList& previous) : previous_(previous) {
  const std::span<const FeaturePoint> points = previous.points();
  // Returning early leaves isVectorised_ false, so that contain takes the scalar search; a point
  // out of reach below has the same effect.
  if (points.size() > kCapacity) return;
  for (const FeaturePoint& former : points) {
    if (!liesInReach(former.x, former.y)) return;
    x_[count_] = former.x;
    y_[count_] = former.y;
    weight_[count_++] = former.weight;
  }
  const hn::ScalableTag<int32_t> lanes;
  // Fills up the last vector, as the search loads whole ones: with 8 lanes, 10 points pad entries
  // 10 to 15.
  for (size_t index = count_; index % hn::Lanes(lanes) != 0; ++index) {
    x_[index] = y_[index] = kFarAway;
    weight_[index] = kMaxWeight;
  }
  isVectorised_ = true;
}

bool FormerOutliers::contain(const FeaturePoint& point, int32_t layer) const {
  if (!isMatched(point)) return false;
  const int64_t x = toFinestLayer(point.matchX, layer);
  const int64_t y = toFinestLayer(point.matchY, layer);
  if (!isVectorised_ || !liesInReach(x, y)) return liesOnFormerOutlier(previous_, point, layer);
  if (count_ == 0) return false;

  // Each lane keeps the first of its nearest points; of the lanes' nearest, the one with the lowest index wins.
  const hn::ScalableTag<int32_t> lanes;
  const auto queryX = hn::Set(lanes, static_cast<int32_t>(x));
  const auto queryY = hn::Set(lanes, static_cast<int32_t>(y));
  const auto step = hn::Set(lanes, static_cast<int32_t>(hn::Lanes(lanes)));
  auto indices = hn::Iota(lanes, 0);
  auto nearest = hn::Set(lanes, INT32_MAX);
  auto nearestIndex = indices;
  for (size_t index = 0; index < count_; index += hn::Lanes(lanes)) {
    // The sum fits 32 bits: a padded lane gives at most 2 * 0x30000000 = 0x60000000, a real point
    // less than 2^29.
    const auto distance = hn::Add(hn::Abs(hn::Sub(hn::Load(lanes, &x_[index]), queryX)),
                                  hn::Abs(hn::Sub(hn::Load(lanes, &y_[index]), queryY)));
    const auto isNearer = hn::Lt(distance, nearest);
    nearest = hn::IfThenElse(isNearer, distance, nearest);
    nearestIndex = hn::IfThenElse(isNearer, indices, nearestIndex);
    indices = hn::Add(indices, step);
  }
  const auto least = hn::MinOfLanes(lanes, nearest);
  const auto first =
      hn::MinOfLanes(lanes, hn::IfThenElse(hn::Eq(nearest, least), nearestIndex, hn::Set(lanes, INT32_MAX)));
  // A padded lane cannot win, since count_ is above 0 here and a real point is nearer, so the
  // index is that of a copied point.
  return weight_[static_cast<size_t>(hn::GetLane(first))] <= 0;
}

}  // namespace nadrel
