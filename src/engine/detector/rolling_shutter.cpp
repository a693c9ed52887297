#include "engine/detector/rolling_shutter.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "motion/projective_map.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/scalar_or_lanes.h"
#include "runtime/math/vector_loop.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

constexpr int32_t kRemovalItems = 16;
constexpr int kRemovalPasses = 2;
/// A row that moves by less than this share of the height needs no further pass.
constexpr double kRowTolerance = 1e-6;
/// An overshoot of up to one part in this many of the side is squeezed away instead of moving the whole grid.
constexpr double kSlightOvershoot = 1000;

/// Asks a function that takes one row at a time.
struct RowByRow {
  void* context;
  nad_RvSensorManager_RowMotionFunction function;

  NAD_NODISCARD static nad_Result findMotions(void* self, RowQueries rows) {
    const auto [context, function] = *static_cast<const RowByRow*>(self);
    for (auto& [rowOffset, motion] : rows) {
      motion = {};
      NAD_TRY(function(context, rowOffset, &motion.rotation, &motion.ois, &motion.shift.x, &motion.shift.y));
    }
    return NADREL_OK;
  }

  Readout readoutOf(int32_t width, int32_t height, int64_t duration, LensMapping lens) {
    return {imageCenter(width, height),
            static_cast<double>(height),
            static_cast<double>(duration),
            this,
            findMotions,
            lens};
  }
};

using namespace either;

/// A row's place in the readout, from -0.5 to 0.5, for doubles or vectors of them.
template <typename T>
HWY_INLINE T phaseOf(const Readout& readout, T centeredY) {
  return clamped(div(centeredY, splat<T>(readout.height)), splat<T>(-0.5), splat<T>(0.5));
}

/// The first half of a pass of the search, up to the lens: a centred point through its row's rotation, whose entry i
/// `rotation(i)` gives, then to the lens's coordinates if there is a lens. For doubles or vectors of them, as
/// RecordedPositionSearch and RecordedPositionSearches take it.
template <typename T, typename Entry>
HWY_INLINE void rotateTowardLens(const Readout& readout, Entry rotation, T& x, T& y) {
  mapPointOf(rotation, x, y);
  if (readout.lens) {
    x = add(x, splat<T>(readout.center.x));
    y = add(y, splat<T>(readout.center.y));
  }
}

/// The rest of it, from the lens on: back from the lens's coordinates, through the stabiliser's homography, whose entry
/// i `ois(i)` gives, then the shift. Returns the phase of the row where the point lands.
template <typename T, typename Entry>
HWY_INLINE T stabiliseFromLens(const Readout& readout, Entry ois, T shiftX, T shiftY, T& x, T& y) {
  if (readout.lens) {
    x = sub(x, splat<T>(readout.center.x));
    y = sub(y, splat<T>(readout.center.y));
  }
  mapPointOf(ois, x, y);
  x = add(x, shiftX);
  y = add(y, shiftY);
  return phaseOf(readout, y);
}

/// Whether a pass that moved a point's phase from `usedPhase` to `phase` has settled it.
template <typename T>
HWY_INLINE auto settles(T usedPhase, T phase) {
  return less(magnitude(sub(usedPhase, phase)), splat<T>(kRowTolerance));
}

/// Where a point lands depends on its row's time, and its row on where it lands, so finding it takes passes. One
/// search at a time; RecordedPositionSearches takes several side by side, with the same formulas.
struct RecordedPositionSearch {
  Point2d centered;
  Point2d recorded;
  double phase;
  bool isSettled;

  NAD_NODISCARD nad_Result begin(const Readout& readout, Point2d point) {
    centered = point - readout.center;
    isSettled = false;
    NAD_TRY(readout.lens.apply(point));
    phase = phaseOf(readout, point.y - readout.center.y);
    return NADREL_OK;
  }

  /// `motion` is that of the row at `phase`.
  NAD_NODISCARD nad_Result applyMotion(const Readout& readout, const RowMotion& motion) {
    recorded = centered;
    rotateTowardLens(
        readout, [&](size_t i) { return motion.rotation.m[i]; }, recorded.x, recorded.y);
    NAD_TRY(readout.lens.apply(recorded));
    const double newPhase = stabiliseFromLens(
        readout, [&](size_t i) { return motion.ois.m[i]; }, motion.shift.x, motion.shift.y, recorded.x, recorded.y);
    isSettled = settles(std::exchange(phase, newPhase), newPhase);
    return NADREL_OK;
  }
};

