#include "mvdetect/detector/layer_fit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "mvdetect/detector/former_outliers.h"
#include "mvdetect/q15_position.h"
#include "runtime/math/integer_math.h"

namespace nadrel {
namespace {

constexpr int32_t kMaxWeight = 255;
/// Of a point whose spread equals the sensitivity. The weight falls linearly, from twice this without any spread.
constexpr int32_t kMidWeight = 128;
/// The bits of a weight that reach the second fit.
constexpr int32_t kWeightMask = 0x1FFFF;
/// A step that rejected this share of its matches, 0.95 in Q15, says nothing about where the next step's outliers are.
constexpr int32_t kUninformativeOutlierRatio = 31130;

bool isMatched(const FeaturePoint& point) { return point.matchX >= 0 && point.matchY >= 0; }
bool isUsable(const FeaturePoint& point) { return isMatched(point) && point.weight >= 1; }

uint64_t squareOf(int64_t value) { return wrappingMul(value, value); }

/// How far a few Q15 points lie apart.
class Scatter {
 public:
  void add(PointQ15 point) {
    ++count_;
    x_.add(point.x);
    y_.add(point.y);
  }

  /// Their standard deviation in Q14 pixels; 0 for fewer than two.
  int32_t spread() const {
    if (count_ < 2) return 0;
    const uint64_t variance = (x_.variance(count_) + y_.variance(count_)) * count_ / (count_ - 1);
    // From Q30 to Q14, whose root is Q7.
    return nad_isqrt(static_cast<int32_t>(std::min<uint64_t>(variance >> 16, INT32_MAX))) << 7;
  }

 private:
  struct Axis {
    int64_t sum = 0;
    uint64_t sumOfSquares = 0;

    void add(int32_t value) {
      sum += value;
      sumOfSquares += squareOf(value);
    }

    uint64_t variance(int32_t count) const {
      const uint64_t squaredMean = squareOf(sum / count);
      return std::max(sumOfSquares / count, squaredMean) - squaredMean;
    }
  };

  int32_t count_ = 0;
  Axis x_;
  Axis y_;
};

class LayerFit {
 public:
  LayerFit(nad_MvecDetectMulti2& detector, int32_t layer)
      : detector_(detector),
        settings_(detector.settings),
        fitter_(detector.fitters[layer]),
        layer_(layer),
        newest_(detector.newestSlot),
        points_(detector.slots[newest_].featureLists[layer].points()) {}

  NAD_NODISCARD nad_Result run(int32_t previousOutlierRatio) {
    if (fitter_.dof == kDofProjective) NAD_TRY(restrain());
    const MotionValue firstToNewest = inverse(detector_.slotMotions[0]);
    for (int32_t image = 1; image <= newest_; ++image) {
      NAD_TRY(seedFit(fitter_, detector_.slotMotions[image] * firstToNewest, image));
    }
    if (points_.empty()) return keepPredictions(firstToNewest);

    NAD_TRY(addWeightedMatches(previousOutlierRatio < kUninformativeOutlierRatio && newest_ >= 2));
    NAD_TRY(solve(/*slotCount=*/newest_ + 1));
    for (int32_t image = 1; image <= newest_; ++image) NAD_TRY(seedFit(fitter_, fits_[image], image));

    NAD_TRY(addInliers());
    NAD_TRY(solve(/*slotCount=*/newest_));
    for (int32_t image = 1; image <= newest_; ++image) detector_.backProjections[layer_][image] = inverse(fits_[image]);
    return NADREL_OK;
  }

 private:
  /// Point `index` of the newest frame as matched into an older slot.
  FeaturePoint& matchIn(int32_t slot, size_t index) const {
    return detector_.slots[slot].featureLists[layer_].records[index];
  }

  bool takesPart(int32_t slot) const { return detector_.slots[slot].failureBits == 0; }

  NAD_NODISCARD nad_Result map(const MotionValue& motion, int32_t x, int32_t y, PointQ15& mapped) const {
    return motion.ops.transF32(&motion, &mapped.x, &mapped.y, x, y, fitter_.width, fitter_.height);
  }

