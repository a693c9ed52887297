// With separate matrices the warp comes in two parts: a grid that undistorts each frame as soon as it is measured, and
// a matrix that stabilises that picture when its turn comes.

#include <algorithm>
#include <cmath>

#include "engine/core/accessible_region.h"
#include "engine/core/core_queries.h"
#include "engine/core/frame_stages.h"

namespace nadrel {
namespace {

using Core = nad_MovieStab6;
using Record = nad_MovieStab6_FrameRecord;

/// Above this share of the input, the clip leaves too little margin for undistortion, which is faded out.
constexpr double kFadeStart = 0.95;
constexpr int32_t kBlendSteps = 1024;

void fadeOutWithoutMargin(Core& core, const Record& frame) {
  const auto shareOf = [&](int32_t clip, int32_t input) { return (clip / frame.zoom) / (input / frame.preZoom); };
  const double share =
      std::min(shareOf(core.clip.width, core.input.width), shareOf(core.clip.height, core.input.height));
  const double fade = std::max(0.0, share - kFadeStart) / (1 - kFadeStart);
  for (nad_MovieStab6_LensSlot& slot : core.slots) slot.lens.fade = fade;
  setRowTimeWeight(core, nad_RawDouble_sqrt(fade));
}

/// Narrows `rect`, which is measured from `center`, to `inset` inside the sources of the grid's outermost nodes.
void narrowToGrid(nad_Deshaker2_Rect& rect, const nad_Renderer2_Grid& grid, Point2d center, double inset) {
  for (int32_t row = 0; row <= grid.cellsDown(); ++row) {
    rect.left = std::max(rect.left, grid.srcX[grid.nodeIndex(0, row)] - center.x + inset);
    rect.right = std::min(rect.right, grid.srcX[grid.nodeIndex(grid.cellsAcross(), row)] - center.x - inset);
  }
  for (int32_t column = 0; column <= grid.cellsAcross(); ++column) {
    rect.top = std::max(rect.top, grid.srcY[grid.nodeIndex(column, 0)] - center.y + inset);
    rect.bottom = std::min(rect.bottom, grid.srcY[grid.nodeIndex(column, grid.cellsDown())] - center.y - inset);
  }
}

/// Whether the part of the output that the viewer sees stays inside the undistorted frame.
bool showsOnlyPicture(const Core& core, const Record& frame, const nad_Mvec8Real& warp) {
  Point2d margin = {0, 0};
  if (core.externalZoom) {
    const double keptShare = frame.preZoom / frame.zoom;
    margin = {(1 - core.clip.width * keptShare / core.input.width) * core.output.width / 2,
              (1 - core.clip.height * keptShare / core.input.height) * core.output.height / 2};
  }
  const nad_Renderer2_Grid& grid = *core.writeGrid;
  const Point2d first = nodeDestination(grid, 0);
  const Point2d last = nodeDestination(grid, grid.nodeCount() - 1);
  const nad_Deshaker2_Rect picture = {std::trunc(first.x) + kSourceBorder, std::trunc(first.y) + kSourceBorder,
                                      std::trunc(last.x) - kSourceBorder, std::trunc(last.y) - kSourceBorder};
  return std::ranges::all_of(cornersOf(margin, core.output.lastPixel() - margin),
                             [&](Point2d corner) { return picture.contains(mapPoint(warp, corner)); });
}

/// The warp nearest to `wanted`, on the way to `plain`, that shows only picture; `plain` if none does.
nad_Mvec8Real nearestFitting(const Core& core, const Record& frame, const nad_Mvec8Real& wanted,
                             const nad_Mvec8Real& plain) {
  const auto blend = [&](int32_t step) {
    nad_Mvec8Real mixed{};
    for (size_t i = 0; i < mixed.m.size(); ++i) mixed[i] = wanted[i] + (plain[i] - wanted[i]) * step / kBlendSteps;
    return mixed;
  };
  int32_t best = kBlendSteps;
  for (int32_t low = 0, high = kBlendSteps; low <= high;) {
    const int32_t middle = (low + high) / 2;
    if (showsOnlyPicture(core, frame, blend(middle))) {
      best = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return blend(best);
}

}  // namespace

nad_Result buildAlignmentGrid(Core& core, nad_Deshaker2_Rect& accessible) {
  const int32_t age = core.sensorBuffering;
  const Record& frame = core.frames[age];
  nad_Renderer2_Params& grid = *core.writeGrid;
  core.gridCenter = (nodeDestination(grid, 0) + nodeDestination(grid, grid.nodeCount() - 1) - Point2d{1, 1}) / 2;

  // The OIS is left in the picture: taking it out here would cost margin, and the matrix accounts for it later.
  RowMotion motion;
  NAD_TRY(findRowMotion(core.detector, 0, age, motion));
  nad_Mvec8Real undone = motion.combined();
  NAD_TRY(nad_Mvec8Real_inv(&undone, &undone));
  const nad_Mvec8Real withoutPreZoom = scalingMvec(1 / frame.preZoom, 1 / frame.preZoom);
  core.alignments[age] = translationMvec(core.center) * undone * withoutPreZoom * translationMvec(-core.gridCenter);
  if (core.detector.usesGyroscope()) fadeOutWithoutMargin(core, frame);

  NAD_TRY(nad_Renderer2_Params_setMvec8Real(&grid, &core.alignments[age]));
  narrowToGrid(accessible, grid, core.center, kSourceBorder / frame.preZoom);
  NAD_TRY(nad_RvMotionDetector_removeRollingShutterDistortion(&core.detector, &grid, age));

  const nad_Mvec8Real preZoom = zoomAbout(core.center, frame.preZoom);
  NAD_TRY(nad_Renderer2_Params_operateMvec8Real(&grid, &preZoom));
  if (!(frame.zoom * accessible.width() < core.clip.width || frame.zoom * accessible.height() < core.clip.height)) {
    return NADREL_OK;
  }

  // Undistorted, the frame would no longer hold the clip, so it is left as it is.
  const Point2d half = core.center / frame.preZoom;
  accessible = {-half.x, -half.y, half.x, half.y};
  const nad_Mvec8Real untouched = translationMvec(core.center - core.gridCenter);
  return nad_Renderer2_Params_setMvec8Real(&grid, &untouched);
}

nad_Result nad_MovieStab6_SeparateApi_getStabilizationMvec8Real(const Core* core, nad_Mvec8Real* warp) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  const Record& frame = core->frames[core->delay + 1];
  if (core->passThrough) {
    *warp = frame.sat * core->outputToInput;
    return NADREL_OK;
  }

  const nad_Mvec8Real zoom = core->outputZoomOf(frame);
  const nad_Mvec8Real plain = withUnitCorner(zoomAbout(core->gridCenter, frame.preZoom) * core->outputToInput * zoom);
  const nad_Mvec8Real wanted = withUnitCorner(inverse(core->alignments[core->delay + 1]) * core->stabilization * zoom);
  *warp = core->failures & kDeshakerReset ? plain : nearestFitting(*core, frame, wanted, plain);
  return NADREL_OK;
}

nad_Result nad_MovieStab6_SeparateApi_getAlignmentMvec8Real(const Core* core, nad_Mvec8Real* alignment) {
  if (!core->initialized) return NADREL_ERROR_STATE;
  nad_Mvec8Real rotation;
  NAD_TRY(measuredRotation(*core, rotation));
  const nad_Mvec8Real& newest = core->alignments[core->sensorBuffering + 1];
  const nad_Mvec8Real& before = core->alignments[core->sensorBuffering + 2];
  *alignment = inverse(newest) * withOrigin(rotation, -core->center) * before;
  return nad_Mvec8Real_inv(alignment, alignment);
}

}  // namespace nadrel