namespace hn = lanes::hn;
using lanes::DoubleLanes;
using lanes::Doubles;
using OffsetLanes = hn::RebindToSigned<DoubleLanes>;
using Batch = lanes::ColumnBatch<kRowsAtOnce>;

/// One matrix of the first query's answer; the same matrix of a later answer lies a whole number of kQueryStride on.
template <nad_Mvec8Real RowMotion::*Matrix>
const double* firstAnswer(RowQueries queries) {
  return (queries.front().motion.*Matrix).m.data();
}
/// How far apart two queries lie, in doubles.
constexpr int64_t kQueryStride = sizeof(RowQuery) / sizeof(double);
static_assert(sizeof(RowQuery) % sizeof(double) == 0);

/// Up to kRowsAtOnce RecordedPositionSearch side by side, a column for each value, so that their projective maps and
/// phases are worked out in vector lanes: as many lanes as the searches, rounded up to whole vectors. The lens is still
/// called point by point, between the two maps.
struct RecordedPositionSearches {
  static constexpr size_t kLanes = Batch::kLanes;
  using Column = Batch::Column;

  Column centeredX, centeredY, recordedX, recordedY, phase;
  Column settled;                       ///< 1 once settled, and in the lanes beyond the searches; else 0.
  Column throughLensX, throughLensY;    ///< Between the rotation and the stabiliser.
  std::array<int64_t, kLanes> answers;  ///< Of each lane in the queries, times kQueryStride; 0 for those settled.
  size_t count;
  size_t lanes;

  /// RecordedPositionSearch::begin() of `searches` nodes from `first`.
  NAD_NODISCARD nad_Result begin(const Readout& readout, const nad_Renderer2_Grid& grid, int32_t first,
                                 size_t searches) {
    count = searches;
    lanes = Batch::lanesFor(count);
    for (size_t lane = 0; lane < lanes; ++lane) {
      if (lane >= count) {
        for (Column* column : {&centeredX, &centeredY, &recordedX, &recordedY, &phase}) (*column)[lane] = 0;
        settled[lane] = 1;
        continue;
      }
      Point2d point = {grid.srcX[first + lane], grid.srcY[first + lane]};
      centeredX[lane] = point.x - readout.center.x;
      centeredY[lane] = point.y - readout.center.y;
      NAD_TRY(readout.lens.apply(point));
      phase[lane] = point.y - readout.center.y;
      settled[lane] = 0;
    }
    const DoubleLanes d;
    Batch::forEachVector(
        lanes, [&](size_t lane) { hn::StoreU(phaseOf(readout, hn::LoadU(d, &phase[lane])), d, &phase[lane]); });
    return NADREL_OK;
  }

  /// One pass of the searches that have not settled, with RecordedPositionSearch::applyMotion()'s operations, their
  /// rows asked together and the lens called in their order.
  NAD_NODISCARD nad_Result refine(const Readout& readout, RowQueries queries) {
    size_t asked = 0;
    for (size_t lane = 0; lane < count; ++lane) {
      answers[lane] = 0;
      if (settled[lane] != 0) continue;
      answers[lane] = static_cast<int64_t>(asked) * kQueryStride;
      queries[asked++].rowOffset = saturatingCast<int64_t>(phase[lane] * readout.duration);
    }
    std::fill(answers.begin() + static_cast<ptrdiff_t>(count), answers.begin() + static_cast<ptrdiff_t>(lanes), 0);
    NAD_TRY(readout.findMotions(readout.rowContext, queries.first(asked)));
    if (asked == 0) return NADREL_OK;

    Batch::forEachVector(lanes, [&](size_t lane) { rotate(readout, queries, lane); });
    if (readout.lens) {
      for (size_t lane = 0; lane < count; ++lane) {
        if (settled[lane] != 0) continue;
        Point2d point = {throughLensX[lane], throughLensY[lane]};
        NAD_TRY(readout.lens.apply(point));
        throughLensX[lane] = point.x;
        throughLensY[lane] = point.y;
      }
    }
    Batch::forEachVector(lanes, [&](size_t lane) { stabilise(readout, queries, lane); });
    return NADREL_OK;
  }