  /// Point `index` of the newest frame by `motion`. Its matches in every older slot share it, so the lens unprojects it
  /// once into `ray`, on first use, for all of them.
  NAD_NODISCARD nad_Result mapPoint(const MotionValue& motion, size_t index, std::optional<LensRay>& ray,
                                    PointQ15& mapped) const {
    const FeaturePoint& point = points_[index];
    if (!ray) ray = unprojectThroughLens(motion, point.x, point.y, fitter_.width, fitter_.height);
    return transRayF32(motion, *ray, point.x, point.y, fitter_.width, fitter_.height, &mapped.x, &mapped.y);
  }

  /// Pairs point `index` with its match in `slot`; `ray` is shared as in mapPoint.
  NAD_NODISCARD nad_Result addPair(int32_t slot, size_t index, int32_t weight, std::optional<LensRay>& ray) const {
    const FeaturePoint& match = matchIn(slot, index);
    if (!ray) ray = placedRay(fitter_, newest_, points_[index].x, points_[index].y);
    return addMatchedRay(fitter_, slot, match.matchX, match.matchY, newest_, *ray, wrappingMul(weight, kQ15One));
  }

  NAD_NODISCARD nad_Result restrain() const {
    const double tolerances[8] = {1.0,
                                  0.1,
                                  100.0,
                                  0.1,
                                  1.0,
                                  100.0 * fitter_.height,
                                  perspectiveTolerance(fitter_.width),
                                  perspectiveTolerance(fitter_.height)};
    // Restraints that the caller set before the step hold for it.
    return restrainWhereUnset(fitter_.model, tolerances);
  }

  /// Without points there is nothing to fit, and no reason to trust any motion but the predicted one: the newest frame
  /// stays where the slot motions put it, and the older ones where the last fit had them.
  NAD_NODISCARD nad_Result keepPredictions(const MotionValue& firstToNewest) {
    for (int32_t image = 1; image < newest_; ++image) {
      detector_.backProjections[layer_][image] = inverse(detector_.slotMotions[image] * firstToNewest);
    }
    detector_.backProjections[layer_][newest_] = detector_.slotMotions[0];
    detector_.unfittedLayers |= 1u << layer_;
    detector_.reliability = detector_.layerReliabilities[layer_] = 0;
    return NADREL_OK;
  }

