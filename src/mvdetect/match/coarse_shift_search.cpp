#include "mvdetect/match/coarse_shift_search.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <span>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

/// A local minimum whose mean difference lies below this many times the best one's is a rival of the best. The true
/// shift of a scene that repeats itself, beaten by an alias, has lain within 1.7 times the alias's mean.
constexpr int64_t kRivalSpread = 2;
/// The rivals of least mean that are looked at on the finer layer. Where the true shift was a rival, it was one of the
/// four deepest, while a texture without repeats can have twenty shallow ones.
constexpr size_t kMostRivals = 4;
/// How many times the least residual on the finer layer each other one must exceed for that shift to stand out. Where
/// a true shift had rivals, their residuals were 1.76 times its own or more.
constexpr double kDistinctness = 1.5;
/// A rival whose residual on the finer layer lies this many times below the best's leaves the best in doubt. A true
/// best has met aliases up to 1.14 times below it there.
constexpr double kDoubt = 1.2;
/// The search is unusable when the residuals on the finer layer lie within kAlikeness times one another and the best
/// keeps kUnrelatedShare of the two images' own variances or more. Between unrelated frames the residuals lay within
/// 1.06 times one another and the best kept 0.79 to 0.98. Where the best was true, no rival came within 1.25 times it
/// on a texture of independent pixels, where the best kept up to 0.68, and a scene that repeats itself kept below 0.2.
constexpr double kAlikeness = 1.25;
constexpr double kUnrelatedShare = 0.5;
/// A table entry for a shift whose evaluation stopped, or that has no overlap.
constexpr int64_t kUnfinished = -1;

/// The sums of absolute differences of a search's shifts and their areas, by offset from its centre.
class ShiftTable {
 public:
  struct Entry {
    int64_t sum;
    int64_t area;
  };

  ShiftTable(nad_Heap2* heap, int32_t radius) : radius_(radius), side_(2 * radius + 1), entries_(heap, side_ * side_) {}

  explicit operator bool() const { return static_cast<bool>(entries_); }
  Entry& at(Shift offset) const { return entries_[(offset.dy + radius_) * side_ + offset.dx + radius_]; }
  bool contains(Shift offset) const { return std::abs(offset.dx) <= radius_ && std::abs(offset.dy) <= radius_; }

 private:
  int32_t radius_;
  int64_t side_;
  HeapArray<Entry> entries_;
};

/// Whether a's mean lies below `spread` times b's.
bool isBelow(const ShiftCost& a, const ShiftCost& b, int64_t spread = 1) {
  return a.sum * b.area < spread * b.sum * a.area;
}

bool isNextTo(Shift a, Shift b) { return std::abs(a.dx - b.dx) <= 1 && std::abs(a.dy - b.dy) <= 1; }

/// The finer layer's steps, each way, from twice a coarse shift to the pixels that may lie nearest the true shift: all
/// of the 3 x 3 around it by default.
struct FinerSteps {
  int32_t left = -1;
  int32_t right = 1;
  int32_t up = -1;
  int32_t down = 1;
};

/// A rival of the best, and where on the finer layer to look for it.
struct Rival {
  ShiftCost cost;
  FinerSteps steps;
};

class CoarseSearch {
 public:
  CoarseSearch(const LayerPair& coarse, Shift predicted, int32_t radius)
      : coarse_(coarse), predicted_(predicted), radius_(radius) {}

  /// The best shift. A shift's rows are summed only while it may still come below `spread` times the best mean, which
  /// only falls as the search goes on; with a table, each finished sum is kept there. The best is the same for any
  /// spread of 1 or more.
  ShiftCost findBest(int64_t spread, const ShiftTable* table) const {
    ShiftCost best = ShiftCost::worstFor(coarse_.newest, predicted_);
    const auto consider = [&](Shift offset) {
      const Overlap overlap(coarse_.newest, coarse_.older, shiftAt(offset));
      ShiftCost cost{shiftAt(offset), 0, overlap.area()};
      // isBelow(cost, best, spread) while the sum stays below this, as best.area is positive.
      const int64_t bound = (spread * best.sum * cost.area + best.area - 1) / best.area;
      int32_t row = 0;
      for (; row < overlap.rows() && cost.sum < bound; ++row) {
        cost.sum += overlap.absoluteDifferenceOverRow(row);
      }
      const bool finished = cost.area > 0 && row == overlap.rows() && cost.sum < bound;
      if (table) table->at(offset) = {finished ? cost.sum : kUnfinished, cost.area};
      if (finished && isBelow(cost, best)) best = cost;
    };
    consider({0, 0});
    for (int32_t ring = 1; ring <= radius_; ++ring) forEachOnRing(ring, consider);
    return best;
  }