  /// rotateTowardLens() in the lanes from `first`, each lane with the rotation of its own answer.
  void rotate(const Readout& readout, RowQueries queries, size_t first) {
    const DoubleLanes d;
    const hn::Vec<OffsetLanes> answered = hn::LoadU(OffsetLanes(), &answers[first]);
    const double* rotation = firstAnswer<&RowMotion::rotation>(queries);
    Doubles x = hn::LoadU(d, &centeredX[first]);
    Doubles y = hn::LoadU(d, &centeredY[first]);
    rotateTowardLens(
        readout, [&](size_t i) { return hn::GatherIndex(d, rotation + i, answered); }, x, y);
    hn::StoreU(x, d, &throughLensX[first]);
    hn::StoreU(y, d, &throughLensY[first]);
  }

  /// stabiliseFromLens() in the lanes from `first`, and whether each has settled; the settled lanes keep their values.
  void stabilise(const Readout& readout, RowQueries queries, size_t first) {
    const DoubleLanes d;
    const hn::Vec<OffsetLanes> answered = hn::LoadU(OffsetLanes(), &answers[first]);
    const double* ois = firstAnswer<&RowMotion::ois>(queries);
    const double* shift = &queries.front().motion.shift.x;
    Doubles x = hn::LoadU(d, &throughLensX[first]);
    Doubles y = hn::LoadU(d, &throughLensY[first]);
    const Doubles newPhase = stabiliseFromLens(
        readout, [&](size_t i) { return hn::GatherIndex(d, ois + i, answered); }, hn::GatherIndex(d, shift, answered),
        hn::GatherIndex(d, shift + 1, answered), x, y);

    const Doubles usedPhase = hn::LoadU(d, &phase[first]);
    const Doubles one = hn::Set(d, 1.0);
    const auto isSettled = hn::Ne(hn::LoadU(d, &settled[first]), hn::Zero(d));
    hn::StoreU(hn::IfThenElse(isSettled, hn::LoadU(d, &recordedX[first]), x), d, &recordedX[first]);
    hn::StoreU(hn::IfThenElse(isSettled, hn::LoadU(d, &recordedY[first]), y), d, &recordedY[first]);
    hn::StoreU(hn::IfThenElse(isSettled, usedPhase, newPhase), d, &phase[first]);
    hn::StoreU(hn::IfThenElse(isSettled, one, hn::IfThenElseZero(settles(usedPhase, newPhase), one)), d,
               &settled[first]);
  }
};

/// Room for a batch's queries, left unset: each answer is written whole before it is read.
union QueryStorage {
  QueryStorage() {}
  std::array<RowQuery, kRowsAtOnce> queries;
};

