// One level of the single-pair detection, by one of three methods: a search of whole images where the level has no
// points, a vote on a translation where its points lie too close together, and otherwise a fit of the model.
#include <algorithm>
#include <cstdlib>

#include "mvdetect/match/overlap.h"
#include "mvdetect/pair/block_search.h"
#include "mvdetect/pair/pair_detector.h"
#include "mvdetect/q15_position.h"

namespace nadrel {
namespace {

constexpr int32_t kMaxMatchWeight = 32;
/// The whole-image search drops low bits of its sums until the area is at most this.
constexpr int64_t kMaxComparedArea = 2896;

struct Pixel {
  int32_t x;
  int32_t y;
};

/// Calls visit(shift) for every shift within `range` of `centre`, row by row.
template <typename Visit>
void forEachShift(Shift centre, int32_t range, Visit visit) {
  for (int32_t dy = -range; dy <= range; ++dy) {
    for (int32_t dx = -range; dx <= range; ++dx) visit(Shift{centre.dx + dx, centre.dy + dy});
  }
}

class LevelDetection {
 public:
  LevelDetection(nad_MvecDetect& detector, int32_t level)
      : detector_(detector),
        model_(*detector.model),
        ops_(model_.motion),
        running_(detector.running),
        level_(level),
        range_(detector.searchRanges[level]),
        base_(detector.baseImages[level]),
        current_(detector.currentImages[level]) {}

  NAD_NODISCARD nad_Result run(const void* previousMotion, const void* priorMotion) {
    const bool hasPoints = detector_.pointCounts[level_] != 0;
    const bool fitsModel = hasPoints && detector_.spread >= detector_.spreadThreshold;
    if (previousMotion) seed(previousMotion, fitsModel);
    ops_.scale(running_, 2 * kQ15One, 2 * kQ15One);

    if (!hasPoints) return searchWholeImages();
    return fitsModel ? fitModel(priorMotion) : voteOnTranslation();
  }

 private:
  /// Points of one image, and how they reach the base.
  struct PointSet {
    const nad_Image& image;
    std::span<FeaturePoint> points;
    const void* intoBase;  ///< Null for the base's own.
  };

  Pixel map(const void* motion, Pixel point) const {
    Pixel mapped = point;
    if (motion) ops_.trans(motion, &mapped.x, &mapped.y, point.x, point.y);
    return mapped;
  }

  void scaleFromInput(void* motion) const {
    ops_.scale(motion, ratioInQ15(base_.width, detector_.crop.width()),
               ratioInQ15(base_.height, detector_.crop.height()));
  }

  void copyFromInput(void* destination, const void* source) const {
    ops_.copy(destination, source);
    ops_.changeOrigin(destination, detector_.crop.left, detector_.crop.top);
    scaleFromInput(destination);
  }

  void setRunningShift(Shift shift) const {
    ops_.setIdentity(running_);
    ops_.shift(running_, shift.dx, shift.dy);
  }

  /// Leaves the running motion as the next coarser level would have.
  void seed(const void* previousMotion, bool takesWholeMotion) const {
    if (takesWholeMotion) {
      copyFromInput(running_, previousMotion);
    } else {
      const nad_Rect& crop = detector_.crop;
      const Pixel centre{(crop.left + crop.right) >> 1, (crop.top + crop.bottom) >> 1};
      const Pixel moved = map(previousMotion, centre);
      setRunningShift({wrappingSub(moved.x, centre.x), wrappingSub(moved.y, centre.y)});
      scaleFromInput(running_);
    }
    ops_.scale(running_, kQ15Half, kQ15Half);
  }

  NAD_NODISCARD nad_Result searchWholeImages() const {
    ShiftCost best = ShiftCost::worstFor(base_, {0, 0});
    int dropped = 0;
    while (best.area > kMaxComparedArea << dropped) ++dropped;

    forEachShift(ops_.wholeTranslation(running_), range_, [&](Shift shift) {
      const Overlap overlap(base_, current_, shift);
      const ShiftCost cost{shift, overlap.sum(kAbsoluteDifference), overlap.area()};
      if ((cost.area >> dropped) * (best.sum >> dropped) > (cost.sum >> dropped) * (best.area >> dropped)) best = cost;
    });
    setRunningShift(best.shift);
    return NADREL_OK;
  }

  /// Shifts the running motion by the offset at which all blocks together cost least; among equals, the shortest.
  NAD_NODISCARD nad_Result voteOnTranslation() const {
    const int32_t side = detector_.blockSize;
    const std::span<FeaturePoint> points = detector_.baseLists[level_].points();
    const auto votes = [&](const FeaturePoint& point) {
      return searchWindowFits(base_, point.x, point.y, 0, side) &&
             searchWindowFits(base_, point.matchX, point.matchY, range_, side) &&
             searchWindowFits(current_, point.matchX, point.matchY, range_, side);
    };
    for (FeaturePoint& point : points) {
      ops_.trans(running_, &point.matchX, &point.matchY, point.x, point.y);
      point.weight = votes(point) ? std::min(point.strength >> 2, kMaxMatchWeight) : 0;
    }

    Shift winner{};
    std::pair<int64_t, int32_t> best{INT64_MAX, 0};
    forEachShift({0, 0}, range_, [&](Shift offset) {
      std::pair<int64_t, int32_t> candidate{0, std::abs(offset.dx) + std::abs(offset.dy)};
      for (const FeaturePoint& point : points) {
        if (!votes(point)) continue;
        candidate.first +=
            nad_MvecDetect_searchBlock(&base_, point.x, point.y, point.blockSum, &current_, point.matchX + offset.dx,
                                       point.matchY + offset.dy, kNoBlockCost, side);
      }
      if (candidate >= best) return;
      best = candidate;
      winner = offset;
    });
    ops_.shift(running_, winner.dx, winner.dy);
    return NADREL_OK;
  }