  /// The cost of the shift at `offset` in a table of findBest when it is a local minimum (ties allowed) below
  /// kRivalSpread times the best's mean, away from the best's own neighbourhood; else an empty cost. A shift left
  /// unfinished lies above that, so it is never lower than such a minimum.
  Rival rivalAt(const ShiftTable& table, Shift offset, const ShiftCost& best) const {
    if (table.at(offset).sum == kUnfinished || isNextTo(shiftAt(offset), best.shift)) return {};
    const ShiftCost cost = costAt(table, offset);
    if (!isBelow(cost, best, kRivalSpread)) return {};
    bool isMinimum = true;
    forEachOnRing(1, [&](Shift step) {
      const Shift neighbour{offset.dx + step.dx, offset.dy + step.dy};
      if (!isFinished(table, neighbour)) return;
      isMinimum = isMinimum && !isBelow(costAt(table, neighbour), cost);
    });
    return isMinimum ? Rival{cost, finerStepsAt(table, offset)} : Rival{};
  }

  /// The true shift of a minimum at `offset` lies within half a pixel of it, towards the lower of its neighbours each
  /// way, or either way where they are alike: within a pixel of two pixels of the finer layer.
  FinerSteps finerStepsAt(const ShiftTable& table, Shift offset) const {
    FinerSteps steps;
    const int32_t across = lowerSide(table, {offset.dx - 1, offset.dy}, {offset.dx + 1, offset.dy});
    const int32_t down = lowerSide(table, {offset.dx, offset.dy - 1}, {offset.dx, offset.dy + 1});
    if (across != 0) (across < 0 ? steps.right : steps.left) = 0;
    if (down != 0) (down < 0 ? steps.down : steps.up) = 0;
    return steps;
  }

  Shift shiftAt(Shift offset) const { return {predicted_.dx + offset.dx, predicted_.dy + offset.dy}; }

 private:
  bool isFinished(const ShiftTable& table, Shift offset) const {
    return table.contains(offset) && table.at(offset).sum != kUnfinished;
  }

  /// -1 when the shift at `before` has the lower mean, 1 when the one at `after` has, 0 when neither is lower. A shift
  /// outside the table or left unfinished is higher than a finished one.
  int32_t lowerSide(const ShiftTable& table, Shift before, Shift after) const {
    const bool hasBefore = isFinished(table, before);
    const bool hasAfter = isFinished(table, after);
    if (!hasBefore || !hasAfter) return hasBefore ? -1 : (hasAfter ? 1 : 0);
    const ShiftCost a = costAt(table, before);
    const ShiftCost b = costAt(table, after);
    return isBelow(a, b) ? -1 : (isBelow(b, a) ? 1 : 0);
  }

  ShiftCost costAt(const ShiftTable& table, Shift offset) const {
    const ShiftTable::Entry& entry = table.at(offset);
    return {shiftAt(offset), entry.sum, entry.area};
  }

  const LayerPair& coarse_;
  Shift predicted_;
  int32_t radius_;
};

/// The deepest rivals, least mean first; of equal means the one found first comes first.
class DeepestRivals {
 public:
  void offer(const Rival& rival) {
    size_t place = count_;
    while (place > 0 && isBelow(rival.cost, rivals_[place - 1].cost)) --place;
    if (place == kMostRivals) return;
    // With the table full, the last rival goes.
    count_ = std::min(count_ + 1, kMostRivals);
    std::copy_backward(rivals_.begin() + place, rivals_.begin() + count_ - 1, rivals_.begin() + count_);
    rivals_[place] = rival;
  }
  std::span<const Rival> all() const { return {rivals_.data(), count_}; }

 private:
  std::array<Rival, kMostRivals> rivals_{};
  size_t count_ = 0;
};

/// The least variance of the difference between the finer layers at the shifts on and around twice `coarse` (a
/// coarse shift is two pixels there, and the true one may lie a pixel away from it), and the shift of the least; or
/// infinity when all lie above `limit`.
struct FinerMatch {
  double residual;
  Shift shift;
};