NAD_NODISCARD nad_Result moveToRecordedPositions(nad_Renderer2_Grid& grid, Band nodes, const Readout& readout) {
  RecordedPositionSearches searches;
  QueryStorage storage;
  for (int32_t first = nodes.begin; first < nodes.end; first += kRowsAtOnce) {
    const auto count = static_cast<size_t>(std::min(kRowsAtOnce, nodes.end - first));
    NAD_TRY(searches.begin(readout, grid, first, count));
    for (int pass = 0; pass < kRemovalPasses; ++pass) NAD_TRY(searches.refine(readout, storage.queries));
    for (size_t lane = 0; lane < count; ++lane) {
      grid.srcX[first + lane] = searches.recordedX[lane] + readout.center.x;
      grid.srcY[first + lane] = searches.recordedY[lane] + readout.center.y;
    }
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result findPositionAtExposureCenter(const Readout& readout, Point2d& point) {
  RowQuery row = {saturatingCast<int64_t>((point.y - readout.center.y) * readout.duration / readout.height), {}};
  NAD_TRY(readout.findMotions(readout.rowContext, {&row, 1}));
  const RowMotion& motion = row.motion;
  point = point - motion.shift;
  NAD_TRY(readout.lens.apply(point));

  nad_Mvec8Real undo = motion.ois * motion.rotation;
  NAD_TRY(nad_Mvec8Real_inv(&undo, &undo));
  point = mapPoint(undo, point - readout.center) + readout.center;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result moveToExposureCenter(nad_Renderer2_Grid& grid, const Readout& readout) {
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    Point2d source = {grid.srcX[node], grid.srcY[node]};
    NAD_TRY(findPositionAtExposureCenter(readout, source));
    grid.srcX[node] = source.x;
    grid.srcY[node] = source.y;
  }
  return NADREL_OK;
}

/// Fits one coordinate of all sources between `low` and `high`, and returns the sum of the two overshoots.
double adjustAxis(std::span<double> sources, const double* destinations, double low, double high) {
  double under = 0;
  double over = 0;
  for (const double source : sources) {
    under = std::min(under, source - low);
    over = std::max(over, source - high);
  }

  const double side = high - low;
  const double overshoot = under + over;
  const auto pullBack = [side](double& source, double amount) {
    source = std::min(std::max(source - amount, 0.0), side);
  };
  if (under * over == 0 && overshoot != 0 && std::abs(overshoot) * kSlightOvershoot > side) {
    for (double& source : sources) pullBack(source, overshoot);
    return overshoot;
  }

  for (size_t node = 0; node < sources.size(); ++node) {
    const double beyondMiddle = 2 * destinations[node] - side;
    if (under < 0 && beyondMiddle <= 0) pullBack(sources[node], under * -beyondMiddle / side);
    if (over > 0 && beyondMiddle >= 0) pullBack(sources[node], over * beyondMiddle / side);
  }
  return overshoot;
}

}  // namespace

nad_Result findRecordedPosition(const Readout& readout, Point2d& point) {
  RecordedPositionSearch search;
  NAD_TRY(search.begin(readout, point));
  for (int pass = 0; pass < kRemovalPasses && !search.isSettled; ++pass) {
    RowQuery row = {saturatingCast<int64_t>(search.phase * readout.duration), {}};
    NAD_TRY(readout.findMotions(readout.rowContext, {&row, 1}));
    NAD_TRY(search.applyMotion(readout, row.motion));
  }
  point = search.recorded + readout.center;
  return NADREL_OK;
}

nad_Result removeRollingShutter(nad_Renderer2_Grid& grid, nad_Pel* pool, const Readout& readout) {
  const int32_t items = pool ? kRemovalItems : 1;
  return parallelFor(pool, items, [&](int32_t item) {
    return moveToRecordedPositions(grid, bandOf(grid.nodeCount(), item, items), readout);
  });
}

nad_Result nad_RvSensorManager_Renderer2_Params_removeRollingShutterDistortion(
    nad_Renderer2_Params* grid, nad_Pel* pool, int32_t width, int32_t height, int64_t readout, void* rowContext,
    nad_RvSensorManager_RowMotionFunction rowMotion, void* lensContext, nad_RvMotionDetector_LensFunction distort) {
  RowByRow rows = {rowContext, rowMotion};
  return removeRollingShutter(*grid, pool, rows.readoutOf(width, height, readout, {lensContext, distort}));
}

nad_Result nad_RvSensorManager_Renderer2_Params_fabricateRollingShutterDistortion(
    nad_Renderer2_Params* grid, nad_Pel*, int32_t width, int32_t height, int64_t readout, void* rowContext,
    nad_RvSensorManager_RowMotionFunction rowMotion, void* lensContext, nad_RvMotionDetector_LensFunction undistort) {
  RowByRow rows = {rowContext, rowMotion};
  return moveToExposureCenter(*grid, rows.readoutOf(width, height, readout, {lensContext, undistort}));
}

nad_Result nad_RvSensorManager_Renderer2_Params_adjustToBoundary(nad_Renderer2_Params* grid, const nad_Rect* rect,
                                                                 uint32_t* changed) {
  const auto nodes = static_cast<size_t>(grid->nodeCount());
  const double overshootX = adjustAxis({grid->srcX, nodes}, grid->dstX, rect->left, rect->right);
  const double overshootY = adjustAxis({grid->srcY, nodes}, grid->dstY, rect->top, rect->bottom);
  if (changed) *changed = overshootX != 0 || overshootY != 0;
  return NADREL_OK;
}

}  // namespace nadrel
