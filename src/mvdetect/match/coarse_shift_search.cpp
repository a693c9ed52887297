#include "mvdetect/match/coarse_shift_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

/// A local minimum whose mean difference lies below this many times the best one's is a rival of the best. The true
/// shift of a scene that repeats itself, beaten by an alias, has lain within 1.4 times the alias's mean.
constexpr int64_t kRivalSpread = 2;
/// How many times the least residual on the finer layer each other one must exceed for the search to be usable. Where
/// a true shift had rivals, their residuals were 1.76 times its own or more, while between unrelated frames the best
/// and its rivals lay within 1.15 times one another.
constexpr double kDistinctness = 1.5;
/// A table entry for a shift whose evaluation stopped, or that has no overlap.
constexpr int64_t kUnfinished = -1;

/// The sums of absolute differences of a search's shifts, by offset from its centre.
class ShiftTable {
 public:
  ShiftTable(nad_Heap2* heap, int32_t radius) : radius_(radius), side_(2 * radius + 1), sums_(heap, side_ * side_) {}

  explicit operator bool() const { return static_cast<bool>(sums_); }
  int64_t& at(Shift offset) const { return sums_[(offset.dy + radius_) * side_ + offset.dx + radius_]; }
  bool contains(Shift offset) const { return std::abs(offset.dx) <= radius_ && std::abs(offset.dy) <= radius_; }

 private:
  int32_t radius_;
  int64_t side_;
  HeapArray<int64_t> sums_;
};

/// Whether a's mean lies below `spread` times b's.
bool isBelow(const ShiftCost& a, const ShiftCost& b, int64_t spread = 1) {
  return a.sum * b.area < spread * b.sum * a.area;
}

bool isNextTo(Shift a, Shift b) { return std::abs(a.dx - b.dx) <= 1 && std::abs(a.dy - b.dy) <= 1; }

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
      int32_t row = 0;
      for (; row < overlap.rows() && isBelow(cost, best, spread); ++row) {
        cost.sum += overlap.sumOverRow(row, kAbsoluteDifference);
      }
      const bool finished = cost.area > 0 && row == overlap.rows() && isBelow(cost, best, spread);
      if (table) table->at(offset) = finished ? cost.sum : kUnfinished;
      if (finished && isBelow(cost, best)) best = cost;
    };
    consider({0, 0});
    for (int32_t ring = 1; ring <= radius_; ++ring) forEachOnRing(ring, consider);
    return best;
  }

  /// Whether the shift at `offset` in a table of findBest is a local minimum (ties allowed) below kRivalSpread times
  /// the best's mean. A shift left unfinished lies above that, so it is never lower than such a minimum.
  bool isRival(const ShiftTable& table, Shift offset, const ShiftCost& best) const {
    if (table.at(offset) == kUnfinished || isNextTo(shiftAt(offset), best.shift)) return false;
    const ShiftCost cost = costAt(table, offset);
    if (!isBelow(cost, best, kRivalSpread)) return false;
    bool isMinimum = true;
    forEachOnRing(1, [&](Shift step) {
      const Shift neighbour{offset.dx + step.dx, offset.dy + step.dy};
      if (!table.contains(neighbour) || table.at(neighbour) == kUnfinished) return;
      isMinimum = isMinimum && !isBelow(costAt(table, neighbour), cost);
    });
    return isMinimum;
  }

  int32_t radius() const { return radius_; }
  Shift shiftAt(Shift offset) const { return {predicted_.dx + offset.dx, predicted_.dy + offset.dy}; }

 private:
  ShiftCost costAt(const ShiftTable& table, Shift offset) const {
    const Shift shift = shiftAt(offset);
    return {shift, table.at(offset), Overlap(coarse_.newest, coarse_.older, shift).area()};
  }

  const LayerPair& coarse_;
  Shift predicted_;
  int32_t radius_;
};

/// The least difference variance between the finer layers at the shifts on and around twice `coarse`: a coarse
/// shift is two pixels there, and the true one may lie a pixel away from it.
double finerResidual(const LayerPair& finer, Shift coarse) {
  double least = std::numeric_limits<double>::infinity();
  const auto consider = [&](Shift step) {
    const Overlap overlap(finer.newest, finer.older, {2 * coarse.dx + step.dx, 2 * coarse.dy + step.dy});
    if (overlap.area() > 0) least = std::min(least, differenceVariance(overlap));
  };
  consider({0, 0});
  forEachOnRing(1, consider);
  return least;
}

/// The two least finer residuals among the best and its rivals, and the shift of the least; the best wins a tie.
struct FinerRanking {
  Shift shift;
  double least;
  double second;

  void add(Shift candidate, double residual) {
    if (residual < least) {
      second = std::exchange(least, residual);
      shift = candidate;
    } else {
      second = std::min(second, residual);
    }
  }
};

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
  std::optional<FinerRanking> ranking;
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      if (!search.isRival(table, {dx, dy}, best)) continue;
      if (!ranking) ranking = {best.shift, finerResidual(*finer, best.shift), std::numeric_limits<double>::infinity()};
      const Shift rival = search.shiftAt({dx, dy});
      ranking->add(rival, finerResidual(*finer, rival));
    }
  }
  if (!ranking) return NADREL_OK;
  result->isUsable = ranking->second > kDistinctness * ranking->least;
  if (result->isUsable) result->shift = ranking->shift;
  return NADREL_OK;
}

}  // namespace nadrel