  /// Weighs a point by how well its matches in the older frames agree once all are carried into slot 0.
  NAD_NODISCARD nad_Result weighByConsistency(size_t index) const {
    Scatter scatter;
    // Until the window has filled, its oldest slots only repeat the first frame.
    const auto firstDistinct = static_cast<int32_t>(std::max<int64_t>(newest_ - detector_.frameCount, 0));
    std::optional<LensRay> pointRay;
    for (int32_t slot = firstDistinct; slot < newest_; ++slot) {
      const FeaturePoint& match = matchIn(slot, index);
      if (!takesPart(slot) || !isMatched(match)) continue;
      PointQ15 mapped{};
      NAD_TRY(mapPoint(detector_.slotMotions[slot], index, pointRay, mapped));
      if (!detector_.slots[slot].matcher.windowFits(mapped.x >> kQ15Shift, mapped.y >> kQ15Shift)) continue;
      NAD_TRY(map(detector_.backProjections[layer_][slot], match.matchX, match.matchY, mapped));
      scatter.add(mapped);
    }

    const int64_t sensitivity = settings_.reliabilitySensitivity;
    const int64_t weight = kMidWeight + armDiv((sensitivity - scatter.spread()) * kMidWeight, sensitivity);
    for (int32_t slot = 0; slot < newest_; ++slot) {
      matchIn(slot, index).weight = static_cast<int32_t>(std::clamp<int64_t>(weight, 0, kMaxWeight));
    }
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result manipulate(FeaturePoint& match, int32_t slot) const {
    if (!settings_.featPntManipulation) return NADREL_OK;
    return settings_.featPntManipulation(settings_.featPntManipulationUser, &match, fitter_.width, fitter_.height,
                                         slot);
  }

  /// The first pass. A suspect point stays out of it, and enters the second with less weight if it fits after all.
  NAD_NODISCARD nad_Result addWeightedMatches(bool avoidsFormerOutliers) const {
    NAD_TRY(fitter_.ops.clear(fitter_.model, newest_));
    const FormerOutliers formerOutliers(detector_.previousFeatures);
    for (size_t index = 0; index < points_.size(); ++index) {
      if (newest_ >= 2) NAD_TRY(weighByConsistency(index));
      const bool isSuspect = avoidsFormerOutliers && formerOutliers.contain(matchIn(newest_ - 1, index), layer_);
      std::optional<LensRay> pairRay;
      for (int32_t slot = 0; slot < newest_; ++slot) {
        FeaturePoint& match = matchIn(slot, index);
        if (isSuspect) match.weight = 3 * match.weight / 4;
        NAD_TRY(manipulate(match, slot));
        if (!isSuspect && takesPart(slot) && isUsable(match)) NAD_TRY(addPair(slot, index, match.weight, pairRay));
      }
    }
    return NADREL_OK;
  }

  /// The second pass: only the matches that the first fit explains.
  NAD_NODISCARD nad_Result addInliers() const {
    NAD_TRY(fitter_.ops.clear(fitter_.model, newest_));
    int64_t pairs = 0;
    int64_t outliers = 0;
    int64_t weightSum = 0;
    for (size_t index = 0; index < points_.size(); ++index) {
      std::optional<LensRay> pointRay;
      std::optional<LensRay> pairRay;
      for (int32_t slot = 0; slot < newest_; ++slot) {
        if (!takesPart(slot)) continue;
        ++pairs;
        FeaturePoint& match = matchIn(slot, index);
        PointQ15 fitted{};
        NAD_TRY(mapPoint(detector_.slotMotions[slot], index, pointRay, fitted));
        const uint64_t error = squareOf(int64_t{fitted.x} - match.matchX) + squareOf(int64_t{fitted.y} - match.matchY);
        if (isUsable(match) && error <= settings_.outlierThresh) {
          NAD_TRY(addPair(slot, index, match.weight & kWeightMask, pairRay));
          weightSum += match.weight;
        } else {
          match.weight = 0;
          ++outliers;
        }
      }
    }
    detector_.outlierRatio = static_cast<int32_t>(armDiv(outliers * kQ15One, pairs));
    detector_.reliability = static_cast<int32_t>(armDiv(weightSum, int64_t{settings_.maxFeatPntsNum} * newest_));
    detector_.layerReliabilities[layer_] = detector_.reliability;
    return NADREL_OK;
  }

  /// Solves, and renews the motions of the first `slotCount` slots from the result.
  NAD_NODISCARD nad_Result solve(int32_t slotCount) {
    int32_t failureCode = 0;
    NAD_TRY(fitter_.ops.solve(fitter_.model));
    NAD_TRY(fitter_.ops.getFailureCode(fitter_.model, &failureCode));
    if (failureCode != 0) detector_.failureBits |= kFailureFit;

    for (int32_t image = 0; image <= newest_; ++image) {
      fits_[image] = detector_.identity;
      NAD_TRY(readFit(fitter_, fits_[image], image));
    }
    const MotionValue newestToFirst = inverse(fits_[newest_]);
    for (int32_t slot = 0; slot < slotCount; ++slot) detector_.slotMotions[slot] = fits_[slot] * newestToFirst;
    return NADREL_OK;
  }

  nad_MvecDetectMulti2& detector_;
  const nad_MvecDetectMulti2_Param& settings_;
  nad_MvecDetectMulti2_Lsm& fitter_;
  const int32_t layer_;
  const int32_t newest_;
  const std::span<const FeaturePoint> points_;
  std::array<MotionValue, nad_MvecDetectMulti2::kMaxImages> fits_;  ///< From slot 0 to each slot, by the last solve.
};

}  // namespace

nad_Result fitLayer(nad_MvecDetectMulti2& detector, int32_t layer, int32_t previousOutlierRatio) {
  return LayerFit(detector, layer).run(previousOutlierRatio);
}

}  // namespace nadrel