FinerMatch finerMatch(const LayerPair& finer, Shift coarse, const FinerSteps& steps, double limit) {
  FinerMatch least{std::numeric_limits<double>::infinity(), {2 * coarse.dx, 2 * coarse.dy}};
  const auto consider = [&](Shift step) {
    if (step.dx < steps.left || step.dx > steps.right || step.dy < steps.up || step.dy > steps.down) return;
    const Shift shift{2 * coarse.dx + step.dx, 2 * coarse.dy + step.dy};
    const Overlap overlap(finer.newest, finer.older, shift);
    if (overlap.area() == 0) return;
    const double residual = overlap.differenceVarianceUnlessAbove(std::min(limit, least.residual));
    if (residual < least.residual) least = {residual, shift};
  };
  consider({0, 0});
  forEachOnRing(1, consider);
  return least;
}

/// The share of the two images' own variances that the variance of their difference keeps over an overlap: about 1
/// between unrelated pictures, 1 for pictures without contrast.
double unexplainedShare(const Overlap& overlap) {
  const Overlap::PixelSums sums = overlap.pixelSums();
  const auto count = static_cast<double>(sums.count);
  const auto varianceOf = [&](int64_t sum, int64_t squares) {
    const double mean = static_cast<double>(sum) / count;
    return static_cast<double>(squares) / count - mean * mean;
  };
  const double difference = varianceOf(sums.onto - sums.from, sums.differenceSquares);
  const double own = varianceOf(sums.from, sums.fromSquares) + varianceOf(sums.onto, sums.ontoSquares);
  return own > 0 ? difference / own : 1;
}

/// The best shift, or a rival that matches the finer layer clearly better than the best and every other rival. The
/// search is unusable when a rival matches better without standing out, or when all match alike and the best about
/// as well as unrelated pictures do.
void judgeOnFinerLayer(const LayerPair& finer, std::span<const Rival> rivals, CoarseShift* result) {
  // The best is looked for all around: the true shift lies near it more often than not, and an alias's side of it
  // says little.
  const FinerMatch best = finerMatch(finer, result->best.shift, {}, std::numeric_limits<double>::infinity());
  double least = best.residual;
  double second = std::numeric_limits<double>::infinity();
  double most = best.residual;
  Shift leastShift = result->best.shift;
  // A rival's residual above kAlikeness times the best's, and so above kAlikeness times the least, leaves the
  // candidates unlike, and it changes no other outcome below than infinity does: its sums stop there.
  const double limit = kAlikeness * best.residual;
  for (const Rival& rival : rivals) {
    const double residual = finerMatch(finer, rival.cost.shift, rival.steps, limit).residual;
    most = std::max(most, residual);
    if (residual < least) {
      second = least;
      least = residual;
      leastShift = rival.cost.shift;
    } else {
      second = std::min(second, residual);
    }
  }
  if (second > kDistinctness * least) {
    result->shift = leastShift;
  } else if (best.residual > kDoubt * least) {
    result->isUsable = false;
  } else if (most <= kAlikeness * least) {
    result->isUsable = unexplainedShare(Overlap(finer.newest, finer.older, best.shift)) < kUnrelatedShare;
  }
}

}  // namespace

nad_Result searchCoarseShift(nad_Heap2* heap, const LayerPair& coarse, const LayerPair* finer, Shift predicted,
                             int32_t radius, CoarseShift* result) {
  const CoarseSearch search(coarse, predicted, radius);
  if (!finer) {
    const ShiftCost best = search.findBest(1, nullptr);
    *result = {best, best.shift, true};
    return NADREL_OK;
  }

  const ShiftTable table(heap, radius);
  if (!table) return NADREL_ERROR_MALLOC;
  const ShiftCost best = search.findBest(kRivalSpread, &table);
  *result = {best, best.shift, true};
  DeepestRivals rivals;
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      const Rival rival = search.rivalAt(table, {dx, dy}, best);
      if (rival.cost.area > 0) rivals.offer(rival);
    }
  }
  if (rivals.all().empty()) return NADREL_OK;
  judgeOnFinerLayer(*finer, rivals.all(), result);
  return NADREL_OK;
}

}  // namespace nadrel