  /// Searches a point's block and weighs it by its strength over its cost. The prior's points count fourfold.
  int32_t weighByMatching(const PointSet& set, FeaturePoint& point, Pixel predicted) const {
    point.matchX = predicted.x;
    point.matchY = predicted.y;
    int32_t cost = kNoBlockCost;
    // A point that could not be searched has no match to be weighed by.
    if (nad_MvecDetect_searchBlockSad(&point.matchX, &point.matchY, &cost, &set.image, &current_, point.x, point.y,
                                      point.blockSum, range_, detector_.blockSize) != NADREL_OK) {
      return 0;
    }
    const int32_t weight = std::min(4 * point.strength / (cost + 4), kMaxMatchWeight);
    return set.intoBase ? weight << 1 : weight >> 1;
  }

  /// Takes a quarter off a point's weight for each square pixel by which its match misses the first fit.
  static int32_t weighByResidual(const FeaturePoint& point, Pixel fitted) {
    const auto squaredMiss = [](int64_t a, int64_t b) {
      const int64_t miss = std::min<int64_t>(std::abs(a - b), 2);
      return static_cast<int32_t>(miss * miss);
    };
    const int32_t quartersLeft = 4 - squaredMiss(fitted.x, point.matchX) - squaredMiss(fitted.y, point.matchY);
    return std::max(quartersLeft, 0) * point.weight / 4;
  }

  /// Gives every point the weight weigh(set, point, where the running motion puts it) and, if enough have one, solves.
  template <typename Weigh>
  bool solvePass(std::span<const PointSet> sets, Weigh weigh) const {
    model_.init(&detector_.fitter);
    int32_t added = 0;
    for (const PointSet& set : sets) {
      for (FeaturePoint& point : set.points) {
        const Pixel inBase = map(set.intoBase, {point.x, point.y});
        point.weight = weigh(set, point, map(running_, inBase));
        if (point.weight == 0) continue;
        model_.add(&detector_.fitter, inBase.x, inBase.y, point.weight, point.matchX, point.matchY);
        ++added;
      }
    }
    if (added > detector_.minPoints) model_.solve(&detector_.fitter, running_);
    return added > detector_.minPoints;
  }

  NAD_NODISCARD nad_Result fitModel(const void* priorMotion) const {
    AnyPairMotion priorIntoBase;
    if (priorMotion) copyFromInput(&priorIntoBase, priorMotion);
    const PointSet allSets[] = {{base_, detector_.baseLists[level_].points(), nullptr},
                                {detector_.priorImages[level_], detector_.priorLists[level_].points(), &priorIntoBase}};
    const std::span<const PointSet> sets(allSets, priorMotion ? 2 : 1);

    AnyPairMotion start;
    ops_.copy(&start, running_);
    solvePass(sets,
              [this](const PointSet& set, FeaturePoint& point, Pixel at) { return weighByMatching(set, point, at); });
    if (!solvePass(sets, [](const PointSet&, FeaturePoint& point, Pixel at) { return weighByResidual(point, at); })) {
      ops_.copy(running_, &start);
    }
    return NADREL_OK;
  }

  nad_MvecDetect& detector_;
  const PairModel& model_;
  const PairMotionOps& ops_;
  void* const running_;
  const int32_t level_;
  const int32_t range_;
  const nad_Image& base_;
  const nad_Image& current_;
};

}  // namespace

nad_Result nad_MvecDetect_detectMvecAtEachResolution(nad_MvecDetect* detector, int32_t level,
                                                     const void* previousMotion, const void* priorMotion) {
  if (!detector || level < 0 || level >= detector->levels) return NADREL_ERROR_PARAM;
  if (!detector->isBegun()) return NADREL_ERROR_STATE;
  if (!detector->baseImages[level].planes[0] || !detector->currentImages[level].planes[0]) return NADREL_ERROR_STATE;

  // Copied first, because callers hand the last result back in as the previous motion.
  const PairMotionOps& ops = detector->model->motion;
  AnyPairMotion seed;
  if (previousMotion) ops.copy(&seed, previousMotion);
  if (level == detector->levels - 1) {
    ops.setIdentity(detector->result);
    ops.setIdentity(detector->running);
  }
  return LevelDetection(*detector, level).run(previousMotion ? &seed : nullptr, priorMotion);
}

}  // namespace nadrel
