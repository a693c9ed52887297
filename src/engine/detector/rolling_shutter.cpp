#include "engine/detector/rolling_shutter.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "runtime/math/arm_integer.h"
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
      motion.shift = {};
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

/// A row's place in the readout, from -0.5 to 0.5.
double phaseOf(const Readout& readout, double centeredY) { return std::clamp(centeredY / readout.height, -0.5, 0.5); }

/// Where a point lands depends on its row's time, and its row on where it lands, so finding it takes passes.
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
    recorded = mapPoint(motion.rotation, centered);
    if (readout.lens) {
      recorded = recorded + readout.center;
      NAD_TRY(readout.lens.apply(recorded));
      recorded = recorded - readout.center;
    }
    recorded = mapPoint(motion.ois, recorded) + motion.shift;

    const double usedPhase = std::exchange(phase, phaseOf(readout, recorded.y));
    isSettled = std::abs(usedPhase - phase) < kRowTolerance;
    return NADREL_OK;
  }
};

/// One pass of those searches that have not settled. `queries` has room for them all.
NAD_NODISCARD nad_Result refine(std::span<RecordedPositionSearch> searches, const Readout& readout,
                                RowQueries queries) {
  size_t count = 0;
  for (const RecordedPositionSearch& search : searches) {
    if (!search.isSettled) queries[count++].rowOffset = saturatingCast<int64_t>(search.phase * readout.duration);
  }
  NAD_TRY(readout.findMotions(readout.rowContext, queries.first(count)));
  for (size_t answer = 0; RecordedPositionSearch & search : searches) {
    if (!search.isSettled) NAD_TRY(search.applyMotion(readout, queries[answer++].motion));
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result moveToRecordedPositions(nad_Renderer2_Grid& grid, Band nodes, const Readout& readout) {
  std::array<RecordedPositionSearch, kRowsAtOnce> storage;
  std::array<RowQuery, kRowsAtOnce> queries;
  for (int32_t first = nodes.begin; first < nodes.end; first += kRowsAtOnce) {
    const std::span searches(storage.data(), std::min(kRowsAtOnce, nodes.end - first));
    for (int32_t node = first; RecordedPositionSearch & search : searches) {
      NAD_TRY(search.begin(readout, {grid.srcX[node], grid.srcY[node]}));
      ++node;
    }
    for (int pass = 0; pass < kRemovalPasses; ++pass) NAD_TRY(refine(searches, readout, queries));
    for (int32_t node = first; const RecordedPositionSearch& search : searches) {
      grid.srcX[node] = search.recorded.x + readout.center.x;
      grid.srcY[node++] = search.recorded.y + readout.center.y;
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
