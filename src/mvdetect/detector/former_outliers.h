// Whether a match lies where the previous step found an outlier.
#pragma once

#include <array>
#include <cstddef>

#include "mvdetect/feature/feature_list.h"

namespace nadrel {

/// Whether the point of the previous step that lay nearest to a match in `layer`, by the sum of the distances along x
/// and y in Q15 pixels of layer 0, had weight 0 or less; the first of equally near points counts, and none lies nearer
/// than 2^30. Such a match is likely to be on something that moves by itself. An unmatched point lies on none.
bool liesOnFormerOutlier(const nad_FeatPntList& previous, const FeaturePoint& point, int32_t layer);

/// The same answer for many matches, from the previous step's points laid out for a search in vector lanes. It takes
/// that path for up to kCapacity points in layer 0's first 8192 pixels each way, where 32-bit distances are exact, and
/// the scalar one otherwise.
class FormerOutliers {
 public:
  static constexpr size_t kCapacity = 256;

  explicit FormerOutliers(const nad_FeatPntList& previous);

  bool contain(const FeaturePoint& point, int32_t layer) const;

 private:
  /// For the lanes after the last point: farther from any point in reach than a point in reach can be.
  static constexpr int32_t kFarAway = 0x30000000;

  const nad_FeatPntList& previous_;
  size_t count_ = 0;
  bool isVectorised_ = false;
  alignas(64) std::array<int32_t, kCapacity> x_;
  alignas(64) std::array<int32_t, kCapacity> y_;
  alignas(64) std::array<int32_t, kCapacity> weight_;
};

}  // namespace nadrel
